// X.509 certificates: the certificate reader, then what a verifier takes from the result (the
// signature value, the CA flag, the public key) and the writer; the certificate's own
// verification with itself as issuer; a DSTU 4145 key in the certificate also goes through the
// verifier's key checks and one verification of its own body.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pki/certificate.h"
#include "pubkey/dstu4145_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  pkit::fuzz::swallow([&] {
    const TX509Certificate c(in, start);
    (void)c.signatureValue();
    (void)c.CA();
    (void)c.rootCA();
    (void)c.getAlgorithmName(0);
    std::vector<uint8_t> out;
    int32_t length = 0;
    c.getEncoded(out, 0, length);
    // The certificate as its own issuer: the outer and signed algorithms compared, the
    // signature value taken in its one accepted encoding.
    pkit::fuzz::swallow([&] { (void)c.verify(c); });
    pkit::fuzz::swallow([&] {
      Tdstu4145Signature verifier(c);
      verifier.update(c.tbs());
      (void)verifier.verify(c.signatureValue());
    });
  });
  return 0;
}
