/*
 * Exercises DSTU 4145 keys, signatures, point compression and the field arithmetic beneath them,
 * first on one worked example and then on the eleven table curves. The fixture builds its curve by
 * hand over GF(2^163), so its tests load nothing from the curve table; the others fetch a curve by
 * index and need the tables filled beforehand. Randomness comes from the real generator, or from a
 * scripted byte source where a draw must be known in advance.
 */
#include "pubkey/dstu4145.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>

#include "digest/random_seam.h"
#include "pubkey/dstu_curves.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::fromHex;
using test::VectorFile;

TBigInt bigOf(const std::string& hex) {
  TBigInt v;
  ISetStr(v, "16#" + hex + "#");
  return v;
}

// The worked example of the standard, from tests/data.
class WorkedExample : public ::testing::Test {
 protected:
  void SetUp() override {
    v = VectorFile::blocks("dstu4145_example.txt").merged();
    // The map is read with [] below, which would insert an empty string for an absent key, so an
    // empty map has to stop the setup here.
    ASSERT_FALSE(v.empty());
    // The field polynomial is t^163 + t^7 + t^6 + t^3 + 1.
    initField(c.ecgf, 163, 7, 6, 3);
    c.a = 1;
    c.b = hexToGF2(c.ecgf, v["b"]);
    c.EcOrder = std::make_shared<TBigInt>(bigOf(v["n"]));
    // z = elone makes the point affine; z = 0 would make it the point at infinity.
    c.BasePoint = {hexToGF2(c.ecgf, v["px"]), hexToGF2(c.ecgf, v["py"]), c.ecgf.elone};
    d = bigOf(v["d"]);
    q = {hexToGF2(c.ecgf, v["qx"]), hexToGF2(c.ecgf, v["qy"]), c.ecgf.elone};
    digest = fromHex(v["digest"]);
    signature = fromHex(v["signature"]);
  }
  std::map<std::string, std::string> v;
  TECurvebin c;
  TBigInt d;
  TECpointbin q;
  std::vector<uint8_t> digest, signature;
};

TEST_F(WorkedExample, KeyDigestAndPresignature) {
  ASSERT_TRUE(isOnCurve(c, c.BasePoint));
  EXPECT_TRUE(checkKeyPair(c, d, q));
  EXPECT_TRUE(checkPublicKey(c, q));
  // Compression overwrites the lowest bit of x with the trace of y / x. For this key the two bits
  // agree, so the compressed form is x itself.
  EXPECT_EQ(compressPoint(c, q), q.x);
  TECpointbin back;
  ASSERT_TRUE(decompressPoint(c, compressPoint(c, q), back));
  EXPECT_EQ(back.x, q.x);
  EXPECT_EQ(back.y, q.y);
  EXPECT_EQ(hashToField(c.ecgf, digest), hexToGF2(c.ecgf, v["h"]));
  const TECpointbin ep = ecMul(c, c.BasePoint, bigOf(v["e"]));
  EXPECT_EQ(ep.x, hexToGF2(c.ecgf, v["fe"]));
  TBigInt dPlus = d;
  IAddUI32(dPlus, 1);
  EXPECT_FALSE(checkKeyPair(c, dPlus, q));
}

TEST_F(WorkedExample, SignaturePresignedAndScripted) {
  std::vector<uint8_t> out;
  // Lengths are in bits: the 163-bit order needs 21 bytes for each half, and 2 * 21 * 8 = 336. The
  // final 0 asks for the shortest length that fits.
  EXPECT_EQ(dstuSignPresigned(c, digest, d, out, bigOf(v["e"]), hexToGF2(c.ecgf, v["fe"]), 0), 336);
  EXPECT_EQ(out, signature);

  // e drawn from the generator: 21 bytes, least significant first.
  std::vector<uint8_t> eBytes = IStoreToBuf(bigOf(v["e"]));
  // The high bytes come last, so zeros appended here leave e unchanged and give the source the
  // full 21 bytes that one draw takes.
  eBytes.resize(21, 0);
  testseam::ScriptedRandomSource source(eBytes);
  {
    testseam::ScopedRandomSource scope(source);
    out.clear();
    EXPECT_EQ(dstuSign(c, digest, d, out, 0), 336);
  }
  EXPECT_EQ(source.consumed(), 21u);
  EXPECT_EQ(out, signature);
  TBigInt r, s;
  ASSERT_TRUE(dstuDecodeSignature(c, signature, r, s));
  EXPECT_EQ(ICompare(r, bigOf(v["r"])), 0);
  EXPECT_EQ(ICompare(s, bigOf(v["s"])), 0);
}

