/*
 * Reads binary-curve domain parameters and curve points from DER key data, and tells from a
 * SubjectPublicKeyInfo whether its named curve is a binary one. A curve comes either by OID,
 * through tables of published records, or as explicit parameters decoded field first, then a and
 * b, then the base point and the order. That order matters, because each element is checked
 * against the field degree and a compressed base point can only be expanded once a and b are
 * known. The two domain parameter readers write the caller's curve only on success. The point
 * decoders clear their output first, so a failed call leaves a zero point.
 */
#include "pubkey/ecdsa_binary_params.h"

#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/bigint.h"
#include "pubkey/dstu4145.h"
#include "pubkey/key_encoding.h"

namespace pkit {

// FIPS 186-4 curves B-163 ... B-571 and K-163 ... K-571, copied from the published values as
// OpenSSL 3.0 prints them (`openssl ecparam -name NAME -param_enc explicit -text -noout`), with
// the published cofactors.
constinit const std::array<Tecdsabincurve, 5> nistBCurves = {{
    {1, "20A601907B8C953CA1481EB10512F78744A3205FD", "40000000000000000000292FE77E70C12A4234C33",
     "3F0EBA16286A2D57EA0991168D4994637E8343E36", "D51FBC6C71A0094FA2CDD545B11C5C0C797324F1", 163,
     3, 6, 7, 2},
    {1, "66647EDE6C332C7F8C0923BB58213B333B20E9CE4281FE115F7D8F90AD",
     "1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "FAC9DFCBAC8313BB2139F1BB755FEF65BC391F8B36F8F8EB7371FD558B",
     "1006A08A41903350678E58528BEBF8A0BEFF867A7CA36716F7E01F81052", 233, 74, 0, 0, 2},
    {1, "27B680AC8B8596DA5A4AF8A19A0303FCA97FD7645309FA2A581485AF6263E313B79A2F5",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEF90399660FC938A90165B042A7CEFADB307",
     "5F939258DB7DD90E1934F8C70B0DFEC2EED25B8557EAC9C80E2E198F8CDBECD86B12053",
     "3676854FE24141CB98FE6D4B20D02B4516FF702350EDDB0826779C813F0DF45BE8112F4", 283, 5, 7, 12, 2},
    {1,
     "21A5C2C8EE9FEB5C4B9A753B7B476B7FD6422EF1F3DD674761FA99D6AC27C8A9A197B272822F6CD57A55AA4F50AE"
     "317B13545F",
     "10000000000000000000000000000000000000000000000000001E2AAD6A612F33307BE5FA47C3C9E052F838164C"
     "D37D9A21173",
     "15D4860D088DDB3496B0C6064756260441CDE4AF1771D4DB01FFE5B34E59703DC255A868A1180515603AEAB60794"
     "E54BB7996A7",
     "61B1CFAB6BE5F32BBFA78324ED106A7636B9C5A7BD198D0158AA4F5488D08F38514F1FDF4B4F40D2181B3681C364"
     "BA0273C706",
     409, 87, 0, 0, 2},
    {1,
     "2F40E7E2221F295DE297117B7F3D62F5C6A97FFCB8CEFF1CD6BA8CE4A9A18AD84FFABBD8EFA59332BE7AD6756A66"
     "E294AFD185A78FF12AA520E4DE739BACA0C7FFEFF7F2955727A",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE661CE18FF55987308059B"
     "1"
     "86823851EC7DD9CA1161DE93D5174D66E8382E9BB2FE84E47",
     "303001D34B856296C16C0D40D3CD7750A93D1D2955FA80AA5F40FC8DB7B2ABDBDE53950F4C0D293CDD711A35B67F"
     "B1499AE60038614F1394ABFA3B4C850D927E1E7769C8EEC2D19",
     "37BF27342DA639B6DCCFFFEB73D69D78C6C27A6009CBBCA1980F8533921E8A684423E43BAB08A576291AF8F461BB"
     "2A8B3531D2F0485C19B16E2F1516E23DD3C1A4827AF1B8AC15B",
     571, 2, 5, 10, 2},
}};

// Entry i must have the same position as its OID in nistKCurveOids, since namedRecord uses one
// index for the OIDs and the records. In this table b is 1 throughout, and the cofactor goes with
// a: 2 for the degree 163 curve, where a = 1, and 4 for the others, where a = 0.
constinit const std::array<Tecdsabincurve, 5> nistKCurves = {{
    {1, "1", "4000000000000000000020108A2E0CC0D99F8A5EF",
     "2FE13C0537BBC11ACAA07D793DE4E6D5E5C94EEE8", "289070FB05D38FF58321F2E800536D538CCDAA3D9", 163,
     3, 6, 7, 2},
    {0, "1", "8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF",
     "17232BA853A7E731AF129F22FF4149563A419C26BF50A4C9D6EEFAD6126",
     "1DB537DECE819B7F70F555A67C427A8CD9BF18AEB9B56E0C11056FAE6A3", 233, 74, 0, 0, 4},
    {0, "1", "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE9AE2ED07577265DFF7F94451E061E163C61",
     "503213F78CA44883F1A3B8162F188E553CD265F23C1567A16876913B0C2AC2458492836",
     "1CCDA380F1C9E318D90F95D07E5426FE87E45C0E8184698E45962364E34116177DD2259", 283, 5, 7, 12, 4},
    {0, "1",
     "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE5F83B2D4EA20400EC4557D5ED3E3E7CA5B4B5C83B"
     "8E01E5FCF",
     "60F05F658F49C1AD3AB1890F7184210EFD0987E307C84C27ACCFB8F9F67CC2C460189EB5AAAA62EE222EB1B3554"
     "0CFE9023746",
     "1E369050B7C4E42ACBA1DACBF04299C3460782F918EA427E6325165E9EA10E3DA5F6C42E9C55215AA9CA27A5863E"
     "C48D8E0286B",
     409, 87, 0, 0, 4},
    {0, "1",
     "20000000000000000000000000000000000000000000000000000000000000000000000131850E1F19A63E4B391A"
     "8DB917F4138B630D84BE5D639381E91DEB45CFE778F637C1001",
     "26EB7A859923FBC82189631F8103FE4AC9CA2970012D5D46024804801841CA44370958493B205E647DA304DB4CEB"
     "08CBBD1BA39494776FB988B47174DCA88C7E2945283A01C8972",
     "349DC807F4FBF374F4AEADE3BCA95314DD58CEC9F307A54FFC61EFC006D8A2C9D4979C0AC44AEA74FBEBBB9F772A"
     "EDCB620B01A7BA7AF1B320430C8591984F601CD4C143EF1C7A3",
     571, 2, 5, 10, 4},
}};

namespace {

using der::DerElement;
using der::DerReader;

// The largest degree in the tables. It bounds an explicit m before initField runs and the field
// degree before a point is decoded.
constexpr int32_t kMaxDegree = 571;
constexpr std::string_view kCharTwoField = "1.2.840.10045.1.2";
constexpr std::string_view kTrinomialBasis = "1.2.840.10045.1.2.3.2";
constexpr std::string_view kPentanomialBasis = "1.2.840.10045.1.2.3.3";

// Rounds m / 8 up: m = 163 gives 170 / 8 = 21 bytes, m = 571 gives 578 / 8 = 72.
std::size_t coordinateBytes(const Tfield& field) {
  return static_cast<std::size_t>(field.Fdegree + 7) / 8;
}

// An element of the field: no coefficient at or above t^m.
bool inField(const Tfield& field, const TGF2element& x) {
  return gf2DegreeWide(x) < field.Fdegree;
}

// A field element from ceil(m/8) big-endian bytes at most (the OCTET STRING content).
bool elementFromBytes(const Tfield& field, std::span<const uint8_t> bytes, TGF2element& x) {
  // The bytes are ORed in below, so the words must start at zero.
  x = TGF2element{};
  // Shorter content is accepted and reads as if padded with leading zeros; longer content is
  // refused before it can index past the words of the field.
  if (bytes.size() > coordinateBytes(field)) return false;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Big-endian bytes go into 32-bit words with the lowest word first. Of 21 bytes, the last has
    // fromEnd = 0 and fills the low byte of x[0]; the first has fromEnd = 20 and fills the low
    // byte of x[5].
    const std::size_t fromEnd = n - 1 - i;
    x[fromEnd / 4] |= uint32_t{bytes[i]} << (8 * (fromEnd % 4));
  }
  // The byte count alone is not enough: 21 bytes hold 168 bits, so for m = 163 the top five must
  // be zero.
  return inField(field, x);
}

// The OBJECT IDENTIFIER at the reader's position; the reader moves past it.
bool readOid(DerReader& r, std::string& oid) {
  // decodeOID works on the whole buffer from an offset, so the start of the element is kept before
  // takeElement moves the reader past it.
  const std::size_t at = r.position();
  DerElement e;
  if (!der::takeElement(r, der::kTagOid, e)) return false;
  return der::decodeOID(r.data(), oid, at) == 0;
}

// A small non-negative INTEGER (exponents and degrees).
bool readSmallInteger(DerReader& r, int32_t& value) {
  const std::size_t at = r.position();
  DerElement e;
  if (!der::takeElement(r, der::kTagInteger, e)) return false;
  // Four content bytes hold every value in range; a longer form would be read from its low
  // bytes only.
  if (e.content.empty() || e.content.size() > 4 || (e.content[0] & 0x80) != 0) return false;
  return der::decodeInteger(r.data(), value, at) == 0 && value >= 0;
}

// Sets no limit on the size of the number; for the curve order, usableCurve does that.
bool readBigInteger(DerReader& r, TBigInt& value) {
  const std::size_t at = r.position();
  DerElement e;
  if (!der::takeElement(r, der::kTagInteger, e)) return false;
  return der::decodeBigInteger(r.data(), value, at) == 0;
}

// Judges range and order only. j = l = 0 marks a trinomial, t^m + t^k + 1; otherwise the three
// middle exponents must rise strictly below m. So (233, 74, 0, 0) and (163, 3, 6, 7) pass, while
// (163, 7, 6, 3) does not.
bool validExponents(int32_t m, int32_t k, int32_t j, int32_t l) {
  if (m < 2 || m > kMaxDegree || k < 1) return false;
  if (j == 0 && l == 0) return k < m;
  return k < j && j < l && l < m;
}

// The result points into the static tables, so the caller does not own it; nullptr means the OID
// is in neither table.
const Tecdsabincurve* namedRecord(const std::string& oid) {
  for (std::size_t i = 0; i < nistBCurves.size(); ++i) {
    if (oid == nistBCurveOids[i]) return &nistBCurves[i];
    if (oid == nistKCurveOids[i]) return &nistKCurves[i];
  }
  return nullptr;
}

// The characteristic-two parameters: SEQUENCE { m, basis OID, k or SEQUENCE { k1, k2, k3 } }.
int32_t readFieldParameters(DerReader& r, Tfield& field) {
  DerReader c2(std::span<const uint8_t>{});
  if (!der::takeHeader(r, der::kTagSequence, c2)) return -1;
  // j and l keep their zeros for a trinomial, which is how validExponents tells the two bases
  // apart.
  int32_t m = 0, k = 0, j = 0, l = 0;
  if (!readSmallInteger(c2, m)) return -2;
  std::string basis;
  if (!readOid(c2, basis)) return -2;
  if (basis == kTrinomialBasis) {
    if (!readSmallInteger(c2, k)) return -2;
  } else if (basis == kPentanomialBasis) {
    DerReader pp(std::span<const uint8_t>{});
    if (!der::takeHeader(c2, der::kTagSequence, pp) || !readSmallInteger(pp, k) ||
        !readSmallInteger(pp, j) || !readSmallInteger(pp, l))
      return -2;
  } else {
    return -2;
  }
  if (!validExponents(m, k, j, l)) return -2;
  // The encoding lists the exponents upwards as k, j, l, but initField takes them downwards after
  // m.
  initField(field, m, l, j, k);
  return 0;
}

// What the signature arithmetic relies on: n odd, 3 <= n < 2^(m+1) (Hasse), the base point an
// affine point of the curve of order n.
bool usableCurve(const TECurvebin& curve) {
  // EcOrder must be set before the call, as it is dereferenced untested. The checks on n come
  // first, so checkPublicKey is reached only with an odd n of at most m + 1 bits, 164 for m = 163.
  const TBigInt& n = *curve.EcOrder;
  if (!IIsOdd(n) || ICompareUI32(n, 3) < 0 ||
      IBitSize(n) > static_cast<std::size_t>(curve.ecgf.Fdegree) + 1)
    return false;
  return checkPublicKey(curve, curve.BasePoint);
}

// Splits a SubjectPublicKeyInfo for the classifiers: the AlgorithmIdentifier's content, and
// whether a BIT STRING follows it.
bool algorithmContent(std::span<const uint8_t> spki, DerReader& alg) {
  // On success alg stands at the key algorithm OID, ready for namedCurveOf. The key bits
  // themselves are not examined.
  DerReader outer(std::span<const uint8_t>{});
  if (!der::openSequence(spki, 0, outer)) return false;
  if (!der::takeHeader(outer, der::kTagSequence, alg)) return false;
  der::BitString bits;
  return der::takeBitString(outer, bits);
}

// The named curve of an AlgorithmIdentifier's content: 1 with the OID, 0 no named curve (no
// parameters, or parameters of another kind), -1 malformed.
int32_t namedCurveOf(DerReader& alg, std::string& curveOid) {
  // Read only to step over it: the answer depends on the parameters, not on the key algorithm.
  std::string keyOid;
  if (!readOid(alg, keyOid)) return -1;
  DerElement null;
  (void)der::takeElement(alg, der::kTagNull, null);  // the NULL is optional
  uint8_t tag = 0;
  // A failed peek means that nothing follows the key OID. Explicit parameters start with a
  // SEQUENCE tag and so also give 0, which both classifiers pass on as their own answer.
  if (!alg.peek(tag) || tag != der::kTagOid) return 0;
  return readOid(alg, curveOid) ? 1 : -1;
}

bool inTable(const std::string& oid, std::span<const std::string_view> table) {
  for (std::string_view t : table)
    if (oid == t) return true;
  return false;
}

}  // namespace

