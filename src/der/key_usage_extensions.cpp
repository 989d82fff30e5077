/*
 * Converts what a key may be used for to and from DER extension values, and holds the result in
 * two extension classes. Four free codec functions do the byte work. The classes keep the decoded
 * form beside the inherited fValue, and the two must describe the same content. Reading
 * constructors take fValue from the input as received, while the flag constructor and setKeyUsage
 * encode it from the fields. Codecs report failure by result, which the reading constructors and
 * setKeyUsage turn into a raised extension error.
 */
#include "der/key_usage_extensions.h"

#include <array>

#include "der/extension_value_internal.h"
#include "der/key_usage_extensions_internal.h"
#include "der/primitives.h"
#include "platform/text.h"

namespace pkit::der {

// Mask bits above 8 are ignored. For example 0x60 (bits 5 and 6) gives low = 0x04 | 0x02 = 0x06
// with one unused bit, so the BIT STRING is 03 02 01 06.
std::vector<uint8_t> encodeKeyUsageValue(uint16_t flags) {
  // Bits 0-7 sit in the first content byte from its top bit down.
  uint8_t low = 0;
  for (unsigned bit = 0; bit < 8; ++bit)
    if ((flags & (1u << bit)) != 0) low = static_cast<uint8_t>(low | (0x80u >> bit));
  // The second byte is always prepared but is written only when used becomes 2.
  std::array<uint8_t, 2> bits{low, 0x80};
  std::size_t used = 1;
  uint8_t unused = 0;
  // Bit 8 is the top bit of the second byte, which leaves seven bits unused whatever the first
  // byte holds: 0x108 gives 07 10 80. This case must come before the test of low, which would
  // count from the wrong byte.
  if ((flags & kKeyUsageDecipherOnly) != 0) {
    used = 2;
    unused = 7;
  } else if (low != 0) {
    // The lowest set bit of the byte is the highest-numbered flag.
    while (((low >> unused) & 1) == 0) ++unused;
  }
  std::vector<uint8_t> value;
  const bool ok = buildExtnValue(
      value, [&](DerBuilder& b) { b.addBitString(std::span(bits).first(used), unused); });
  // An empty result is the only sign of failure the caller gets, so nothing partial may stay in
  // value.
  if (!ok) value.clear();
  return value;
}

bool decodeKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                         std::vector<uint8_t>& value, uint16_t& flags) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  BitString bitString;
  if (!takeBitString(r, bitString)) return false;
  const uint8_t unused = bitString.unused;
  const std::span<const uint8_t> bits = bitString.bits;
  // With no content byte there are no bits that could be unused.
  if (bits.empty() && unused != 0) return false;
  uint16_t read = 0;
  // Stops at bit 8 or at the end of the content, so a one-byte string leaves decipherOnly clear
  // and bits past the ninth are ignored.
  for (unsigned bit = 0; bit < 9 && bit / 8 < bits.size(); ++bit) {
    uint8_t byte = bits[bit / 8];
    // Only the last byte carries unused bits. With unused = 5 the mask is 0xE0 after the cast, so
    // a content byte of 0xFF yields bits 0-2 and a mask of 0x07.
    if (bit / 8 + 1 == bits.size()) byte = static_cast<uint8_t>(byte & (0xFF << unused));
    if ((byte & (0x80 >> (bit % 8))) != 0) read = static_cast<uint16_t>(read | (1u << bit));
  }
  // Both outputs are set after the last check, so a false return leaves them as they were. The
  // value keeps the bytes as read, even where the encoder would lay them out differently.
  value.assign(outer.whole.begin(), outer.whole.end());
  flags = read;
  return true;
}

bool encodeExtKeyUsageValue(const std::vector<std::string>& oids, std::vector<uint8_t>& value) {
  // No purposes counts as success with an empty value, not as an empty SEQUENCE.
  if (oids.empty()) {
    value.clear();
    return true;
  }
  return buildExtnValue(value, [&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      for (const std::string& oid : oids) b.addOid(oid);
    });
  });
}

bool decodeExtKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                            std::vector<uint8_t>& value, std::vector<std::string>& oids) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  DerReader r(outer.content);
  // The purposes are read up to the end of the OCTET STRING; the SEQUENCE length only has to fit.
  if (!skipHeader(r, kTagSequence)) return false;
  // Collected aside so that a bad purpose late in the list leaves the caller's vector untouched. A
  // SEQUENCE with nothing after its header gives an empty list and succeeds.
  std::vector<std::string> read;
  while (!r.atEnd()) {
    DerElement e;
    std::string oid;
    // decodeOID gets the element with its tag and length, and any result but 0 rejects the whole
    // value.
    if (!takeElement(r, e) || decodeOID(e.whole, oid, 0) != 0) return false;
    read.push_back(std::move(oid));
  }
  value.assign(outer.whole.begin(), outer.whole.end());
  oids = std::move(read);
  return true;
}

// ---- the extension classes ----

