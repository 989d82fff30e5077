#pragma once
// The signature value of DSA, GOST 34.310, ECDSA and GOST R 34.10-2001: SEQUENCE { INTEGER r,
// INTEGER s }, each INTEGER minimal with a 00 pad when its top bit is set.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/bigint.h"

namespace pkit {

// Writes the value at the start of out: its size in bytes, or 0 (nothing written) when it does
// not fit in out.
[[nodiscard]] std::size_t writeRsSignature(const TBigInt& r, const TBigInt& s,
                                           std::span<uint8_t> out);
// Reads r and s; false when the bytes do not start with such a SEQUENCE.
[[nodiscard]] bool readRsSignature(std::span<const uint8_t> signature, TBigInt& r, TBigInt& s);

}  // namespace pkit
