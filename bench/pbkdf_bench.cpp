// Password-based key derivation: what every key container and PFX costs its user.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pubkey/pbkdf.h"

namespace {

std::vector<uint8_t> benchSalt() {
  std::vector<uint8_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(i + 1);
  return s;
}

// PBKDF2 with the default 10000 iterations and a 32-byte key; items/s = derivations per second.
void BM_Pbkdf2_10000(benchmark::State& state) {
  const auto salt = benchSalt();
  pkit::Pbkdfua kdf(10000, 32, salt, 32);
  std::vector<uint8_t> key(32);
  const pkit::SecureText password(u"password");
  for (auto _ : state) {
    kdf.derivekeydata(password, key);
    benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pbkdf2_10000)->Unit(benchmark::kMillisecond);

// The PKCS#12 MAC key with 10000 iterations (the PFX MAC).
void BM_Pkcs12MacKey_10000(benchmark::State& state) {
  const auto salt = benchSalt();
  pkit::Pbkdfua kdf(10000, 32, salt, 32);
  const std::vector<uint8_t> password = {0, 'a', 0, 'b', 0, 'c', 0, 0};
  std::vector<uint8_t> key(32);
  for (auto _ : state) {
    kdf.derivemackey(password, key);
    benchmark::DoNotOptimize(key.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pkcs12MacKey_10000)->Unit(benchmark::kMillisecond);

// HMAC of a 32-byte message (the PBKDF2 inner step); items/s = MACs per second.
void BM_HmacGost32(benchmark::State& state) {
  const auto salt = benchSalt();
  pkit::Pbkdfua kdf(1, 32, salt, 32);
  std::vector<uint8_t> mac(32);
  for (auto _ : state) {
    kdf.hmac_gost(salt, salt, mac);
    benchmark::DoNotOptimize(mac.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HmacGost32);

}  // namespace
