/*
 * Holds one X.509 extension as an OID, a critical flag and a value, and reads or writes the
 * Extension SEQUENCE around them. The value is kept with its own OCTET STRING header, which is why
 * reading stores whole elements and encode can copy the bytes unchanged. Derived classes parse
 * through takeValue, which stores the value and returns a reader over its content, and replace it
 * through setValueFrom. Faults in reading or building raise one common exception.
 */
#include "der/extension.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "platform/text.h"

namespace pkit::der {

void raiseExtensionError() {
  throw extensionexception(kExtensionError);
}

int32_t findKnownExtension(std::string_view oid) noexcept {
  for (std::size_t i = 0; i < kKnownExtensions.size(); ++i)
    if (oid == kKnownExtensions[i]) return static_cast<int32_t>(i);
  return -1;
}

namespace {

// The Extension and its value may be larger than 64 KiB (a long name list): the writer's
// shortest form then needs three or four length bytes, which the reader accepts back.
constexpr unsigned kMaxLengthBytes = 4;
// The complete element, tag and length included, so that the reading constructor can compare three
// bytes at once.
constexpr uint8_t kCriticalTrue[] = {kTagBoolean, 0x01, 0xFF};

}  // namespace

TX509basicExtension::TX509basicExtension(std::string oid, bool critical)
    : fOid(std::move(oid)), fCriticalty(critical) {
  // An identifier the writer cannot write would make an Extension without its extnID.
  if (!isValidOid(fOid)) raiseExtensionError();
}

// The bytes are not inspected, and encode writes them as they are, so the caller must pass a
// complete OCTET STRING element and not just its content.
TX509basicExtension::TX509basicExtension(std::string oid, bool critical,
                                         std::span<const uint8_t> value)
    : TX509basicExtension(std::move(oid), critical) {
  fValue.assign(value.begin(), value.end());
}

TX509basicExtension::TX509basicExtension(std::string oid, bool critical,
                                         std::span<const uint8_t> value, int32_t length,
                                         std::size_t start)
    : TX509basicExtension(std::move(oid), critical) {
  // The start is tested before the subtraction, which would otherwise wrap. For 10 bytes, start 8
  // and length 3 raise because only 2 are left, while start 10 and length 0 give an empty value.
  if (length < 0 || start > value.size() || static_cast<std::size_t>(length) > value.size() - start)
    raiseExtensionError();
  const auto part = value.subspan(start, static_cast<std::size_t>(length));
  fValue.assign(part.begin(), part.end());
}

TX509basicExtension::TX509basicExtension(std::span<const uint8_t> der, std::size_t start) {
  DerReader r(der);
  DerReader content(der);
  if (!r.seek(start) || !takeHeader(r, kTagSequence, content, kMaxLengthBytes))
    raiseExtensionError();
  DerElement oid;
  if (!takeElement(content, kTagOid, oid) || decodeOID(oid.whole, fOid, 0) != 0 ||
      !isValidOid(fOid))
    raiseExtensionError();
  // Only an explicit TRUE is taken as the flag; an explicit FALSE leaves the next byte 0x01
  // where the OCTET STRING must stand, and fails below.
  std::span<const uint8_t> flag;
  // The look ahead runs on a copy, and content moves only on a match. Without a flag, or with
  // fewer than three bytes left, it still stands at the OCTET STRING.
  DerReader probe = content;
  if (probe.readBytes(sizeof kCriticalTrue, flag) &&
      std::equal(flag.begin(), flag.end(), std::begin(kCriticalTrue))) {
    fCriticalty = true;
    content = probe;
  }
  DerElement value;
  if (!takeElement(content, kTagOctetString, value, kMaxLengthBytes)) raiseExtensionError();
  fValue.assign(value.whole.begin(), value.whole.end());
}

// The buffer grows if needed but is never cut: 5 bytes at start 3 turn a 4-byte buffer into 8, and
// bytes beyond the value stay in a longer one. An empty value returns 0 and leaves the buffer
// alone.
int32_t TX509basicExtension::getValue(std::vector<uint8_t>& out, std::size_t start) const {
  if (fValue.empty()) return 0;
  if (out.size() < start + fValue.size()) out.resize(start + fValue.size());
  std::copy(fValue.begin(), fValue.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  return static_cast<int32_t>(fValue.size());
}

void TX509basicExtension::encode(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(fOid);
    // DER leaves out a field that has its default value, here FALSE, so only TRUE is written.
    if (fCriticalty) b.addBoolean(true);
    b.addRaw(fValue);
  });
}

void TX509basicExtension::encode(std::vector<uint8_t>& out, int32_t& count,
                                 std::size_t start) const {
  DerBuilder b;
  encode(b);
  if (!b.finishAt(out, start, count)) count = 0;
}

std::u16string TX509basicExtension::textHeading(std::u16string_view heading) const {
  std::u16string text(heading);
  text += u"об'єктний ідентифікатор: ";
  text += bytesToText(fOid);
  text += u"\r\nкритичність: ";
  text += fCriticalty ? u"true" : u"false";
  text += u"\r\n";
  return text;
}

// Each byte gives two digits and a blank, the last one too: 0x1F becomes "1F ".
std::u16string TX509basicExtension::hexText(std::span<const uint8_t> bytes) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
    text.push_back(u' ');
  }
  return text;
}

std::u16string TX509basicExtension::decimalText(int64_t value) {
  return bytesToText(std::to_string(value));
}

std::u16string TX509basicExtension::toString() const {
  return textHeading(u"Розширення\r\n") + u"значення: " + hexText(fValue) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509basicExtension::clone() const {
  return std::make_unique<TX509basicExtension>(*this);
}

// The builder finishes into a local buffer first, so a refusal raises with the old value still in
// place.
void TX509basicExtension::setValueFrom(DerBuilder& b) {
  std::vector<uint8_t> value;
  if (!b.finish(value)) raiseExtensionError();
  fValue = std::move(value);
}

// The returned reader looks into fValue, not into the caller's bytes. It must not be used after
// fValue is assigned again or the object is gone.
DerReader TX509basicExtension::takeValue(std::span<const uint8_t> bytes, std::size_t start,
                                         unsigned maxLongBytes) {
  DerReader r(bytes);
  DerElement value;
  if (!r.seek(start) || !takeElement(r, kTagOctetString, value, maxLongBytes))
    raiseExtensionError();
  fValue.assign(value.whole.begin(), value.whole.end());
  // The header's size depends on the length form, so it is worked out: 3 content bytes in an
  // element of 5 give 2, and 128 in one of 131 give 3.
  const std::size_t header = value.whole.size() - value.content.size();
  DerReader content(std::span<const uint8_t>(fValue).subspan(header));
  return content;
}

}  // namespace pkit::der
