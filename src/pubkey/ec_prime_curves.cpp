/*
 * Holds the prime-curve constants as hexadecimal texts and turns a curve choice, by table index,
 * by named-curve identifier or by explicit DER parameters, into a TGostcurve. Named curves are
 * copied out of static arrays that are parsed from the texts on first use.
 * readPrimeDomainParameters walks an AlgorithmIdentifier and either matches an OID against the two
 * identifier lists or passes the position of the parameters to decodePrimeParams. That function
 * reads p, then a and b, then the base point, because decoding each step needs the values before
 * it. Both readers fill a local curve and move it out at the end, so a failed call leaves the
 * caller's curve as it was.
 */
#include <stdexcept>
#include <string>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "pubkey/ec_prime.h"
#include "pubkey/ec_prime_field_internal.h"
#include "pubkey/key_encoding.h"

namespace pkit {

// The published curve constants (FIPS 186-4 Appendix D.1.2; SEC 2 version 2.0 section 2), as
// OpenSSL 3.0 prints them with `openssl ecparam -name NAME -param_enc explicit -text`; the
// tests compare every entry with OpenSSL's explicit parameters.
// FIPS 186-4, Appendix D.1.2 (P-192, P-224, P-256, P-384, P-521).
constinit const std::array<Tecdsaprimecurve, 5> nistPCurves = {{
    // P-192
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF", -3,
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "7192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    // P-224
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001", -3,
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    // P-256
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", -3,
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    // P-384
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFF",
     -3,
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2"
     "AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52"
     "973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760"
     "AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0"
     "E5F"},
    // P-521
    {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     -3,
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB"
     "1BF073573DF883D2C34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F7"
     "09A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2F"
     "FA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013F"
     "AD0761353C7086A272C24088BE94769FD16650"},
}};

// SEC 2 version 2.0, section 2 (the eleven prime-field curves).
constinit const std::array<Tsecdsaprimecurve, 15> secPrimeCurves = {{
    // secp160k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "0", "7",
     "100000000000000000001B8FA16DFAB9ACA16B6B3", "3B4C382CE37AA192A4019E763036F4F5DD4D7EBB",
     "938CF935318FDCED6BC28286531733C3F03C4FEE"},
    // secp160r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFFFC",
     "1C97BEFC54BD7A8B65ACF89F81D4D4ADC565FA45", "100000000000000000001F4C8F927AED3CA752257",
     "4A96B5688EF573284664698968C38BB913CBFC82", "23A628553168947D59DCC912042351377AC5FB32"},
    // secp160r2
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC73", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFAC70",
     "B4E134D3FB59EB8BAB57274904664D5AF50388BA", "100000000000000000000351EE786A818F3A1A16B",
     "52DCB034293A117E1F4FF11B30F7199D3144CE6D", "FEAFFEF2E331F296E071FA0DF9982CFEA7D43F2E"},
    // secp192k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFEE37", "0", "3",
     "FFFFFFFFFFFFFFFFFFFFFFFE26F2FC170F69466A74DEFD8D",
     "DB4FF10EC057E9AE26B07D0280B7F4341DA5D1B1EAE06C7D",
     "9B2F2F6D9C5628A7844163D015BE86344082AA88D95E2F9D"},
    // secp192r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFC",
     "64210519E59C80E70FA7E9AB72243049FEB8DEECC146B9B1",
     "FFFFFFFFFFFFFFFFFFFFFFFF99DEF836146BC9B1B4D22831",
     "188DA80EB03090F67CBF20EB43A18800F4FF0AFD82FF1012",
     "7192B95FFC8DA78631011ED6B24CDD573F977A11E794811"},
    // secp224k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFE56D", "0", "5",
     "10000000000000000000000000001DCE8D2EC6184CAF0A971769FB1F7",
     "A1455B334DF099DF30FC28A169A467E9E47075A90F7E650EB6B7A45C",
     "7E089FED7FBA344282CAFBD6F7E319F7C0B0BD59E2CA4BDB556D61A5"},
    // secp224r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFE",
     "B4050A850C04B3ABF54132565044B0B7D7BFD8BA270B39432355FFB4",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D",
     "B70E0CBD6BB4BF7F321390B94A03C1D356C21122343280D6115C1D21",
     "BD376388B5F723FB4C22DFE6CD4375A05A07476444D5819985007E34"},
    // secp256k1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", "0", "7",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141",
     "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798",
     "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8"},
    // secp256r1
    {"FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    // secp384r1
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFF"
     "FFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2"
     "AEF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52"
     "973",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760"
     "AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0"
     "E5F"},
    // secp521r1
    {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC",
     "51953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB"
     "1BF073573DF883D2C34F1EF451FD46B503F00",
     "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F7"
     "09A5D03BB5C9B8899C47AEBB6FB71E91386409",
     "C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2F"
     "FA8DE3348B3C1856A429BF97E7E31C2E5BD66",
     "11839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013F"
     "AD0761353C7086A272C24088BE94769FD16650"},
}};

