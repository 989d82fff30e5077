// One RelativeDistinguishedName: SET { SEQUENCE { OID, value } }, read and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "der/distinguished_name.h"
#include "fuzz_support.h"

// Reads one RDN at an offset of 0 to 3 and encodes the value and code again only when the reader
// returns 0, so the writer never sees half-read results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit::der;
  pkit::fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  std::u16string value;
  uint8_t code = 0;
  if (decodeRDN(input.rest(), value, code, start) == 0) {
    std::vector<uint8_t> out;
    int32_t count = 0;
    encodeRDN(value, code, out, count, 0);
  }
  return 0;
}
