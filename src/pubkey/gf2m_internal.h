#pragma once
// The GF(2^m) word-level kernels the curve code runs on, and the plain reference algorithms the
// fast paths are checked against. Shared by the field and curve modules of pubkey and their
// tests; nothing outside pubkey includes it.
#include <array>
#include <atomic>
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

struct Ctx;

// The operations of one field shape on one multiplier. Every function takes words 0..nw-1 of
// its operands (a 128-bit load may touch the word above, whose value is ignored), writes words
// 0..nw-1 of r, clears the rest of r, and lets r alias an operand. None branches on or indexes
// by the values.
struct FieldOps {
  void (*mul)(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b);
  void (*sqr)(const Ctx& ctx, Elem& r, const Elem& a);
  void (*sqrN)(const Ctx& ctx, Elem& r, const Elem& a, int n);  // a^(2^n), n >= 0
  void (*reduce)(const Ctx& ctx, Wide& c, Elem& r);             // c: words 0..2 nw - 1, clobbered
  bool specialised;  // compiled for this field's exponents rather than read from Ctx
};

// The operations of a context makeCtx has not filled: every result is zero.
extern const FieldOps kNoFieldOps;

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
  // Chosen once by makeCtx: the kernels of the processor's best multiplier, and the portable
  // ones (the same as ops where there is no carry-less multiplication).
  const FieldOps* ops = &kNoFieldOps;
  const FieldOps* portable = &kNoFieldOps;
};

#ifdef PKIT_TEST_SEAMS
namespace testseam {
extern std::atomic<bool> portableForced;
}
inline const FieldOps& opsOf(const Ctx& ctx) {
  return testseam::portableForced.load(std::memory_order_relaxed) ? *ctx.portable : *ctx.ops;
}
#else
inline const FieldOps& opsOf(const Ctx& ctx) {
  return *ctx.ops;
}
#endif

// False when the field cannot use the word arithmetic (m outside 2..704).
[[nodiscard]] bool makeCtx(const Tfield& field, Ctx& ctx);
void fromGF2(const Ctx& ctx, const TGF2element& in, Elem& out);
void toGF2(const Ctx& ctx, const Elem& in, TGF2element& out);
inline void mul(const Ctx& ctx, Elem& r, const Elem& a, const Elem& b) {
  opsOf(ctx).mul(ctx, r, a, b);
}
inline void sqr(const Ctx& ctx, Elem& r, const Elem& a) {
  opsOf(ctx).sqr(ctx, r, a);
}
// n successive squarings, a^(2^n), kept in registers on the specialised kernels.
inline void sqrN(const Ctx& ctx, Elem& r, const Elem& a, int n) {
  opsOf(ctx).sqrN(ctx, r, a, n);
}
inline void reduceWide(const Ctx& ctx, Wide& c, Elem& r) {
  opsOf(ctx).reduce(ctx, c, r);
}
void inv(const Ctx& ctx, Elem& r, const Elem& a);
// The same inverse as a^(2^m - 2) by a chain of squarings and multiplications fixed by m alone,
// so its time does not depend on a (zero gives zero); for secret values.
void invConstTime(const Ctx& ctx, Elem& r, const Elem& a);
// The extended-Euclid inverse, variable-time; kept to be measured against.
void invEuclid(const Ctx& ctx, Elem& r, const Elem& a);

// Itoh-Tsujii: with b(k) = a^(2^k - 1), b(i + j) = b(i)^(2^j) b(j), and the inverse is
// b(m - 1)^2. The bits of m - 1 below the top one give the chain, from the top: step(k, bit) for
// each, which takes b(k) to b(2 k + bit). m >= 2.
template <typename Step>
void forInversionChain(int m, Step&& step) {
  const int e = m - 1;
  int k = 1;
  for (int bit = 30 - __builtin_clz(static_cast<unsigned>(e)); bit >= 0; --bit) {
    step(k, (e >> bit) & 1);
    k = 2 * k + ((e >> bit) & 1);
  }
}

// a^(2^m - 2) along that chain, with sqrK(t, b, k) writing b^(2^k) to t: invConstTime's walk,
// for callers that have cheaper ways to square k times.
template <typename SqrK>
void invByChain(const Ctx& ctx, const FieldOps& ops, Elem& r, const Elem& a, SqrK&& sqrK) {
  Elem beta = a, t;
  forInversionChain(ctx.m, [&](int k, int bit) {
    sqrK(t, beta, k);
    ops.mul(ctx, beta, t, beta);
    if (bit) {
      ops.sqr(ctx, beta, beta);
      ops.mul(ctx, beta, beta, a);
    }
  });
  ops.sqr(ctx, r, beta);
}

// Whether makeCtx found kernels compiled for this field's exponents.
inline bool specialised(const Ctx& ctx) {
  return ctx.ops->specialised;
}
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
void sqrWith(const Ctx& ctx, Elem& r, const Elem& a, bool carryless);

#ifdef PKIT_TEST_SEAMS
namespace testseam {
// Runs every operation on the portable multiplier even where carry-less multiplication exists.
void usePortableKernel(bool portable);
}  // namespace testseam
#endif

}  // namespace gf2fast

}  // namespace pkit