namespace {

using der::DerElement;
using der::DerReader;
using der::kTagBitString;
using der::kTagInteger;
using der::kTagNull;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;
using primefast::reduce;
using primefast::usablePrime;

// Compared as dotted text with the result of readOid; any other field type ends decodePrimeParams
// with -3.
constexpr const char* kPrimeFieldOid = "1.2.840.10045.1.1";
// Explicit parameters are read with lengths of up to four bytes; real ones need two at most.
constexpr unsigned kMaxLengthBytes = 4;
// Wider than the 576 bits (kMaxFieldBits) of the fixed-size limb code, so an explicit curve of 577
// to 1024 bits is accepted here although that code does not cover it.
constexpr std::size_t kMaxExplicitFieldBits = 1024;

// The table texts drop leading zeros, so a digit count can be odd: P-192's by has 47 digits, not
// 48. hexToBigInt has to read such texts as they are.
void setHex(TBigInt& v, std::string_view hex) {
  der::hexToBigInt(std::string(hex), v);
}

// pfield must be set before A, which is computed from it; the other members are independent of
// each other.
void parseNist(const Tecdsaprimecurve& e, TGostcurve& curve) {
  setHex(curve.pfield, e.p);
  setHex(curve.B, e.b);
  setHex(curve.n, e.n);
  // a = -3 for each of them, kept in [0, p).
  IAssign(curve.A, curve.pfield);
  // For P-192 the low digits ...FFFF of p become ...FFFC, the very text secp192r1 carries as its
  // a. Since p is far above 3 the subtraction cannot go below zero.
  ISubUI32(curve.A, 3);
  setHex(curve.bp.X, e.bx);
  setHex(curve.bp.Y, e.by);
  ISetOne(curve.bp.Z);
}

// Unlike the NIST form, a is read from the entry, because it varies: 0 for the k1 curves, p - 3
// for the r1 and r2 curves. The texts are already below p, so no reduction follows.
void parseSec(const Tsecdsaprimecurve& e, TGostcurve& curve) {
  setHex(curve.pfield, e.p);
  setHex(curve.A, e.a);
  setHex(curve.B, e.b);
  setHex(curve.n, e.n);
  setHex(curve.bp.X, e.bx);
  setHex(curve.bp.Y, e.by);
  ISetOne(curve.bp.Z);
}

}  // namespace

// The digit texts are read once: every key object opened on a named curve copies them.
void nistPCurve(std::size_t index, TGostcurve& curve) {
  // A function-local static is initialised once even when several threads arrive together. The
  // source table is constinit, so this also works when called during the start-up of other static
  // objects.
  static const std::array<TGostcurve, nistPCurves.size()> parsed = [] {
    std::array<TGostcurve, nistPCurves.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) parseNist(nistPCurves[i], out[i]);
    return out;
  }();
  // at() is the bounds check: an index of 5 or more throws std::out_of_range. The assignment
  // copies, so a caller may change its curve without touching the shared array.
  curve = parsed.at(index);
}

void secPrimeCurve(std::size_t index, TGostcurve& curve) {
  // Tested against the filled count, not the table's size of 15: parsed has just 11 elements and
  // is indexed below without a check, so index 11 would read past its end.
  if (index >= kSecPrimeCurveCount) throw std::out_of_range("no such SEC 2 curve");
  static const std::array<TGostcurve, kSecPrimeCurveCount> parsed = [] {
    std::array<TGostcurve, kSecPrimeCurveCount> out;
    for (std::size_t i = 0; i < out.size(); ++i) parseSec(secPrimeCurves[i], out[i]);
    return out;
  }();
  curve = parsed[index];
}

// ---- parameters ----

namespace {

bool readInteger(DerReader& r, TBigInt& v) {
  DerElement e;
  // Noted before takeElement moves the reader on, since decodeBigInteger below starts from the
  // element's own offset within the reader's data.
  const std::size_t at = r.position();
  if (!der::takeElement(r, kTagInteger, e, kMaxLengthBytes)) return false;
  return der::decodeBigInteger(r.data(), v, at) == 0;
}

// Decodes from the element's own bytes, hence offset 0, where readInteger uses an offset into the
// whole data. False covers both a different tag and contents that do not decode.
bool readOid(DerReader& r, std::string& oid) {
  DerElement e;
  if (!der::takeElement(r, kTagOid, e, kMaxLengthBytes)) return false;
  return der::decodeOID(e.whole, oid, 0) == 0;
}

}  // namespace