// Overwrites the whole curve, so nothing of an earlier one remains. initField has to run before
// the hexToGF2 calls and the use of elone, which depend on the field.
void curveFromRecord(const Tecdsabincurve& record, TECurvebin& curve) {
  curve = TECurvebin{};
  initField(curve.ecgf, record.extdeg, record.l, record.j, record.k);
  curve.a = record.a != 0 ? 1 : 0;
  curve.b = hexToGF2(curve.ecgf, std::string(record.b));
  curve.EcOrder = std::make_shared<TBigInt>();
  // The number is passed as a based literal, 16#digits#, so the digits are read as hexadecimal.
  ISetStr(*curve.EcOrder, "16#" + std::string(record.n) + "#");
  curve.BasePoint.x = hexToGF2(curve.ecgf, std::string(record.bx));
  curve.BasePoint.y = hexToGF2(curve.ecgf, std::string(record.by));
  // z = 1 makes (x, y) an affine point; z = 0 would mean the point at infinity.
  curve.BasePoint.z = curve.ecgf.elone;
  curve.cofactor = record.h;
}

// Returns 0 on success, -1 when the AlgorithmIdentifier does not read, has no parameters or names
// an unknown curve, and -2 when explicit parameters are refused. The finer codes of
// decodeCharTwoParams are folded into that -2.
int32_t readBinaryDomainParameters(std::span<const uint8_t> algId, TECurvebin& curve) {
  DerReader alg(std::span<const uint8_t>{});
  if (!der::openSequence(algId, 0, alg)) return -1;
  std::string keyOid;
  if (!readOid(alg, keyOid)) return -1;
  DerElement null;
  (void)der::takeElement(alg, der::kTagNull, null);  // the NULL is optional
  uint8_t tag = 0;
  if (!alg.peek(tag)) return -1;
  if (tag == der::kTagOid) {
    std::string curveOid;
    if (!readOid(alg, curveOid)) return -1;
    const Tecdsabincurve* record = namedRecord(curveOid);
    if (!record) return -1;
    curveFromRecord(*record, curve);
    return 0;
  }
  if (tag == der::kTagNull) return -1;
  return decodeCharTwoParams(alg.data(), alg.position(), curve) == 0 ? 0 : -2;
}

