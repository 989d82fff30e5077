#include "pubkey/key_encoding.h"

#include <algorithm>
#include <memory>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/integer_reader.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/wipe.h"
#include "pubkey/dstu4145.h"

namespace pkit {
namespace {

using der::DerElement;
using der::kTagInteger;
using der::kTagNull;
using der::kTagOctetString;
using der::kTagOid;
using der::kTagSequence;

// Long lengths up to four bytes are accepted on reading, matching what the writers can emit.
constexpr unsigned kMaxLengthBytes = 4;
// Inside ECBinary: the field-element and INTEGER readers take the 0x81 and 0x82 forms at most.
constexpr unsigned kInnerLengthBytes = 2;
// The curve coefficient a: one value byte that cannot be negative.
constexpr der::IntegerLimits kCoefficientLimits{0, 1, der::IntegerSign::kUnsigned};

bool readElement(der::DerReader& r, DerElement& e) {
  return der::takeElement(r, e, kMaxLengthBytes);
}

bool readElement(der::DerReader& r, uint8_t tag, DerElement& e) {
  return der::takeElement(r, tag, e, kMaxLengthBytes);
}

// The content of the SEQUENCE at start.
bool sequenceContent(std::span<const uint8_t> bytes, std::size_t start, der::DerReader& content) {
  return der::openSequence(bytes, start, content, kMaxLengthBytes);
}

std::string decodeOidOf(std::span<const uint8_t> element, bool& ok) {
  std::string oid;
  ok = der::decodeOID(element, oid, 0) == 0;
  return oid;
}

struct FamilyRow {
  std::string_view oid;
  int32_t family;
};

constexpr FamilyRow kFamilies[] = {
    {"1.2.804.2.1.1.1.1.3.1.1", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.5", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.3", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.4", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.9", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.3.11", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.10", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.12", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.4.1", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.1.1.1.1", kKeyFamilyDstu},
    {"1.2.804.2.1.1.1.1.3.2", kKeyFamilyGost34310},
    {"1.2.804.2.1.1.1.1.3.7", kKeyFamilyGostR3410},
    {"1.2.840.10040.4.3", kKeyFamilyDsa},
    {"1.2.840.10040.4.1", kKeyFamilyDsa},
    {"1.2.840.113549.1.1.5", kKeyFamilyRsa},
    {"1.2.840.113549.1.1.4", kKeyFamilyRsa},
    {"1.2.840.113549.1.1.2", kKeyFamilyRsa},
    {"1.2.840.113549.1.1.1", kKeyFamilyRsa},
    {"1.2.840.113549.1.1.11", kKeyFamilyRsa},
    {"1.2.804.2.1.1.1.1.3.1.2", kKeyFamilyDstuOnb},
    {"1.2.804.2.1.1.1.1.3.1.15", kKeyFamilyDstuOnb},
    {"1.2.804.2.1.1.1.1.3.1.16", kKeyFamilyDstuOnb},
    {"1.2.804.2.1.1.1.1.3.1.17", kKeyFamilyDstuOnb},
    {"1.2.804.2.1.1.1.1.3.1.19", kKeyFamilyDstuOnb},
    {"1.2.804.2.1.1.1.1.3.1.2.1.1", kKeyFamilyDstuOnb},
    {"1.2.840.10045.2.1", kKeyFamilyEc},
    {"1.2.804.2.1.1.1.1.3.3.1.1", kKeyFamilyDstuKeaExt},
    {"1.2.804.2.1.1.1.1.3.3.1", kKeyFamilyDstuKea},
};

int32_t familyOf(const std::string& oid) {
  for (const FamilyRow& row : kFamilies)
    if (row.oid == oid) return row.family;
  return kKeyFamilyUnknown;
}

// Replaces dst with src, wiping what dst held first (it may have held a key).
void assignWiped(std::vector<uint8_t>& dst, std::span<const uint8_t> src) {
  secureWipe(dst);
  dst.assign(src.begin(), src.end());
}

}  // namespace

// ---- DSTU 4145 curve parameters ----

namespace {

void writeECBinary(const TECurvebin& curve, const Tfield& field, bool littleEndian,
                   std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  der::DerBuilder b;
  b.element(kTagSequence, [&] {
    addBinaryField(b, field);
    b.addUnsignedInteger(uint64_t{curve.a != 0 ? 1u : 0u});
    addGF2OctetString(b, field, curve.b, littleEndian);
    if (curve.EcOrder) {
      der::addBigInteger(b, *curve.EcOrder);
    } else {
      b.addUnsignedInteger(uint64_t{0});
    }
    if (gf2IsZero(field, curve.BasePoint.z)) {
      b.addNull();
    } else {
      addGF2OctetString(b, field, compressPoint(curve, curve.BasePoint), littleEndian);
    }
  });
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

// Reads a field element from an OCTET STRING element, content reversed first in the
// little-endian form; the value must belong to the field.
bool readFieldElement(const DerElement& e, const Tfield& field, bool littleEndian, TGF2element& x) {
  std::vector<uint8_t> bytes(e.whole.begin(), e.whole.end());
  if (littleEndian)
    std::reverse(bytes.end() - static_cast<std::ptrdiff_t>(e.content.size()), bytes.end());
  if (octetStringToGF2(field, bytes, x) != 0) return false;
  return gf2DegreeWide(x) < field.Fdegree;  // -1 for zero
}

int32_t readECBinary(std::span<const uint8_t> bytes, std::size_t start, bool littleEndian,
                     Tfield& fieldOut, TECurvebin& curveOut) {
  der::DerReader r(bytes);
  if (!sequenceContent(bytes, start, r)) return -1;

  uint8_t tag = 0;
  if (!r.peek(tag) || tag != kTagSequence) return 7;
  DerElement fieldElem;
  if (!readElement(r, fieldElem)) return 2;
  Tfield field;
  if (const int rc = derToBinaryField(fieldElem.whole, field); rc != 0) return rc;

  TECurvebin curve = curveOut;
  curve.ecgf = field;
  // Parameters from outside: the caller's table cofactor belongs to the curve they replace.
  curve.cofactor = 0;

  // a is one content byte, 0 or 1 (any other positive value counts as 1); a negative
  // coefficient is refused.
  DerElement aElem;
  std::span<const uint8_t> a;
  if (!der::takeElement(r, kTagInteger, aElem, kInnerLengthBytes) || aElem.content.size() != 1 ||
      der::checkIntegerContent(aElem.content, kCoefficientLimits, a) != der::IntegerRead::kOk)
    return -1;
  curve.a = a.empty() ? 0 : 1;

  // The elements inside take no longer length form than their own readers do, so the bytes
  // delimited here are the bytes those readers decode.
  DerElement b;
  if (!der::takeElement(r, kTagOctetString, b, kInnerLengthBytes)) return 1;
  if (!readFieldElement(b, field, littleEndian, curve.b)) return 1;

  auto order = std::make_shared<TBigInt>();
  if (der::readUnsignedBigInteger(r, *order) != der::IntegerRead::kOk) return -1;
  // An order below 2 leaves no private key to draw and no modulus to reduce by.
  if (IBitSize(*order) < 2) return -1;
  curve.EcOrder = std::move(order);

  // Without a base point (NULL, nothing, or another element) the record holds none: the
  // caller's previous point belongs to another curve.
  curve.BasePoint = TECpointbin{};
  if (r.peek(tag) && tag == kTagOctetString) {
    DerElement bp;
    if (!der::takeElement(r, bp, kInnerLengthBytes)) return 1;
    TGF2element x{};
    if (!readFieldElement(bp, field, littleEndian, x)) return 1;
    if (!decompressPoint(curve, x, curve.BasePoint)) return 3;
  }
  fieldOut = field;
  curveOut = std::move(curve);
  return 0;
}

}  // namespace

void curveToECBinary(const TECurvebin& curve, std::vector<uint8_t>& out, int32_t& count,
                     std::size_t start) {
  writeECBinary(curve, curve.ecgf, false, out, count, start);
}

int32_t ecBinaryToCurve(std::span<const uint8_t> bytes, TECurvebin& curve, std::size_t start) {
  Tfield field;
  return readECBinary(bytes, start, false, field, curve);
}

void encodeCurveParams(const TECurvebin& curve, const Tfield& field, std::vector<uint8_t>& out,
                       int32_t& count, std::size_t start) {
  writeECBinary(curve, field, true, out, count, start);
}

int32_t decodeCurveParams(std::span<const uint8_t> bytes, Tfield& field, TECurvebin& curve,
                          std::size_t start) {
  return readECBinary(bytes, start, true, field, curve);
}

// ---- SubjectPublicKeyInfo and PrivateKeyInfo ----

int32_t splitPublicKeyInfo(std::span<const uint8_t> spki, std::vector<uint8_t>& algId,
                           std::vector<uint8_t>& key) {
  algId.clear();
  key.clear();
  der::DerReader r(spki);
  if (!sequenceContent(spki, 0, r)) return kKeyFamilyUnknown;
  DerElement alg;
  if (!readElement(r, kTagSequence, alg)) return kKeyFamilyUnknown;
  algId.assign(alg.whole.begin(), alg.whole.end());

  bool ok = false;
  const std::string oid = decodeOidOf(alg.content, ok);
  if (!ok) return kKeyFamilyUnknown;
  const int32_t family = familyOf(oid);

  der::BitString bits;
  if (!der::takeBitString(r, bits, kMaxLengthBytes)) return kKeyFamilyUnknown;
  key.assign(bits.bits.begin(), bits.bits.end());
  return family;
}

void buildPrivateKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                         std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  // The key is built in wiping storage and placed in out with one copy.
  der::DerBuilder b = der::DerBuilder::secret();
  b.element(kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});  // version
    b.addRaw(algId);
    b.addOctetString(key);
  });
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

