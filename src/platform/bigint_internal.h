#pragma once
// Test seams of the big-integer layer; they exist only in the PKIT_TEST_SEAMS builds.
#include <cstddef>

#ifdef PKIT_TEST_SEAMS
namespace pkit::testseam {
// Whether GMP allocates, moves and frees limbs through the wiping functions.
bool bigIntWipingAllocatorInstalled() noexcept;
// Installs an observer that sees each block the wiping free hands back, after the wipe and
// before the release; null removes it.
void bigIntObserveFrees(void (*observer)(const void*, std::size_t)) noexcept;
// Leaves out the scrub of the 52-bit kernels' stack frames and vector registers after the
// secret powers (so that a test can see what the scrub takes away).
void ifmaSkipScrub(bool skip) noexcept;
}  // namespace pkit::testseam
#endif