// Returns -3 for a field that is not of characteristic two, -1 when the outer sequence, the
// version or the header of a field sequence does not read, and -2 for later or finer failures.
// Everything is built in a local curve, so a refusal halfway leaves the caller's untouched.
int32_t decodeCharTwoParams(std::span<const uint8_t> bytes, std::size_t start, TECurvebin& curve) {
  TECurvebin out;
  DerReader params(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, start, params)) return -1;
  static const uint8_t kVersion1[] = {der::kTagInteger, 0x01, 0x01};
  std::span<const uint8_t> version;
  // The version is compared as raw bytes, so only the three-byte encoding of INTEGER 1 passes.
  if (!params.readBytes(3, version) || !std::equal(version.begin(), version.end(), kVersion1))
    return -1;

  DerReader fieldId(std::span<const uint8_t>{});
  if (!der::takeHeader(params, der::kTagSequence, fieldId)) return -1;
  std::string fieldType;
  if (!readOid(fieldId, fieldType)) return -2;
  if (fieldType != kCharTwoField) return -3;
  if (const int32_t rc = readFieldParameters(fieldId, out.ecgf); rc != 0) return rc;

  DerReader curveSeq(std::span<const uint8_t>{});
  if (!der::takeHeader(params, der::kTagSequence, curveSeq)) return -2;
  DerElement a, b;
  TGF2element av;
  if (!der::takeElement(curveSeq, der::kTagOctetString, a) ||
      !elementFromBytes(out.ecgf, a.content, av))
    return -2;
  // The curve stores a as 0 or 1 rather than as a field element, so any other coefficient cannot
  // be represented and is refused.
  if (gf2IsZero(out.ecgf, av)) {
    out.a = 0;
  } else if (gf2Equal(out.ecgf, av, out.ecgf.elone)) {
    out.a = 1;
  } else {
    return -2;
  }
  if (!der::takeElement(curveSeq, der::kTagOctetString, b) ||
      !elementFromBytes(out.ecgf, b.content, out.b))
    return -2;
  // A seed may follow; it is not needed, but it must be a whole element.
  DerElement seed;
  if (!curveSeq.atEnd() && !der::takeElement(curveSeq, der::kTagBitString, seed)) return -2;

  DerElement base;
  // decodeBinaryPoint accepts the encoding of infinity and returns it with z = 0, hence the
  // separate test on z. A compressed base point is solved with out.a and out.b, which are set by
  // now.
  if (!der::takeElement(params, der::kTagOctetString, base) ||
      decodeBinaryPoint(out, base.content, 0, out.BasePoint) != 0 ||
      gf2IsZero(out.ecgf, out.BasePoint.z))
    return -2;
  out.EcOrder = std::make_shared<TBigInt>();
  if (!readBigInteger(params, *out.EcOrder) || !usableCurve(out)) return -2;
  // The cofactor is not needed either; when present it must be a whole INTEGER.
  DerElement cofactor;
  if (!params.atEnd() && !der::takeElement(params, der::kTagInteger, cofactor)) return -2;
  curve = std::move(out);
  return 0;
}

