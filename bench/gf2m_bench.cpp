// Field and point arithmetic, signing and verification on the built-in DSTU curves.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m_internal.h"

namespace {

using namespace pkit;

TECurvebin curveOf(int index) {
  static const bool filled = dstuTablesStart();
  (void)filled;
  TECurvebin c;
  if (!dstuCurveFromIndex(index, c)) std::abort();
  return c;
}

TGF2element randomElement(const Tfield& f, std::mt19937_64& rng) {
  TGF2element x{};
  for (int i = 0; i < f._Gfdegree; ++i) x[i] = static_cast<uint32_t>(rng());
  return x;
}

// A field operation over and over on its own result x (y stays as drawn).
template <typename Op>
void fieldLoop(benchmark::State& state, Op op) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(1);
  TGF2element x = randomElement(c.ecgf, rng), y = randomElement(c.ecgf, rng);
  for (auto _ : state) {
    op(c.ecgf, x, y);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same for the word-level operations; each call counts as perCall items.
template <typename Op>
void wordLoop(benchmark::State& state, Op op, int64_t perCall = 1) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(c.ecgf, ctx)) state.SkipWithError("no word arithmetic for this field");
  std::mt19937_64 rng(1);
  gf2fast::Elem x, y;
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), x);
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), y);
  for (auto _ : state) {
    op(ctx, x, y);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(perCall * state.iterations());
}

void BM_FieldMul(benchmark::State& state) {
  fieldLoop(state,
            [](const Tfield& f, TGF2element& x, const TGF2element& y) { x = gf2Mul(f, x, y); });
}

void BM_FieldMulComb(benchmark::State& state) {
  fieldLoop(state, [](const Tfield& f, TGF2element& x, const TGF2element& y) {
    x = gf2reference::mulComb(f, x, y);
  });
}

void BM_FieldSquare(benchmark::State& state) {
  fieldLoop(state,
            [](const Tfield& f, TGF2element& x, const TGF2element&) { x = gf2Square(f, x); });
}

void BM_FieldInverse(benchmark::State& state) {
  fieldLoop(state,
            [](const Tfield& f, TGF2element& x, const TGF2element&) { x = gf2Inverse(f, x); });
}

// Word-level products and squarings as dependent chains; range(1) 0 the carry-less kernel, 1
// the portable.
void BM_FieldWordMul(benchmark::State& state) {
  const bool carryless = state.range(1) == 0;
  wordLoop(state, [carryless](const gf2fast::Ctx& ctx, gf2fast::Elem& x, const gf2fast::Elem& y) {
    gf2fast::mulWith(ctx, x, x, y, carryless);
  });
}

void BM_FieldWordSqr(benchmark::State& state) {
  const bool carryless = state.range(1) == 0;
  wordLoop(state, [carryless](const gf2fast::Ctx& ctx, gf2fast::Elem& x, const gf2fast::Elem&) {
    gf2fast::sqrWith(ctx, x, x, carryless);
  });
}

// 64 squarings in one sqrN call (the k-fold squaring of the inverse), per squaring.
void BM_FieldWordSqrN(benchmark::State& state) {
  wordLoop(
      state,
      [](const gf2fast::Ctx& ctx, gf2fast::Elem& x, const gf2fast::Elem&) {
        gf2fast::sqrN(ctx, x, x, 64);
      },
      64);
}

// Word-level inverses: range(1) 0 the fixed chain (invConstTime), 1 extended Euclid, 2 inv.
void BM_FieldWordInverse(benchmark::State& state) {
  using Inverse = void (*)(const gf2fast::Ctx&, gf2fast::Elem&, const gf2fast::Elem&);
  constexpr Inverse kMethods[] = {&gf2fast::invConstTime, &gf2fast::invEuclid, &gf2fast::inv};
  const Inverse method = kMethods[state.range(1)];
  wordLoop(state, [method](const gf2fast::Ctx& ctx, gf2fast::Elem& x, const gf2fast::Elem&) {
    method(ctx, x, x);
  });
}

