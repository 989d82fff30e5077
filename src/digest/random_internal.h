#pragma once
// The pieces of seeding the generator computes, shared with its tests.
#include <cstdint>
#include <span>

namespace pkit {

// Shannon entropy per bit of the nibbles of bytes (0 to 1).
double estimateNibbleEntropy(std::span<const uint8_t> bytes);
// Bytes taken from each round for a pool of that entropy (1 is the bit mode).
int32_t bytesPerRoundFor(double entropy);
// The self-test's chi-square statistic over the nibbles, and its verdict.
double selfTestStatistic(std::span<const uint8_t> bytes);
bool selfTestFails(double statistic);

}  // namespace pkit
