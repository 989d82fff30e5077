/*
 * Checks the reading of binary-field elliptic curves from DER, and of points on them, against the
 * built-in curve tables and a vector file. Helpers near the top turn a curve name into its table
 * record or its vector block, and build AlgorithmIdentifier and SubjectPublicKeyInfo wrappers
 * around chosen parameters. The tests expand a record into a curve, decode an encoding of the same
 * curve and compare the two field by field. Refusals start from a valid K-163 encoding and change
 * one aspect at a time, so the result code can be tied to that change. Truncation, raised length
 * bytes and seeded bit flips then exercise the decoder on broken input.
 */
#include "pubkey/ecdsa_binary_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "der/builder.h"
#include "pubkey/dstu4145.h"
#include "pubkey/key_encoding.h"
#include "support/test_support.h"
#include "support/vector_file.h"

namespace pkit {
namespace {

using test::Bytes;
using test::fromHex;

// The position in these two arrays is also the index into the record tables, so their order must
// follow nistBCurves and nistKCurves.
const char* const kBNames[] = {"B-163", "B-233", "B-283", "B-409", "B-571"};
const char* const kKNames[] = {"K-163", "K-233", "K-283", "K-409", "K-571"};
constexpr const char* kEcPublicKey = "1.2.840.10045.2.1";

// The file is parsed on the first call and kept in a static, so the returned reference stays valid
// for later tests. An unknown name throws instead of handing back an empty block, which would make
// a misspelt name look like a decoding failure.
const test::Vector& paramsOf(const std::string& name) {
  static const auto all = test::VectorFile::blocks("ecdsa_binary_params.txt").all();
  for (const auto& v : all)
    if (v.section == name) return v;
  throw std::runtime_error("missing parameters " + name);
}

// One index serves both families: "K-283" matches at i = 2 and gives nistKCurves[2].
const Tecdsabincurve& recordOf(const std::string& name) {
  for (std::size_t i = 0; i < 5; ++i) {
    if (name == kBNames[i]) return nistBCurves[i];
    if (name == kKNames[i]) return nistKCurves[i];
  }
  throw std::runtime_error("no record " + name);
}

std::vector<std::string> allNames() {
  std::vector<std::string> names(std::begin(kBNames), std::end(kBNames));
  names.insert(names.end(), std::begin(kKNames), std::end(kKNames));
  return names;
}

// Must return void, because the ASSERT inside leaves the function with a plain return. That return
// ends only this helper; the calling test carries on.
void expectSameCurve(const TECurvebin& x, const TECurvebin& y) {
  EXPECT_EQ(x.ecgf.Fdegree, y.ecgf.Fdegree);
  EXPECT_EQ(x.ecgf.Fk, y.ecgf.Fk);
  EXPECT_EQ(x.ecgf.Fj, y.ecgf.Fj);
  EXPECT_EQ(x.ecgf.Fl, y.ecgf.Fl);
  EXPECT_EQ(x.ecgf.primitive_poly, y.ecgf.primitive_poly);
  EXPECT_EQ(x.a, y.a);
  EXPECT_EQ(x.b, y.b);
  // The order is held through a pointer, so both must be set before they are dereferenced below.
  // If one is missing, the base points are not compared either.
  ASSERT_TRUE(x.EcOrder && y.EcOrder);
  EXPECT_EQ(ICompare(*x.EcOrder, *y.EcOrder), 0);
  EXPECT_EQ(x.BasePoint.x, y.BasePoint.x);
  EXPECT_EQ(x.BasePoint.y, y.BasePoint.y);
  EXPECT_EQ(x.BasePoint.z, y.BasePoint.z);
}

// L big-endian bytes of a field element.
Bytes coordinate(const Tfield& f, const TGF2element& x) {
  // Rounds the degree up to whole bytes: 163 gives (163 + 7) / 8 = 21. The length depends on the
  // field alone, so small elements keep their leading zeros, as the fixed-length point and
  // coefficient encodings need.
  const std::size_t len = static_cast<std::size_t>(f.Fdegree + 7) / 8;
  Bytes out(len);
  for (std::size_t i = 0; i < len; ++i) {
    // Words are stored least significant first and bytes are written most significant first. For
    // degree 163, out[0] has fromEnd = 20, which is word 5 with shift 0, so it carries the
    // coefficients from t^160 upwards.
    const std::size_t fromEnd = len - 1 - i;
    out[i] = static_cast<uint8_t>(x[fromEnd / 4] >> (8 * (fromEnd % 4)));
  }
  return out;
}

// The callback writes whatever follows the key OID, inside the same SEQUENCE. It may write
// nothing, which gives an identifier without parameters, or raw bytes that are deliberately
// malformed.
Bytes algId(const std::function<void(der::DerBuilder&)>& params) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addOid(kEcPublicKey);
    params(b);
  });
  Bytes out;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(b.finish(out));
  return out;
}

