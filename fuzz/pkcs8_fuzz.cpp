// The key container and the internal key blob as the key-opening procedure reads them, and the
// test of the container's own form, with a fixed password; the container's iteration count is
// rewritten small first, so one input does not spend seconds in key derivation (the count's own
// reader is fuzzed in pbkdf_params).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pubkey/pkcs8.h"

namespace {

// Replaces the first INTEGER of up to three bytes after the PBKDF2 identifier by 1.
void smallIterationCount(std::vector<uint8_t>& der) {
  static const uint8_t kPbkdf2[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                    0xF7, 0x0D, 0x01, 0x05, 0x0C};
  for (std::size_t i = 0; i + sizeof kPbkdf2 < der.size(); ++i) {
    if (!std::equal(std::begin(kPbkdf2), std::end(kPbkdf2), der.begin() + i)) continue;
    for (std::size_t j = i + sizeof kPbkdf2; j + 2 < der.size() && j < i + 64; ++j) {
      if (der[j] == 0x02 && der[j + 1] >= 1 && der[j + 1] <= 3 &&
          j + 2 + der[j + 1] <= der.size()) {
        for (std::size_t k = 0; k < der[j + 1]; ++k) der[j + 2 + k] = 0;
        der[j + 1 + der[j + 1]] = 1;
        return;
      }
    }
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  std::vector<uint8_t> key(data, data + size);
  smallIterationCount(key);
  const SecureText password(u"fuzz");
  SecureBytes pki;
  (void)tryOpenPrivateKey(password, key, pki);
  (void)isEncryptedPrivateKeyInfo(key);
  (void)isOwnKeyContainer(key);
  (void)privateKeyInfoKind(key);
  SecureBytes other;
  (void)dstuKeyToContainerForm(key, other);
  (void)dstuKeyToInternalForm(key, other);
  return 0;
}