// Judges the encoding and, for the uncompressed and hybrid forms, does not test the curve
// equation; callers follow up with checkPublicKey. Lengths must match exactly: for m = 163 a
// compressed point takes 22 bytes and an uncompressed one 43.
int32_t decodeBinaryPoint(const TECurvebin& curve, std::span<const uint8_t> bytes,
                          std::size_t start, TECpointbin& point) {
  point = TECpointbin{};
  if (start >= bytes.size()) return -1;
  const std::span<const uint8_t> octets = bytes.subspan(start);
  const Tfield& f = curve.ecgf;
  if (f.Fdegree < 1 || f.Fdegree > kMaxDegree) return -1;
  const std::size_t len = coordinateBytes(f);
  const uint8_t form = octets[0];
  // A single zero byte is the point at infinity: success, with the point left all zero. A caller
  // that needs a finite point has to test z.
  if (form == 0x00) return octets.size() == 1 ? 0 : -1;
  if (form == 0x02 || form == 0x03) {
    TGF2element x;
    if (octets.size() != 1 + len || !elementFromBytes(f, octets.subspan(1, len), x)) return -1;
    return decompressBinaryPoint(curve, x, form & 1u, point);
  }
  if (form == 0x04 || form == 0x06 || form == 0x07) {
    TECpointbin p;
    if (octets.size() != 1 + 2 * len || !elementFromBytes(f, octets.subspan(1, len), p.x) ||
        !elementFromBytes(f, octets.subspan(1 + len, len), p.y))
      return -1;
    // The bit a hybrid form carries is not checked.
    p.z = f.elone;
    point = p;
    return 0;
  }
  return -1;
}

