#pragma once
// Arithmetic in GF(2^m) with a trinomial or pentanomial reduction polynomial: fixed-size
// elements, the field record, and the two external forms (OCTET STRING, BinaryField). The
// word-level kernels and the reference algorithms are in gf2m_internal.h.
// Nothing here allocates, throws or keeps state; elements are plain values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"

namespace pkit {

// 44 words, word 0 least significant: bit b of word w is the coefficient of t^(32w+b).
using TGF2element = std::array<uint32_t, 44>;

struct Tfield {
  int32_t Fdegree = 0;  // m
  int32_t Fk = 0;  // trinomial middle exponent, or smallest of a pentanomial; < 1: normal basis
  int32_t Fj = 0;  // 0 for a trinomial
  int32_t Fl = 0;  // largest middle exponent of a pentanomial; 0 for a trinomial
  int32_t _Gfdegree = 0;  // m div 32
  TGF2element primitive_poly{};
  TGF2element elone{};
  TGF2element elzero{};
};

// Arguments in the order degree, l, j, k.
void initField(Tfield& field, int32_t m, int32_t l, int32_t j, int32_t k);
TGF2element hexToGF2(const Tfield& field, const std::string& hex);
bool gf2Equal(const Tfield& field, const TGF2element& x, const TGF2element& y);
bool gf2IsZero(const Tfield& field, const TGF2element& x);
TGF2element gf2Add(const Tfield& field, const TGF2element& x, const TGF2element& y);
TGF2element gf2AddWide(const TGF2element& x, const TGF2element& y);
TGF2element gf2Square(const Tfield& field, const TGF2element& x);
TGF2element gf2ShiftLeft(const Tfield& field, const TGF2element& x, int32_t n);
TGF2element gf2Mul(const Tfield& field, const TGF2element& x, const TGF2element& y);
TGF2element gf2Reduce(const Tfield& field, const TGF2element& c);
// Degree of a nonzero element; -1 for zero.
int32_t gf2Degree(const Tfield& field, const TGF2element& x);
int32_t gf2DegreeWide(const TGF2element& x);
// Inverse of a nonzero element (zero gives zero).
TGF2element gf2Inverse(const Tfield& field, const TGF2element& x);

// OCTET STRING form: added to a builder, or written at out[start...], growing out (returns the
// bytes written).
// littleEndian reverses the content (the little-endian key format).
void addGF2OctetString(der::DerBuilder& b, const Tfield& field, const TGF2element& x,
                       bool littleEndian = false);
std::size_t gf2ToOctetString(const Tfield& field, const TGF2element& x, std::vector<uint8_t>& out,
                             std::size_t start = 0);
// Results of the two readers below.
inline constexpr int kGf2Ok = 0;
inline constexpr int kGf2NotOctetString = 1;       // octetStringToGF2: first byte not 0x04
inline constexpr int kGf2BadLength = 2;            // octetStringToGF2
inline constexpr int kBinaryFieldNotSequence = 7;  // derToBinaryField
inline constexpr int kBinaryFieldBadDegree = 1;    // derToBinaryField: degree not an INTEGER
inline constexpr int kBinaryFieldBadValue = 2;     // derToBinaryField

// 0 on success, 1 when the first byte is not 0x04; 2 for a length that is 0, above 176 bytes or
// beyond the input. x is zero unless the result is 0.
[[nodiscard]] int octetStringToGF2(const Tfield& field, std::span<const uint8_t> bytes,
                                   TGF2element& x);

// BinaryField SEQUENCE: added to a builder, or written at out[start...], growing out (returns
// the bytes written).
void addBinaryField(der::DerBuilder& b, const Tfield& field);
std::size_t binaryFieldToDer(const Tfield& field, std::vector<uint8_t>& out, std::size_t start = 0);
// 0, 7 (not a SEQUENCE), 1 (degree not an INTEGER) or 2 (degree or exponents out of range, or
// truncated input).
[[nodiscard]] int derToBinaryField(std::span<const uint8_t> bytes, Tfield& field);

}  // namespace pkit