Bytes namedAlgId(const std::string& curveOid) {
  return algId([&](der::DerBuilder& b) { b.addOid(curveOid); });
}

// The bit string holds three bytes, too short for an affine point on the curves used here, so the
// classifier results expected further down have to come from the algorithm part alone.
Bytes spkiOf(const Bytes& alg) {
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addRaw(alg);
    b.addBitString(fromHex("04 01 02"));
  });
  Bytes out;
  EXPECT_TRUE(b.finish(out));
  return out;
}

// Offsets of every length byte of the DER tree at bytes (headers of constructed elements are
// followed into their content).
void lengthOffsets(const Bytes& bytes, std::size_t pos, std::size_t end,
                   std::vector<std::size_t>& out) {
  // Walks sibling elements in a loop and nested ones by recursion. The lengths found are followed
  // without being checked, so the input has to be well-formed DER.
  while (pos + 2 <= end) {
    const uint8_t tag = bytes[pos];
    std::size_t len = bytes[pos + 1], hdr = 2;
    out.push_back(pos + 1);
    // Long form: the low seven bits count the length bytes that follow. For 81 b0, both the 81 and
    // the b0 are recorded, n is 1, len becomes 0xb0 and the header grows to three bytes.
    if (len & 0x80) {
      const std::size_t n = len & 0x7F;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) {
        out.push_back(pos + 2 + i);
        len = (len << 8) | bytes[pos + 2 + i];
      }
      hdr += n;
    }
    // Bit 0x20 marks a constructed element, whose content is again a run of elements. Primitive
    // content is skipped, so value bytes are not mistaken for lengths.
    if (tag & 0x20) lengthOffsets(bytes, pos + hdr, pos + hdr + len, out);
    pos += hdr + len;
  }
}

TEST(EcdsaBinaryParams, TablesEqualOpenSslExplicitParametersInEveryPointForm) {
  for (const std::string& name : allNames()) {
    SCOPED_TRACE(name);
    TECurvebin named;
    curveFromRecord(recordOf(name), named);
    EXPECT_TRUE(checkPublicKey(named, named.BasePoint)) << "base point on the curve, order n";
    // The three encodings differ in how the base point is written. The compressed one carries x
    // and a single bit, so equality with the table also shows that y was recovered correctly.
    for (const char* form : {"uncompressed", "compressed", "hybrid"}) {
      SCOPED_TRACE(form);
      const Bytes der = paramsOf(name).hex(std::string("Explicit_") + form);
      TECurvebin explicitCurve;
      ASSERT_EQ(decodeCharTwoParams(der, 0, explicitCurve), 0);
      expectSameCurve(explicitCurve, named);
      // The same parameters inside an AlgorithmIdentifier.
      TECurvebin viaAlgId;
      ASSERT_EQ(
          readBinaryDomainParameters(algId([&](der::DerBuilder& b) { b.addRaw(der); }), viaAlgId),
          0);
      expectSameCurve(viaAlgId, named);
    }
  }
}

