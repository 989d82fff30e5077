// Revocation lists: the list reader, then what the validation export asks of a list (the
// lookups for a certificate's serial, the reasons of the entries, nextUpdate) and the writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mirvane/crl/crl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace pkit;
  pkit::fuzz::Input input(data, size);
  const std::size_t start = input.byte() % 4;
  const std::span<const uint8_t> in = input.rest();
  pkit::fuzz::swallow([&] {
    const TX509CRL crl(in, start);
    (void)crl.nextupdate();
    (void)crl.signatureValue();
    for (const char16_t* serial : {u"01", u"0202", u"1000"}) {
      (void)crl.isRevoked(serial);
      (void)crl.isRevoked(serial, 50000.0);
    }
    for (int32_t i = 0; i < 16; ++i) {
      const auto entry = crl.getRevokedAt(i);
      if (!entry) break;
      pkit::fuzz::swallow([&] { (void)entry->reasonCode(); });
    }
    std::vector<uint8_t> out;
    int32_t length = 0;
    crl.encode(out, 0, length);
  });
  return 0;
}
