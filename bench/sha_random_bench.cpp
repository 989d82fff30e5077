// Throughput of the SHA digests beside the GOST 34.311 digest, and of the random generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "digest/random.h"
#include "digest/sha_internal.h"

namespace {

template <typename Digest>
void digestThroughput(benchmark::State& state) {
  const std::vector<uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  std::vector<uint8_t> out(64);
  Digest d;
  for (auto _ : state) {
    d.reset();
    d.update(data);
    d.doFinal(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The SHA-512 block functions alone over 512 blocks (64 KiB): the portable one (0), which is what
// a CPU without AVX2 and BMI2 runs, and the vector one (1).
void sha512BlockFunction(benchmark::State& state) {
  const bool vector = state.range(0) != 0;
  if (vector && !pkit::shafast::haveAvx2Bmi2()) {
    state.SkipWithError("no AVX2 with BMI2");
    return;
  }
  const std::vector<uint8_t> data(65536, 0x5a);
  uint64_t hash[8] = {};
  for (auto _ : state) {
    if (vector)
      pkit::shafast::sha512Avx2(hash, data.data(), data.size() / 128);
    else
      pkit::shafast::sha512Portable(hash, data.data(), data.size() / 128);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

void randomBytes(benchmark::State& state) {
  std::vector<uint8_t> out(static_cast<std::size_t>(state.range(0)));
  pkit::seedRandomGenerator();
  for (auto _ : state) {
    pkit::getRandomBytes(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A signature's nonce worth of bytes per request from 1 and 8 threads; real time, so bytes/s is
// the total rate of the one generator.
void randomBytesThreads(benchmark::State& state) {
  std::vector<uint8_t> out(32);
  for (auto _ : state) {
    pkit::getRandomBytes(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(digestThroughput<pkit::Tsha256md>)->Arg(64)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tsha512md>)->Arg(64)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tsha384md>)->Arg(65536);
BENCHMARK(sha512BlockFunction)->Arg(0)->Arg(1);
BENCHMARK(digestThroughput<pkit::Tsha1md>)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tmd5md>)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tgosthash>)->Arg(64)->Arg(65536);
BENCHMARK(randomBytes)->Arg(32)->Arg(4096);
BENCHMARK(randomBytesThreads)->Threads(1)->Threads(8)->UseRealTime();
