#pragma once
// Arithmetic in GF(2^m) with a trinomial or pentanomial reduction polynomial: fixed-size
// elements, the field record, and the two external forms (OCTET STRING, BinaryField).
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

// The m bits as big-endian bytes, (m + 7) / 8 of them: the content of the OCTET STRING form.
std::vector<uint8_t> gf2ToBytes(const Tfield& field, const TGF2element& x);
// OCTET STRING form: added to a builder, or written at out[start...], growing out (returns the
// bytes written).
void addGF2OctetString(der::DerBuilder& b, const Tfield& field, const TGF2element& x);
std::size_t gf2ToOctetString(const Tfield& field, const TGF2element& x, std::vector<uint8_t>& out,
                             std::size_t start = 0);
// 0 on success, 1 when the first byte is not 0x04; 2 for a length that is 0, above 176 bytes or
// beyond the input. x is zero unless the result is 0.
int octetStringToGF2(const Tfield& field, std::span<const uint8_t> bytes, TGF2element& x);

// BinaryField SEQUENCE: added to a builder, or written at out[start...], growing out (returns
// the bytes written).
void addBinaryField(der::DerBuilder& b, const Tfield& field);
std::size_t binaryFieldToDer(const Tfield& field, std::vector<uint8_t>& out, std::size_t start = 0);
// 0, 7 (not a SEQUENCE), 1 (degree not an INTEGER) or 2 (degree or exponents out of range, or
// truncated input).
int derToBinaryField(std::span<const uint8_t> bytes, Tfield& field);

// Whether the field's operations run on the word-level fast path: 2 <= m <= 704 and, for a
// polynomial basis, exponents in the order 1 <= k < j < l < m.
bool gf2FastPathUsable(const Tfield& field);

// The plain algorithms, kept so the fast paths can be checked against them.
namespace gf2reference {
TGF2element mulComb(const Tfield& field, const TGF2element& x, const TGF2element& y);
TGF2element square(const Tfield& field, const TGF2element& x);
TGF2element reduce(const Tfield& field, const TGF2element& c);
TGF2element inverse(const Tfield& field, const TGF2element& x);
}  // namespace gf2reference

// Low-level word arithmetic for the curve code: 64-bit words, sized for m <= 704.
namespace gf2fast {

constexpr int kMaxWords = 12;
using Elem = std::array<uint64_t, kMaxWords>;
using Wide = std::array<uint64_t, 2 * kMaxWords>;

struct Ctx {
  int m = 0;
  int nw = 0;     // words in use: m / 64 + 1
  int terms = 0;  // middle exponents (1 or 3); 0 selects division by the dense polynomial
  int e[3] = {0, 0, 0};
  bool sparseFold = false;  // every middle exponent at least 64 below m
  uint64_t topMask = 0;     // bits of word nw-1 that belong to an element
  // Word folding: t^m = 1 + sum t^e moves a word at 64 i to 64 i - (m - e), that is
  // foldWords[t] words down and foldBits[t] bits further, for t^0 first and then each e.
  int foldWords[4] = {0, 0, 0, 0};
  int foldBits[4] = {0, 0, 0, 0};
  Wide poly{};
};

// False when the field cannot use the word arithmetic (m outside 2..704).
bool makeCtx(const Tfield& field, Ctx& ctx);
void fromGF2(const Ctx& ctx, const TGF2element& in, Elem& out);
void toGF2(const Ctx& ctx, const Elem& in, TGF2element& out);
void mul(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b);
void sqr(const Ctx& ctx, Elem& r, const Elem& a);
void reduceWide(const Ctx& ctx, Wide& c, Elem& r);
void inv(const Ctx& ctx, Elem& r, const Elem& a);
inline void add(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b) {
  for (int i = 0; i < ctx.nw; ++i) r[i] = a[i] ^ b[i];
}
inline bool isZero(const Ctx& ctx, const Elem& a) {
  uint64_t acc = 0;
  for (int i = 0; i < ctx.nw; ++i) acc |= a[i];
  return acc == 0;
}
inline bool equal(const Ctx& ctx, const Elem& a, const Elem& b) {
  uint64_t acc = 0;
  for (int i = 0; i < ctx.nw; ++i) acc |= a[i] ^ b[i];
  return acc == 0;
}
// Test hook: run on the portable multiplier even where carry-less multiplication exists.
void usePortableKernel(bool portable);
bool carrylessAvailable();

}  // namespace gf2fast

}  // namespace pkit