TEST(EcdsaBinaryParams, NamedCurvesByObjectIdentifier) {
  for (std::size_t i = 0; i < 5; ++i) {
    for (const auto& [oid, record] : {std::pair{nistBCurveOids[i], &nistBCurves[i]},
                                      std::pair{nistKCurveOids[i], &nistKCurves[i]}}) {
      SCOPED_TRACE(std::string(oid));
      TECurvebin viaOid, expected;
      curveFromRecord(*record, expected);
      // viaOid is decoded into twice, here and after the NULL case, so the second comparison also
      // covers writing over a curve that is already filled.
      ASSERT_EQ(readBinaryDomainParameters(namedAlgId(std::string(oid)), viaOid), 0);
      expectSameCurve(viaOid, expected);
      // A NULL before the parameters is skipped.
      ASSERT_EQ(readBinaryDomainParameters(algId([&](der::DerBuilder& b) {
                                             b.addNull();
                                             b.addOid(std::string(oid));
                                           }),
                                           viaOid),
                0);
      expectSameCurve(viaOid, expected);
    }
  }
  TECurvebin c;
  ASSERT_EQ(readBinaryDomainParameters(namedAlgId("1.3.132.0.1"), c), 0);
  EXPECT_EQ(c.ecgf.Fdegree, 163);
  EXPECT_EQ(c.a, 1);
  EXPECT_EQ(c.b, c.ecgf.elone);
  EXPECT_EQ(std::tuple(c.ecgf.Fk, c.ecgf.Fj, c.ecgf.Fl), std::tuple(3, 6, 7));
  // c still holds the pentanomial 3, 6, 7 from the decode above. The zeros expected for Fj and Fl
  // therefore also show that a trinomial clears the unused exponents.
  ASSERT_EQ(readBinaryDomainParameters(namedAlgId("1.3.132.0.27"), c), 0);
  EXPECT_EQ(c.ecgf.Fdegree, 233);
  EXPECT_EQ(std::tuple(c.ecgf.Fk, c.ecgf.Fj, c.ecgf.Fl), std::tuple(74, 0, 0));
}

// Explicit parameters built field by field, to be spoilt one element at a time.
struct Explicit {
  // The defaults describe the K-163 field: characteristic two, a pentanomial basis and t^163 + t^7
  // + t^6 + t^3 + 1. They have to agree with the record used by k163(), which fills in only the
  // byte fields.
  std::string fieldType = "1.2.840.10045.1.2";
  int64_t version = 1;
  int64_t m = 163;
  std::string basis = "1.2.840.10045.1.2.3.3";
  std::vector<int64_t> exps{3, 6, 7};
  Bytes a, b, base, n;
  bool cofactor = true;

  Bytes encode() const {
    der::DerBuilder d;
    d.element(der::kTagSequence, [&] {
      d.addUnsignedInteger(static_cast<uint64_t>(version));
      d.element(der::kTagSequence, [&] {
        d.addOid(fieldType);
        d.element(der::kTagSequence, [&] {
          d.addUnsignedInteger(static_cast<uint64_t>(m));
          d.addOid(basis);
          // A trinomial basis carries its exponent as a bare INTEGER, a pentanomial basis as a
          // SEQUENCE. The choice follows the number of exponents and not the basis OID, so a case
          // that changes the basis must set exps to match.
          if (exps.size() == 1) {
            d.addUnsignedInteger(static_cast<uint64_t>(exps[0]));
          } else {
            d.element(der::kTagSequence, [&] {
              for (int64_t e : exps) d.addUnsignedInteger(static_cast<uint64_t>(e));
            });
          }
        });
      });
      d.element(der::kTagSequence, [&] {
        d.addOctetString(a);
        d.addOctetString(b);
      });
      d.addOctetString(base);
      d.addUnsignedInteger(n);
      if (cofactor) d.addUnsignedInteger(2);
    });
    Bytes out;
    EXPECT_TRUE(d.finish(out));
    return out;
  }
};