bool buildPrivateKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                         SecureBytes& out) {
  der::DerBuilder b = der::DerBuilder::secret();
  b.element(kTagSequence, [&] {
    b.addUnsignedInteger(uint64_t{0});
    b.addRaw(algId);
    b.addOctetString(key);
  });
  return b.finish(out);
}

namespace {

// The AlgorithmIdentifier (whole) and the privateKey contents, as views into pki.
bool splitPrivateKeyInfo(std::span<const uint8_t> pki, std::span<const uint8_t>& algId,
                         std::span<const uint8_t>& key) {
  der::DerReader r(pki);
  if (!sequenceContent(pki, 0, r)) return false;
  // The version: any one-byte INTEGER, so later versions with the same layout still read.
  DerElement version;
  if (!readElement(r, kTagInteger, version) || version.content.size() != 1) return false;
  DerElement alg;
  DerElement priv;
  if (!readElement(r, alg) || !readElement(r, kTagOctetString, priv)) return false;
  algId = alg.whole;
  key = priv.content;
  return true;
}

}  // namespace

int32_t parsePrivateKeyInfo(std::span<const uint8_t> pki, std::vector<uint8_t>& algId,
                            SecureBytes& key) {
  algId.clear();
  key.clear();
  std::span<const uint8_t> alg, priv;
  if (!splitPrivateKeyInfo(pki, alg, priv)) return kPrivateKeyInfoMalformed;
  algId.assign(alg.begin(), alg.end());
  key.assign(priv);
  return 0;
}

