// RSA keys: a PrivateKeyInfo opened as a signing object (the RSAPrivateKey with its CRT fields,
// which are checked against n, e, d, p and q before they are used) that signs once, or a
// SubjectPublicKeyInfo opened as a verifying object that checks one signature. Control byte 0
// picks the reader (even: signing); for verification the next two bytes give the length of
// the SubjectPublicKeyInfo, and the signature is what follows it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pubkey/rsa_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  fuzz::Input input(data, size);
  static const uint8_t kMessage[] = {'f', 'u', 'z', 'z'};
  if ((input.byte() & 1) == 0) {
    const std::span<const uint8_t> pki = input.rest();
    fuzz::swallow([&] {
      TRSASignature signer(FromPrivateKeyInfo{}, pki);
      std::vector<uint8_t> sig(static_cast<std::size_t>(signer.outputDataLen()));
      signer.update(kMessage);
      (void)signer.sign(sig);
    });
  } else {
    const std::size_t length = std::size_t{input.byte()} << 8 | input.byte();
    const std::span<const uint8_t> spki = input.take(length);
    const std::span<const uint8_t> sig = input.rest();
    fuzz::swallow([&] {
      TRSASignature verifier(spki);
      verifier.update(kMessage);
      (void)verifier.verify(sig);
    });
  }
  return 0;
}
