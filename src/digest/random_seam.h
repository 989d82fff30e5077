#pragma once
// Test seam: lets a test script the bytes that getRandomBytes hands out on the calling thread,
// so known-answer tests of signatures, salts and IVs can be exact; and lets the generator's own
// tests fix its key, I and S and look at its state. It exists only in the PKIT_TEST_SEAMS
// builds of the modules that test programs link; the shipped libraries have none of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#ifdef PKIT_TEST_SEAMS
namespace pkit::testseam {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(std::span<uint8_t> out) = 0;
};

// Hands out the given bytes in order, then fails the test loudly (throws std::logic_error)
// when they run out, so a test sees a changed draw pattern at once.
class ScriptedRandomSource : public RandomSource {
 public:
  explicit ScriptedRandomSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void fill(std::span<uint8_t> out) override;
  std::size_t consumed() const noexcept { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Installs a source for the calling thread for its lifetime.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource& source);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomSource* previous_;
};

// The source installed on this thread, or null.
RandomSource* currentRandomSource() noexcept;

// ---- the generator itself (its own tests) ----

// Replaces the generator's state with a fixed key (32 bytes), I and S (8 bytes each) and bytes
// per round (1 bit mode, 2 to 5 byte mode) for its lifetime; the generator is wiped when it
// ends, so the next request seeds afresh. A forked child still reseeds.
class FixedGeneratorState {
 public:
  FixedGeneratorState(std::span<const uint8_t> key, std::span<const uint8_t> i,
                      std::span<const uint8_t> s, int32_t bytesPerRound);
  ~FixedGeneratorState();
  FixedGeneratorState(const FixedGeneratorState&) = delete;
  FixedGeneratorState& operator=(const FixedGeneratorState&) = delete;
};

struct GeneratorView {
  bool seeded = false;
  bool sboxHeld = false;
  std::array<uint8_t, 64> pool{};
  std::array<uint8_t, 32> key{};
  std::array<uint32_t, 32> roundKeys{};
  std::array<uint8_t, 8> S{}, D{}, I{};
  int32_t bytesPerRound = 0;
  int32_t selfTestStatus = 0;
  uint64_t seedings = 0;          // since the process started
  uint64_t selfTestFailures = 0;  // since the process started
};
GeneratorView inspectGenerator();

// The next n self-tests report failure whatever their statistic.
void failNextSelfTests(int n);
// The next n seedings find the kernel's random bytes missing.
void failNextKernelReads(int n);

}  // namespace pkit::testseam
#endif  // PKIT_TEST_SEAMS
