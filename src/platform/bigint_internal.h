#pragma once
// Test seam of the big-integer layer; it exists only in the PKIT_TEST_SEAMS builds.

#ifdef PKIT_TEST_SEAMS
namespace pkit::testseam {
// Whether GMP allocates, moves and frees limbs through the wiping functions.
bool bigIntWipingAllocatorInstalled() noexcept;
}  // namespace pkit::testseam
#endif
