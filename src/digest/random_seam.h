#pragma once
// Test seam: lets a test script the bytes that getRandomBytes hands out on the calling thread,
// so known-answer tests of signatures, salts and IVs can be exact. Nothing in the exported
// functions includes this header or installs a source.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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

}  // namespace pkit::testseam