// mul(curve, P, k) for a random k below the order, with P the base point G or, for onOther,
// the point k G.
template <typename Mul>
void pointMulLoop(benchmark::State& state, bool onOther, Mul mul) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  const TECpointbin p = onOther ? ecMul(c, c.BasePoint, k) : c.BasePoint;
  for (auto _ : state) benchmark::DoNotOptimize(mul(c, p, k));
  state.SetItemsProcessed(state.iterations());
}

void BM_BasePointMul(benchmark::State& state) {
  pointMulLoop(state, false, ecMul);
}

void BM_PointMul(benchmark::State& state) {
  pointMulLoop(state, true, ecMul);
}

// The constant-time method that key generation and signing use for their secret scalars.
void BM_BasePointMulSecret(benchmark::State& state) {
  pointMulLoop(state, false, ecMulSecret);
}

void BM_PointMulSecret(benchmark::State& state) {
  pointMulLoop(state, true, ecMulSecret);
}

void BM_PointMulPlain(benchmark::State& state) {
  pointMulLoop(state, false, ecreference::ecMul);
}

// Verification's sum s G + r Q on its own: the base point's cached multiples and Q's own.
void BM_PointMulAdd(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k1, k2;
  randomBigInt(k1, IBitSize(*c.EcOrder) - 1);
  randomBigInt(k2, IBitSize(*c.EcOrder) - 1);
  const TECpointbin q = ecMul(c, c.BasePoint, k1);
  for (auto _ : state) benchmark::DoNotOptimize(ecMulAdd(c, k2, k1, c.BasePoint, q));
  state.SetItemsProcessed(state.iterations());
}

// A fresh key pair on a curve and a digest to sign.
struct SigningCase {
  TECurvebin c;
  TBigInt d;
  TECpointbin q;
  std::vector<uint8_t> digest = std::vector<uint8_t>(32, 0x42);
  std::vector<uint8_t> sig;
  explicit SigningCase(int curve) : c(curveOf(curve)) { dstuGenerateKeyPair(c, d, q); }
};

void signLoop(benchmark::State& state, int curve) {
  SigningCase s(curve);
  for (auto _ : state) benchmark::DoNotOptimize(dstuSign(s.c, s.digest, s.d, s.sig, 0));
  state.SetItemsProcessed(state.iterations());
}

void BM_Sign(benchmark::State& state) {
  signLoop(state, static_cast<int>(state.range(0)));
}

// Signing from several threads at once, each with its own key: every signature draws its nonce
// from the one process-wide generator. Real time, so items/s is the total rate.
void BM_SignThreads(benchmark::State& state) {
  signLoop(state, 6);
}

void BM_Verify(benchmark::State& state) {
  SigningCase s(static_cast<int>(state.range(0)));
  if (dstuSign(s.c, s.digest, s.d, s.sig, 0) < 0) state.SkipWithError("signing failed");
  for (auto _ : state) benchmark::DoNotOptimize(dstuVerify(s.c, s.digest, s.sig, s.q));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Curve 0: 163 bits; curve 6: 257 bits; curve 9: 431 bits.
BENCHMARK(BM_FieldMul)->Arg(6);
BENCHMARK(BM_FieldMulComb)->Arg(6);
// Word-level kernels on curves 0, 6 and 9 (163, 257, 431 bits); second argument 0 carry-less,
// 1 portable.
BENCHMARK(BM_FieldWordMul)->ArgsProduct({{0, 6, 9}, {0, 1}});
BENCHMARK(BM_FieldWordSqr)->ArgsProduct({{0, 6, 9}, {0, 1}});
BENCHMARK(BM_FieldWordSqrN)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_FieldSquare)->Arg(6);
BENCHMARK(BM_FieldInverse)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_FieldWordInverse)->ArgsProduct({{0, 6, 9}, {0, 1, 2}});
BENCHMARK(BM_BasePointMul)->Arg(6)->Arg(9);
BENCHMARK(BM_PointMul)->Arg(6)->Arg(9);
BENCHMARK(BM_BasePointMulSecret)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_PointMulSecret)->Arg(6)->Arg(9);
BENCHMARK(BM_PointMulPlain)->Arg(6);
// Curve 0: 163 bits.
BENCHMARK(BM_PointMulAdd)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_Sign)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_Verify)->Arg(0)->Arg(6)->Arg(9);
BENCHMARK(BM_SignThreads)->Threads(1)->Threads(8)->UseRealTime();