int32_t decodePrimeParams(std::span<const uint8_t> bytes, std::size_t start, TGostcurve& curve) {
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(bytes, start, seq, kMaxLengthBytes)) return -1;
  DerElement version;
  // The size test stands first so that content[0] is not read from an empty INTEGER. Just the
  // single octet 01 passes; versions 2 and 3 give -1.
  if (!der::takeElement(seq, kTagInteger, version) || version.content.size() != 1 ||
      version.content[0] != 1)
    return -1;
  DerReader field(std::span<const uint8_t>{});
  if (!der::takeHeader(seq, kTagSequence, field, kMaxLengthBytes)) return -1;
  std::string fieldType;
  if (!readOid(field, fieldType)) return -2;
  // Decided before the next element is read, because another field type is followed by other
  // parameters than a prime; it is thus reported as -3 and not as an unreadable element.
  if (fieldType != kPrimeFieldOid) return -3;
  TGostcurve c;
  if (!readInteger(field, c.pfield)) return -2;
  // The arithmetic needs an odd prime p above 3; a composite one could keep the square root
  // from ending. No curve in use has a field above 1024 bits; larger ones would only cost time.
  if (!usablePrime(c.pfield) || IBitSize(c.pfield) > kMaxExplicitFieldBits ||
      mpz_probab_prime_p(c.pfield.raw(), 20) == 0)
    return -2;

  DerReader coeffs(std::span<const uint8_t>{});
  if (!der::takeHeader(seq, kTagSequence, coeffs, kMaxLengthBytes)) return -2;
  DerElement a, b;
  if (!der::takeElement(coeffs, kTagOctetString, a, kMaxLengthBytes) ||
      !der::takeElement(coeffs, kTagOctetString, b, kMaxLengthBytes))
    return -2;
  // Coefficients are field elements: kept in [0, p) whatever form they came in.
  ILoadFromBufBE(c.A, a.content);
  ILoadFromBufBE(c.B, b.content);
  // With p = 23, an octet string holding 24 becomes the coefficient 1. This has to precede
  // decodePrimePoint, which needs the coefficients to decompress a base point.
  reduce(c.A, c.pfield);
  reduce(c.B, c.pfield);
  // A seed BIT STRING, when present, is not used (only checked to fit).
  DerElement seed;
  if (!coeffs.atEnd() && !der::takeElement(coeffs, kTagBitString, seed, kMaxLengthBytes)) return -2;

  DerElement base;
  if (!der::takeElement(seq, kTagOctetString, base, kMaxLengthBytes)) return -2;
  // The expected length follows from p: for 256 bits L is 32, so 33 octets compressed or 65 with
  // both coordinates. An empty string matches no form and fails here, while a single 00 decodes to
  // infinity and gets as far as the last check.
  if (decodePrimePoint(c, base.content, 0, c.bp, base.content.size()) != 0) return -2;
  // An order of 1 would leave no k with 0 < k < n, the range primeInvertOrder asks for.
  if (!readInteger(seq, c.n) || ICompareUI32(c.n, 1) <= 0) return -2;
  // A cofactor, when present, is not used (only checked to fit).
  DerElement cofactor;
  if (!seq.atEnd() && !der::takeElement(seq, kTagInteger, cofactor, kMaxLengthBytes)) return -2;
  // Z is tested separately because primeIsOnCurve counts infinity as on the curve. The equation
  // test matters for points given with both coordinates, which were not derived from the curve
  // equation.
  if (IIsZero(c.bp.Z) || !primeIsOnCurve(c, c.bp)) return -2;
  curve = std::move(c);
  return 0;
}

int32_t readPrimeDomainParameters(std::span<const uint8_t> algId, TGostcurve& curve,
                                  std::string& algorithmOid) {
  DerReader seq(std::span<const uint8_t>{});
  if (!der::openSequence(algId, 0, seq, kMaxLengthBytes)) return -1;
  std::string oid;
  if (!readOid(seq, oid)) return -1;
  // Set before the parameters are looked at, so the caller gets the algorithm identifier even when
  // the curve is unknown or unreadable.
  algorithmOid = oid;
  // The NULL is optional, so the result is dropped. The peek below relies on the reader staying in
  // place when the tag is a different one.
  DerElement skipped;
  (void)der::takeElement(seq, kTagNull, skipped);
  uint8_t tag = 0;
  // Nothing left after the identifier, or after the NULL, means there are no parameters: -1.
  if (!seq.peek(tag)) return -1;
  if (tag == kTagOid) {
    std::string name;
    if (!readOid(seq, name)) return -1;
    TGostcurve c;
    // The position in the identifier list is the table index, so both must keep the same order.
    // Curves present in both tables, such as P-256 and secp256r1, have equal constants, so it does
    // not matter which list matches first.
    for (std::size_t i = 0; i < nistPCurveOids.size(); ++i) {
      if (nistPCurveOids[i] == name) {
        nistPCurve(i, c);
        curve = std::move(c);
        return 0;
      }
    }
    // Stops at the filled entries; secPrimeCurve would throw for a match at index 11 or above.
    for (std::size_t i = 0; i < kSecPrimeCurveCount; ++i) {
      if (secPrimeCurveOids[i] == name) {
        secPrimeCurve(i, c);
        curve = std::move(c);
        return 0;
      }
    }
    return -1;
  }
  const std::size_t at = seq.position();
  // Whatever is not an OID lands here, and each failure code is folded into -2: a field that is
  // not prime, -3 inside, comes out as -2.
  return decodePrimeParams(seq.data(), at, curve) == 0 ? 0 : -2;
}

}  // namespace pkit
