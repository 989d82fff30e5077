// GeneralNames, one GeneralName and the other-name forms (personal, enterprise, contact), read
// and, where they read, copied and written back.
#include <cstddef>
#include <cstdint>

#include "der/general_names.h"
#include "der/other_name.h"
#include "fuzz_support.h"

// The low two bits of the first byte pick the reader and the next two the offset at which it
// starts: 13 gives case 1 and start 3. A constructor that refuses the bytes throws, and swallow
// ends that attempt before the copy is made. Empty input gives selector 0, so the names reader
// sees an empty span.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit::der;
  using pkit::fuzz::swallow;
  pkit::fuzz::Input input(data, size);
  const uint8_t selector = input.byte();
  const std::size_t start = (selector >> 2) % 4;
  const std::span<const uint8_t> in = input.rest();
  std::vector<uint8_t> out;
  int32_t count = 0;
  switch (selector % 4) {
    case 0:
      swallow([&] {
        Tgeneralnames names(in, start);
        (void)names.getemails();
        (void)names.getdnss();
        (void)names.geturis();
        (void)names.getips();
        Tgeneralnames copy(names);
        copy.getencoded(out, count, 0);
      });
      break;
    case 1:
      swallow([&] {
        TgeneralName name(in, start);
        TgeneralName copy(name);
        copy.getEncoded(out, count, 0);
      });
      break;
    case 2:
      swallow([&] {
        TotherName other(in, start);
        TotherName copy(other);
      });
      break;
    case 3:
      // Each reader has its own swallow, so a refusal by the first does not keep the second from
      // the same bytes.
      swallow([&] { TpersonalID id(in, start); });
      swallow([&] { TenterprizeID id(in, start); });
      break;
  }
  return 0;
}
