/*
 * Checks the big-integer functions against hand-worked values, against identities such as squaring
 * a computed root, and against GMP run on the same operands. Many of these functions write the
 * result over their first argument, so the tests copy an operand first wherever the check still
 * needs it. A parse, inverse or square root that fails is expected to leave that argument as it
 * was. The pool of temporaries is tested through marks: restoring one releases and wipes what was
 * pushed since it was taken. Random operands come from fixed seeds, so a failing case comes back
 * on the next run.
 */
#include "platform/bigint.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace pkit {
namespace {

TBigInt hex(const std::string& digits) {
  TBigInt v;
  ISetStr(v, "16#" + digits + "#");
  return v;
}

// Strips the four leading characters (sign and 16#) and the closing #: "+16#FF#" has 7 characters,
// so substr(4, 2) leaves "FF". The sign is lost, so use it only where the sign is known or checked
// elsewhere.
std::string digitsOf(const TBigInt& v) {
  std::string s = IStr(v);
  return s.substr(4, s.size() - 5);
}

TEST(BigInt, TextFormRoundTripsAndRefusesNonHex) {
  EXPECT_EQ(IStr(hex("ff")), "+16#FF#");
  EXPECT_EQ(IStr(TBigInt()), "+16#0#");
  TBigInt v;
  ISetStr(v, "-16#00AbC#");
  EXPECT_EQ(IStr(v), "-16#ABC#");
  EXPECT_EQ(ICompareSI32(v, -0xABC), 0);
  // In order: no digits, a non-hex digit, no closing #, another radix, empty text, a space inside,
  // a sign after the radix, two signs.
  for (const char* bad : {"16##", "16#12G#", "16#12", "10#12#", "", "16# 1#", "16#-1#", "+-16#1#"}) {
    // A nonzero start value shows that a refused text leaves the target alone; a parser that
    // cleared it first would fail the comparison below.
    TBigInt keep = hex("55");
    EXPECT_THROW(ISetStr(keep, bad), nxexception) << bad;
    EXPECT_EQ(ICompareUI32(keep, 0x55), 0) << bad;
  }
}

TEST(BigInt, BitSizeOfZeroIsZero) {
  EXPECT_EQ(IBitSize(TBigInt()), 0u);
  EXPECT_EQ(IBitSize(hex("1")), 1u);
  EXPECT_EQ(IBitSize(hex("80000000")), 32u);
  TBigInt negative;
  ISetStr(negative, "-16#100000000#");
  // The size is that of the magnitude: 2^32 needs 33 bits, whatever the sign.
  EXPECT_EQ(IBitSize(negative), 33u);
  EXPECT_EQ(IDigitCount(TBigInt()), 0u);
  // Those 33 bits make two 32-bit digits although they fit in one 64-bit limb, so the count must
  // not be taken from the limbs.
  EXPECT_EQ(IDigitCount(hex("100000000")), 2u);
}

TEST(BigInt, ModGivesTheDivisorsSign) {
  // The quotient is rounded down: -7 / 5 gives -2 and -7 + 10 = 3, while 7 / -5 also gives -2 and
  // 7 - 10 = -3. An exact division gives 0 for either sign.
  struct Case { int32_t a, n, want; } cases[] = {
      {7, 5, 2}, {-7, 5, 3}, {7, -5, -3}, {-7, -5, -2}, {10, 5, 0}, {-10, 5, 0}, {0, 3, 0}};
  for (auto c : cases) {
    TBigInt a, n;
    ISetSI32(a, c.a);
    ISetSI32(n, c.n);
    IMod(a, n);
    EXPECT_EQ(ICompareSI32(a, c.want), 0) << c.a << " mod " << c.n;
  }
  TBigInt a = hex("5"), zero;
  EXPECT_THROW(IMod(a, zero), nxexception);
}

TEST(BigInt, DigitsAreThirtyTwoBitsWhateverTheLimbSize) {
  // 104 bits, cut into digits from the low end, so the top digit holds only 0x11. Reading past the
  // top, near or far, gives 0 instead of failing.
  TBigInt v = hex("112233445566778899AABBCCDD");
  EXPECT_EQ(IDigitGet(v, 0), 0xAABBCCDDu);
  EXPECT_EQ(IDigitGet(v, 1), 0x66778899u);
  EXPECT_EQ(IDigitGet(v, 2), 0x22334455u);
  EXPECT_EQ(IDigitGet(v, 3), 0x11u);
  EXPECT_EQ(IDigitGet(v, 4), 0u);
  EXPECT_EQ(IDigitGet(v, 1000), 0u);

  TBigInt built;
  // The size is set before the digits are filled in by index, and INormalize follows once they are
  // all there. The array runs from the least significant digit, so 0x80000001 ends up in front.
  ISetSize(built, 8);
  const uint32_t limbs[8] = {8, 7, 6, 5, 4, 3, 2, 0x80000001u};
  for (std::size_t i = 0; i < 8; ++i) IDigitSet(built, i, limbs[i]);
  INormalize(built);
  EXPECT_EQ(digitsOf(built), "8000000100000002000000030000000400000005000000060000000700000008");
  IDigitSet(built, 7, 0);  // leading zero digits do not change the value
  IDigitSet(built, 1, 0xFFFFFFFFu);
  EXPECT_EQ(digitsOf(built), "200000003000000040000000500000006FFFFFFFF00000008");
  // Shrinking drops the high digits and keeps the low ones, here the value modulo 2^64.
  ISetSize(built, 2);
  EXPECT_EQ(digitsOf(built), "FFFFFFFF00000008");
}

TEST(BigInt, InverseReportsWhenNoneExists) {
  TBigInt a = hex("3"), n = hex("7");
  // 3 * 5 = 15 = 1 mod 7. Below, 6 and 9 share the factor 3, so no inverse exists and 6 must
  // survive the call.
  ASSERT_TRUE(IInvMod(a, n));
  EXPECT_EQ(ICompareUI32(a, 5), 0);
  TBigInt b = hex("6"), m = hex("9");
  EXPECT_FALSE(IInvMod(b, m));
  EXPECT_EQ(ICompareUI32(b, 6), 0);
  TBigInt neg;
  ISetSI32(neg, -3);
  ASSERT_TRUE(IInvMod(neg, n));  // -3 * 2 = -6 = 1 mod 7
  EXPECT_EQ(ICompareUI32(neg, 2), 0);
}

TEST(BigInt, PowModAndJacobiAgreeWithSmallArithmetic) {
  TBigInt a = hex("4"), e = hex("D"), m = hex("1F1");  // 4^13 mod 497 = 445
  IPowMod(a, e, m);
  EXPECT_EQ(ICompareUI32(a, 445), 0);
  // Modulo 1 every residue is 0, so even 0^0, elsewhere 1, must come out as 0. Base and exponent
  // are also the same object here.
  TBigInt z = hex("0"), one = hex("1");
  IPowMod(z, z, one);
  EXPECT_TRUE(IIsZero(z));
  // (a/p) for p = 11: residues 1,3,4,5,9.
  TBigInt p = hex("B");
  const int want[11] = {0, 1, -1, 1, 1, 1, -1, -1, -1, 1, -1};
  for (uint32_t i = 0; i < 11; ++i) {
    TBigInt x;
    ISetUI32(x, i);
    EXPECT_EQ(IJacobi(x, p), want[i]) << i;
  }
}

// p = 3 mod 4, 5 mod 8 and 1 mod 8 take different roads; the named prime curves hit all three
// (P-256 is 3 mod 4, P-224 is 1 mod 8 with a large power of two in p - 1).
TEST(BigInt, SquareRootModEveryOddPrimeShape) {
  // The small ones are 11 (3 mod 4), 13 (5 mod 8), and 17 and 97 (1 mod 8, with 2^4 and 2^5
  // dividing p - 1).
  const char* primes[] = {
      "B", "D", "11", "61",
      "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",  // P-256
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",          // P-224
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",  // secp256k1
      "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",  // P-521
  };
  std::mt19937_64 rng(7);
  for (const char* ph : primes) {
    TBigInt p = hex(ph);
    int residues = 0, nonResidues = 0;
    for (int i = 0; i < 40; ++i) {
      TBigInt x;
      // Two 32-bit draws make a 64-bit value. The reduction matters only for the four small
      // primes, since the curve primes are all longer than 64 bits.
      ISetUI32(x, static_cast<uint32_t>(rng()));
      IShl(x, 32);
      IAddUI32(x, static_cast<uint32_t>(rng()));
      IMod(x, p);
      TBigInt root(x);
      bool ok = ISqrtMod(root, p);
      // A Jacobi symbol of 0 means x = 0, which has the root 0, hence >= 0 and not > 0. The small
      // primes do draw it.
      EXPECT_EQ(ok, IJacobi(x, p) >= 0) << ph;
      if (!ok) {
        EXPECT_EQ(ICompare(root, x), 0);
        ++nonResidues;
        continue;
      }
      ++residues;
      // Either of the two roots r and p - r is accepted, as long as it is reduced to 0..p-1; the
      // squaring below proves it.
      EXPECT_GE(ISign(root), 0);
      EXPECT_LT(ICompare(root, p), 0);
      TBigInt sq;
      ISqr2(sq, root);
      IMod(sq, p);
      EXPECT_EQ(ICompare(sq, x), 0) << ph;
    }
    // Both outcomes must turn up among the 40 draws, otherwise one branch above would pass without
    // having been run.
    EXPECT_GT(residues, 0) << ph;
    EXPECT_GT(nonResidues, 0) << ph;
  }
}

TEST(BigInt, ByteBuffersAreUnsignedMagnitudes) {
  // The last byte has its top bit set, which must not be taken for a sign. Read the other way
  // round, the same bytes give 0x01020380, printed without its leading zero.
  const uint8_t le[] = {0x01, 0x02, 0x03, 0x80};
  TBigInt v;
  ILoadFromBuf(v, le);
  EXPECT_EQ(digitsOf(v), "80030201");
  EXPECT_EQ(IStoreToBuf(v), std::vector<uint8_t>(std::begin(le), std::end(le)));
  ILoadFromBufBE(v, le);
  EXPECT_EQ(digitsOf(v), "1020380");
  // The buffer is two bytes longer than the value, so the big-endian form is padded with zeros on
  // the left. Three bytes are too few for it, and the call reports false.
  uint8_t out[6];
  ASSERT_TRUE(IStoreToBufBE(v, out));
  EXPECT_EQ(std::vector<uint8_t>(std::begin(out), std::end(out)),
            (std::vector<uint8_t>{0, 0, 0x01, 0x02, 0x03, 0x80}));
  uint8_t small[3];
  EXPECT_FALSE(IStoreToBufBE(v, small));
  ILoadFromBuf(v, {});
  EXPECT_TRUE(IIsZero(v));
}

TEST(BigInt, CutBitTestAndSmallForms) {
  TBigInt v = hex("1F0F");
  // Keeps bits 0 to 8: 0x1F0F is 1 1111 0000 1111 in binary, and its low nine bits are 1 0000
  // 1111, or 0x10F.
  ICut(v, 9);
  EXPECT_EQ(ICompareUI32(v, 0x10F), 0);
  EXPECT_TRUE(IBitTest(v, 8));
  EXPECT_FALSE(IBitTest(v, 4));
  EXPECT_FALSE(IBitTest(v, 500));
  TBigInt n;
  ISetSI32(n, -6);
  EXPECT_TRUE(IBitTest(n, 1));  // magnitude bits
  EXPECT_FALSE(IBitTest(n, 0));
  EXPECT_EQ(IAsSI32(n), -6);
  IDiv2(n);
  EXPECT_EQ(ICompareSI32(n, -3), 0);
  // -3 / 2 is -1.5, which rounds down to -2; cutting toward zero would give -1.
  IDiv2(n);
  EXPECT_EQ(ICompareSI32(n, -2), 0);  // floor
  TBigInt a = hex("5"), b = hex("3"), c = hex("4");
  IAddMul(a, b, c);
  EXPECT_EQ(ICompareUI32(a, 17), 0);
  ISub3(a, b, c);
  EXPECT_EQ(ICompareSI32(a, -1), 0);
}

TEST(BigInt, ThreadPoolHandsOutZeroedTemporariesAgainstAMark) {
  NXThreadGuard guard;
  EXPECT_TRUE(NXThreadRegistered());
  TStackMark outer = IStackMark();
  PBigInt a = nullptr, b = nullptr, c = nullptr;
  TStackMark m = IStackPush3(a, b, c);
  // The push returns the mark from before its three temporaries, so restoring it gives back all
  // three.
  EXPECT_EQ(m, outer);
  ISetUI32(*a, 42);
  ISetUI32(*b, 43);
  {
    // Leaving this block returns only the scope's own temporary; a, b and c were pushed earlier
    // and keep their values.
    NXStackScope scope;
    TBigInt& t = scope.push();
    EXPECT_TRUE(IIsZero(t));
    ISetUI32(t, 9);
  }
  PBigInt d = nullptr;
  IStackPush1(d);
  EXPECT_TRUE(IIsZero(*d));  // the scope's temporary came back wiped
  EXPECT_EQ(ICompareUI32(*a, 42), 0);
  // The mark returned by IStackPush1 was not kept, but restoring the older one releases d together
  // with a, b and c.
  IStackRestore(m);
  EXPECT_EQ(IStackMark(), outer);

  // Registration and pool belong to a thread: the new one starts unregistered and with its mark at
  // 0, whatever the first thread has done.
  std::thread other([] {
    EXPECT_FALSE(NXThreadRegistered());
    NXThreadGuard g;
    EXPECT_TRUE(NXThreadRegistered());
    EXPECT_EQ(IStackMark(), 0u);
  });
  other.join();
}

// Random signed operands of mixed sizes against GMP's own operations: where the semantics agree the
// results must be identical; where they differ (bit size of zero, the modulus's sign, 32-bit
// digits over 64-bit limbs) the documented form is checked against GMP's raw value.
// Restoring a mark wipes the temporaries where they stay in the pool, not only when they are
// handed out again.
TEST(BigInt, RestoringThePoolWipesTheTemporariesInPlace) {
  PBigInt a = nullptr, b = nullptr;
  const TStackMark mark = IStackPush2(a, b);
  // 2^2048 - 1 fills 32 limbs of 64 bits with ones. Setting bit 2048 first makes GMP allocate a
  // 33rd limb, which the finished value no longer uses.
  mpz_setbit(a->raw(), 2048);
  mpz_sub_ui(a->raw(), a->raw(), 1);
  ISetUI32(*b, 0xA5A5A5A5u);
  // The pointers must be taken before the restore, while a and b are still held. The loop runs
  // over the allocated limbs, not the used ones, so leftovers above the value count too.
  const mp_limb_t* limbsA = a->raw()->_mp_d;
  const int allocA = a->raw()->_mp_alloc;
  const mp_limb_t* limbsB = b->raw()->_mp_d;
  IStackRestore(mark);
  for (int i = 0; i < allocA; ++i) EXPECT_EQ(limbsA[i], 0u) << i;
  EXPECT_EQ(limbsB[0], 0u);
}

TEST(BigInt, AgreesWithGmpOnRandomOperands) {
  std::mt19937_64 rng(2026);
  auto random = [&rng](TBigInt& v) {
    // Lengths run from 0 to 79 bytes; an empty buffer loads as zero, so zero operands can occur.
    std::vector<uint8_t> b(rng() % 80);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    ILoadFromBuf(v, b);
    if (rng() & 1) INeg(v);
  };
  mpz_t want;
  mpz_init(want);
  for (int i = 0; i < 400; ++i) {
    TBigInt a, b;
    random(a);
    random(b);
    SCOPED_TRACE(IStr(a) + " " + IStr(b));
    TBigInt r = a;
    IAdd(r, b);
    mpz_add(want, a.raw(), b.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    r = a;
    ISub(r, b);
    mpz_sub(want, a.raw(), b.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    r = a;
    IMul(r, b);
    mpz_mul(want, a.raw(), b.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    r = a;
    ISqr(r);
    mpz_mul(want, a.raw(), a.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    // GMP promises only the sign of mpz_cmp, so it is reduced to -1, 0 or 1, which ICompare must
    // return exactly.
    EXPECT_EQ(ICompare(a, b), (mpz_cmp(a.raw(), b.raw()) > 0) - (mpz_cmp(a.raw(), b.raw()) < 0));
    EXPECT_EQ(IBitSize(a), mpz_sgn(a.raw()) == 0 ? 0u : mpz_sizeinbase(a.raw(), 2));
    // 32-bit digits of the magnitude, least significant first.
    mpz_abs(want, a.raw());
    // One spare zero word lets the loop below read digits[count], the first digit past the top,
    // where IDigitGet must also give 0.
    std::vector<uint32_t> digits((mpz_sizeinbase(want, 2) + 31) / 32 + 1, 0);
    std::size_t count = 0;
    mpz_export(digits.data(), &count, -1, sizeof(uint32_t), 0, 0, want);
    EXPECT_EQ(IDigitCount(a), count);
    for (std::size_t k = 0; k <= count; ++k) EXPECT_EQ(IDigitGet(a, k), digits[k]) << k;
    // Operands have at most 79 * 8 = 632 bits, so some of the tested positions lie above the top
    // bit. This check needs the magnitude still held in want, before the remainder overwrites it.
    const std::size_t bit = rng() % 700;
    EXPECT_EQ(IBitTest(a, bit), mpz_tstbit(want, bit) != 0) << bit;
    if (mpz_sgn(b.raw()) == 0) continue;
    // Modulus's sign: GMP's floor remainder.
    r = a;
    IMod(r, b);
    mpz_fdiv_r(want, a.raw(), b.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    TBigInt n = b;
    IAbs(n);
    if (ICompareUI32(n, 1) <= 0) continue;
    r = a;
    const bool invertible = IInvMod(r, n);
    // When no inverse exists, GMP leaves want undefined, so it is compared only in the invertible
    // case.
    EXPECT_EQ(invertible, mpz_invert(want, a.raw(), n.raw()) != 0);
    if (invertible) {
      EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    } else {
      EXPECT_EQ(ICompare(r, a), 0);
    }
    // The exponent is made non-negative because GMP's mpz_powm takes a negative one only if the
    // base has an inverse.
    TBigInt e = a;
    IAbs(e);
    r = b;
    IPowMod(r, e, n);
    mpz_powm(want, b.raw(), e.raw(), n.raw());
    EXPECT_EQ(mpz_cmp(r.raw(), want), 0);
    if (IIsOdd(n)) {
      EXPECT_EQ(IJacobi(a, n), mpz_jacobi(a.raw(), n.raw()));
    }
  }
  mpz_clear(want);
}

// The joint power equals the product of the two single powers: exponents of 0, 1, equal ones,
// one far longer than the other, runs of ones and of zeros; bases 0, 1, m - 1, above m and
// negative; moduli of one limb and many, 1, and an even one.
TEST(BigInt, JointPowerEqualsTheProductOfTheTwoPowers) {
  std::mt19937_64 rng(36);
  // Returns exactly the asked number of bits: the bytes are rounded up, the excess cut off and the
  // top bit set. For 7 bits, one byte is cut to 7 and bit 6 set, giving 64 to 127.
  auto randomBits = [&](std::size_t bits) {
    std::vector<uint8_t> b((bits + 7) / 8);
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    TBigInt r;
    ILoadFromBuf(r, b);
    ICut(r, bits);
    IBitSet(r, bits - 1);
    return r;
  };
  auto odd = [](TBigInt v) {
    IBitSet(v, 0);
    return v;
  };
  std::vector<TBigInt> moduli = {hex("1"),
                                 hex("3"),
                                 hex("FFFFFFFFFFFFFFC5"),
                                 hex("1000000000000"),
                                 odd(randomBits(1024)),
                                 odd(randomBits(2048))};
  TBigInt runs;  // 300 ones, 200 zeros, one
  for (std::size_t i = 201; i < 501; ++i) IBitSet(runs, i);
  IBitSet(runs, 0);
  const TBigInt e256 = randomBits(256);
  const std::vector<std::pair<TBigInt, TBigInt>> exponents = {{hex("0"), hex("0")},
                                                              {hex("0"), hex("1")},
                                                              {hex("1"), hex("0")},
                                                              {hex("1"), hex("1")},
                                                              {e256, e256},
                                                              {randomBits(2048), hex("1")},
                                                              {hex("2"), randomBits(2048)},
                                                              {randomBits(256), randomBits(160)},
                                                              {runs, randomBits(7)},
                                                              {hex("FF"), runs}};
  for (const TBigInt& m : moduli) {
    SCOPED_TRACE(IStr(m));
    // Bases outside 0..m-1 test that the joint power reduces its inputs: one is above m, the other
    // is -m - 12345.
    TBigInt mMinus1 = m, above = m, negative = m;
    ISubUI32(mMinus1, 1);
    IAdd(above, randomBits(100));
    INeg(negative);
    ISubUI32(negative, 12345);
    const std::vector<std::pair<TBigInt, TBigInt>> bases = {
        {randomBits(IBitSize(m)), randomBits(IBitSize(m))},
        {hex("0"), hex("1")},
        {mMinus1, above},
        {negative, hex("2")}};
    for (const auto& [b1, b2] : bases)
      for (const auto& [e1, e2] : exponents) {
        TBigInt want = b1, second = b2;
        IPowMod(want, e1, m);
        IPowMod(second, e2, m);
        IMul(want, second);
        IMod(want, m);
        TBigInt got;
        IPowMod2(got, b1, e1, b2, e2, m);
        EXPECT_EQ(ICompare(got, want), 0)
            << IStr(b1) << "^" << IStr(e1) << " * " << IStr(b2) << "^" << IStr(e2);
      }
  }
  // The result may take the place of any input, the modulus included.
  const TBigInt m = moduli.back(), e = randomBits(256);
  TBigInt want = hex("5");
  IPowMod(want, e, m);
  IMul(want, hex("3"));
  IMod(want, m);
  TBigInt b = hex("5"), inPlaceOfModulus = m;
  IPowMod2(b, b, e, hex("3"), hex("1"), m);
  EXPECT_EQ(ICompare(b, want), 0);
  // The modulus object is also the result here, so writing the result before the last reduction is
  // done would spoil it.
  IPowMod2(inPlaceOfModulus, hex("5"), e, hex("3"), hex("1"), inPlaceOfModulus);
  EXPECT_EQ(ICompare(inPlaceOfModulus, want), 0);
  TBigInt r;
  EXPECT_THROW(IPowMod2(r, b, hex("-1"), b, e, m), nxexception);
  EXPECT_THROW(IPowMod2(r, b, e, b, e, TBigInt()), nxexception);
}

}  // namespace
}  // namespace pkit
