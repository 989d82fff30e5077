// The PFX export: makepfx calls per second, beside the two password derivations every call
// runs (PBKDF2 for the encrypted certificates, the PKCS#12 MAC key), which take nearly all of
// its time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pki/pfx_export.h"
#include "pubkey/pbkdf.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  std::string dir = __FILE__;
  dir.resize(dir.find_last_of('/'));
  std::ifstream in(dir + "/../tests/data/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// makepfx's road with a two-certificate bundle and a 304-byte key container (the first of
// tests/data/pkcs8_ours.txt in its size); items/s = PFX files per second.
void BM_MakePfx(benchmark::State& state) {
  const std::vector<uint8_t> bundle = fixture("pkcs12/bundle2.der");
  std::vector<uint8_t> key(304, 0x30);
  const pkit::SecureText password(u"pfx-test");
  std::vector<uint8_t> pfx;
  for (auto _ : state) {
    if (pkit::makePfx(password, key, bundle, pfx) != pkit::kPfxDone) {
      state.SkipWithError("makePfx failed");
      break;
    }
    benchmark::DoNotOptimize(pfx.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakePfx)->Unit(benchmark::kMillisecond);

// The derivations of one call alone: PBKDF2 with 10000 iterations and the MAC key with 10000.
void BM_MakePfxDerivations(benchmark::State& state) {
  const pkit::Pbkdfua kdf;
  pkit::Pbkdfua work(kdf);
  const std::vector<uint8_t> bmp = {0,   'p', 0,   'f', 0,   'x', 0,   '-', 0,
                                    't', 0,   'e', 0,   's', 0,   't', 0,   0};
  const pkit::SecureText password(u"pfx-test");
  std::vector<uint8_t> key(32), macKey(32);
  for (auto _ : state) {
    work.derivekeydata(password, key);
    work.derivemackey(bmp, macKey);
    benchmark::DoNotOptimize(key.data());
    benchmark::DoNotOptimize(macKey.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakePfxDerivations)->Unit(benchmark::kMillisecond);

}  // namespace
