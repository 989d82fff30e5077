#pragma once
// The GF(2^m) word-level kernels the curve code runs on, and the plain reference algorithms the
// fast paths are checked against. Shared by the field and curve modules of pubkey and their
// tests; nothing outside pubkey includes it.
#include <array>
#include <cstdint>

#include "pubkey/gf2m.h"

namespace pkit {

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
[[nodiscard]] bool makeCtx(const Tfield& field, Ctx& ctx);
void fromGF2(const Ctx& ctx, const TGF2element& in, Elem& out);
void toGF2(const Ctx& ctx, const Elem& in, TGF2element& out);
void mul(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b);
void sqr(const Ctx& ctx, Elem& r, const Elem& a);
void reduceWide(const Ctx& ctx, Wide& c, Elem& r);
void inv(const Ctx& ctx, Elem& r, const Elem& a);
// The same inverse as a^(2^m - 2) by a chain of squarings and multiplications fixed by m alone,
// so its time does not depend on a (zero gives zero); for secret values.
void invConstTime(const Ctx& ctx, Elem& r, const Elem& a);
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
// Whether the processor has carry-less multiplication.
bool carrylessAvailable();
// mul on the kernel chosen by the caller: carry-less where asked and available, else portable.
void mulWith(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b, bool carryless);

#ifdef PKIT_TEST_SEAMS
namespace testseam {
// Runs every operation on the portable multiplier even where carry-less multiplication exists.
void usePortableKernel(bool portable);
}  // namespace testseam
#endif

}  // namespace gf2fast

}  // namespace pkit
