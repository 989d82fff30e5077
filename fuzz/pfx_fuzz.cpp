// PKCS#12 files: the PFX reader, the authenticated safe and the plain key bag read out of it,
// and the writer. Nothing here derives keys from a password: the iteration counts of MAC data
// and encrypted content are fuzzed through their readers (pbkdf_params), which refuse a count
// above the ceiling before any work.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pki/pkcs12_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  pkit::fuzz::swallow([&] {
    const tpkcs12envelope pfx(in, start);
    (void)pfx.macdata();
    pkit::fuzz::swallow([&] { (void)pfx.getAuthenticatedsafe(); });
    pkit::fuzz::swallow([&] {
      tpkcs12envdata key;
      pfx.getKey(key);
    });
    std::vector<uint8_t> out;
    int32_t count = 0;
    (void)pfx.encode(out, 0, count);
  });
  return 0;
}
