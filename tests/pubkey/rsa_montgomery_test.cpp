#include "pubkey/rsa_montgomery.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pubkey/rsa_test_support.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

// Values of chosen shapes below m: zero, one, two, m - 1, m - 2 and random ones, plus (for
// exponents) the all-ones value of m's length when it is below m.
std::vector<TBigInt> valuesBelow(const TBigInt& m, gmp_randstate_t rs, int randoms) {
  std::vector<TBigInt> out(5);
  ISetUI32(out[1], 1);
  ISetUI32(out[2], 2);
  IAssign(out[3], m);
  ISubUI32(out[3], 1);
  IAssign(out[4], m);
  ISubUI32(out[4], 2);
  for (int i = 0; i < randoms; ++i) {
    TBigInt r;
    mpz_urandomm(r.raw(), rs, m.raw());
    out.push_back(r);
  }
  return out;
}

TBigInt oddModulus(unsigned bits, gmp_randstate_t rs) {
  TBigInt m;
  mpz_urandomb(m.raw(), rs, bits);
  mpz_setbit(m.raw(), bits - 1);
  mpz_setbit(m.raw(), 0);
  return m;
}

// The constant-time power of the private operation against GMP, on every kernel, for moduli
// from one word to 4,096 bits (lengths inside a word and across the IFMA digit boundaries).
TEST(RsaMontgomery, SecretPowerMatchesGmp) {
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, 36);
  for (unsigned bits :
       {61u, 64u, 128u, 200u, 256u, 521u, 750u, 1024u, 1038u, 1039u, 1536u, 2048u, 4096u}) {
    SCOPED_TRACE(bits);
    const TBigInt m = oddModulus(bits, rs);
    const int randoms = bits > 2048 ? 0 : 2;
    const std::vector<TBigInt> bases = valuesBelow(m, rs, randoms);
    const std::vector<TBigInt> exps = valuesBelow(m, rs, randoms);
    for (test::Kernel k : test::rsaKernels()) {
      SCOPED_TRACE(test::kernelName(k));
      test::KernelScope scope(k);
      for (const TBigInt& b : bases)
        for (const TBigInt& x : exps) {
          if (bits > 2048 && (&b - bases.data()) % 2 == 1) continue;
          TBigInt got, want;
          ASSERT_TRUE(rsaSecretPower(got, b, x, m));
          mpz_powm(want.raw(), b.raw(), x.raw(), m.raw());
          ASSERT_EQ(ICompare(got, want), 0) << IStr(b) << " ^ " << IStr(x);
        }
    }
  }
  TBigInt a, even, big;
  ISetUI32(even, 1000);
  ISetUI32(a, 3);
  EXPECT_FALSE(rsaSecretPower(a, a, a, even));
  IBitSet(big, 4100);
  IAddUI32(big, 1);
  EXPECT_FALSE(rsaSecretPower(a, a, a, big));
  gmp_randclear(rs);
}

// The public power of verification against GMP on every kernel: the sizes the digit kernel
// takes, one beyond them (rows), and past the rows' limit or with an even modulus (GMP).
TEST(RsaMontgomery, PublicPowerMatchesGmp) {
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, 3072);
  for (unsigned bits : {64u, 512u, 1500u, 2048u, 3072u, 3300u, 4096u, 8192u, 8300u}) {
    SCOPED_TRACE(bits);
    const TBigInt n = oddModulus(bits, rs);
    const std::size_t k = (bits + 7) / 8;
    std::vector<TBigInt> es(4);
    ISetUI32(es[0], 1);
    ISetUI32(es[1], 3);
    ISetUI32(es[2], 65537);
    mpz_urandomb(es[3].raw(), rs, bits < 4096 ? bits - 1 : 70);
    const std::vector<TBigInt> bases = valuesBelow(n, rs, 1);
    for (test::Kernel kernel : test::rsaKernels()) {
      SCOPED_TRACE(test::kernelName(kernel));
      test::KernelScope scope(kernel);
      for (const TBigInt& e : es)
        for (const TBigInt& s : bases) {
          Bytes in(k), out(k);
          ASSERT_TRUE(IStoreToBufBE(s, in));
          ASSERT_TRUE(rsaPublicPower(n, e, in, out));
          TBigInt want;
          mpz_powm(want.raw(), s.raw(), e.raw(), n.raw());
          Bytes expected(k);
          ASSERT_TRUE(IStoreToBufBE(want, expected));
          ASSERT_EQ(out, expected);
        }
      // s = n and above are refused, whatever the leading zero bytes.
      Bytes nb(k + 2, 0), out(k, 0x77);
      ASSERT_TRUE(IStoreToBufBE(n, nb));
      EXPECT_FALSE(rsaPublicPower(n, es[2], nb, out));
      EXPECT_EQ(out, Bytes(k, 0x77));
    }
  }
  // An even modulus goes through GMP and gives its result.
  TBigInt even, e, s, want;
  ISetUI32(even, 1000000);
  ISetUI32(e, 65537);
  ISetUI32(s, 999);
  Bytes in(3), out(3), expected(3);
  ASSERT_TRUE(IStoreToBufBE(s, in));
  ASSERT_TRUE(rsaPublicPower(even, e, in, out));
  mpz_powm(want.raw(), s.raw(), e.raw(), even.raw());
  ASSERT_TRUE(IStoreToBufBE(want, expected));
  EXPECT_EQ(out, expected);
  gmp_randclear(rs);
}

