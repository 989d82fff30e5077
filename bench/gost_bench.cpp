// Throughput of GOST 34.311 and GOST 28147 (ECB, CFB), the digests and cipher under every
// key container, PFX and signature.
#include <benchmark/benchmark.h>

#include <vector>

#include "digest/gost28147.h"
#include "digest/gost28147_internal.h"
#include "digest/gost34311.h"

namespace {

void BM_Gost34311(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
  pkit::Tgosthash h;
  std::vector<uint8_t> digest(32);
  for (auto _ : state) {
    h.update(data);
    h.doFinal(digest);
    benchmark::DoNotOptimize(digest.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.SetItemsProcessed(state.iterations());
}
// 47,838 bytes: the signed body of the revocation list the status export digests.
BENCHMARK(BM_Gost34311)->Arg(64)->Arg(47838)->Arg(1 << 16)->Arg(1 << 20);

template <bool Cfb>
void BM_Gost28147(benchmark::State& state) {
  const std::vector<uint8_t> key(32, 0x11), iv(8, 0x22);
  const auto mode = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> data(1 << 20, 0x33);
  for (auto _ : state) {
    if constexpr (Cfb) {
      pkit::TgostcipherCFB c(key, mode, iv);
      c.update(data);
      benchmark::DoNotOptimize(c.getInnerBuffer(data));
    } else {
      pkit::Tgostcipher c(key, mode);
      c.update(data);
      benchmark::DoNotOptimize(c.getInnerBuffer(data));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
// Argument: 0 encrypts, 1 decrypts (the 1 MiB run without its final block).
BENCHMARK(BM_Gost28147<false>)->Name("BM_Gost28147_ECB")->Arg(0)->Arg(1);
BENCHMARK(BM_Gost28147<true>)->Name("BM_Gost28147_CFB")->Arg(0)->Arg(1);

// One chained block at a time through the bare transform: the random generator's pattern.
void BM_Gost28147_Block(benchmark::State& state) {
  const std::vector<uint8_t> key(32, 0x11);
  pkit::TgostExpandedKey rk{};
  pkit::gostEncryptionSchedule(key, rk);
  const pkit::ExpandedSbox sbox(pkit::kTestParamDke);
  pkit::TgostBuffer block{};
  for (auto _ : state) {
    block = sbox.transform(rk, block);
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 8);
}
BENCHMARK(BM_Gost28147_Block);

}  // namespace
