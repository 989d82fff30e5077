// The two validation exports' work, without the export frame: a certificate checked against
// its issuer (DSTU 4145 and ECDSA P-256 chains from the committed samples), and a status lookup
// in a list of 1,000 or 10,000 entries given without an issuer (no signature check; the list is
// decoded on every call, as the export does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "der/builder.h"
#include "mirvane/crl/validation.h"
#include "pki/lifecycle.h"
#include "platform/bigint.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes sample(const std::string& name) {
  std::ifstream in(std::string(PKIT_TEST_DATA) + "/exports/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The curve tables and the random generator, as a library's load fills them.
void startOnce() {
  static const bool started = pkit::startModules();
  (void)started;
}

void checkChain(benchmark::State& state, const char* cert, const char* issuer) {
  startOnce();
  pkit::NXThreadGuard thread;
  const pkit::mirvane::Input c = sample(cert), i = sample(issuer);
  const pkit::TDateTime now = pkit::nowUTC();
  for (auto _ : state) {
    const int32_t status = pkit::mirvane::checkCertificate(c, i, now);
    if (status != 0) state.SkipWithError("the chain does not verify");
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BasicCrtVerifyDstu(benchmark::State& state) {
  checkChain(state, "dstu_ee_good.der", "dstu_ca.der");
}
BENCHMARK(BM_BasicCrtVerifyDstu);

void BM_BasicCrtVerifyP256(benchmark::State& state) {
  checkChain(state, "p256_ee.der", "p256_ca.der");
}
BENCHMARK(BM_BasicCrtVerifyP256);

// A list of n entries (serials 0x10000000 + i), current until 2049, unsigned.
Bytes listOf(uint32_t n) {
  using namespace pkit::der;
  const uint8_t thisUpdate[] = "260101000000Z";
  const uint8_t nextUpdate[] = "491230000000Z";
  DerBuilder b;
  b.element(kTagSequence, [&] {
    b.element(kTagSequence, [&] {
      b.addUnsignedInteger(uint64_t{1});
      b.element(kTagSequence, [&] { b.addOid("1.2.804.2.1.1.1.1.3.1.1"); });
      b.element(kTagSequence, [&] {
        b.element(kTagSet, [&] {
          b.element(kTagSequence, [&] {
            b.addOid("2.5.4.3");
            const uint8_t cn[] = {'C', 'A'};
            b.addElement(kTagUtf8String, cn);
          });
        });
      });
      b.addElement(kTagUtcTime, std::span<const uint8_t>(thisUpdate, 13));
      b.addElement(kTagUtcTime, std::span<const uint8_t>(nextUpdate, 13));
      b.element(kTagSequence, [&] {
        for (uint32_t i = 0; i < n; ++i) {
          b.element(kTagSequence, [&] {
            b.addUnsignedInteger(uint64_t{0x10000000u + i});
            b.addElement(kTagUtcTime, std::span<const uint8_t>(thisUpdate, 13));
          });
        }
      });
    });
    b.element(kTagSequence, [&] { b.addOid("1.2.804.2.1.1.1.1.3.1.1"); });
    const uint8_t sig[] = {0x00, 0x04, 0x00};
    b.addElement(kTagBitString, sig);
  });
  Bytes out;
  if (!b.finish(out)) out.clear();
  return out;
}

void BM_VerifyStatusCrl(benchmark::State& state) {
  startOnce();
  pkit::NXThreadGuard thread;
  const pkit::mirvane::Input cert = sample("dstu_ee_good.der"),
                             crl = listOf(static_cast<uint32_t>(state.range(0)));
  const pkit::TDateTime now = pkit::nowUTC();
  for (auto _ : state) {
    int32_t reason = 0;
    const int32_t status = pkit::mirvane::crlStatus(cert, crl, false, {}, now, &reason);
    if (status != 0) state.SkipWithError("unexpected status");
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(crl->size()));
}
BENCHMARK(BM_VerifyStatusCrl)->Arg(1000)->Arg(10000);

}  // namespace
