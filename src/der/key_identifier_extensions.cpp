#include "der/extension_value_internal.h"
#include "der/general_names.h"
#include "der/key_identifier_extensions_internal.h"
#include "der/primitives.h"

namespace pkit::der {
namespace {

constexpr uint8_t kTagKeyId = 0x80;
constexpr uint8_t kTagCertIssuer = 0xA1;
constexpr uint8_t kTagCertSerial = 0x82;

// The element with its tag replaced: the issuer and serial travel retagged.
std::vector<uint8_t> retagged(std::span<const uint8_t> whole, uint8_t tag) {
  std::vector<uint8_t> copy(whole.begin(), whole.end());
  if (!copy.empty()) copy[0] = tag;
  return copy;
}

}  // namespace

std::vector<uint8_t> encodeSubjectKeyIdValue(std::span<const uint8_t> keyId) {
  std::vector<uint8_t> value;
  if (!buildExtnValue(value, [&](DerBuilder& b) { b.addOctetString(keyId); })) value.clear();
  return value;
}

bool decodeSubjectKeyIdValue(std::span<const uint8_t> bytes, std::size_t start,
                             std::vector<uint8_t>& value, std::vector<uint8_t>& keyId) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  DerElement inner;
  if (!takeElement(r, kTagOctetString, inner)) return false;
  value.assign(outer.whole.begin(), outer.whole.end());
  keyId.assign(inner.content.begin(), inner.content.end());
  return true;
}

std::vector<uint8_t> encodeAuthorityKeyIdValue(const AuthorityKeyIdFields& fields) {
  std::vector<uint8_t> names;
  std::vector<uint8_t> serial;
  if (!isEmptyDN(fields.issuer)) {
    Tgeneralnames list;
    list.setDN(fields.issuer);
    int32_t n = 0;
    list.getencoded(names, n, 0);
    names = retagged(std::span(names).first(static_cast<std::size_t>(n)), kTagCertIssuer);
    if (fields.serial) {
      encodeBigInteger(*fields.serial, serial, n, 0);
      serial = retagged(std::span(serial).first(static_cast<std::size_t>(n)), kTagCertSerial);
    }
  }
  std::vector<uint8_t> value;
  const bool ok = buildExtnValue(value, [&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      b.addElement(kTagKeyId, fields.keyId);
      b.addRaw(names);
      b.addRaw(serial);
    });
  });
  if (!ok) value.clear();
  return value;
}

bool decodeAuthorityKeyIdValue(std::span<const uint8_t> bytes, std::size_t start,
                               std::vector<uint8_t>& value, AuthorityKeyIdFields& fields) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  // The elements are read up to the end of the OCTET STRING; the SEQUENCE length only has to fit.
  if (!skipHeader(r, kTagSequence)) return false;
  AuthorityKeyIdFields read;
  while (!r.atEnd()) {
    DerElement e;
    if (!takeElement(r, e)) return false;
    switch (e.tag) {
      case kTagKeyId:
      case contextConstructed(0):
        read.keyId.assign(e.content.begin(), e.content.end());
        break;
      case contextTag(1):
      case kTagCertIssuer: {
        const Tgeneralnames list(retagged(e.whole, kTagSequence), 0);
        if (list.size() != 1) return false;
        read.issuer = list.getGeneralNameAt(0)->DN();
        break;
      }
      case kTagCertSerial:
      case contextConstructed(2): {
        TBigInt serial;
        if (decodeBigInteger(retagged(e.whole, kTagInteger), serial, 0) != 0) return false;
        read.serial = std::move(serial);
        break;
      }
      default:
        return false;
    }
  }
  value.assign(outer.whole.begin(), outer.whole.end());
  fields = std::move(read);
  return true;
}

}  // namespace pkit::der