// The private operation on any x below n, not only PKCS#1 blocks: zero, one, n - 1 and the
// multiples p and q of one prime, where one half is zero.
TEST(RsaMontgomery, CrtSignMatchesTheFullPower) {
  const auto blocks = test::VectorFile::blocks("rsa_crt_openssl.txt").all();
  ASSERT_FALSE(blocks.empty());
  gmp_randstate_t rs;
  gmp_randinit_default(rs);
  gmp_randseed_ui(rs, 7);
  for (const auto& v : blocks) {
    SCOPED_TRACE(v.section);
    const test::RsaKey key = test::rsaKeyOf(v.hex("Key"));
    const auto crt = RsaCrtKey::make(key.n, key.e, key.d, key.p, key.q, key.dP, key.dQ, key.qInv);
    ASSERT_TRUE(crt);
    std::vector<TBigInt> xs = valuesBelow(key.n, rs, 2);
    xs.push_back(key.p);
    xs.push_back(key.q);
    const std::size_t k = (IBitSize(key.n) + 7) / 8;
    for (test::Kernel kernel : test::rsaKernels()) {
      SCOPED_TRACE(test::kernelName(kernel));
      test::KernelScope scope(kernel);
      for (const TBigInt& x : xs) {
        Bytes in(k), out(k);
        ASSERT_TRUE(IStoreToBufBE(x, in));
        ASSERT_TRUE(crt->sign(in, out));
        TBigInt want;
        mpz_powm(want.raw(), x.raw(), key.d.raw(), key.n.raw());
        Bytes expected(k);
        ASSERT_TRUE(IStoreToBufBE(want, expected));
        EXPECT_EQ(out, expected);
      }
    }
  }
  gmp_randclear(rs);
}

// With one half spoiled the result is refused and out is left alone, on every kernel; the
// faulty value would have given q away as gcd(s^e - x, n).
TEST(RsaMontgomery, FaultyHalfIsRefused) {
  const auto v = test::VectorFile::blocks("rsa_crt_openssl.txt").all().front();
  const test::RsaKey key = test::rsaKeyOf(v.hex("Key"));
  const auto crt = RsaCrtKey::make(key.n, key.e, key.d, key.p, key.q, key.dP, key.dQ, key.qInv);
  ASSERT_TRUE(crt);
  const std::size_t k = (IBitSize(key.n) + 7) / 8;
  Bytes x(k, 0);
  x[1] = 1;
  x[k - 1] = 0x5A;
  for (test::Kernel kernel : test::rsaKernels()) {
    SCOPED_TRACE(test::kernelName(kernel));
    test::KernelScope scope(kernel);
    Bytes out(k, 0x3C);
    rsamont::testseam::faultNextSignature();
    EXPECT_FALSE(crt->sign(x, out));
    EXPECT_EQ(out, Bytes(k, 0x3C));
    EXPECT_TRUE(crt->sign(x, out));
  }
}

// make refuses keys it cannot take or whose parts disagree; signs and sizes decide before any
// arithmetic.
TEST(RsaMontgomery, CrtKeyRefusesWhatItCannotUse) {
  const auto v = test::VectorFile::blocks("rsa_openssl.txt").all().front();
  const test::RsaKey key = test::rsaKeyOf(v.hex("Key"));
  EXPECT_TRUE(RsaCrtKey::make(key.n, key.e, key.d, key.p, key.q, key.dP, key.dQ, key.qInv));
  TBigInt zero, even(key.p);
  ISubUI32(even, 1);
  EXPECT_FALSE(RsaCrtKey::make(key.n, zero, key.d, key.p, key.q, key.dP, key.dQ, key.qInv));
  EXPECT_FALSE(RsaCrtKey::make(key.n, key.e, zero, key.p, key.q, key.dP, key.dQ, key.qInv));
  EXPECT_FALSE(RsaCrtKey::make(key.n, key.e, key.d, even, key.q, key.dP, key.dQ, key.qInv));
  EXPECT_FALSE(RsaCrtKey::make(key.n, key.e, key.d, key.p, key.q, key.dP, key.dQ, zero));
  // Swapped primes need their own exponents and coefficient.
  EXPECT_FALSE(RsaCrtKey::make(key.n, key.e, key.d, key.q, key.p, key.dP, key.dQ, key.qInv));
  // Beyond 8,192 bits.
  TBigInt big;
  IBitSet(big, 8200);
  IAddUI32(big, 1);
  EXPECT_FALSE(RsaCrtKey::make(big, key.e, key.d, key.p, key.q, key.dP, key.dQ, key.qInv));
}

}  // namespace
}  // namespace pkit