TEST_F(WorkedExample, VerificationAndItsRejects) {
  EXPECT_TRUE(dstuVerify(c, digest, signature, q));
  for (std::size_t i = 0; i < signature.size(); ++i) {
    std::vector<uint8_t> bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(dstuVerify(c, digest, bad, q)) << i;
  }
  std::vector<uint8_t> otherDigest = digest;
  // hashToField keeps just 163 bits of a longer digest, so the changed bit has to be among those
  // for the rejection to occur.
  otherDigest[3] ^= 0x80;
  EXPECT_FALSE(dstuVerify(c, otherDigest, signature, q));
  const std::vector<uint8_t> odd(signature.begin(), signature.end() - 1);
  EXPECT_FALSE(dstuVerify(c, digest, odd, q));
  EXPECT_FALSE(dstuVerify(c, digest, {}, q));
  std::vector<uint8_t> zeroR = signature;
  std::fill(zeroR.begin(), zeroR.begin() + 21, 0);
  EXPECT_FALSE(dstuVerify(c, digest, zeroR, q));
  // s = n: out of range.
  std::vector<uint8_t> bigS;
  dstuEncodeSignature(336, bigOf(v["r"]), *c.EcOrder, bigS);
  EXPECT_FALSE(dstuVerify(c, digest, bigS, q));
  // s = r d makes s P + r Q the point at infinity.
  TBigInt rd = bigOf(v["r"]), s;
  IMul(rd, d);
  IMod(rd, *c.EcOrder);
  std::vector<uint8_t> atInfinity;
  dstuEncodeSignature(336, bigOf(v["r"]), rd, atInfinity);
  EXPECT_FALSE(dstuVerify(c, digest, atInfinity, q));
}

// r and s are taken below n only: s + n names the same point as s, so without the range check
// (r, s + n) would verify beside (r, s) and signatures would be malleable.
TEST_F(WorkedExample, HalvesAtOrAboveTheOrderAreRefused) {
  const TBigInt& n = *c.EcOrder;
  const TBigInt r = bigOf(v["r"]), s = bigOf(v["s"]);
  TBigInt sPlusN, rPlusN, twoN;
  // The sums still fit their halves: n has at most 163 bits, so 2n has at most 164 of the 168 that
  // 21 bytes hold, and encoding cuts nothing off.
  IAdd3(sPlusN, s, n);
  IAdd3(rPlusN, r, n);
  IAdd3(twoN, n, n);
  struct Case {
    const char* name;
    const TBigInt& r;
    const TBigInt& s;
  } cases[] = {
      {"s + n", r, sPlusN}, {"r + n", rPlusN, s}, {"s = n", r, n},
      {"r = n", n, s},      {"s = 2n", r, twoN},  {"both + n", rPlusN, sPlusN},
  };
  std::vector<uint8_t> sig;
  dstuEncodeSignature(336, r, s, sig);
  ASSERT_EQ(sig, signature);
  ASSERT_TRUE(dstuVerify(c, digest, sig, q));
  for (const Case& k : cases) {
    dstuEncodeSignature(336, k.r, k.s, sig);
    TBigInt rr, ss;
    EXPECT_FALSE(dstuDecodeSignature(c, sig, rr, ss)) << k.name;
    EXPECT_FALSE(dstuVerify(c, digest, sig, q)) << k.name;
  }
}

// A point on the curve whose order is not n: Q plus the point of order two. Only the order
// check tells it from a public key.
TEST_F(WorkedExample, PublicKeyOfTheWrongOrderIsRefused) {
  TECpointbin two;
  ASSERT_TRUE(decompressPoint(c, TGF2element{}, two));
  ASSERT_TRUE(isOnCurve(c, two));
  EXPECT_FALSE(checkPublicKey(c, two));
  // Q has odd order n, so adding a point of order two gives order 2n. The sum may have z other
  // than 1 and is normalised before the checks.
  TECpointbin shifted = ecAddMixed(c, q, two);
  ecToAffine(c, shifted);
  ASSERT_TRUE(isOnCurve(c, shifted));
  EXPECT_FALSE(checkPublicKey(c, shifted));
  EXPECT_TRUE(checkPublicKey(c, q));
  // Off the curve, at infinity, and with coordinates beyond the field.
  TECpointbin off = q;
  // For a given x the curve holds only y and y + x, so y + 1 would stay on it only if x were 1.
  off.y[0] ^= 1;
  EXPECT_FALSE(checkPublicKey(c, off));
  EXPECT_FALSE(checkPublicKey(c, TECpointbin{}));
  TECpointbin wide = q;
  wide.x[5] |= 1u << 4;  // t^164
  EXPECT_FALSE(checkPublicKey(c, wide));
}

