// Binary-field and binary-curve arithmetic against an independent peer: products, squares,
// inverses and multiples of the base point computed by Bouncy Castle
// (scripts/BinaryPeerFixture.java, tests/data/binary_peer_vectors.txt). The DSTU rows also check
// the built-in curve table against the peer's own copy of the named curves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pubkey/dstu4145.h"
#include "pubkey/dstu_curves.h"
#include "pubkey/ec_binary.h"
#include "pubkey/ec_binary_internal.h"
#include "pubkey/gf2m.h"
#include "pubkey/gf2m_internal.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

// The records of one kind, the kind first and then its words in the file's documented order.
std::vector<std::vector<std::string>> rows(const std::string& kind) {
  static const test::VectorFile f = test::VectorFile::lines(
      "binary_peer_vectors.txt", {{"field", {}}, {"curve", {}}, {"mul", {}}, {"sign", {}}});
  std::vector<std::vector<std::string>> out;
  for (const test::Vector& v : f.section(kind)) {
    out.push_back({kind});
    for (const std::string& w : v.words) out.back().push_back(w);
  }
  EXPECT_FALSE(out.empty()) << "no " << kind << " records";
  return out;
}

// Peer order K1 < K2 < K3; ours is degree, l, j, k with k the smallest.
void fieldOf(Tfield& f, const std::vector<std::string>& w, std::size_t at) {
  const int m = std::stoi(w[at]), k1 = std::stoi(w[at + 1]), k2 = std::stoi(w[at + 2]),
            k3 = std::stoi(w[at + 3]);
  if (k2 == 0)
    initField(f, m, 0, 0, k1);
  else
    initField(f, m, k3, k2, k1);
}

bool sameAffine(const TECurvebin& c, const TECpointbin& p, const std::string& x,
                const std::string& y) {
  return !gf2IsZero(c.ecgf, p.z) && gf2Equal(c.ecgf, p.x, hexToGF2(c.ecgf, x)) &&
         gf2Equal(c.ecgf, p.y, hexToGF2(c.ecgf, y));
}

TEST(BinaryPeer, FieldOperationsEqualThePeer) {
  const auto all = rows("field");
  for (bool portable : {false, true}) {
    gf2fast::testseam::usePortableKernel(portable);
    for (const auto& w : all) {
      SCOPED_TRACE(w[1] + " " + w[5]);
      Tfield f;
      fieldOf(f, w, 1);
      const TGF2element a = hexToGF2(f, w[5]), b = hexToGF2(f, w[6]);
      EXPECT_TRUE(gf2Equal(f, gf2Mul(f, a, b), hexToGF2(f, w[7])));
      EXPECT_TRUE(gf2Equal(f, gf2Square(f, a), hexToGF2(f, w[8])));
      EXPECT_TRUE(gf2Equal(f, gf2Inverse(f, a), hexToGF2(f, w[9])));
      EXPECT_TRUE(gf2Equal(f, gf2reference::mulComb(f, a, b), hexToGF2(f, w[7])));
    }
  }
  gf2fast::testseam::usePortableKernel(false);
}

TEST(BinaryPeer, MultiplesOfTheBasePointEqualThePeer) {
  // The tables come from the suite's start-up environment.
  ASSERT_EQ(dstuDefaultCurves().size(), 11u);
  std::map<std::string, TECurvebin> curves;
  const auto curveRows = rows("curve");
  for (const auto& w : curveRows) {
    SCOPED_TRACE(w[1]);
    TECurvebin c;
    if (w[1].rfind("dstu", 0) == 0) {
      // The built-in table must hold the same curve as the peer.
      ASSERT_TRUE(dstuCurveFromIndex(std::stoi(w[1].substr(4)), c));
      EXPECT_EQ(c.ecgf.Fdegree, std::stoi(w[2]));
      EXPECT_EQ(c.a, std::stoi(w[6]));
      EXPECT_TRUE(gf2Equal(c.ecgf, c.b, hexToGF2(c.ecgf, w[7])));
      EXPECT_TRUE(sameAffine(c, c.BasePoint, w[8], w[9]));
      EXPECT_EQ(IStr(*c.EcOrder), IStr([&] {
                  TBigInt n;
                  ISetStr(n, "16#" + w[10] + "#");
                  return n;
                }()));
    } else {
      fieldOf(c.ecgf, w, 2);
      c.a = std::stoi(w[6]);
      c.b = hexToGF2(c.ecgf, w[7]);
      c.EcOrder = std::make_shared<TBigInt>();
      ISetStr(*c.EcOrder, "16#" + w[10] + "#");
      c.BasePoint = {hexToGF2(c.ecgf, w[8]), hexToGF2(c.ecgf, w[9]), c.ecgf.elone};
    }
    curves.emplace(w[1], c);
  }
  ASSERT_EQ(curves.size(), curveRows.size());  // one record per curve
  const auto muls = rows("mul");
  for (const auto& w : muls) {
    SCOPED_TRACE(w[1] + " k=" + w[2]);
    const TECurvebin& c = curves.at(w[1]);
    TBigInt k, zero;
    ISetStr(k, "16#" + w[2] + "#");
    EXPECT_TRUE(sameAffine(c, ecMul(c, c.BasePoint, k), w[3], w[4]));
    EXPECT_TRUE(sameAffine(c, ecreference::ecMul(c, c.BasePoint, k), w[3], w[4]));
    // The joint form with a zero second scalar gives the same point.
    EXPECT_TRUE(sameAffine(c, ecMulAdd(c, k, zero, c.BasePoint, c.BasePoint), w[3], w[4]));
  }
}

// Signatures of the peer's DSTU 4145 signer: the public key is -d P, the signature verifies here,
// and signing with the peer's presignature e gives exactly the peer's r and s.
TEST(BinaryPeer, DstuSignaturesOfThePeer) {
  const auto all = rows("sign");
  auto big = [](const std::string& hex) {
    TBigInt v;
    ISetStr(v, "16#" + hex + "#");
    return v;
  };
  for (const auto& w : all) {
    SCOPED_TRACE(w[1] + " d=" + w[2]);
    TECurvebin c;
    ASSERT_TRUE(dstuCurveFromIndex(std::stoi(w[1].substr(4)), c));
    const TBigInt d = big(w[2]), e = big(w[6]), r = big(w[7]), s = big(w[8]);
    const TECpointbin q = {hexToGF2(c.ecgf, w[3]), hexToGF2(c.ecgf, w[4]), c.ecgf.elone};
    const std::vector<uint8_t> digest = test::fromHex(w[5]);
    EXPECT_TRUE(checkKeyPair(c, d, q));
    std::vector<uint8_t> peer;
    const int32_t ld = static_cast<int32_t>(16 * ((IBitSize(*c.EcOrder) + 7) / 8));
    dstuEncodeSignature(ld, r, s, peer);
    EXPECT_TRUE(dstuVerify(c, digest, peer, q));
    std::vector<uint8_t> ours;
    const TGF2element fe = ecMul(c, c.BasePoint, e).x;
    EXPECT_EQ(dstuSignPresigned(c, digest, d, ours, e, fe, 0), ld);
    EXPECT_EQ(ours, peer);
    std::vector<uint8_t> otherDigest = digest;
    otherDigest[0] ^= 1;
    EXPECT_FALSE(dstuVerify(c, otherDigest, peer, q));
  }
}

}  // namespace
}  // namespace pkit
