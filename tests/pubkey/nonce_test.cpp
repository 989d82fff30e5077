// The nonce draws keep only values in range, refuse the values at and above the order, read
// their bytes as the generator hands them out, and are what every signing class signs with:
// each signature here is recomputed from the nonce the script forces on it.
#include "pubkey/nonce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der/builder.h"
#include "der/primitives.h"
#include "digest/digest_wrappers.h"
#include "digest/gost34311.h"
#include "digest/random_seam.h"
#include "pubkey/dl_signature.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_prime.h"
#include "pubkey/ecdsa_prime_internal.h"
#include "pubkey/key_encoding.h"
#include "pubkey/rs_signature.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;

// A scripted source stands in for the random generator, so a test decides what the draws receive
// and then counts the bytes taken. The draw tests put unacceptable values before a good one and
// check which is kept. The signing tests force a nonce on a signer and compare r, and mostly s,
// with values computed separately. Scripts are cut into draws by width alone, so the width used to
// build one must match what the code under test asks for. The source is declared before the object
// that installs it and is therefore destroyed after it.
TBigInt hexInt(const std::string& hex) {
  TBigInt v;
  der::hexToBigInt(hex, v);
  return v;
}

// Hexadecimal digits of a number, odd count allowed.
Bytes hexBytes(const std::string& hex) {
  return test::fromHex(hex.size() % 2 ? "0" + hex : hex);
}

// Works on a copy and takes a signed step, so plus(n, -1) is n - 1 and n itself is untouched.
TBigInt plus(const TBigInt& a, int32_t b) {
  TBigInt v(a);
  IAddSI32(v, b);
  return v;
}

// Sets the bit just above the wanted width and subtracts one: for 4 bits, 16 - 1 = 15.
TBigInt allOnes(std::size_t bits) {
  TBigInt v;
  IBitSet(v, bits);
  ISubUI32(v, 1);
  return v;
}

// One draw as the generator hands it out: (bits + 7) / 8 bytes, least significant first.
Bytes drawOf(const TBigInt& v, std::size_t bits) {
  // Rounds up to whole bytes: 521 bits take (521 + 7) / 8 = 66 bytes, the last of which carries a
  // single bit.
  Bytes out((bits + 7) / 8);
  IStoreLowBytes(v, out);
  return out;
}

