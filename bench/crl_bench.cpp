// Revocation lists as the validation export uses them: decoding a whole list (throughput in
// bytes of DER), and the revocation lookup on a list of 100,000 entries. The lookup scans every
// entry (lists need not be in date order), so its cost is linear in the entries: one text
// comparison of the serial per entry, the reason codes having been read at decoding.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "der/builder.h"
#include "mirvane/crl/crl.h"

namespace {

// A CertificateList of n entries (serials 0x10000000 + i, each with a reason code), signed by
// nobody: decoding and lookups do not look at the signature.
std::vector<uint8_t> listOf(uint32_t n) {
  using namespace pkit::der;
  DerBuilder b;
  b.element(kTagSequence, [&] {
    b.element(kTagSequence, [&] {
      b.addUnsignedInteger(uint64_t{1});
      b.element(kTagSequence, [&] { b.addOid("1.2.840.113549.1.1.11"); });
      b.element(kTagSequence, [&] {
        b.element(kTagSet, [&] {
          b.element(kTagSequence, [&] {
            b.addOid("2.5.4.3");
            const uint8_t cn[] = {'C', 'A'};
            b.addElement(kTagUtf8String, cn);
          });
        });
      });
      const uint8_t thisUpdate[] = "250701000000Z";
      b.addElement(kTagUtcTime, std::span<const uint8_t>(thisUpdate, 13));
      b.element(kTagSequence, [&] {
        for (uint32_t i = 0; i < n; ++i) {
          b.element(kTagSequence, [&] {
            b.addUnsignedInteger(uint64_t{0x10000000u + i});
            b.addElement(kTagUtcTime, std::span<const uint8_t>(thisUpdate, 13));
            b.element(kTagSequence, [&] {
              b.element(kTagSequence, [&] {
                b.addOid("2.5.29.21");
                const uint8_t reason[] = {0x0A, 0x01, static_cast<uint8_t>(i % 6)};
                b.addOctetString(reason);
              });
            });
          });
        }
      });
    });
    b.element(kTagSequence, [&] { b.addOid("1.2.840.113549.1.1.11"); });
    const uint8_t sig[] = {0x00, 0x01};
    b.addElement(kTagBitString, sig);
  });
  std::vector<uint8_t> out;
  if (!b.finish(out)) out.clear();
  return out;
}

void BM_DecodeCrl(benchmark::State& state) {
  const std::vector<uint8_t> der = listOf(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    pkit::TX509CRL crl(der, 0);
    benchmark::DoNotOptimize(crl.count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(der.size()));
  state.SetLabel(std::to_string(der.size()) + " bytes of DER");
}
BENCHMARK(BM_DecodeCrl)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The serial is absent (every entry is looked at) or on the last entry: the same full scan.
void BM_IsRevoked(benchmark::State& state) {
  static const pkit::TX509CRL crl(listOf(100000), 0);
  const std::u16string serial = state.range(0) ? u"100186A0" : u"1001869F";
  const pkit::TDateTime at = pkit::nowUTC();
  for (auto _ : state) benchmark::DoNotOptimize(crl.isRevokedUTC(serial, at));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) ? "absent serial, 100000 entries" : "last entry, 100000 entries");
}
BENCHMARK(BM_IsRevoked)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