// Finds y from x by substituting y = x z in y^2 + xy = x^3 + a x^2 + b and dividing by x^2, which
// leaves a quadratic in z. yBit selects between its two roots.
int32_t decompressBinaryPoint(const TECurvebin& curve, const TGF2element& x, uint32_t yBit,
                              TECpointbin& point) {
  const Tfield& f = curve.ecgf;
  point = TECpointbin{};
  if (!inField(f, x)) return -1;
  TECpointbin p;
  p.x = x;
  p.z = f.elone;
  // x = 0 has no inverse, so the substitution cannot be used. The equation then has a single root
  // and yBit plays no part.
  if (gf2IsZero(f, x)) {
    // y^2 = b: the square root, b^(2^(m-1)).
    TGF2element y = curve.b;
    // Squaring m times gives back b, so m - 1 squarings, 162 for m = 163, give the element whose
    // square is b.
    for (int32_t i = 1; i < f.Fdegree; ++i) y = gf2Square(f, y);
    p.y = y;
    point = p;
    return 0;
  }
  // y = x z with z^2 + z = x + a + b / x^2.
  const TGF2element x2 = gf2Square(f, x);
  // beta collects x^3 + b, plus x^2 when a = 1; multiplying by the inverse of x^2 then gives x + a
  // + b / x^2 with one inversion.
  TGF2element beta = gf2Add(f, gf2Mul(f, x2, x), curve.b);
  if (curve.a == 1) beta = gf2Add(f, beta, x2);
  const TGF2element w = gf2Mul(f, beta, gf2Inverse(f, x2));
  TGF2element z;
  // No root means that no point of the curve has this x.
  if (gf2SolveQuadratic(f, f.elone, w, z) == 0) return -1;
  // The roots are z and z + 1, which differ in the constant term, so exactly one has the wanted
  // bit. With a root ending in 0 and yBit = 1, adding one gives the other root, whose y is larger
  // by x in the field: the negative of the point.
  if ((z[0] & 1u) != (yBit & 1u)) z = gf2Add(f, z, f.elone);
  p.y = gf2Mul(f, x, z);
  point = p;
  return 0;
}

