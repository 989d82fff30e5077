/*
 * Writes and reads two small DER records, an access method with its URI and a biometric hash
 * reference. The add functions append to a builder the caller already has open, so a record can be
 * nested in a larger structure; the encode functions wrap them with a builder of their own. A text
 * or size that does not fit marks the builder as failed, and the failure surfaces when the builder
 * is finished. The decoders open the outer SEQUENCE and take its elements strictly in order,
 * filling the record as they go.
 */
#include "der/access_description.h"

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr uint8_t kTagUri = 0x86;  // [6] IMPLICIT IA5String of a GeneralName

// The OID element at the reader's position into oid; false when it is not one.
bool takeOid(DerReader& r, std::string& oid) {
  DerElement e;
  return takeElement(r, kTagOid, e) && decodeOID(e.whole, oid, 0) == 0;
}

}  // namespace

void addAccessDescription(DerBuilder& b, const TaccessDescription& ad) {
  b.element(kTagSequence, [&] {
    b.addOid(ad.faccessmethod);
    // Failing does not leave the lambda: the element below is still added, and the failed builder
    // makes the finish step report count 0.
    if (!fitsIa5String(ad.faccesslocation)) b.fail();
    b.addElement(kTagUri, textLowBytes(ad.faccesslocation));
  });
}

void encodeAccessDescription(const TaccessDescription& ad, std::vector<uint8_t>& out,
                             int32_t& count, std::size_t start) {
  DerBuilder b;
  addAccessDescription(b, ad);
  static_cast<void>(b.finishAt(out, start, count));  // count 0 tells the caller
}

int32_t decodeAccessDescription(std::span<const uint8_t> bytes, TaccessDescription& ad,
                                std::size_t start) {
  DerReader content(bytes);
  if (!openSequence(bytes, start, content)) return -1;
  if (!takeOid(content, ad.faccessmethod)) return -2;
  DerElement location;
  if (!takeElement(content, kTagUri, location)) return -2;
  ad.faccesslocation = bytesToText(location.content);
  return 0;
}

void addBiometricData(DerBuilder& b, const TBiometricData& data) {
  b.element(kTagSequence, [&] {
    if (!data.biometricDataID.empty()) {
      b.addOid(data.biometricDataID);
    } else {
      // The predefined types are small; only the low byte travels.
      const uint8_t type = static_cast<uint8_t>(data.predifinedBiometricType & 0xFF);
      b.addElement(kTagInteger, {&type, 1});
    }
    b.element(kTagSequence, [&] {
      b.addOid(data.hashAlgorithmOID);
      if (!data.sbox.empty()) {
        if (data.sbox.size() != kBiometricSboxSize) b.fail();
        b.addOctetString(data.sbox);
      }
    });
    b.addOctetString(data.biometricdataHash);
    if (!fitsIa5String(data.sourceDataUri)) b.fail();
    // An empty URI is left out altogether; the decoder turns the missing element back into an
    // empty string.
    if (!data.sourceDataUri.empty()) b.addElement(kTagIa5String, textLowBytes(data.sourceDataUri));
  });
}

void encodeBiometricData(const TBiometricData& data, std::vector<uint8_t>& out, int32_t& count,
                         std::size_t start) {
  DerBuilder b;
  addBiometricData(b, data);
  static_cast<void>(b.finishAt(out, start, count));  // count 0 tells the caller
}

int32_t decodeBiometricData(std::span<const uint8_t> bytes, TBiometricData& data,
                            std::size_t start) {
  DerReader content(bytes);
  if (!openSequence(bytes, start, content)) return -1;

  // The tag alone tells the two forms of the type apart. Each branch also resets the other form's
  // field, so a reused record cannot keep a stale OID beside a number.
  uint8_t tag = 0;
  if (!content.peek(tag)) return -1;
  if (tag == kTagInteger) {
    DerElement type;
    int32_t value = 0;
    if (!takeElement(content, type) || decodeInteger(type.whole, value, 0) != 0) return -1;
    data.predifinedBiometricType = value;
    data.biometricDataID.clear();
  } else {
    if (!takeOid(content, data.biometricDataID)) return -2;
    data.predifinedBiometricType = -1;
  }

  DerReader algorithm(bytes);
  if (!takeHeader(content, kTagSequence, algorithm)) return -1;
  // Taken before the OID is read, because the check below concerns the whole content. An OID
  // followed by a two-byte NULL stays far below 64 and is accepted with an empty S-box; 64 bytes
  // or more without an OCTET STRING after the OID give -1.
  const std::size_t algorithmLength = algorithm.size();
  if (!takeOid(algorithm, data.hashAlgorithmOID)) return -2;
  data.sbox.clear();
  if (algorithm.peek(tag) && tag == kTagOctetString) {
    DerElement sbox;
    if (!takeElement(algorithm, sbox) || sbox.content.size() != kBiometricSboxSize) return -1;
    data.sbox.assign(sbox.content.begin(), sbox.content.end());
  } else if (algorithmLength >= kBiometricSboxSize) {
    // Long enough for an S-box, yet it holds none.
    return -1;
  }
  // Other, shorter parameters (a NULL, say) say nothing the record keeps.

  DerElement hash;
  if (!takeElement(content, kTagOctetString, hash)) return -1;
  data.biometricdataHash.assign(hash.content.begin(), hash.content.end());

  data.sourceDataUri.clear();
  // The URI is optional, so the end of the content here is success. The string is decoded in
  // place, at the reader's current offset.
  if (!content.atEnd() && decodeString(content.data(), data.sourceDataUri, content.position()) != 0)
    return -2;
  return 0;
}

}  // namespace pkit::der
