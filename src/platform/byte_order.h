/*
 * Turns raw bytes into unsigned words and back by copying with memcpy and swapping the bytes when
 * the host's order differs from the one asked for. Copying lets the pointer be unaligned; the
 * caller must supply 4 or 8 accessible bytes. The host test is settled at compile time, so no
 * run-time branch remains.
 */
#pragma once
// Loads and stores of 32- and 64-bit words in a fixed byte order, whatever the host's.
#include <bit>
#include <cstdint>
#include <cstring>

namespace pkit {

inline uint32_t loadLe32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t loadLe64(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
// On a little-endian host the bytes 12 34 56 78 (hexadecimal) are first copied as 0x78563412, and
// the swap makes them 0x12345678.
inline uint32_t loadBe32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline uint64_t loadBe64(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void storeLe32(uint8_t* p, uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void storeLe64(uint8_t* p, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
inline void storeBe32(uint8_t* p, uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void storeBe64(uint8_t* p, uint64_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace pkit