// Draws are laid end to end at one width, so the bytes consumed divided by that width tell how
// many draws were made.
Bytes script(std::initializer_list<TBigInt> draws, std::size_t bits) {
  Bytes out;
  for (const TBigInt& v : draws) {
    const Bytes d = drawOf(v, bits);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

// Comparing as hexadecimal text makes a failure print both numbers.
void expectEqual(const TBigInt& a, const TBigInt& b) {
  EXPECT_EQ(der::bigIntToHex(a), der::bigIntToHex(b));
}

const char* const kP256n = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
const char* const kP521n =
    "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
    "FFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B8899C47AEBB6FB71E91386409";

// Bounds of every shape the limb code meets: whole words, a one-bit top word, a top word of 32
// bits, two bits in all.
struct Bound {
  const char* name;
  TBigInt n;
};
std::vector<Bound> bounds() {
  // In 64-bit words, P-256 fills four, P-521 leaves 9 bits in its top word, the 160-bit q leaves
  // 32, and 2^64 + 13 leaves one. The last is built as (2^64 - 1) + 14.
  return {{"P-256 n", hexInt(kP256n)},
          {"P-521 n", hexInt(kP521n)},
          {"160-bit q", hexInt("9CD07A5C0CFC87C1EB7CC76D541EACD87A2416E9")},
          {"2^64 + 13", plus(allOnes(64), 14)},
          {"3", hexInt("03")}};
}

TEST(NonceDraw, KeepsTheFirstDrawInOneToOrderMinusOne) {
  for (const Bound& b : bounds()) {
    SCOPED_TRACE(b.name);
    const TBigInt& n = b.n;
    const std::size_t bits = IBitSize(n);
    const TBigInt nMinus1 = plus(n, -1);
    TBigInt one;
    ISetOne(one);
    struct Case {
      const char* what;
      Bytes bytes;
      TBigInt k;
      std::size_t draws;
    };
    // A second, acceptable value follows each refused one, so the kept number and the draw count
    // together show that the first was turned down. In the last row the spare 1 must stay unread.
    // For the bound 3, n + 1 is 4 and does not fit in two bits: its byte 04 is cut to 0 and
    // refused as zero.
    std::vector<Case> cases = {
        {"n refused, n - 1 kept", script({n, nMinus1}, bits), nMinus1, 2},
        {"0 refused, 1 kept", script({TBigInt(), one}, bits), one, 2},
        {"all ones refused", script({allOnes(bits), nMinus1}, bits), nMinus1, 2},
        {"n + 1 refused", script({plus(n, 1), one}, bits), one, 2},
        {"n - 1 kept at once", script({nMinus1, one}, bits), nMinus1, 1},
    };
    // A width that is a multiple of 8, as for P-256 and the 160-bit q, has no spare bits in the
    // top byte to set.
    if (bits % 8 != 0) {
      // Bits above L(n) in the top byte are cut, as randomBigInt cuts them: n - 1 with them set
      // is n - 1.
      Bytes spill = drawOf(nMinus1, bits);
      // For 521 bits the shift is 1 and the mask FE; for the bound 3 it is 2 and FC, so n - 1 = 2
      // goes out as FE and must come back as 2.
      spill.back() |= static_cast<uint8_t>(0xFF << (bits % 8));
      cases.push_back({"bits above L(n) cut", spill, nMinus1, 1});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      testseam::ScriptedRandomSource source(c.bytes);
      testseam::ScopedRandomSource installed(source);
      TBigInt k;
      ASSERT_TRUE(drawNonce(k, n));
      expectEqual(k, c.k);
      // Two draws for the bound 3 use two bytes; for P-521 they use 132.
      EXPECT_EQ(source.consumed(), c.draws * ((bits + 7) / 8));
    }
  }
}

TEST(NonceDraw, GivesUpAfterItsDrawsAndOnBoundsBelowTwo) {
  const TBigInt n = hexInt(kP256n);
  const std::size_t size = (IBitSize(n) + 7) / 8;
  Bytes refused;
  for (int i = 0; i < kMaxNonceDraws; ++i) {
    const Bytes d = drawOf(n, IBitSize(n));
    refused.insert(refused.end(), d.begin(), d.end());
  }
  // An acceptable value waits right after the last permitted draw, so one draw too many would
  // return success and be noticed.
  const Bytes kept = drawOf(plus(n, -1), IBitSize(n));
  refused.insert(refused.end(), kept.begin(), kept.end());
  testseam::ScriptedRandomSource source(refused);
  testseam::ScopedRandomSource installed(source);
  TBigInt k;
  // Starts from a nonzero k, so that the zero seen after the failure must have been written by
  // drawNonce.
  ISetOne(k);
  EXPECT_FALSE(drawNonce(k, n));
  EXPECT_TRUE(IIsZero(k));
  EXPECT_EQ(source.consumed(), static_cast<std::size_t>(kMaxNonceDraws) * size);
  // No bound below 2 has a value to give; nothing is drawn (the empty script would throw).
  testseam::ScriptedRandomSource empty({});
  // Takes over from the source installed above for the rest of the test.
  testseam::ScopedRandomSource none(empty);
  for (uint32_t small : {0u, 1u}) {
    TBigInt bound;
    ISetUI32(bound, small);
    EXPECT_FALSE(drawNonce(k, bound));
  }
}

// drawWideNonce returns two numbers: k as drawn, which may be far above q, and kq, its residue.
// Refusal depends on the residue alone, so q and 2q are turned down while q + 5 is kept with
// residue 5.
TEST(NonceDraw, WideDrawReducesAndRefusesAZeroResidue) {
  const TBigInt q = hexInt("972432A437178B30BD96195B773789AB2FFF15594B176DD175B63256EE5AF2CF");
  struct Case {
    const char* what;
    std::size_t bits;
    std::vector<TBigInt> draws;
    TBigInt k;
  };
  TBigInt twoQ(q);
  IAdd(twoQ, q);
  const std::vector<Case> cases = {
      {"q refused, all ones kept", 1023, {q, allOnes(1023)}, allOnes(1023)},
      {"0 refused, q - 1 kept", 1023, {TBigInt(), plus(q, -1)}, plus(q, -1)},
      {"2q refused, q + 5 kept", 1023, {twoQ, plus(q, 5)}, plus(q, 5)},
      {"a draw narrower than q", 100, {TBigInt(), allOnes(100)}, allOnes(100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes;
    for (const TBigInt& v : c.draws) {
      const Bytes d = drawOf(v, c.bits);
      bytes.insert(bytes.end(), d.begin(), d.end());
    }
    testseam::ScriptedRandomSource source(bytes);
    testseam::ScopedRandomSource installed(source);
    TBigInt k, kq;
    ASSERT_TRUE(drawWideNonce(k, kq, c.bits, q));
    expectEqual(k, c.k);
    TBigInt expected(c.k);
    IMod(expected, q);
    expectEqual(kq, expected);
    // Each script ends with the kept value, so it must be used up exactly: two draws of 1023 bits
    // are 2 * 128 = 256 bytes.
    EXPECT_EQ(source.consumed(), bytes.size());
  }
  Bytes refused;
  for (int i = 0; i < kMaxNonceDraws; ++i) {
    const Bytes d = drawOf(twoQ, 1023);
    refused.insert(refused.end(), d.begin(), d.end());
  }
  testseam::ScriptedRandomSource source(refused);
  testseam::ScopedRandomSource installed(source);
  TBigInt k, kq;
  EXPECT_FALSE(drawWideNonce(k, kq, 1023, q));
  // Both outputs must be zero after giving up, so that neither holds the last refused draw.
  EXPECT_TRUE(IIsZero(k) && IIsZero(kq));
}

// ---- every signing class signs with the draw ----

Bytes finished(der::DerBuilder& b) {
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

Bytes pkiOf(const std::string& alg, const std::string& curve, const TBigInt& d) {
  der::DerBuilder algId;
  algId.element(der::kTagSequence, [&] {
    algId.addOid(alg);
    algId.addOid(curve);
  });
  der::DerBuilder key;
  // The magnitude is big-endian without spare leading bytes; kD has 255 bits, hence 32 bytes. Its
  // INTEGER encoding becomes the private key content.
  Bytes magnitude((IBitSize(d) + 7) / 8);
  EXPECT_TRUE(IStoreToBufBE(d, magnitude));
  key.addUnsignedInteger(magnitude);
  std::vector<uint8_t> out;
  int32_t count = 0;
  buildPrivateKeyInfo(finished(algId), finished(key), out, count);
  out.resize(static_cast<std::size_t>(count));
  return out;
}

template <typename T>
void splitSigned(T& signer, const Bytes& msg, TBigInt& r, TBigInt& s) {
  // sign answers with a length in bits, so the buffer, sized by outputDataLen, is cut to bits / 8
  // bytes before it is read. The ASSERT macros need a function returning void, which is why r and
  // s come back by reference.
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(msg);
  const int32_t bits = signer.sign(sig);
  ASSERT_GT(bits, 0);
  sig.resize(static_cast<std::size_t>(bits / 8));
  ASSERT_TRUE(readRsSignature(sig, r, s));
}

const Bytes kMessage = test::fromHex("6e6f6e636520746573742d6d657373616765");
// Shared by the two tests on the P-256 curve, and below its order as a private key must be.
const TBigInt kD = hexInt("4CF3798EBC04AC2800E4BA0FF114B1584009CB60BF56BB2A41FB7B673771DDB6");

TEST(NonceInSignatures, EcdsaP256SignsWithTheFirstNonceBelowN) {
  TECDSAPrimesignaturesha256 signer(FromPrivateKeyInfo{},
                                    pkiOf("1.2.840.10045.2.1", "1.2.840.10045.3.1.7", kD));
  const TGostcurve curve = signer.getCurve();
  const TBigInt k = plus(curve.n, -1);
  // n alone would only put the point at infinity, which signing refuses on its own; a draw
  // above n would be signed with.
  testseam::ScriptedRandomSource source(script({curve.n, allOnes(256), k}, 256));
  testseam::ScopedRandomSource installed(source);
  TBigInt r, s;
  splitSigned(signer, kMessage, r, s);
  // Three draws of 32 bytes: n and all ones refused, n - 1 kept.
  EXPECT_EQ(source.consumed(), 96u);
  Tsha256md h;
  h.update(kMessage);
  TBigInt e, er, es;
  ecdsaDigestToInteger(h.doFinal(), curve.n, e);
  // Takes the nonce as an argument, so the expected pair does not depend on the script.
  ASSERT_EQ(ecdsaPrimeSignInteger(curve, kD, e, k, er, es), 0);
  expectEqual(r, er);
  expectEqual(s, es);
}

TEST(NonceInSignatures, Gost2001SignsWithTheFirstNonceBelowN) {
  TGost2001Signature signer(FromPrivateKeyInfo{}, pkiOf(kGost2001Oid, "1.2.840.10045.3.1.7", kD));
  const TGostcurve curve = signer.getCurve();
  TBigInt k;
  // A small nonce, after a draw above the order and a zero, both of which must be passed over.
  ISetUI32(k, 2);
  testseam::ScriptedRandomSource source(script({allOnes(256), TBigInt(), k}, 256));
  testseam::ScopedRandomSource installed(source);
  TBigInt r, s;
  splitSigned(signer, kMessage, r, s);
  EXPECT_EQ(source.consumed(), 96u);
  Tgosthash h;
  h.update(kMessage);
  TBigInt e, er, es;
  gost2001DigestToInteger(h.doFinal(), curve.n, e);
  ASSERT_EQ(gost2001SignInteger(curve, kD, e, k, er, es), 0);
  expectEqual(r, er);
  expectEqual(s, es);
}

TEST(NonceInSignatures, DsaSignsWithTheFirstNonceBelowQ) {
  const auto blocks = test::VectorFile::blocks("dsa_openssl.txt").all();
  // v points into blocks, which therefore has to stay alive as long as v is used.
  const test::Vector* v = nullptr;
  for (const auto& b : blocks)
    if (b.section == "dsa2048") v = &b;
  ASSERT_NE(v, nullptr);
  const Bytes pki = v->hex("Key");
  Tdsasignature signer(FromPrivateKeyInfo{}, pki);
  const TGaloisfield& gf = signer.getGF();
  const std::size_t bits = IBitSize(gf.Gforder);
  const TBigInt k = plus(gf.Gforder, -1);
  // The order itself and the value just above it are refused; q - 1 is the nonce that signs.
  testseam::ScriptedRandomSource source(script({gf.Gforder, plus(gf.Gforder, 1), k}, bits));
  testseam::ScopedRandomSource installed(source);
  TBigInt r, s;
  splitSigned(signer, kMessage, r, s);
  EXPECT_EQ(source.consumed(), 3 * ((bits + 7) / 8));
  // r = (g^k mod p) mod q, s = k^-1 (e + x r) mod q, in plain arithmetic.
  std::vector<uint8_t> algId, key;
  ASSERT_EQ(parsePrivateKeyInfo(pki, algId, key), 0);
  TBigInt x;
  ASSERT_EQ(der::decodeBigInteger(key, x, 0), 0);
  Tsha1md h;
  h.update(kMessage);
  // The calls below work in place, so er starts as the generator and kinv as k itself.
  TBigInt e, er(gf.Alpha), es, kinv(k);
  // The digest is not reduced on its own; the final IMod takes the whole sum modulo q.
  ILoadFromBufBE(e, h.doFinal());
  IPowMod(er, k, gf.GFbase);
  IMod(er, gf.Gforder);
  IMul3(es, x, er);
  IAdd(es, e);
  ASSERT_TRUE(IInvMod(kinv, gf.Gforder));
  IMul(es, kinv);
  IMod(es, gf.Gforder);
  expectEqual(r, er);
  expectEqual(s, es);
}

TEST(NonceInSignatures, Gost34310SignsWithTheResidueOfItsWideDraw) {
  const auto v = test::VectorFile::blocks("gost34310_peer.txt").all().at(0);
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    b.element(der::kTagSequence, [&] {
      b.addOid("1.2.804.2.1.1.1.1.3.2");
      b.element(der::kTagSequence, [&] {
        b.element(der::kTagSequence, [&] {
          for (const char* f : {"P", "Q", "A"}) b.addUnsignedInteger(hexBytes(v.fields.at(f)));
        });
      });
    });
    der::DerBuilder x;
    x.addUnsignedInteger(hexBytes(v.fields.at("X")));
    b.addOctetString(finished(x));
  });
  Tgost34310signature signer(FromPrivateKeyInfo{}, finished(b));
  const TGaloisfield& gf = signer.getGF();
  // The draw is L(p) - 1 bits wide; a multiple of q has residue 0 and is refused.
  const std::size_t bits = IBitSize(gf.GFbase) - 1;
  // Far wider than q, so signing with k in place of its residue, or the reverse, can be told apart
  // by the steps below.
  const TBigInt k = allOnes(bits);
  TBigInt threeQ(gf.Gforder);
  IMulUI32(threeQ, 3);
  testseam::ScriptedRandomSource source(script({threeQ, k}, bits));
  testseam::ScopedRandomSource installed(source);
  TBigInt r, s;
  splitSigned(signer, kMessage, r, s);
  EXPECT_EQ(source.consumed(), 2 * ((bits + 7) / 8));
  // r = (a^k mod p) mod q, s = (x r + (k mod q) e) mod q.
  Tgosthash h;
  h.update(kMessage);
  TBigInt e, er(gf.Alpha), es, kq(k);
  gostHashToInteger(h.doFinal(), e);
  IMod(e, gf.Gforder);
  // A hash that is 0 modulo q is replaced by 1, otherwise the nonce would drop out of s.
  if (IIsZero(e)) ISetOne(e);
  IPowMod(er, k, gf.GFbase);
  IMod(er, gf.Gforder);
  // The reduction comes after the power, which uses k as drawn; s uses the residue.
  IMod(kq, gf.Gforder);
  IMul3(es, hexInt(v.fields.at("X")), er);
  IMul(kq, e);
  IAdd(es, kq);
  IMod(es, gf.Gforder);
  expectEqual(r, er);
  expectEqual(s, es);
}

TEST(NonceInSignatures, BinaryEcdsaSignsWithTheFirstNonceBelowN) {
  const auto blocks = test::VectorFile::blocks("ecdsa_binary_openssl.txt").all();
  const test::Vector* v = nullptr;
  for (const auto& b : blocks)
    if (b.section == "K-163") v = &b;
  ASSERT_NE(v, nullptr);
  TECDSAsignatureSha256 signer(FromPrivateKeyInfo{}, v->hex("Key"));
  const TECurvebin curve = signer.getCurve();
  // n refers to the number held by curve, so curve must stay in scope while n is used.
  const TBigInt& n = *curve.EcOrder;
  const std::size_t bits = IBitSize(n);
  // k = n - 1 gives -G, whose x is G's: r = x(G) mod n.
  testseam::ScriptedRandomSource source(script({n, allOnes(bits), plus(n, -1)}, bits));
  testseam::ScopedRandomSource installed(source);
  // The steps of splitSigned are written out here because the encoded signature is needed again
  // for the verifier.
  Bytes sig(static_cast<std::size_t>(signer.outputDataLen()));
  signer.update(kMessage);
  const int32_t length = signer.sign(sig);
  ASSERT_GT(length, 0);
  sig.resize(static_cast<std::size_t>(length / 8));
  EXPECT_EQ(source.consumed(), 3 * ((bits + 7) / 8));
  TBigInt r, s, gx;
  ASSERT_TRUE(readRsSignature(sig, r, s));
  Bytes x;
  // The words of x run from the least significant up, and each is split low byte first: 0x11223344
  // gives 44 33 22 11. That is the little-endian order ILoadFromBuf reads.
  for (uint32_t w : curve.BasePoint.x)
    for (int i = 0; i < 4; ++i) x.push_back(static_cast<uint8_t>(w >> (8 * i)));
  ILoadFromBuf(gx, x);
  // x is a field element and not a number modulo n, so it has to be reduced before it can equal r.
  IMod(gx, n);
  expectEqual(r, gx);
  // s is not recomputed here; verifying with the public key of the same block covers it.
  TECDSAsignatureSha256 verifier(v->hex("Spki"));
  verifier.update(kMessage);
  EXPECT_EQ(verifier.verify(sig), 0);
}

}  // namespace
}  // namespace pkit
