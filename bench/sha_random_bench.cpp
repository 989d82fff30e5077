// Throughput of SHA-256 and SHA-512 beside the GOST 34.311 digest, and of the random generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "digest/random.h"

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
BENCHMARK(digestThroughput<pkit::Tsha1md>)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tmd5md>)->Arg(65536);
BENCHMARK(digestThroughput<pkit::Tgosthash>)->Arg(64)->Arg(65536);
BENCHMARK(randomBytes)->Arg(32)->Arg(4096);
BENCHMARK(randomBytesThreads)->Threads(1)->Threads(8)->UseRealTime();