TEST(Dstu4145, RoundTripsOnEveryCurve) {
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    TECurvebin c;
    ASSERT_TRUE(dstuCurveFromIndex(index, c));
    TBigInt d;
    TECpointbin q;
    dstuGenerateKeyPair(c, d, q);
    // A number with fewer bits than n is below n, so d is in range without a comparison.
    EXPECT_LT(IBitSize(d), IBitSize(*c.EcOrder));
    EXPECT_TRUE(checkPublicKey(c, q));
    EXPECT_TRUE(checkKeyPair(c, d, q));
    const std::vector<uint8_t> digest(32, static_cast<uint8_t>(index + 1));
    std::vector<uint8_t> s1, s2;
    ASSERT_GT(dstuSign(c, digest, d, s1, 0), 0);
    ASSERT_GT(dstuSign(c, digest, d, s2, 0), 0);
    // Digest and d are the same in both calls, so different signatures show that each drew its own
    // e. Reusing e for two digests would reveal d.
    EXPECT_NE(s1, s2);
    EXPECT_TRUE(dstuVerify(c, digest, s1, q));
    EXPECT_TRUE(dstuVerify(c, digest, s2, q));
    std::vector<uint8_t> other = digest;
    other[0] ^= 1;
    EXPECT_FALSE(dstuVerify(c, other, s1, q));
  }
}

