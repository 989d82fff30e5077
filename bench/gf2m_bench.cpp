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

void BM_FieldMul(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(1);
  TGF2element x = randomElement(c.ecgf, rng), y = randomElement(c.ecgf, rng);
  for (auto _ : state) {
    x = gf2Mul(c.ecgf, x, y);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FieldMulComb(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(1);
  TGF2element x = randomElement(c.ecgf, rng), y = randomElement(c.ecgf, rng);
  for (auto _ : state) {
    x = gf2reference::mulComb(c.ecgf, x, y);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FieldWordMul(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(c.ecgf, ctx)) state.SkipWithError("no word arithmetic for this field");
  std::mt19937_64 rng(1);
  gf2fast::Elem x, y;
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), x);
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), y);
  const bool carryless = state.range(1) == 0;
  for (auto _ : state) {
    gf2fast::mulWith(ctx, x, x, y, carryless);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FieldSquare(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(1);
  TGF2element x = randomElement(c.ecgf, rng);
  for (auto _ : state) {
    x = gf2Square(c.ecgf, x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FieldInverse(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  std::mt19937_64 rng(1);
  TGF2element x = randomElement(c.ecgf, rng);
  for (auto _ : state) {
    x = gf2Inverse(c.ecgf, x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

// Word-level squaring as a dependent chain; range(1) 0 the carry-less kernel, 1 the portable.
void BM_FieldWordSqr(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(c.ecgf, ctx)) state.SkipWithError("no word arithmetic for this field");
  std::mt19937_64 rng(1);
  gf2fast::Elem x;
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), x);
  const bool carryless = state.range(1) == 0;
  for (auto _ : state) {
    gf2fast::sqrWith(ctx, x, x, carryless);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

// 64 squarings in one sqrN call (the k-fold squaring of the inverse), per squaring.
void BM_FieldWordSqrN(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(c.ecgf, ctx)) state.SkipWithError("no word arithmetic for this field");
  std::mt19937_64 rng(1);
  gf2fast::Elem x;
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), x);
  for (auto _ : state) {
    gf2fast::sqrN(ctx, x, x, 64);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(64 * state.iterations());
}

// Word-level inverses: range(1) 0 the fixed chain (invConstTime), 1 extended Euclid, 2 inv.
void BM_FieldWordInverse(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  gf2fast::Ctx ctx;
  if (!gf2fast::makeCtx(c.ecgf, ctx)) state.SkipWithError("no word arithmetic for this field");
  std::mt19937_64 rng(1);
  gf2fast::Elem x;
  gf2fast::fromGF2(ctx, randomElement(c.ecgf, rng), x);
  const int64_t method = state.range(1);
  for (auto _ : state) {
    if (method == 0)
      gf2fast::invConstTime(ctx, x, x);
    else if (method == 1)
      gf2fast::invEuclid(ctx, x, x);
    else
      gf2fast::inv(ctx, x, x);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_BasePointMul(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(ecMul(c, c.BasePoint, k));
  state.SetItemsProcessed(state.iterations());
}

void BM_PointMul(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  const TECpointbin q = ecMul(c, c.BasePoint, k);
  for (auto _ : state) benchmark::DoNotOptimize(ecMul(c, q, k));
  state.SetItemsProcessed(state.iterations());
}

// The constant-time method that key generation and signing use for their secret scalars.
void BM_BasePointMulSecret(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(ecMulSecret(c, c.BasePoint, k));
  state.SetItemsProcessed(state.iterations());
}

void BM_PointMulSecret(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  const TECpointbin q = ecMul(c, c.BasePoint, k);
  for (auto _ : state) benchmark::DoNotOptimize(ecMulSecret(c, q, k));
  state.SetItemsProcessed(state.iterations());
}

void BM_PointMulPlain(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt k;
  randomBigInt(k, IBitSize(*c.EcOrder) - 1);
  for (auto _ : state) benchmark::DoNotOptimize(ecreference::ecMul(c, c.BasePoint, k));
  state.SetItemsProcessed(state.iterations());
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

void BM_Sign(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt d;
  TECpointbin q;
  dstuGenerateKeyPair(c, d, q);
  const std::vector<uint8_t> digest(32, 0x42);
  std::vector<uint8_t> sig;
  for (auto _ : state) benchmark::DoNotOptimize(dstuSign(c, digest, d, sig, 0));
  state.SetItemsProcessed(state.iterations());
}

// Signing from several threads at once, each with its own key: every signature draws its nonce
// from the one process-wide generator. Real time, so items/s is the total rate.
void BM_SignThreads(benchmark::State& state) {
  const TECurvebin c = curveOf(6);
  TBigInt d;
  TECpointbin q;
  dstuGenerateKeyPair(c, d, q);
  const std::vector<uint8_t> digest(32, 0x42);
  std::vector<uint8_t> sig;
  for (auto _ : state) benchmark::DoNotOptimize(dstuSign(c, digest, d, sig, 0));
  state.SetItemsProcessed(state.iterations());
}

void BM_Verify(benchmark::State& state) {
  const TECurvebin c = curveOf(static_cast<int>(state.range(0)));
  TBigInt d;
  TECpointbin q;
  dstuGenerateKeyPair(c, d, q);
  const std::vector<uint8_t> digest(32, 0x42);
  std::vector<uint8_t> sig;
  if (dstuSign(c, digest, d, sig, 0) < 0) state.SkipWithError("signing failed");
  for (auto _ : state) benchmark::DoNotOptimize(dstuVerify(c, digest, sig, q));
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
