#include "der/key_identifier_extensions.h"

#include <algorithm>

#include "der/extension_value_internal.h"
#include "der/general_names.h"
#include "der/key_identifier_extensions_internal.h"
#include "der/primitives.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// Context-specific tag bytes: 0x80 is the class, 0x20 marks a constructed element and the low bits
// are the number, so 0xA1 is constructed [1] and 0x82 is primitive [2].
constexpr uint8_t kTagKeyId = 0x80;
constexpr uint8_t kTagCertIssuer = 0xA1;
constexpr uint8_t kTagCertSerial = 0x82;

}  // namespace

std::vector<uint8_t> encodeSubjectKeyIdValue(std::span<const uint8_t> keyId) {
  std::vector<uint8_t> value;
  // A failed build comes back as an empty vector, so no half-written encoding leaves this
  // function.
  if (!buildExtnValue(value, [&](DerBuilder& b) { b.addOctetString(keyId); })) value.clear();
  return value;
}

bool decodeSubjectKeyIdValue(std::span<const uint8_t> bytes, std::size_t start,
                             std::vector<uint8_t>& value, std::vector<uint8_t>& keyId) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  // The second reader covers just the content of the outer OCTET STRING, so the inner element is
  // looked for inside it and not in whatever follows in bytes.
  DerReader r(outer.content);
  DerElement inner;
  if (!takeElement(r, kTagOctetString, inner, kValueLengthBytes)) return false;
  // value keeps the outer element with its tag and length, while keyId gets the bare identifier.
  // Both are assigned after the last check, so a false result leaves the caller's vectors as they
  // were.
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
    // An issuer name that cannot be written (a text its string type cannot hold) is no value,
    // not a value without the issuer.
    if (n <= 0) return {};
    names = retagged(written(names, n), kTagCertIssuer);
    if (fields.serial) {
      encodeBigInteger(*fields.serial, serial, n, 0);
      serial = retagged(written(serial, n), kTagCertSerial);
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
    if (!takeElement(r, e, kValueLengthBytes)) return false;
    switch (e.tag) {
      case kTagKeyId:
      case contextConstructed(0):
        read.keyId.assign(e.content.begin(), e.content.end());
        break;
      case contextTag(1):
      case kTagCertIssuer: {
        if (e.content.empty()) return false;  // no name: refused as any count but one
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

// ---- the extension classes ----

namespace {

// The first length bytes of bytes; a length outside them raises.
std::vector<uint8_t> leadingBytes(std::span<const uint8_t> bytes, int32_t length) {
  // The check has to come before first(), whose behaviour is undefined for a count above the
  // span's size. A length of 0 is accepted and gives an empty identifier.
  if (length < 0 || static_cast<std::size_t>(length) > bytes.size()) raiseExtensionError();
  const auto part = bytes.first(static_cast<std::size_t>(length));
  return {part.begin(), part.end()};
}

bool copyIfFits(const std::vector<uint8_t>& id, std::span<uint8_t> buffer) noexcept {
  // An exact fit is enough. In a longer buffer the bytes after the identifier keep their old
  // contents, so the caller needs the length from the object to know where it ends.
  if (buffer.size() < id.size()) return false;
  std::copy(id.begin(), id.end(), buffer.begin());
  return true;
}

}  // namespace

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(int32_t keyidlen,
                                                     std::span<const uint8_t> keyID)
    : TX509basicExtension(kOidSubjectKeyIdentifier, false), fKeyID(leadingBytes(keyID, keyidlen)) {
  // fKeyID is already filled by the initialiser list, so the value is encoded from the trimmed
  // identifier and not from the full keyID span.
  fValue = encodeSubjectKeyIdValue(fKeyID);
}

TX509subjectKeyIdentifier::TX509subjectKeyIdentifier(std::span<const uint8_t> value)
    : TX509basicExtension(kOidSubjectKeyIdentifier, false) {
  // The decoder writes straight into both members, so fValue is the received element byte for
  // byte, not a fresh encoding.
  if (!decodeSubjectKeyIdValue(value, 0, fValue, fKeyID)) raiseExtensionError();
}

bool TX509subjectKeyIdentifier::getKeyId(std::span<uint8_t> buffer) const noexcept {
  return copyIfFits(fKeyID, buffer);
}

bool TX509subjectKeyIdentifier::equals(const TX509subjectKeyIdentifier* subid) const noexcept {
  // The null test comes first because the comparison reads through the pointer. Only the
  // identifiers are compared; the encoded values play no part.
  return subid != nullptr && subid->fKeyID == fKeyID;
}

std::u16string TX509subjectKeyIdentifier::toString() const {
  return textHeading(u"Розширення: ідентифікатор відкритого ключа власника сертифіката\r\n") +
         u"значення ідентифікатора: " + hexText(fKeyID) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509subjectKeyIdentifier::clone() const {
  return std::make_unique<TX509subjectKeyIdentifier>(*this);
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(std::span<const uint8_t> keyID,
                                                         int32_t length,
                                                         const TDistinguishedName& dn,
                                                         const TBigInt* serial)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false),
      fkeyidentifier(leadingBytes(keyID, length)),
      fCertIssuer(dn) {
  // A null serial leaves the optional empty. When dn is empty, a given serial can still be read
  // through certSerialNum() although encodeValue leaves it out of fValue.
  if (serial != nullptr) fCertSerialNum = *serial;
  encodeValue();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(std::span<const uint8_t> keyID,
                                                         int32_t length)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false),
      fkeyidentifier(leadingBytes(keyID, length)) {
  encodeValue();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(
    const TX509subjectKeyIdentifier& subjectkeyid)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false), fkeyidentifier(subjectkeyid.keyID()) {
  // The identifier was copied from the subject extension, so this object does not depend on
  // subjectkeyid after construction.
  encodeValue();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(
    const TX509subjectKeyIdentifier& subjectkeyid, const TDistinguishedName& dn,
    const TBigInt* aserialnum)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false),
      fkeyidentifier(subjectkeyid.keyID()),
      fCertIssuer(dn) {
  if (aserialnum != nullptr) fCertSerialNum = *aserialnum;
  encodeValue();
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(std::span<const uint8_t> value)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false) {
  AuthorityKeyIdFields fields;
  // fValue is filled directly by the decoder, so encodeValue is not called here and the received
  // order of elements is preserved.
  if (!decodeAuthorityKeyIdValue(value, 0, fValue, fields)) raiseExtensionError();
  fkeyidentifier = std::move(fields.keyId);
  fCertIssuer = std::move(fields.issuer);
  fCertSerialNum = std::move(fields.serial);
}

TX509authorityKeyIdentifier::TX509authorityKeyIdentifier(const TX509authorityKeyIdentifier& other)
    : TX509basicExtension(kOidAuthorityKeyIdentifier, false),
      fkeyidentifier(other.fkeyidentifier),
      fCertIssuer(other.fCertIssuer),
      fCertSerialNum(other.fCertSerialNum) {
  // Encoding again can change the bytes: a decoded value with [1] ahead of [0] is written in the
  // order [0], [1], [2] in the copy. Code that needs the received bytes has to take them from the
  // original object.
  encodeValue();
}

void TX509authorityKeyIdentifier::encodeValue() {
  AuthorityKeyIdFields fields;
  fields.keyId = fkeyidentifier;
  fields.issuer = fCertIssuer;
  fields.serial = fCertSerialNum;
  fValue = encodeAuthorityKeyIdValue(fields);
  if (fValue.empty()) raiseExtensionError();
}

bool TX509authorityKeyIdentifier::getAuthorityKeyID(std::span<uint8_t> buffer) const noexcept {
  return copyIfFits(fkeyidentifier, buffer);
}

std::string TX509authorityKeyIdentifier::serial() const {
  return fCertSerialNum ? bigIntToHex(*fCertSerialNum) : std::string();
}

std::u16string TX509authorityKeyIdentifier::toString() const {
  std::u16string text =
      textHeading(u"Розширення: ідентифікатор відкритого ключа видавця сертифіката\r\n") +
      u"значення ідентифікатора: " + hexText(fkeyidentifier) + u"\r\n";
  // The same test as in the encoder, so the text shows a serial just when the value could hold
  // one. The serial line appears with nothing after its label if there is an issuer but no serial.
  if (!isEmptyDN(fCertIssuer)) {
    text += u"видавець: " + dnToString(fCertIssuer) + u"\r\n";
    text += u"серійний номер: " + bytesToText(serial()) + u"\r\n";
  }
  return text;
}

std::unique_ptr<TX509basicExtension> TX509authorityKeyIdentifier::clone() const {
  // Goes through the copy constructor above, so a clone also carries a freshly encoded value.
  return std::make_unique<TX509authorityKeyIdentifier>(*this);
}

}  // namespace pkit::der
