// A CA certificate whose key is paired with a base point of the attacker's choice: the same
// certificate as a committed sample (names, key identifiers, keyUsage and public key Q all
// unchanged) with only the parameters of its SubjectPublicKeyInfo replaced by explicit ones of
// the same curve whose base point P' makes Q the public key of a d' the test knows. What d'
// signs under P' must not verify through the exports; the same CA written with explicit
// parameters equal to its standard curve still verifies what the real CA signed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "digest/gost34311.h"
#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/dstu4145_signature.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ec_prime.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"

namespace pkit {
namespace {

using test::Bytes;
using BasicCrtVerify = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);
using VerifyStatusCrl = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t,
                                    const uint8_t*, int32_t, int32_t*);

Bytes sample(const std::string& name) {
  std::ifstream in(test::dataPath("exports/" + name), std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ---- DER surgery: a SEQUENCE taken apart into its elements and put together again ----

std::vector<Bytes> elementsOf(std::span<const uint8_t> sequence) {
  std::vector<Bytes> out;
  der::DerReader content({});
  der::DerReader r(sequence);
  EXPECT_TRUE(der::takeHeader(r, der::kTagSequence, content, 4));
  der::DerElement e;
  while (!content.atEnd() && der::takeElement(content, e, 4))
    out.emplace_back(e.whole.begin(), e.whole.end());
  EXPECT_TRUE(content.atEnd());
  return out;
}

Bytes sequenceOf(const std::vector<Bytes>& elements) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    for (const Bytes& e : elements) b.addRaw(e);
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// The position of the SubjectPublicKeyInfo among a certificate body's elements.
std::size_t spkiIndex(const std::vector<Bytes>& tbs) {
  return tbs.at(0).at(0) == der::contextConstructed(0) ? 6 : 5;
}

Bytes spkiOf(const Bytes& certificate) {
  const std::vector<Bytes> tbs = elementsOf(elementsOf(certificate).at(0));
  return tbs.at(spkiIndex(tbs));
}

// The certificate with the AlgorithmIdentifier of its key replaced, all else byte for byte.
Bytes withKeyAlgorithm(const Bytes& certificate, const Bytes& algId) {
  std::vector<Bytes> cert = elementsOf(certificate);
  std::vector<Bytes> tbs = elementsOf(cert.at(0));
  std::vector<Bytes> spki = elementsOf(tbs.at(spkiIndex(tbs)));
  spki.at(0) = algId;
  tbs.at(spkiIndex(tbs)) = sequenceOf(spki);
  cert.at(0) = sequenceOf(tbs);
  return sequenceOf(cert);
}

// A certificate or list: the body and its signatureAlgorithm as they are, a new signature.
Bytes signedAs(const Bytes& body, const Bytes& signatureAlgorithm,
               std::span<const uint8_t> signature, bool octetString) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(body);
    b.addRaw(signatureAlgorithm);
    b.element(der::kTagBitString, [&] {
      b.addByte(0);
      if (octetString) {
        b.addOctetString(signature);
      } else {
        b.addRaw(signature);
      }
    });
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// ---- the exports ----

class SubstitutedCurve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (dstuDefaultCurves().empty()) {
      ASSERT_TRUE(dstuTablesStart());
    }
    handle = dlopen(PKIT_MIRVANE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    verify = reinterpret_cast<BasicCrtVerify>(dlsym(handle, "basiccrtverify"));
    status = reinterpret_cast<VerifyStatusCrl>(dlsym(handle, "verifystatuscrl"));
    ASSERT_NE(verify, nullptr);
    ASSERT_NE(status, nullptr);
  }
  static void TearDownTestSuite() {
    if (handle != nullptr) dlclose(handle);
  }
  static int32_t check(const Bytes& cert, const Bytes& issuer) {
    return verify(cert.data(), static_cast<int32_t>(cert.size()), issuer.data(),
                  static_cast<int32_t>(issuer.size()));
  }
  // The status alone; an empty issuer checks no signature.
  static int32_t crl(const Bytes& cert, const Bytes& list, const Bytes& issuer) {
    int32_t reason = 0;
    return status(cert.data(), static_cast<int32_t>(cert.size()), list.data(),
                  static_cast<int32_t>(list.size()), issuer.empty() ? nullptr : issuer.data(),
                  static_cast<int32_t>(issuer.size()), &reason);
  }

  static void* handle;
  static BasicCrtVerify verify;
  static VerifyStatusCrl status;
};

void* SubstitutedCurve::handle = nullptr;
BasicCrtVerify SubstitutedCurve::verify = nullptr;
VerifyStatusCrl SubstitutedCurve::status = nullptr;

// The attacker's private key: any value below both orders will do.
TBigInt attackerKey() {
  TBigInt d;
  ISetStr(d, "16#1D1A5C3E7B9F0213243546576879808A9BACBDCEDFE0F1#");
  return d;
}

// ---- DSTU 4145 on curve 6 ----

// The AlgorithmIdentifier of a DSTU key (little-endian identifier) with the curve written out.
Bytes dstuExplicitAlgId(const TECurvebin& curve) {
  Bytes ecb, alg;
  int32_t n = 0;
  encodeCurveParams(curve, curve.ecgf, ecb, n);
  ecb.resize(static_cast<std::size_t>(n));
  makeDstuAlgIdExplicitLE(ecb, {}, alg, n);
  alg.resize(static_cast<std::size_t>(n));
  return alg;
}

TEST_F(SubstitutedCurve, DstuCaWithAnotherBasePointSignsNothing) {
  const Bytes ca = sample("dstu_ca.der");
  const Tdstu4145Signature genuine(spkiOf(ca));
  const TECpointbin Q = genuine.getPublickey();
  TECurvebin curve;
  ASSERT_TRUE(dstuCurveFromIndex(6, curve));
  ASSERT_EQ(genuine.getCurve().ecgf.Fdegree, 257);

  // Q = -d P, so P' = -(d'^-1) Q makes Q = -d' P'.
  const TBigInt d = attackerKey();
  TBigInt dInverse = d;
  ASSERT_TRUE(IInvMod(dInverse, *curve.EcOrder));
  TECpointbin t = ecMul(curve, Q, dInverse);
  ecToAffine(curve, t);
  TECurvebin substituted = curve;
  substituted.exptable.clear();
  substituted.BasePoint = TECpointbin{t.x, gf2Add(curve.ecgf, t.x, t.y), curve.ecgf.elone};
  ASSERT_TRUE(checkKeyPair(substituted, d, Q));

  const Bytes forgedCa = withKeyAlgorithm(ca, dstuExplicitAlgId(substituted));
  const Bytes explicitCa = withKeyAlgorithm(ca, dstuExplicitAlgId(curve));
  ASSERT_NE(forgedCa, ca);
  EXPECT_EQ(spkiOf(forgedCa).back(), spkiOf(ca).back());  // the same key bits

  auto signDstu = [&](const Bytes& signedDer) {
    std::vector<Bytes> parts = elementsOf(signedDer);
    Tgosthash h;
    h.update(parts.at(0));
    const Bytes digest = h.doFinal();
    Bytes signature;
    EXPECT_EQ(dstuSign(substituted, digest, d, signature, 0), 512);
    return signedAs(parts.at(0), parts.at(1), signature, true);
  };
  // The revoked certificate signed again, and a current list without its entry.
  const Bytes revoked = sample("dstu_ee_revoked.der");
  const Bytes forgedEe = signDstu(revoked);
  const Bytes current = sample("dstu_crl_current.der");
  std::vector<Bytes> list = elementsOf(current);
  std::vector<Bytes> listBody = elementsOf(list.at(0));
  ASSERT_EQ(listBody.size(), 7u);
  ASSERT_EQ(listBody.at(5).at(0), der::kTagSequence);  // revokedCertificates
  listBody.erase(listBody.begin() + 5);
  list.at(0) = sequenceOf(listBody);
  const Bytes forgedList = signDstu(sequenceOf(list));
  // Without an issuer the list is read and says "not revoked": only its signature stops it.
  ASSERT_EQ(crl(revoked, forgedList, {}), 0);

  EXPECT_EQ(check(forgedEe, forgedCa), -6);
  EXPECT_EQ(crl(revoked, forgedList, forgedCa), -2);
  EXPECT_EQ(crl(sample("dstu_ee_good.der"), forgedList, forgedCa), -2);

  // The real CA's parameters written out: what it signed verifies, as with the named curve.
  EXPECT_EQ(check(sample("dstu_ee_good.der"), explicitCa), 0);
  EXPECT_EQ(check(revoked, explicitCa), 0);
  EXPECT_EQ(crl(sample("dstu_ee_good.der"), current, explicitCa), 0);
  EXPECT_EQ(crl(revoked, current, explicitCa), 1);
  EXPECT_EQ(check(forgedEe, explicitCa), -6);
  EXPECT_EQ(crl(revoked, forgedList, explicitCa), -2);
}

// ---- ECDSA on P-256 ----

Bytes bigEndian(const TBigInt& v, std::size_t size) {
  Bytes out(size);
  EXPECT_TRUE(IStoreToBufBE(v, out));
  return out;
}

// SEQUENCE { id-ecPublicKey, ECParameters of the curve (X9.62, cofactor 1) }.
Bytes ecExplicitAlgId(const TGostcurve& c) {
  const std::size_t L = (IBitSize(c.pfield) + 7) / 8;
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid("1.2.840.10045.2.1");
    b.element(der::kTagSequence, [&] {
      b.addUnsignedInteger(1);
      b.element(der::kTagSequence, [&] {
        b.addOid("1.2.840.10045.1.1");
        b.addUnsignedInteger(bigEndian(c.pfield, L));
      });
      b.element(der::kTagSequence, [&] {
        b.addOctetString(bigEndian(c.A, L));
        b.addOctetString(bigEndian(c.B, L));
      });
      b.addOctetString(test::cat({{0x04}, bigEndian(c.bp.X, L), bigEndian(c.bp.Y, L)}));
      b.addUnsignedInteger(bigEndian(c.n, L));
      b.addUnsignedInteger(1);
    });
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

TEST_F(SubstitutedCurve, P256CaWithAnotherGeneratorSignsNothing) {
  const Bytes ca = sample("p256_ca.der");
  const TECDSAPrimesignaturesha256 genuine(spkiOf(ca));
  const Tgostpoint Q = genuine.getPublickey();
  const TGostcurve curve = genuine.getCurve();
  ASSERT_EQ(IBitSize(curve.n), 256u);

  // G' = d'^-1 Q makes Q = d' G'.
  const TBigInt d = attackerKey();
  TBigInt dInverse = d;
  ASSERT_TRUE(IInvMod(dInverse, curve.n));
  TGostcurve substituted = curve;
  primeMul(curve, Q, dInverse, substituted.bp);
  const Bytes forgedAlgId = ecExplicitAlgId(substituted);
  const Bytes forgedCa = withKeyAlgorithm(ca, forgedAlgId);
  const Bytes explicitCa = withKeyAlgorithm(ca, ecExplicitAlgId(curve));

  Bytes keyInteger;
  int32_t count = 0;
  der::encodeBigInteger(d, keyInteger, count, 0);
  keyInteger.resize(static_cast<std::size_t>(count));
  Bytes pki;
  buildPrivateKeyInfo(forgedAlgId, keyInteger, pki, count);
  pki.resize(static_cast<std::size_t>(count));
  auto signEcdsa = [&](const Bytes& body, const Bytes& signatureAlgorithm) {
    TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{}, pki);
    signer.update(body);
    Bytes signature(static_cast<std::size_t>(signer.outputDataLen()));
    const int32_t bits = signer.sign(signature);
    EXPECT_GT(bits, 0);
    signature.resize(static_cast<std::size_t>(bits / 8));
    return signedAs(body, signatureAlgorithm, signature, false);
  };

  const Bytes ee = sample("p256_ee.der");
  std::vector<Bytes> eeParts = elementsOf(ee);
  const Bytes forgedEe = signEcdsa(eeParts.at(0), eeParts.at(1));
  // A list in the CA's name, signed by d' under G'.
  const std::vector<Bytes> caBody = elementsOf(elementsOf(ca).at(0));
  der::DerBuilder body;
  body.element(der::kTagSequence, [&] {
    body.addUnsignedInteger(1);
    body.addRaw(eeParts.at(1));
    body.addRaw(caBody.at(spkiIndex(caBody) - 1));  // the CA's subject as the list's issuer
    body.addElement(der::kTagUtcTime, test::fromHex("3235303130313030303030305a"));
    body.addElement(der::kTagUtcTime, test::fromHex("3439313233313030303030305a"));
  });
  Bytes listBody;
  ASSERT_TRUE(body.finish(listBody));
  const Bytes forgedList = signEcdsa(listBody, eeParts.at(1));
  ASSERT_EQ(crl(ee, forgedList, {}), 0);

  EXPECT_EQ(check(forgedEe, forgedCa), -6);
  EXPECT_EQ(crl(ee, forgedList, forgedCa), -2);

  EXPECT_EQ(check(ee, explicitCa), 0);
  EXPECT_EQ(check(forgedEe, explicitCa), -6);
  EXPECT_EQ(crl(ee, forgedList, explicitCa), -2);
}

}  // namespace
}  // namespace pkit