TEST(Dstu4145, SignatureLengths) {
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(6, c));
  TBigInt d;
  TECpointbin q;
  dstuGenerateKeyPair(c, d, q);
  const std::vector<uint8_t> digest(32, 0x11);
  std::vector<uint8_t> sig;
  EXPECT_EQ(dstuSign(c, digest, d, sig, 0), 512);
  ASSERT_EQ(sig.size(), 64u);
  TBigInt r, s;
  ASSERT_TRUE(dstuDecodeSignature(c, sig, r, s));
  TBigInt rLow;
  ILoadFromBuf(rLow, std::span<const uint8_t>(sig).first(32));
  EXPECT_EQ(ICompare(r, rLow), 0);
  // A requested length below the minimum is raised to it: two halves for a 256-bit order take 512
  // bits, so 480 becomes 512. A longer request pads each half with zeros at its high end, which is
  // why bytes 32 to 63 and 96 to 127 are zero for 1024.
  EXPECT_EQ(dstuSign(c, digest, d, sig, 480), 512);
  EXPECT_EQ(sig.size(), 64u);
  EXPECT_EQ(dstuSign(c, digest, d, sig, 1024), 1024);
  ASSERT_EQ(sig.size(), 128u);
  EXPECT_TRUE(std::all_of(sig.begin() + 32, sig.begin() + 64, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(sig.begin() + 96, sig.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(dstuVerify(c, digest, sig, q));
}

TEST(Dstu4145, CompressionOnEveryCurve) {
  std::mt19937_64 rng(3);
  for (int index = 0; index < 11; ++index) {
    SCOPED_TRACE(index);
    TECurvebin c;
    ASSERT_TRUE(dstuCurveFromIndex(index, c));
    std::vector<TECpointbin> points = {c.BasePoint};
    for (int i = 0; i < 3; ++i) {
      TBigInt k;
      // Setting the low bit keeps k nonzero, and 32 bits keep it below n, so the product is not
      // the point at infinity, which has no x to compress.
      ISetUI32(k, static_cast<uint32_t>(rng()) | 1u);
      points.push_back(ecMul(c, c.BasePoint, k));
    }
    // The point with x = 0 (order 2).
    points.push_back({TGF2element{}, gf2HalfTrace(c.ecgf, c.b), c.ecgf.elone});
    TECpointbin root;
    ASSERT_TRUE(decompressPoint(c, TGF2element{}, root));
    points.back().y = root.y;
    EXPECT_TRUE(isOnCurve(c, root));
    for (const TECpointbin& p : points) {
      TECpointbin back;
      ASSERT_TRUE(decompressPoint(c, compressPoint(c, p), back));
      EXPECT_EQ(back.x, p.x);
      EXPECT_EQ(back.y, p.y);
    }
    // Some x compress no point: the quadratic has no solution.
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
      TGF2element x{};
      x[0] = static_cast<uint32_t>(rng());
      TECpointbin p;
      if (!decompressPoint(c, x, p)) {
        ++refused;
        // A refused x leaves z = 0, so the output reads as the point at infinity.
        EXPECT_EQ(p.z, TGF2element{});
      } else {
        EXPECT_TRUE(isOnCurve(c, p));
      }
    }
    EXPECT_GT(refused, 0);
  }
  // x~ = 1 on an a = 0 curve leaves x = 0.
  TECurvebin c;
  ASSERT_TRUE(dstuCurveFromIndex(6, c));
  TECpointbin p;
  // The lowest bit of a compressed x is a flag; decompression clears it and then restores the real
  // bit from the rule Tr(x) = a. Here the cleared value is 0, whose trace already equals a = 0, so
  // x stays 0. The point of order two is encoded as 0, and this second form must be refused.
  EXPECT_FALSE(decompressPoint(c, c.ecgf.elone, p));
}

TEST(Dstu4145, FieldHelpers) {
  TECurvebin c163, c257;
  ASSERT_TRUE(dstuCurveFromIndex(0, c163));
  ASSERT_TRUE(dstuCurveFromIndex(6, c257));
  std::vector<uint8_t> digest(32, 0xFF);
  TGF2element h = hashToField(c163.ecgf, digest);
  // 163 = 5 * 32 + 3, so five words stay full and the sixth keeps three bits, 0x7. In the 257-bit
  // field the whole 256-bit digest fits and word 8 stays zero.
  EXPECT_EQ(h[4], 0xFFFFFFFFu);
  EXPECT_EQ(h[5], 0x7u);
  EXPECT_EQ(h[6], 0u);
  h = hashToField(c257.ecgf, digest);
  EXPECT_EQ(h[7], 0xFFFFFFFFu);
  EXPECT_EQ(h[8], 0u);
  TBigInt i;
  // n has 256 bits on this curve; the result is cut to one bit fewer, which keeps it below n.
  fieldToInteger(c257, h, i);
  EXPECT_EQ(IBitSize(i), 255u);

  // z^2 + u z = w: no solution when Tr(w u^-2) = 1, else z solves it.
  const Tfield& f = c163.ecgf;
  std::mt19937_64 rng(5);
  int none = 0;
  for (int n = 0; n < 20; ++n) {
    TGF2element u{}, w{};
    for (int k = 0; k < 5; ++k)
      u[k] = static_cast<uint32_t>(rng()), w[k] = static_cast<uint32_t>(rng());
    TGF2element z;
    const int count = gf2SolveQuadratic(f, u, w, z);
    // Substituting z = u t turns the equation into t^2 + t = w u^-2, solvable only when the right
    // side has trace 0. The two roots are then z and z + u.
    const uint32_t tr = gf2Trace(f, gf2Mul(f, w, gf2Square(f, gf2Inverse(f, u))));
    EXPECT_EQ(count, tr == 1 ? 0 : 2);
    if (count == 2) {
      EXPECT_EQ(gf2Add(f, gf2Square(f, z), gf2Mul(f, u, z)), w);
    } else {
      ++none;
    }
  }
  EXPECT_GT(none, 0);
  TGF2element z;
  // With u = 0 the equation is z^2 = w, and squaring is one-to-one in this field, hence a single
  // root.
  EXPECT_EQ(gf2SolveQuadratic(f, TGF2element{}, f.elone, z), 1);
  EXPECT_EQ(z, f.elone);
}

// Threads that sign on the same curves at once share the base-point tables built on first use.
TEST(Dstu4145, ConcurrentSigning) {
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed, and the counts are read after
  // the joins. A thread that stops early leaves a count below 4.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      TECurvebin c;
      if (!dstuCurveFromIndex(t % 2 == 0 ? 3 : 7, c)) return;
      TBigInt d;
      TECpointbin q;
      dstuGenerateKeyPair(c, d, q);
      const std::vector<uint8_t> digest(32, static_cast<uint8_t>(t));
      for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> sig;
        ASSERT_GT(dstuSign(c, digest, d, sig, 0), 0);
        good[t] += dstuVerify(c, digest, sig, q) ? 1 : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 4);
}

TEST(Dstu4145, RandomDrawPattern) {
  // Read least significant byte first, the first three bytes are 0x03FFFF, and the cut to 17 bits
  // gives 0x1FFFF. The fourth byte is spare, so an overlong draw would show in consumed().
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0x03, 0x80};
  testseam::ScriptedRandomSource source(bytes);
  testseam::ScopedRandomSource scope(source);
  TBigInt a;
  randomBigInt(a, 17);  // three bytes, truncated to 17 bits
  EXPECT_EQ(source.consumed(), 3u);
  EXPECT_EQ(IAsUI32(a), 0x1FFFFu);
}

}  // namespace
}  // namespace pkit
