/*
 * Keeps one source pointer per thread; each scoped installer saves the previous pointer and puts
 * it back, so scopes nest and must end in reverse order.
 */
#include "digest/random_seam.h"
#ifdef PKIT_TEST_SEAMS

#include <cstring>
#include <stdexcept>

namespace pkit::testseam {
namespace {
thread_local RandomSource* installed = nullptr;
}

void ScriptedRandomSource::fill(std::span<uint8_t> out) {
  // pos_ never passes the size, so this subtraction cannot wrap.
  if (out.size() > bytes_.size() - pos_) throw std::logic_error("scripted random bytes exhausted");
  std::memcpy(out.data(), bytes_.data() + pos_, out.size());
  pos_ += out.size();
}

ScopedRandomSource::ScopedRandomSource(RandomSource& source) : previous_(installed) {
  installed = &source;
}
ScopedRandomSource::~ScopedRandomSource() {
  installed = previous_;
}

RandomSource* currentRandomSource() noexcept {
  return installed;
}

}  // namespace pkit::testseam
#endif  // PKIT_TEST_SEAMS