TX509keyusage::TX509keyusage(bool ds, bool nonrep, bool keyEnc, bool dataenc, bool keyAgree,
                             bool keycertsgn, bool crlsgn, bool encOnly, bool decOnly)
    : TX509basicExtension(kOidKeyUsage, true),
      fdigitalsignature(ds),
      fnonRepudiation(nonrep),
      fkeyEncipherment(keyEnc),
      fdataEncipherment(dataenc),
      fkeyAgreement(keyAgree),
      fkeyCertSign(keycertsgn),
      fcrlSign(crlsgn),
      fencipherOnly(encOnly),
      fdecipherOnly(decOnly) {
  // flags() reads the nine fields, so this has to run in the body, after they are initialised.
  fValue = encodeKeyUsageValue(flags());
}

TX509keyusage::TX509keyusage(std::span<const uint8_t> value, std::size_t position)
    : TX509basicExtension(kOidKeyUsage, true) {
  uint16_t read = 0;
  if (!decodeKeyUsageValue(value, position, fValue, read)) raiseExtensionError();
  setFlags(read);
}

uint16_t TX509keyusage::flags() const noexcept {
  // A position in this array is the KeyUsage bit number. setFlags and toString repeat the same
  // order, and a change in one place must be made in all of them.
  const bool bits[] = {fdigitalsignature, fnonRepudiation, fkeyEncipherment,
                       fdataEncipherment, fkeyAgreement,   fkeyCertSign,
                       fcrlSign,          fencipherOnly,   fdecipherOnly};
  uint16_t mask = 0;
  for (unsigned i = 0; i < 9; ++i) {
    if (bits[i]) mask = static_cast<uint16_t>(mask | (1u << i));
  }
  return mask;
}

// Sets every field, clearing those whose bit is absent, but leaves fValue alone; the caller keeps
// the two in step.
void TX509keyusage::setFlags(uint16_t read) noexcept {
  bool* bits[] = {&fdigitalsignature, &fnonRepudiation, &fkeyEncipherment,
                  &fdataEncipherment, &fkeyAgreement,   &fkeyCertSign,
                  &fcrlSign,          &fencipherOnly,   &fdecipherOnly};
  for (unsigned i = 0; i < 9; ++i) *bits[i] = (read & (1u << i)) != 0;
}

std::u16string TX509keyusage::toString() const {
  static constexpr const char16_t* kNames[] = {u"цифровий підпис",
                                               u"невідмовність",
                                               u"шифрування ключа",
                                               u"шифрування даних",
                                               u"встановлення спільного ключа",
                                               u"підписування сертифікатів",
                                               u"підписування списків відклику",
                                               u"тільки шифрування",
                                               u"тільки розшифрування"};
  const bool bits[] = {fdigitalsignature, fnonRepudiation, fkeyEncipherment,
                       fdataEncipherment, fkeyAgreement,   fkeyCertSign,
                       fcrlSign,          fencipherOnly,   fdecipherOnly};
  std::u16string text = textHeading(u"Розширення: призначення відкритого ключа\r\n");
  for (unsigned i = 0; i < 9; ++i)
    if (bits[i]) text += std::u16string(kNames[i]) + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509keyusage::clone() const {
  return std::make_unique<TX509keyusage>(*this);
}

TX509Extendedkeyusage::TX509Extendedkeyusage(bool acriticalty)
    : TX509basicExtension(kOidExtendedKeyUsage, acriticalty) {}

TX509Extendedkeyusage::TX509Extendedkeyusage(std::span<const uint8_t> value, std::size_t position)
    : TX509Extendedkeyusage(value, true, position) {}

TX509Extendedkeyusage::TX509Extendedkeyusage(std::span<const uint8_t> value, bool acriticalty,
                                             std::size_t position)
    : TX509basicExtension(kOidExtendedKeyUsage, acriticalty) {
  if (!decodeExtKeyUsageValue(value, position, fValue, fkeyusageoids)) raiseExtensionError();
}

void TX509Extendedkeyusage::setKeyUsage(const std::string& keyusageoid) {
  // The longer list and its encoding are built in locals and moved in only once encoding succeeds,
  // so a raise leaves both the old list and the old value in place.
  std::vector<std::string> oids = fkeyusageoids;
  oids.push_back(keyusageoid);
  std::vector<uint8_t> value;
  // A purpose the writer cannot write would leave the value without it.
  if (!encodeExtKeyUsageValue(oids, value)) raiseExtensionError();
  fkeyusageoids = std::move(oids);
  fValue = std::move(value);
}

std::string TX509Extendedkeyusage::getkeyusageat(int32_t index) const {
  // The negative test comes first because the cast below would turn -1 into a huge index.
  if (index < 0 || index >= count()) return {};
  return fkeyusageoids[static_cast<std::size_t>(index)];
}

int32_t TX509Extendedkeyusage::containsUsage(std::string_view oid) const noexcept {
  for (std::size_t i = 0; i < fkeyusageoids.size(); ++i)
    if (fkeyusageoids[i] == oid) return static_cast<int32_t>(i);
  return -1;
}

std::u16string TX509Extendedkeyusage::toString() const {
  std::u16string text = textHeading(u"Розширення: додаткові властивості ключа\r\n");
  // Purposes are shown as their identifier text, one per line, in stored order and with repeats.
  for (const std::string& oid : fkeyusageoids) text += bytesToText(oid) + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509Extendedkeyusage::clone() const {
  return std::make_unique<TX509Extendedkeyusage>(*this);
}

}  // namespace pkit::der
