// DSTU 4145 key-pair generation as the key-pair export runs it: curve 6 (257 bits), named
// curve, no S-box; one item is one complete key pair with SubjectPublicKeyInfo, key
// identifier and encrypted blob.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pubkey/dstu_curves.h"
#include "pubkey/dstu_keygen.h"

namespace {

void BM_GenerateDstuKeys(benchmark::State& state) {
  if (pkit::dstuDefaultCurves().empty() && !pkit::dstuTablesStart()) {
    state.SkipWithError("DSTU tables did not start");
    return;
  }
  const auto index = static_cast<int32_t>(state.range(0));
  const pkit::SecureText password(u"password");
  std::vector<uint8_t> spki, keyId, blob;
  int32_t spkiLen = 0, keyIdLen = 0, blobLen = 0;
  for (auto _ : state) {
    const bool ok = pkit::generateDstuKeys(password, index, spki, spkiLen, keyId, keyIdLen, blob,
                                           blobLen, true);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(blob.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("key pairs");
}
// Curve 6 is the one the export uses; 0 and 10 show the smallest and largest fields.
BENCHMARK(BM_GenerateDstuKeys)->Arg(6)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
