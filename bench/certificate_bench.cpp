// Certificates as the validation and signed-data code meet them: decoding a whole certificate,
// and checking a DSTU 4145 certificate's signature with a verifier built from its issuer's
// certificate (key decoding and checks included). The certificate is a self-signed CA made at
// start-up on default curve 6 (257 bits) with the system's own signer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "der/extension.h"
#include "der/extension_list.h"
#include "pki/certificate.h"
#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"

namespace {

using pkit::der::DerBuilder;

// Runs the whole issuing path: key pair, to-be-signed body, signature over it, then the outer
// wrapping. The result is empty if key generation, signing or the final encoding fails. Tables
// that do not start and dates that cannot be encoded throw instead.
std::vector<uint8_t> makeCertificate() {
  if (pkit::dstuDefaultCurves().empty() && !pkit::dstuTablesStart())
    throw std::runtime_error("DSTU tables did not start");
  const pkit::SecureText password(u"password");
  std::vector<uint8_t> spki, keyId, blob;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  if (!pkit::generateDstuKeys(password, 6, spki, spkiLen, keyId, keyIdLen, blob, blobLen, true))
    return {};
  // The generator reports the used lengths apart from the vectors. The blob goes to the signer
  // without a length, so it has to be cut to size first.
  spki.resize(static_cast<std::size_t>(spkiLen));
  blob.resize(static_cast<std::size_t>(blobLen));

  pkit::der::TDistinguishedName name;
  name.country = u"UA";
  name.organization = u"Тест";
  name.commonname = u"Тестовий ЦСК";
  pkit::der::Tvalidity validity;
  if (!pkit::encodeDateTime(2026, 1, 1, 0, 0, 0, 0, validity.notBefore) ||
      !pkit::encodeDateTime(2036, 1, 1, 0, 0, 0, 0, validity.notAfter))
    throw std::runtime_error("validity dates not encodable");
  pkit::der::TX509Extensions ext;
  // The value is already DER: 4, 5 opens an OCTET STRING of five bytes, 0x30, 3 a SEQUENCE of
  // three, and 1, 1, 0xFF is BOOLEAN TRUE, the flag that marks a CA.
  ext.setExtension(pkit::der::TX509basicExtension("2.5.29.19", true,
                                                  std::vector<uint8_t>{4, 5, 0x30, 3, 1, 1, 0xFF}));
  pkit::TBigInt serial;
  pkit::ISetUI32(serial, 0x1001);
  // The same name goes in on both sides of the validity, as issuer and as subject, which makes the
  // certificate self-issued.
  const pkit::TX509tbsCertificate tbs(serial, "1.2.804.2.1.1.1.1.3.1.1", name, validity, name, spki,
                                      spkiLen, &ext, 3);
  std::vector<uint8_t> body;
  int32_t bodyLen = 0;
  tbs.getEncoded(body, 0, bodyLen);
  // From here on body holds exactly the encoded bytes. The same bytes are signed and later copied
  // raw into the certificate. Encoding them a second time, or leaving spare bytes at the end,
  // could break the match with the signature.
  body.resize(static_cast<std::size_t>(bodyLen));

  pkit::Tdstu4145Signature signer(password, blob, 0);
  signer.update(body);
  std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
  if (signer.sign(sig) <= 0) return {};

  DerBuilder b;
  b.element(pkit::der::kTagSequence, [&] {
    b.addRaw(body);
    b.element(pkit::der::kTagSequence, [&] { b.addOid("1.2.804.2.1.1.1.1.3.1.1"); });
    b.open(pkit::der::kTagBitString);
    // A BIT STRING starts with the count of unused bits, here 0. The signature follows as a
    // complete OCTET STRING element, not as bare bytes.
    b.addByte(0);
    b.addOctetString(sig);
    b.close();
  });
  std::vector<uint8_t> cert;
  if (!b.finish(cert)) return {};
  return cert;
}

const std::vector<uint8_t>& certificate() {
  // Built on the first call and then shared by both benchmarks, which fetch it before their loops,
  // so key generation is never timed. If the builder throws, the static stays unset and the next
  // call tries again.
  static const std::vector<uint8_t> cert = makeCertificate();
  return cert;
}

void BM_DecodeCertificate(benchmark::State& state) {
  const std::vector<uint8_t>& der = certificate();
  for (auto _ : state) {
    pkit::TX509Certificate c(der, 0);
    benchmark::DoNotOptimize(c.tbslen());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(der.size()));
  state.SetLabel("certificates");
}
BENCHMARK(BM_DecodeCertificate);

void BM_VerifyDstuCertificateFromIssuer(benchmark::State& state) {
  // Decoded once outside the loop, so the loop times the verifier's construction, the hashing and
  // the check, but not the certificate decoding.
  const pkit::TX509Certificate c(certificate(), 0);
  const pkit::TX509Certificate& issuer = c;  // self-signed
  for (auto _ : state) {
    pkit::Tdstu4145Signature verifier(issuer);
    verifier.update(c.tbs());
    const int32_t rc = verifier.verify(c.signatureValue());
    if (rc != 0) state.SkipWithError("signature does not verify");
    benchmark::DoNotOptimize(rc);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("verifications");
}
BENCHMARK(BM_VerifyDstuCertificateFromIssuer)->Unit(benchmark::kMicrosecond);

}  // namespace