// Gives the valid baseline that the refusal cases alter. If this encoding were refused itself,
// they could pass for the wrong reason, which is why the range test decodes it unaltered first.
Explicit k163() {
  TECurvebin c;
  curveFromRecord(nistKCurves[0], c);
  Explicit e;
  // In the curve a is a small number, but the encoding needs a full-length field element, so a = 1
  // is written as the field's one.
  e.a = coordinate(c.ecgf, c.ecgf.elone);
  e.b = coordinate(c.ecgf, c.b);
  e.base =
      test::cat({{0x04}, coordinate(c.ecgf, c.BasePoint.x), coordinate(c.ecgf, c.BasePoint.y)});
  // Sized to the exact byte length of the order, with no leading zero byte, before the big-endian
  // store fills it.
  e.n.resize((IBitSize(*c.EcOrder) + 7) / 8);
  EXPECT_TRUE(IStoreToBufBE(*c.EcOrder, e.n));
  return e;
}

TEST(EcdsaBinaryParams, RefusedAlgorithmIdentifiers) {
  struct Case {
    const char* what;
    Bytes alg;
    int32_t expected;
  };
  // -1 covers identifiers from which no binary curve can be picked; -2 means explicit parameters
  // were found but their content was refused. A single NULL before the parameters is skipped, so
  // two in a row leave nothing usable.
  const Case cases[] = {
      {"P-256", namedAlgId("1.2.840.10045.3.1.7"), -1},
      {"secp256k1", namedAlgId("1.3.132.0.10"), -1},
      {"NULL parameters", algId([](der::DerBuilder& b) { b.addNull(); }), -1},
      {"no parameters", algId([](der::DerBuilder&) {}), -1},
      {"NULL then NULL", algId([](der::DerBuilder& b) {
         b.addNull();
         b.addNull();
       }),
       -1},
      {"not a SEQUENCE", fromHex("31 09 06 07 2a 86 48 ce 3d 02 01"), -1},
      {"no key OID", fromHex("30 03 02 01 00"), -1},
      {"empty", {}, -1},
      {"explicit, bad", algId([&](der::DerBuilder& b) {
         Explicit e = k163();
         // Clearing the lowest bit makes the order even while its length and the DER structure
         // stay valid.
         e.n.back() &= 0xFE;
         b.addRaw(e.encode());
       }),
       -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TECurvebin curve;
    EXPECT_EQ(readBinaryDomainParameters(c.alg, curve), c.expected);
  }
}

TEST(EcdsaBinaryParams, ExplicitParametersOutOfRangeAreRefused) {
  {
    TECurvebin c;
    ASSERT_EQ(decodeCharTwoParams(k163().encode(), 0, c), 0) << "the builder's baseline";
  }
  struct Case {
    const char* what;
    std::function<void(Explicit&)> spoil;
    int32_t expected;
  };
  // Wrong structure and wrong values give different codes: -1 for the version, -3 for a prime
  // field, -2 for the rest. Several cases isolate one check. A zero put before a or b keeps the
  // value and changes only the length; flipping bit 0x02 of the order keeps it odd, so parity
  // alone cannot catch it; 0x08 in the first byte of b is the coefficient of t^163, one past the
  // highest allowed.
  const Case cases[] = {
      {"prime field", [](Explicit& e) { e.fieldType = "1.2.840.10045.1.1"; }, -3},
      {"version 2", [](Explicit& e) { e.version = 2; }, -1},
      {"Gaussian normal basis", [](Explicit& e) { e.basis = "1.2.840.10045.1.2.3.1"; }, -2},
      {"m above 571",
       [](Explicit& e) {
         // The single exponent 1 lies between 0 and m, so the trinomial itself is in range and the
         // degree is what stands out.
         e.m = 572;
         e.exps = {1};
         e.basis = "1.2.840.10045.1.2.3.2";
       },
       -2},
      {"m far above 571", [](Explicit& e) { e.m = 1u << 30; }, -2},
      {"k zero",
       [](Explicit& e) {
         e.exps = {0, 6, 7};
       },
       -2},
      {"k = j",
       [](Explicit& e) {
         e.exps = {6, 6, 7};
       },
       -2},
      {"l = m",
       [](Explicit& e) {
         e.exps = {3, 6, 163};
       },
       -2},
      {"descending",
       [](Explicit& e) {
         e.exps = {7, 6, 3};
       },
       -2},
      {"trinomial k = m",
       [](Explicit& e) {
         e.basis = "1.2.840.10045.1.2.3.2";
         e.exps = {163};
       },
       -2},
      {"two exponents",
       [](Explicit& e) {
         e.exps = {3, 6};
       },
       -2},
      {"a = t", [](Explicit& e) { e.a.back() = 2; }, -2},
      {"a longer than the field", [](Explicit& e) { e.a.insert(e.a.begin(), 0); }, -2},
      {"b longer than the field", [](Explicit& e) { e.b.insert(e.b.begin(), 0); }, -2},
      {"b at t^163", [](Explicit& e) { e.b.front() = 0x08; }, -2},
      {"b empty is zero: G off the curve", [](Explicit& e) { e.b.clear(); }, -2},
      {"base point off the curve", [](Explicit& e) { e.base.back() ^= 1; }, -2},
      {"base point short", [](Explicit& e) { e.base.pop_back(); }, -2},
      {"base point long", [](Explicit& e) { e.base.push_back(0); }, -2},
      {"base point at infinity", [](Explicit& e) { e.base = {0x00}; }, -2},
      {"base point form 05", [](Explicit& e) { e.base[0] = 0x05; }, -2},
      {"even order", [](Explicit& e) { e.n.back() &= 0xFE; }, -2},
      {"order not of the base point", [](Explicit& e) { e.n.back() ^= 0x02; }, -2},
      {"order too long", [](Explicit& e) { e.n.insert(e.n.begin(), 1); }, -2},
      {"order one", [](Explicit& e) { e.n = {1}; }, -2},
      {"no order", [](Explicit& e) { e.n.clear(); }, 0},  // INTEGER 0: refused just below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Explicit e = k163();
    c.spoil(e);
    TECurvebin curve;
    const int32_t rc = decodeCharTwoParams(e.encode(), 0, curve);
    // An expected value of 0 is only a marker for the missing-order row; success is not accepted
    // for any row of this table.
    if (c.expected == 0) {
      EXPECT_EQ(rc, -2);  // the empty magnitude is INTEGER 0
    } else {
      EXPECT_EQ(rc, c.expected);
    }
  }
  // m = 163 behind a fifth content byte is another number, not 163.
  {
    Bytes der = k163().encode();
    // 163 is 0xa3, whose top bit is set, so DER puts a zero byte before it to keep the INTEGER
    // positive. The first match is m, because the field description comes before the coefficients,
    // the base point and the order.
    const Bytes m163 = fromHex("02 02 00 a3");
    const auto at = std::search(der.begin(), der.end(), m163.begin(), m163.end());
    ASSERT_NE(at, der.end());
    const std::size_t pos = static_cast<std::size_t>(at - der.begin());
    // The value is 2^32 + 163. A reader that kept only the low 32 bits would see 163 and accept
    // the curve.
    const Bytes five = fromHex("02 05 01 00 00 00 a3");
    der.erase(der.begin() + static_cast<std::ptrdiff_t>(pos),
              der.begin() + static_cast<std::ptrdiff_t>(pos + m163.size()));
    der.insert(der.begin() + static_cast<std::ptrdiff_t>(pos), five.begin(), five.end());
    // The three enclosing lengths (ECParameters in the 0x81 form, fieldID, the
    // characteristic-two parameters) grow by three.
    ASSERT_EQ(der[1], 0x81);
    der[2] += 3;
    // Before m come the two-byte header of the inner SEQUENCE and the nine-byte field type OID,
    // eleven bytes in all. The fieldID length byte therefore sits at pos - 12, and the inner
    // SEQUENCE's length byte at pos - 1.
    der[pos - 11 - 1] += 3;
    der[pos - 1] += 3;
    TECurvebin c;
    EXPECT_EQ(decodeCharTwoParams(der, 0, c), -2);
  }
  // Without the cofactor the parameters still read.
  Explicit e = k163();
  // Leaves out the optional last INTEGER altogether, which differs from writing a zero there.
  e.cofactor = false;
  TECurvebin c;
  EXPECT_EQ(decodeCharTwoParams(e.encode(), 0, c), 0);
}

TEST(EcdsaBinaryParams, TruncatedAndInflatedParametersNeverRead) {
  for (const char* name : {"K-163", "B-283", "K-571"}) {
    SCOPED_TRACE(name);
    const Bytes der = paramsOf(name).hex("Explicit_compressed");
    // Runs through each proper prefix, from the empty buffer up to one byte short of the whole
    // encoding.
    for (std::size_t len = 0; len < der.size(); ++len) {
      TECurvebin c;
      const Bytes prefix(der.begin(), der.begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_NE(decodeCharTwoParams(prefix, 0, c), 0) << len;
    }
    std::vector<std::size_t> offsets;
    lengthOffsets(der, 0, der.size(), offsets);
    // Guards the loop below: had the walk stopped at the outer header, too few bytes would be
    // altered for the test to mean much.
    ASSERT_GT(offsets.size(), 10u);
    for (std::size_t at : offsets) {
      Bytes bumped = der;
      // Adding one to 0xFF would wrap to 0 and shrink the length instead of raising it.
      if (bumped[at] == 0xFF) continue;
      ++bumped[at];
      TECurvebin c;
      EXPECT_NE(decodeCharTwoParams(bumped, 0, c), 0) << at;
    }
  }
}

TEST(EcdsaBinaryParams, RandomlyDamagedParametersGiveOnlyTheDocumentedResults) {
  // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(20);
  for (const char* name : {"B-163", "K-283"}) {
    const Bytes der = paramsOf(name).hex("Explicit_compressed");
    for (int round = 0; round < 800; ++round) {
      Bytes damaged = der;
      // One to three flips, by round: round 0 makes one, round 2 makes three. Two flips may hit
      // the same bit and cancel, which is one reason why success is an allowed result.
      for (int flips = 1 + round % 3; flips > 0; --flips)
        damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      TECurvebin c;
      const int32_t rc = decodeCharTwoParams(damaged, 0, c);
      EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2 || rc == -3) << rc;
      // Damage may leave a readable curve, but an accepted one must still have a base point that
      // passes the full public key check.
      if (rc == 0) {
        EXPECT_TRUE(checkPublicKey(c, c.BasePoint));
      }
      const int32_t viaAlgId =
          readBinaryDomainParameters(algId([&](der::DerBuilder& b) { b.addRaw(damaged); }), c);
      // -3 is absent here: through an AlgorithmIdentifier, the prime-field result must not come
      // out as a code of its own.
      EXPECT_TRUE(viaAlgId == 0 || viaAlgId == -1 || viaAlgId == -2) << viaAlgId;
    }
  }
}

TEST(EcdsaBinaryParams, PointOctetsDecodeInEveryForm) {
  for (const std::string& name : allNames()) {
    SCOPED_TRACE(name);
    TECurvebin c;
    curveFromRecord(recordOf(name), c);
    const Tfield& f = c.ecgf;
    // The base point and a few multiples of it.
    for (uint32_t k : {1u, 2u, 3u, 1000003u}) {
      TBigInt kk;
      ISetUI32(kk, k);
      const TECpointbin p = ecMul(c, c.BasePoint, kk);
      const Bytes x = coordinate(f, p.x), y = coordinate(f, p.y);
      // The compressed form stores the lowest bit of y / x, not of y. The inverse exists because x
      // = 0 belongs only to the point of order two, and small multiples of the base point, whose
      // order is an odd prime, never reach it.
      const uint32_t yBit = gf2Mul(f, p.y, gf2Inverse(f, p.x))[0] & 1u;
      // Both hybrid lead bytes are paired with the same x and y, although only one of them matches
      // the y-bit. Both are expected to decode to the same point.
      const Bytes forms[] = {test::cat({{0x04}, x, y}), test::cat({{0x06}, x, y}),
                             test::cat({{0x07}, x, y}),
                             test::cat({{static_cast<uint8_t>(0x02 | yBit)}, x})};
      for (const Bytes& octets : forms) {
        TECpointbin q;
        ASSERT_EQ(decodeBinaryPoint(c, octets, 0, q), 0) << int{octets[0]};
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
        EXPECT_EQ(q.z, f.elone);
      }
      // The other y-bit gives the negative, (x, x + y).
      TECpointbin neg;
      // 0x03 ^ yBit picks the opposite form: bit 0 gives 03 and bit 1 gives 02.
      ASSERT_EQ(decodeBinaryPoint(c, test::cat({{static_cast<uint8_t>(0x03 ^ yBit)}, x}), 0, neg),
                0);
      EXPECT_EQ(neg.y, gf2Add(f, p.x, p.y));
    }
    // From a start position inside a larger buffer.
    TECpointbin q;
    // Form 02 is used without working out the real y-bit, since either bit yields a point on the
    // curve. The result is therefore checked with isOnCurve and not against the base point.
    const Bytes inner = test::cat({{0xAA, 0xBB, 0x02}, coordinate(f, c.BasePoint.x)});
    EXPECT_EQ(decodeBinaryPoint(c, inner, 2, q), 0);
    EXPECT_TRUE(isOnCurve(c, q));
  }
}

TEST(EcdsaBinaryParams, MalformedPointOctetsAreRefused) {
  TECurvebin c;
  curveFromRecord(nistBCurves[0], c);
  const Tfield& f = c.ecgf;
  const Bytes x = coordinate(f, c.BasePoint.x), y = coordinate(f, c.BasePoint.y);
  TECpointbin p;
  // A lone zero byte is the point at infinity, represented with all three coordinates zero. It is
  // accepted here, although the same byte is refused as a base point.
  ASSERT_EQ(decodeBinaryPoint(c, fromHex("00"), 0, p), 0);
  EXPECT_EQ(p.x, TGF2element{});
  EXPECT_EQ(p.y, TGF2element{});
  EXPECT_EQ(p.z, TGF2element{});
  Bytes highX = x;
  highX[0] |= 0x08;  // t^163 is outside the field
  // An x whose z^2 + z = w has no solution: search a small one.
  Bytes noPoint;
  // Starts above zero because x = 0 does decompress, as the next test shows. The candidates fit in
  // the lowest word, so they are valid field elements and any refusal is due to the missing point.
  for (uint32_t v = 2; noPoint.empty(); ++v) {
    TGF2element cand{};
    cand[0] = v;
    TECpointbin probe;
    if (decompressBinaryPoint(c, cand, 0, probe) != 0) noPoint = coordinate(f, cand);
  }
  const Bytes cases[] = {
      {},
      fromHex("05"),
      test::cat({{0x05}, x, y}),
      test::cat({{0x01}, x}),
      fromHex("00 00"),
      test::cat({{0x02}, x, {0x00}}),
      test::cat({{0x02}, Bytes(x.begin() + 1, x.end())}),
      test::cat({{0x04}, x}),
      test::cat({{0x04}, x, y, {0x00}}),
      test::cat({{0x04}, x, Bytes(y.begin() + 1, y.end())}),
      test::cat({{0x04}, highX, y}),
      test::cat({{0x02}, highX}),
      test::cat({{0x02}, noPoint}),
      test::cat({{0x03}, noPoint}),
  };
  for (const Bytes& octets : cases) {
    SCOPED_TRACE(test::toHex(octets));
    EXPECT_EQ(decodeBinaryPoint(c, octets, 0, p), -1);
  }
  // Without a lead byte to read, the result must be the ordinary refusal. The second call starts
  // beyond the end, where computing size minus start in unsigned arithmetic would wrap to a huge
  // length.
  EXPECT_EQ(decodeBinaryPoint(c, x, x.size(), p), -1) << "start at the end";
  EXPECT_EQ(decodeBinaryPoint(c, x, x.size() + 5, p), -1) << "start past the end";
}

TEST(EcdsaBinaryParams, DecompressionOfZeroIsTheSquareRootOfB) {
  for (const std::string& name : allNames()) {
    SCOPED_TRACE(name);
    TECurvebin c;
    curveFromRecord(recordOf(name), c);
    TECpointbin p;
    // The usual route solves for z = y / x and cannot be used at x = 0. There the curve equation
    // shrinks to y^2 = b, which has exactly one root in a binary field, so the y-bit makes no
    // difference.
    ASSERT_EQ(decompressBinaryPoint(c, TGF2element{}, 0, p), 0);
    EXPECT_EQ(gf2Square(c.ecgf, p.y), c.b);
    EXPECT_TRUE(isOnCurve(c, p));
  }
}

TEST(EcdsaBinaryParams, Classifiers) {
  const Bytes explicitAlg =
      algId([&](der::DerBuilder& b) { b.addRaw(paramsOf("B-163").hex("Explicit_compressed")); });
  struct Case {
    const char* what;
    Bytes spki;
    int32_t keyInfo;      // isBinaryCurveKeyInfo
    int32_t certificate;  // isBinaryCurvePublicKeyInfo
  };
  // The two classifiers part ways on named curves outside the supported set: sect113r1 gives 1 and
  // -1, secp256k1 gives 0 and -1. Explicit parameters give 0 from both, even though the ones used
  // here describe B-163. In the "no key" row the outer SEQUENCE starts with an OID where an
  // AlgorithmIdentifier belongs, so both report -1.
  const Case cases[] = {
      {"K-163", spkiOf(namedAlgId("1.3.132.0.1")), 1, 1},
      {"B-571", spkiOf(namedAlgId("1.3.132.0.39")), 1, 1},
      {"sect113r1", spkiOf(namedAlgId("1.3.132.0.4")), 1, -1},
      {"secp256k1", spkiOf(namedAlgId("1.3.132.0.10")), 0, -1},
      {"P-521", spkiOf(namedAlgId("1.3.132.0.35")), 0, 0},
      {"P-224", spkiOf(namedAlgId("1.3.132.0.33")), 0, 0},
      {"secp160r1", spkiOf(namedAlgId("1.3.132.0.8")), 0, -1},
      {"P-256", spkiOf(namedAlgId("1.2.840.10045.3.1.7")), 0, 0},
      {"prime192v2", spkiOf(namedAlgId("1.2.840.10045.3.1.2")), 0, -1},
      {"not a number", spkiOf(namedAlgId("1.3.132.0.1.5")), 1, -1},
      {"another arc", spkiOf(namedAlgId("1.2.804.2.1.1.1.1.3.1.1.2.6")), 1, -1},
      {"NULL before the curve", spkiOf(algId([](der::DerBuilder& b) {
         b.addNull();
         b.addOid("1.3.132.0.16");
       })),
       1, 1},
      {"explicit parameters", spkiOf(explicitAlg), 0, 0},
      {"NULL parameters", spkiOf(algId([](der::DerBuilder& b) { b.addNull(); })), 0, 0},
      {"no parameters", spkiOf(algId([](der::DerBuilder&) {})), 0, 0},
      {"no key", namedAlgId("1.3.132.0.1"), -1, -1},
      {"empty", {}, -1, -1},
      {"no key OID", spkiOf(fromHex("30 03 02 01 00")), -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isBinaryCurveKeyInfo(c.spki), c.keyInfo);
    EXPECT_EQ(isBinaryCurvePublicKeyInfo(c.spki), c.certificate);
  }
}

}  // namespace
}  // namespace pkit
