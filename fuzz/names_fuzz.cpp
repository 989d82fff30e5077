// Distinguished names and personal data: the Name and SEQUENCE OF Attribute readers, then the
// writers and text form over whatever was read. The first byte picks the reader.
#include <cstddef>
#include <cstdint>

#include "der/distinguished_name.h"
#include "der/personal_data.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit::der;
  pkit::fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::size_t start = (selector >> 1) % 4;
  const std::span<const uint8_t> in = input.rest();
  std::vector<uint8_t> out;
  int32_t count = 0;
  if (selector % 2 == 0) {
    TDistinguishedName name;
    (void)decodeDN(in, name, start);
    (void)dnToString(name);
    encodeDNInStoredOrder(name, out, count, 0);
    encodeDN(name, out, count, 0);
  } else {
    TpersonalData pd;
    if (decodePersonalData(in, pd, start) == 0) encodePersonalData(pd, out, count, 0);
  }
  return 0;
}