// Returns 1 for a binary curve, 0 for a prime curve or a key without a named curve, and -1 for
// malformed input. It goes by OID arcs, so a named curve outside the known prime ranges counts as
// binary even when the tables lack it.
int32_t isBinaryCurveKeyInfo(std::span<const uint8_t> subjectPublicKeyInfo) {
  DerReader alg(std::span<const uint8_t>{});
  if (!algorithmContent(subjectPublicKeyInfo, alg)) return -1;
  std::string oid;
  const int32_t named = namedCurveOf(alg, oid);
  if (named <= 0) return named;
  if (oid.find("1.2.840.10045.3.1") != std::string::npos) return 0;
  if (oid.find("1.3.132.0") != std::string::npos) {
    // The last arc of 1.3.132.0.N: the SEC 2 prime curves are 6-10 and 28-35.
    const std::string arc = oid.size() > 10 ? oid.substr(10) : std::string();
    // The prefix with its final dot is 10 characters long, so arc holds what follows. At most nine
    // digits keep std::stoi within int, and the digit test keeps it from throwing. For
    // 1.3.132.0.34 the arc is 34 and the answer 0; for 1.3.132.0.15 it is 1.
    if (arc.empty() || arc.size() > 9 || arc.find_first_not_of("0123456789") != std::string::npos)
      return 1;
    const int v = std::stoi(arc);
    return (v >= 6 && v <= 10) || (v >= 28 && v <= 35) ? 0 : 1;
  }
  return 1;
}

// The stricter classifier: a named curve must be in one of the NIST tables, and any other gives
// -1, the same answer as malformed input, where isBinaryCurveKeyInfo would still decide by the
// arc.
int32_t isBinaryCurvePublicKeyInfo(std::span<const uint8_t> subjectPublicKeyInfo) {
  DerReader alg(std::span<const uint8_t>{});
  if (!algorithmContent(subjectPublicKeyInfo, alg)) return -1;
  std::string oid;
  const int32_t named = namedCurveOf(alg, oid);
  if (named <= 0) return named;
  if (inTable(oid, nistBCurveOids) || inTable(oid, nistKCurveOids)) return 1;
  if (inTable(oid, nistPCurveOids)) return 0;
  return -1;
}

}  // namespace pkit
