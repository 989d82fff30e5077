// The PBKDF2 AlgorithmIdentifier reader, and the encoder over what it read. No key is derived:
// the iteration ceiling is what keeps a derivation bounded, and it is checked on reading.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pubkey/pbkdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  fuzz::swallow([&] {
    Pbkdfua params(in, start);
    if (params.count() > Pbkdfua::kMaxIterations) __builtin_trap();
    std::vector<uint8_t> out;
    int32_t len = 0;
    params.encode(out, 0, len);
  });
  return 0;
}
