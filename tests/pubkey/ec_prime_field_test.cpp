// The field code under the prime curves, at the level of its limbs: the P-521 product against
// the portable Montgomery kernel and GMP, and the range-keeping steps of the divsteps inverter
// on crafted values at the edges of their ranges, which random inversions never reach.
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "pubkey/ec_prime_field_internal.h"
#include "pubkey/ec_prime_internal.h"
#include "pubkey/prime_test_support.h"

namespace pkit::primefast {

// The inverter's private steps, for these tests only.
struct SafeGcdProbe {
  template <std::size_t N>
  using Digits = typename SafeGcdInverter<N>::Digits;

  template <std::size_t N>
  static void fromDigits(const SafeGcdInverter<N>& inv, const Digits<N>& d, Limbs<N>& r) {
    inv.fromDigits(d, r);
  }

  // One batch: the 62 divsteps on f and g (their low words), then d and e moved by the matrix,
  // which comes back as u, v, q, r.
  template <std::size_t N>
  static std::array<int64_t, 4> batch(const SafeGcdInverter<N>& inv, int64_t delta2, uint64_t f,
                                      uint64_t g, Digits<N>& d, Digits<N>& e) {
    typename SafeGcdInverter<N>::Matrix t;
    SafeGcdInverter<N>::divsteps62(delta2, f, g, t);
    inv.updateDe(d, e, t);
    return {t.u, t.v, t.q, t.r};
  }
};

namespace {

using prime_test::KernelChoice;

// A signed integer as the inverter's digits: 62 bits each, the top one signed.
template <std::size_t N>
SafeGcdProbe::Digits<N> digitsOf(const TBigInt& v) {
  SafeGcdProbe::Digits<N> out{};
  TBigInt q, r;
  for (std::size_t i = 0; i < out.size(); ++i) {
    mpz_fdiv_q_2exp(q.raw(), v.raw(), 62 * i);
    if (i + 1 < out.size()) {
      mpz_fdiv_r_2exp(r.raw(), q.raw(), 62);
      out[i] = static_cast<int64_t>(mpz_get_ui(r.raw()));
    } else {
      out[i] = mpz_get_si(q.raw());
    }
  }
  return out;
}

template <std::size_t N>
TBigInt valueOf(const SafeGcdProbe::Digits<N>& d) {
  TBigInt v, t;
  for (std::size_t i = d.size(); i-- > 0;) {
    mpz_mul_2exp(v.raw(), v.raw(), 62);
    mpz_set_si(t.raw(), d[i]);
    mpz_add(v.raw(), v.raw(), t.raw());
  }
  return v;
}

template <std::size_t N>
TBigInt limbsValue(const Limbs<N>& l) {
  TBigInt v;
  fromLimbs(l, v);
  return v;
}

TBigInt hexValue(const char* hex) {
  TBigInt v;
  mpz_set_str(v.raw(), hex, 16);
  return v;
}

// k m + c.
TBigInt multiple(const TBigInt& m, long k, long c) {
  TBigInt v;
  mpz_mul_si(v.raw(), m.raw(), k);
  if (c >= 0)
    mpz_add_ui(v.raw(), v.raw(), static_cast<unsigned long>(c));
  else
    mpz_sub_ui(v.raw(), v.raw(), static_cast<unsigned long>(-c));
  return v;
}

// 2^k + c.
TBigInt pow2(std::size_t k, long c) {
  TBigInt v;
  ISetOne(v);
  IShl(v, k);
  return multiple(v, 1, c);
}

TBigInt p521() {
  return pow2(521, -1);
}

// The moduli the inverter serves in the shapes it has: the P-256 prime and order (the proven
// 590-step bound), the P-384 and P-521 primes (the longer bound) and a one-word prime.
std::vector<TBigInt> inverterModuli() {
  std::vector<TBigInt> out;
  for (const char* hex :
       {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
        "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000"
        "FFFFFFFF",
        "1FFFFFFFFFFFFFFF"})
    out.push_back(hexValue(hex));
  out.insert(out.begin() + 3, p521());
  for (const TBigInt& m : out) EXPECT_NE(mpz_probab_prime_p(m.raw(), 30), 0) << IStr(m);
  return out;
}

template <std::size_t N>
SafeGcdInverter<N> inverterFor(const TBigInt& m) {
  Limbs<N> l{};
  toLimbs(m, l);
  SafeGcdInverter<N> inv;
  inv.setModulus(l);
  return inv;
}

// After the last batch d (signed, f's sign folded in) lies in (-2m, 2m), and the final step
// must take every value of that range to d mod m. Random inversions end with d in (-m, m):
// the second m added and the third subtraction of m are there for the values below -m and at
// or above m, which only the tail of the proven range reaches.
TEST(PrimeFieldInverter, FinalReductionCoversTheWholeRange) {
  for (const TBigInt& m : inverterModuli()) {
    SCOPED_TRACE(IStr(m));
    withLimbCount(limbsFor(IBitSize(m)), [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      const SafeGcdInverter<N> inv = inverterFor<N>(m);
      for (const auto& [k, c] : std::vector<std::pair<long, long>>{{-2, 1},
                                                                   {-2, 2},
                                                                   {-1, -1},
                                                                   {-1, 0},
                                                                   {-1, 1},
                                                                   {0, -1},
                                                                   {0, 0},
                                                                   {0, 1},
                                                                   {1, -1},
                                                                   {1, 0},
                                                                   {1, 1},
                                                                   {2, -2},
                                                                   {2, -1}}) {
        const TBigInt d = multiple(m, k, c);
        Limbs<N> r{};
        SafeGcdProbe::fromDigits<N>(inv, digitsOf<N>(d), r);
        TBigInt want;
        mpz_mod(want.raw(), d.raw(), m.raw());
        EXPECT_EQ(ICompare(limbsValue(r), want), 0) << k << " m + " << c;
      }
    });
  }
}

// One batch moves d and e by the divsteps matrix and adds multiples of m so that the division
// by 2^62 is exact: the results must be congruent to (u d + v e) / 2^62 and (q d + r e) / 2^62
// and stay in (-2m, m). The multiples of m added for a negative d or e are what keeps that
// range; random inversions never leave it even without them (20,000 per modulus, checked after
// every batch), so here d and e sit at the range's ends (-2m + 1, -m, -1,
// 0, m - 1) under crafted batches and random ones. The crafted ones: g = f with delta far
// below zero adds f at every step and never swaps, which gives q = 2^62 - 1, r = 1; with d and
// e both -2m + 1, q d + r e is then -2m 2^62 + 2^62, and the exact division leaves e below -2m
// unless m was added for the negative d and e. The others start at delta = 1/2, 1, and a
// positive and a negative delta of a longer run.
TEST(PrimeFieldInverter, BatchUpdateKeepsTheCoefficientsInRange) {
  std::mt19937_64 rng(61);
  TBigInt two62;
  ISetOne(two62);
  IShl(two62, 62);
  for (const TBigInt& m : inverterModuli()) {
    SCOPED_TRACE(IStr(m));
    withLimbCount(limbsFor(IBitSize(m)), [&](auto n) {
      constexpr std::size_t N = decltype(n)::value;
      const SafeGcdInverter<N> inv = inverterFor<N>(m);
      const std::vector<TBigInt> ends{multiple(m, -2, 1), multiple(m, -1, 0), multiple(m, 0, -1),
                                      multiple(m, 0, 0), multiple(m, 1, -1)};
      const TBigInt low = multiple(m, -2, 0);
      struct Batch {
        int64_t delta2;
        uint64_t f, g;
      };
      std::vector<Batch> batches;
      for (uint64_t f : {uint64_t{1}, uint64_t{3}, uint64_t{1} << 63 | 1, ~uint64_t{0}, rng() | 1})
        batches.push_back({-201, f, f});
      for (int i = 0; i < 40; ++i)
        batches.push_back({std::array<int64_t, 4>{1, 2, 41, -39}[i % 4], rng() | 1, rng()});
      for (const auto& [delta2, f, g] : batches) {
        for (const TBigInt& d0 : ends) {
          for (const TBigInt& e0 : ends) {
            SafeGcdProbe::Digits<N> d = digitsOf<N>(d0), e = digitsOf<N>(e0);
            const auto [u, v, q, r] = SafeGcdProbe::batch<N>(inv, delta2, f, g, d, e);
            const TBigInt d1 = valueOf<N>(d), e1 = valueOf<N>(e);
            for (const auto& [got, a, b] : {std::tuple{&d1, u, v}, std::tuple{&e1, q, r}}) {
              // got 2^62 = a d0 + b e0 (mod m)
              TBigInt lhs, rhs, t;
              IMul3(lhs, *got, two62);
              mpz_mul_si(rhs.raw(), d0.raw(), a);
              mpz_mul_si(t.raw(), e0.raw(), b);
              mpz_add(rhs.raw(), rhs.raw(), t.raw());
              mpz_sub(t.raw(), lhs.raw(), rhs.raw());
              EXPECT_NE(mpz_divisible_p(t.raw(), m.raw()), 0);
              EXPECT_GT(ICompare(*got, low), 0) << IStr(d0) << ", " << IStr(e0) << " f " << f;
              EXPECT_LT(ICompare(*got, m), 0) << IStr(d0) << ", " << IStr(e0) << " f " << f;
            }
          }
        }
      }
    });
  }
}

// Whole inversions whose d is still negative after the last batch, so that the final step
// starts below zero (with f = 1) or the sign fix turns it positive (f = -1). Found once by
// running the batches on 200,000 random values below each of the P-256 prime and order and
// keeping those with d < 0 at the end (well under one in a thousand are).
TEST(PrimeFieldInverter, InversionsEndingWithANegativeCoefficient) {
  const std::vector<TBigInt> moduli = inverterModuli();
  const std::vector<std::pair<std::size_t, const char*>> cases{
      // the P-256 prime; f = 1, 1, -1
      {0, "705BA4A4000000004DEC61D8C2336EDDAB71E46385D8A1B224BB1ED034930FDF"},
      {0, "BBDFAE18000000090618113941B58F57A1FC0EC72B8F73557DC13BFA54BA53B"},
      {0, "2CCC681280000000B666B43FB312CC8AE51DE6CE43F244A5BEDC3668832B4B0D"},
      // the P-256 order; f = -1, -1, 1
      {1, "4BC9A9F000000000D65C727469B67CE91B6D1F8E3C48EAE8F606A962237D3523"},
      {1, "6AB2598200000000A5CC376466BA9BFF0AE87EA819356A4E7100C3145AB10A3D"},
      {1, "5F09238C00000000C3A3B1A72DEF154104D0AB29EA4FF7E38B35637540726619"}};
  for (const auto& [which, hex] : cases) {
    const TBigInt& m = moduli[which];
    const SafeGcdInverter<4> inv = inverterFor<4>(m);
    const TBigInt x = hexValue(hex);
    Limbs<4> xl{}, r{};
    toLimbs(x, xl);
    inv.invert(r, xl);
    TBigInt want(x);
    ASSERT_TRUE(IInvMod(want, m));
    EXPECT_EQ(ICompare(limbsValue(r), want), 0) << hex;
  }
}

// The P-521 product (the MULX kernel where the CPU has it) against the portable Montgomery
// kernel and GMP: a b, a^2 and the conversions out of Montgomery form, on every pair of values
// at the edges of its shifts and carries, then random pairs.
TEST(PrimeFieldP521, ProductEqualsThePortableKernelAndGmp) {
  const TBigInt p = p521();
  std::vector<TBigInt> values;
  const auto add = [&](const TBigInt& v) {
    TBigInt r;
    mpz_mod(r.raw(), v.raw(), p.raw());
    values.push_back(r);
  };
  for (long c : {0, 1, 2, -1, -2, -3}) add(multiple(p, c < 0 ? 1 : 0, c));  // 0, 1, 2, p - 1..3
  // 2^k - 1 (all-ones words), 2^k and 2^k + 1 at every word boundary and at the pieces'
  // borders (55, 466, 520, 521), and single all-ones words.
  for (std::size_t k : {55u, 64u, 128u, 192u, 256u, 320u, 384u, 448u, 466u, 512u, 520u, 521u}) {
    for (long c : {-1, 0, 1}) add(pow2(k, c));
  }
  for (std::size_t w = 0; w < 9; ++w) {
    TBigInt v = pow2(64, -1);
    IShl(v, 64 * w);
    add(v);
  }
  const std::size_t edges = values.size();
  std::mt19937_64 rng(67);
  for (int i = 0; i < 60; ++i) {
    Limbs<9> l{};
    for (Limb& w : l) w = rng();
    l[8] &= 0x1FF;
    add(limbsValue(l));
  }
  const MontField<9> f(p);
  ASSERT_EQ(limbsFor(IBitSize(p)), 9u);
  const TBigInt r576 = pow2(576, 0);
  TBigInt rInv(r576);
  ASSERT_TRUE(IInvMod(rInv, p));
  // The kernel's own product a b / R mod p on plain limbs, fast and portable, and GMP's.
  const auto check = [&](const TBigInt& a, const TBigInt& b) {
    Limbs<9> x{}, y{}, fast{}, portable{};
    toLimbs(a, x);
    toLimbs(b, y);
    f.mul(fast, x, y);
    f.mulPortable(portable, x, y);
    TBigInt want;
    IMul3(want, a, b);
    IMul3(want, want, rInv);
    IMod(want, p);
    ASSERT_EQ(ICompare(limbsValue(fast), want), 0) << IStr(a) << " * " << IStr(b);
    ASSERT_EQ(ICompare(limbsValue(portable), want), 0) << IStr(a) << " * " << IStr(b);
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = 0; j < (i < edges ? values.size() : i + 1); ++j)
      check(values[i], values[j]);
    Limbs<9> x{}, sq{}, plain{};
    toLimbs(values[i], x);
    f.sqr(sq, x);
    f.fromMontLimbs(plain, x);
    TBigInt want;
    ISqr2(want, values[i]);
    IMul3(want, want, rInv);
    IMod(want, p);
    EXPECT_EQ(ICompare(limbsValue(sq), want), 0) << IStr(values[i]);
    IMul3(want, values[i], rInv);
    IMod(want, p);
    EXPECT_EQ(ICompare(limbsValue(plain), want), 0) << IStr(values[i]);
  }
  // The result aliasing an operand.
  Limbs<9> x{}, y{};
  toLimbs(values.back(), x);
  toLimbs(values[values.size() - 2], y);
  Limbs<9> want{};
  f.mul(want, x, y);
  f.mul(x, x, y);
  EXPECT_EQ(x, want);
  toLimbs(values.back(), x);
  f.mul(y, x, y);
  EXPECT_EQ(y, want);
}

// The P-521 field on the kernel the CPU picks and on the portable one, through the Montgomery
// conversions: products, squares and inverses equal GMP's.
TEST(PrimeFieldP521, FieldOperationsOnBothKernels) {
  const TBigInt p = p521();
  std::mt19937_64 rng(71);
  std::vector<TBigInt> values{multiple(p, 0, 1), multiple(p, 1, -1), multiple(p, 0, 0)};
  for (int i = 0; i < 20; ++i) {
    Limbs<9> l{};
    for (Limb& w : l) w = rng();
    l[8] &= 0x1FF;
    values.push_back(limbsValue(l));
    IMod(values.back(), p);
  }
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable kernel" : "default kernel");
    const KernelChoice kernel(portable);
    for (const TBigInt& a : values) {
      for (const TBigInt& b : values) {
        TBigInt got, want;
        ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kMul, a, b, got));
        IMul3(want, a, b);
        IMod(want, p);
        ASSERT_EQ(ICompare(got, want), 0) << IStr(a) << " * " << IStr(b);
      }
      TBigInt got, want(a);
      ASSERT_TRUE(primeFieldApply(p, PrimeFieldOp::kInvert, a, a, got));
      if (!IInvMod(want, p)) ISetZero(want);
      EXPECT_EQ(ICompare(got, want), 0) << IStr(a);
    }
  }
}

}  // namespace
}  // namespace pkit::primefast
