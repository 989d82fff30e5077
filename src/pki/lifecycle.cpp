#include "pki/lifecycle.h"

#include <atomic>
#include <cstddef>
#include <exception>

#include "digest/random.h"
#include "platform/bigint.h"
#include "pubkey/dstu_curves.h"

namespace pkit {
namespace {

struct Step {
  bool (*start)();
  void (*stop)() noexcept;
};

// The loading thread is registered with the big-integer platform for the whole start-up.
bool startBigIntegers() {
  NXStackInit();
  return true;
}
void stopBigIntegers() noexcept { NXStackFree(); }

// Seeded before any other module can ask for bytes; seeding itself never fails.
bool startRandomGenerator() {
  seedRandomGenerator();
  return true;
}

// In dependency order; stop runs them backwards.
constexpr Step kSteps[] = {
    {startBigIntegers, stopBigIntegers},
    {startRandomGenerator, wipeRandomGenerator},
    {dstuTablesStart, dstuTablesStop},
};
constexpr std::size_t kStepCount = sizeof(kSteps) / sizeof(kSteps[0]);

std::atomic<bool> ready{false};

}  // namespace

bool startModules() {
  if (ready.load()) return true;
  std::size_t done = 0;
  try {
    for (; done < kStepCount; ++done) {
      if (!kSteps[done].start()) break;
    }
  } catch (...) {
    // A failed step is rolled back below; nothing may leave the library's constructor.
  }
  if (done != kStepCount) {
    while (done > 0) kSteps[--done].stop();
    return false;
  }
  ready.store(true);
  return true;
}

void stopModules() noexcept {
  if (!ready.exchange(false)) return;
  for (std::size_t i = kStepCount; i > 0; --i) kSteps[i - 1].stop();
}

bool modulesReady() noexcept { return ready.load(); }

}  // namespace pkit
