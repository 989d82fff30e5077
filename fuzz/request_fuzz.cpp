// PKCS#10 requests: the request reader, then its own-key verification (the DSTU, RSA, DSA,
// GOST and ECDSA verifiers over whatever key the request carries) and the writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pki/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  pkit::fuzz::swallow([&] {
    const TX509Request request(in, start);
    pkit::fuzz::swallow([&] { (void)request.verify(); });
    std::vector<uint8_t> out;
    int32_t length = 0;
    request.encode(out, 0, length);
  });
  return 0;
}
