// The process-wide X9.17 generator over GOST 28147. One lock covers seeding, every request and
// the wipe, so concurrent callers get disjoint output; a request holds it only for its rounds.
#include "digest/random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "digest/gost28147_internal.h"
#include "digest/gost34311.h"
#include "digest/hash.h"
#include "digest/random_internal.h"
#include "digest/random_seam.h"
#include "platform/byte_order.h"
#include "platform/datetime.h"
#include "platform/persistent.h"
#include "platform/system_state.h"
#include "platform/wipe.h"

namespace pkit {
namespace {

// Fixed parts of the generator's definition: the pool whitening mask and the seed mask.
constexpr std::array<uint8_t, 64> kPoolMask = {
    0x3d, 0x8a, 0x51, 0xe7, 0x0c, 0xb4, 0x96, 0x2f, 0x78, 0xc1, 0x4e, 0x13, 0xa9, 0x65, 0xf0, 0x5b,
    0xd2, 0x27, 0x9c, 0x48, 0xe3, 0x7a, 0x06, 0xbf, 0x61, 0x1d, 0xc8, 0x94, 0x3b, 0xf5, 0x82, 0x4c,
    0xae, 0x59, 0x17, 0xdb, 0x70, 0x2e, 0xe9, 0x83, 0x05, 0xca, 0x6f, 0xb1, 0x38, 0x9d, 0x44, 0xf6,
    0x1a, 0x7e, 0xc3, 0x29, 0x8f, 0x52, 0xbd, 0x60, 0xe4, 0x0b, 0x97, 0x35, 0xda, 0x4f, 0xa2, 0x76};
constexpr std::array<uint8_t, 8> kSeedMask = {0xb7, 0x1c, 0x6a, 0xf3, 0x49, 0xd0, 0x25, 0x8e};

// Upper 0.5% point of chi-square with 15 degrees of freedom.
constexpr double kChiSquareLimit = 32.801;
constexpr std::size_t kSelfTestBytes = 1024;
// Seedings tried before the generator gives up on a kernel that delivers no random bytes.
constexpr int kKernelAttempts = 3;

struct Generator {
  std::array<uint8_t, 64> pool{};
  Tgostkey key{};
  TgostExpandedKey roundKeys{};
  std::unique_ptr<ExpandedSbox> sbox;
  TgostBuffer S{}, D{}, I{};
  int32_t bytesPerRound = 0;
  int32_t selfTestStatus = 0;
  bool seeded = false;
  int64_t pid = 0;
  uint64_t seedings = 0;
  uint64_t selfTestFailures = 0;
#ifdef PKIT_TEST_SEAMS
  int forcedFailures = 0;
  int forcedKernelFailures = 0;
#endif
};

std::mutex lock;
// Outlives the runtime's exit-time destructors: the library's stop step wipes it after them.
constinit Persistent<Generator> gen;

// A fork while another thread holds the lock would leave the child's copy locked for ever.
void holdLockOverFork() {
  installForkHandlers([] { lock.lock(); }, [] { lock.unlock(); }, [] { lock.unlock(); });
}

TgostBuffer encrypt(const TgostBuffer& block) {
  return gen->sbox->transform(gen->roundKeys, block);
}

// Waiting callers spin briefly before they sleep: a request holds the lock for a few
// microseconds, far less than a sleeping thread takes to wake, so blocking at once would make
// contended throughput worse than one thread's.
constexpr int kSpinAttempts = 2000;

std::unique_lock<std::mutex> acquire() {
  for (int i = 0; i < kSpinAttempts; ++i) {
    if (lock.try_lock()) return std::unique_lock<std::mutex>(lock, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return std::unique_lock<std::mutex>(lock);
}

// The fill itself; the caller holds the lock (the self-test runs inside seeding). Each X9.17
// round is x = E(S xor I), then S = E(x xor I); S and I stay in registers (blocks as
// little-endian words N1, N2) and go back to the state once.
void fillLocked(std::span<uint8_t> out) {
  const ExpandedSbox& sbox = *gen->sbox;
  const TgostExpandedKey& rk = gen->roundKeys;
  auto enc = [&](uint64_t v) {
    auto n1 = static_cast<uint32_t>(v), n2 = static_cast<uint32_t>(v >> 32);
    sbox.transform(rk, n1, n2);
    return static_cast<uint64_t>(n1) | (static_cast<uint64_t>(n2) << 32);
  };
  uint64_t iv = loadLe64(gen->I.data());
  uint64_t s = loadLe64(gen->S.data());
  uint64_t x = 0;
  auto next = [&] {
    x = enc(s ^ iv);
    s = enc(x ^ iv);
  };
  if (gen->bytesPerRound <= 1) {
    for (uint8_t& byte : out) {
      uint8_t v = 0;
      for (int j = 0; j < 8; ++j) {
        next();
        v = static_cast<uint8_t>(v | ((x & 1) << j));
      }
      byte = v;
    }
  } else {
    const auto perRound = static_cast<std::size_t>(gen->bytesPerRound);
    std::size_t pos = 0;
    for (; out.size() - pos >= 8; pos += perRound) {
      next();
      storeLe64(out.data() + pos, x);  // the bytes past perRound are overwritten next
    }
    while (pos < out.size()) {
      next();
      std::array<uint8_t, 8> b{};
      storeLe64(b.data(), x);
      const std::size_t take = std::min(perRound, out.size() - pos);
      std::memcpy(out.data() + pos, b.data(), take);
      secureWipe(b.data(), b.size());
      pos += take;
    }
  }
  storeLe64(gen->S.data(), s);
  secureWipe(&s, sizeof(s));
  secureWipe(&x, sizeof(x));
  secureWipe(&iv, sizeof(iv));
}

int32_t runSelfTestLocked() {
  std::array<uint8_t, kSelfTestBytes> sample{};
  fillLocked(sample);
  bool failed = selfTestFails(selfTestStatistic(sample));
  secureWipe(sample.data(), sample.size());
#ifdef PKIT_TEST_SEAMS
  if (gen->forcedFailures > 0) {
    --gen->forcedFailures;
    failed = true;
  }
#endif
  return failed ? 1 : 0;
}

constexpr std::size_t kKernelBytesPerPool = 32;

// Each half of the pool condenses one group of system state, with kernel random bytes in both.
// False when the kernel gave nothing.
bool feedKernelRandom(Thash& h) noexcept {
  std::array<uint8_t, kKernelBytesPerPool> bytes{};
  const bool ok = readKernelRandom(bytes);
  if (ok) h.update(bytes);
  secureWipe(bytes.data(), bytes.size());
  return ok;
}

// False when the kernel's random bytes were missing: system state alone is no seed.
bool gatherEntropyLocked() {
  Tgosthash g1, g2;
  gatherSlowSystemState([&](std::span<const uint8_t> b) { g1.update(b); });
  const bool first = feedKernelRandom(g1);
  gatherFastSystemState([&](std::span<const uint8_t> b) { g2.update(b); });
  const bool second = feedKernelRandom(g2);
  bool kernel = first && second;
#ifdef PKIT_TEST_SEAMS
  if (gen->forcedKernelFailures > 0) {
    --gen->forcedKernelFailures;
    kernel = false;
  }
#endif
  g1.doFinal(std::span<uint8_t>(gen->pool).first(32));
  g2.doFinal(std::span<uint8_t>(gen->pool).subspan(32));
  return kernel;
}

void wipeLocked() noexcept {
  secureWipe(gen->pool.data(), gen->pool.size());
  secureWipe(gen->key.data(), gen->key.size());
  secureWipe(gen->roundKeys.data(), sizeof(gen->roundKeys));
  secureWipe(gen->S.data(), gen->S.size());
  secureWipe(gen->D.data(), gen->D.size());
  secureWipe(gen->I.data(), gen->I.size());
  gen->sbox.reset();  // its tables are wiped as it goes
  gen->bytesPerRound = 0;
  gen->selfTestStatus = 0;
  gen->seeded = false;
  gen->pid = 0;
}

// False, with the generator wiped and unseeded, when the kernel gave nothing.
bool seedOnceLocked() {
  if (!gatherEntropyLocked()) {
    wipeLocked();
    return false;
  }
  for (std::size_t i = 0; i < gen->pool.size(); ++i) gen->pool[i] ^= kPoolMask[i % 64];

  Tgosthash condenser;
  condenser.update(gen->pool);
  condenser.doFinal(gen->key);
  gostEncryptionSchedule(gen->key, gen->roundKeys);

  TgostBuffer s{};
  for (std::size_t i = 0; i < gen->pool.size(); ++i) s[i % 8] ^= gen->pool[i];
  for (std::size_t i = 0; i < 8; ++i) s[i] ^= kSeedMask[i];

  const double now = nowLocal();
  std::memcpy(gen->D.data(), &now, sizeof(now));

  gen->sbox = std::make_unique<ExpandedSbox>(kTestParamDke);
  gen->S = s;
  gen->I = encrypt(gen->D);
  gen->selfTestStatus = 0;
  gen->bytesPerRound = bytesPerRoundFor(estimateNibbleEntropy(gen->pool));
  gen->seeded = true;
  gen->pid = currentProcessId();
  ++gen->seedings;
  secureWipe(s.data(), s.size());

  gen->selfTestStatus = runSelfTestLocked();
  if (gen->selfTestStatus != 0) ++gen->selfTestFailures;
  return true;
}

// A kernel that gives no random bytes is asked again a few times; if it never does, the
// generator stays unseeded and refuses every request. A failed self-test is recorded and
// answered by one more seeding from fresh kernel bytes; the generator serves whatever the
// second verdict.
void seedLocked() noexcept {
  holdLockOverFork();
  try {
    bool seeded = false;
    for (int attempt = 0; attempt < kKernelAttempts && !seeded; ++attempt)
      seeded = seedOnceLocked();
    if (seeded && gen->selfTestStatus != 0) seedOnceLocked();
  } catch (...) {
    // Seeding must not fail; the sources already guard themselves, so only an allocation of the
    // S-box tables can land here. Leave the generator unseeded: the next request tries again.
    wipeLocked();
  }
}

void ensureSeededLocked(int64_t pid) {
  // A forked child must never repeat its parent's stream.
  if (!gen->seeded || gen->pid != pid) seedLocked();
  if (!gen->seeded) throw EDigestArgument("random generator could not be seeded");
}

}  // namespace

void getRandomBytes(std::span<uint8_t> out) {
#ifdef PKIT_TEST_SEAMS
  if (auto* source = testseam::currentRandomSource()) {
    source->fill(out);
    return;
  }
#endif
  if (out.empty()) return;
  // The process id is a system call: asked before the lock, compared under it.
  const int64_t pid = currentProcessId();
  const auto guard = acquire();
  ensureSeededLocked(pid);
  fillLocked(out);
}

void getRandomBytes(std::span<uint8_t> buf, int32_t count) {
  if (count < 0) return;
  if (static_cast<std::size_t>(count) > buf.size())
    throw EDigestArgument("random request longer than the array");
  getRandomBytes(count == 0 ? buf : buf.first(static_cast<std::size_t>(count)));
}

void seedRandomGenerator() noexcept {
  std::lock_guard<std::mutex> guard(lock);
  seedLocked();
}

void wipeRandomGenerator() noexcept {
  std::lock_guard<std::mutex> guard(lock);
  wipeLocked();
}

#ifdef PKIT_TEST_SEAMS
namespace testseam {

FixedGeneratorState::FixedGeneratorState(std::span<const uint8_t> key, std::span<const uint8_t> i,
                                         std::span<const uint8_t> s, int32_t bytesPerRound) {
  if (key.size() != 32 || i.size() != 8 || s.size() != 8 || bytesPerRound < 1 || bytesPerRound > 5)
    throw EDigestArgument("fixed generator state of the wrong shape");
  std::lock_guard<std::mutex> guard(lock);
  wipeLocked();
  gen->sbox = std::make_unique<ExpandedSbox>(kTestParamDke);
  std::memcpy(gen->key.data(), key.data(), 32);
  gostEncryptionSchedule(gen->key, gen->roundKeys);
  std::memcpy(gen->I.data(), i.data(), 8);
  std::memcpy(gen->S.data(), s.data(), 8);
  gen->bytesPerRound = bytesPerRound;
  gen->seeded = true;
  gen->pid = currentProcessId();
}

FixedGeneratorState::~FixedGeneratorState() {
  wipeRandomGenerator();
}

GeneratorView inspectGenerator() {
  std::lock_guard<std::mutex> guard(lock);
  GeneratorView v;
  v.seeded = gen->seeded;
  v.sboxHeld = gen->sbox != nullptr;
  v.pool = gen->pool;
  v.key = gen->key;
  v.roundKeys = gen->roundKeys;
  v.S = gen->S;
  v.D = gen->D;
  v.I = gen->I;
  v.bytesPerRound = gen->bytesPerRound;
  v.selfTestStatus = gen->selfTestStatus;
  v.seedings = gen->seedings;
  v.selfTestFailures = gen->selfTestFailures;
  return v;
}

void failNextSelfTests(int n) {
  std::lock_guard<std::mutex> guard(lock);
  gen->forcedFailures = n;
}

void failNextKernelReads(int n) {
  std::lock_guard<std::mutex> guard(lock);
  gen->forcedKernelFailures = n;
}

}  // namespace testseam
#endif  // PKIT_TEST_SEAMS

double estimateNibbleEntropy(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0.0;
  std::array<uint32_t, 16> counts{};
  for (uint8_t b : bytes) {
    ++counts[b >> 4];
    ++counts[b & 15];
  }
  const double total = 2.0 * static_cast<double>(bytes.size());
  double h = 0.0;
  for (uint32_t c : counts) {
    if (c == 0) continue;
    const double p = c / total;
    h -= p * std::log2(p);
  }
  return h / 4.0;
}

// Below 24/64 bit mode; then 2, 3, 4 bytes per round; from 60/64 on, 5.
int32_t bytesPerRoundFor(double entropy) {
  const auto perRound = static_cast<int32_t>(std::trunc(64.0 * entropy)) / 12;
  return perRound == 0 ? 1 : perRound;
}

// 16 * sum(c_j^2) / (2n) - 2n over the 2n nibbles; for the 1024-byte sample n = 1024.
double selfTestStatistic(std::span<const uint8_t> bytes) {
  std::array<uint64_t, 16> counts{};
  for (uint8_t b : bytes) {
    ++counts[b >> 4];
    ++counts[b & 15];
  }
  const double nibbles = 2.0 * static_cast<double>(bytes.size());
  double sum = 0.0;
  for (uint64_t c : counts) sum += static_cast<double>(c) * static_cast<double>(c);
  return 16.0 * sum / nibbles - nibbles;
}

bool selfTestFails(double statistic) {
  return statistic > kChiSquareLimit;
}

}  // namespace pkit