int32_t parsePrivateKeyInfo(std::span<const uint8_t> pki, std::vector<uint8_t>& algId,
                            std::vector<uint8_t>& key) {
  algId.clear();
  secureWipe(key);
  std::span<const uint8_t> alg, priv;
  if (!splitPrivateKeyInfo(pki, alg, priv)) return kPrivateKeyInfoMalformed;
  algId.assign(alg.begin(), alg.end());
  assignWiped(key, priv);
  return 0;
}

void buildPublicKeyInfo(std::span<const uint8_t> algId, std::span<const uint8_t> key,
                        std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  der::DerBuilder b;
  b.element(kTagSequence, [&] {
    b.addRaw(algId);
    b.addBitString(key);
  });
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

int32_t namedCurveIndex(std::span<const uint8_t> algId) {
  der::DerReader r(algId);
  if (!sequenceContent(algId, 0, r)) return kCurveUnknown;
  DerElement alg;
  if (!readElement(r, kTagOid, alg)) return kCurveNotNamed;

  // The parameters: a SEQUENCE whose first element is the curve, or the curve itself.
  uint8_t tag = 0;
  if (!r.peek(tag)) return kCurveNotNamed;
  DerElement curve;
  if (tag == kTagSequence) {
    DerElement params;
    if (!readElement(r, params)) return kCurveNotNamed;
    der::DerReader p(params.content);
    if (!readElement(p, kTagOid, curve)) return kCurveNotNamed;
  } else if (!readElement(r, kTagOid, curve)) {
    return kCurveNotNamed;
  }
  bool ok = false;
  const std::string oid = decodeOidOf(curve.whole, ok);
  if (!ok) return kCurveUnknown;

  // Position-major order: where two tables share an identifier, the lower position wins.
  for (std::size_t i = 0; i < 11; ++i) {
    if (dstuPbCurveOids[i] == oid) return kDstuPbCurveCodeBase + static_cast<int32_t>(i);
    if (i < 5) {
      const int32_t k = static_cast<int32_t>(i);
      if (dstuOnbCurveOids[i] == oid) return kDstuOnbCurveCodeBase + k;
      if (nistBCurveOids[i] == oid) return kNistBCurveCodeBase + k;
      if (nistKCurveOids[i] == oid) return kNistKCurveCodeBase + k;
      if (nistPCurveOids[i] == oid) return kNistPCurveCodeBase + k;
    }
    if (secPrimeCurveOids[i] == oid) return kSecPrimeCurveCodeBase + static_cast<int32_t>(i);
  }
  return kCurveUnknown;
}

void addAlgorithmIdWithNull(der::DerBuilder& b, const std::string& oid) {
  b.element(kTagSequence, [&] {
    b.addOid(oid);
    b.addNull();
  });
}

void algorithmIdWithNull(const std::string& oid, std::vector<uint8_t>& out, int32_t& count,
                         std::size_t start) {
  der::DerBuilder b;
  addAlgorithmIdWithNull(b, oid);
  (void)b.finishAt(out, start, count);  // count 0 for an invalid identifier
}

}  // namespace pkit
