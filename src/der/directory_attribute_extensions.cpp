#include "der/directory_attribute_extensions_internal.h"
#include "der/extension_value_internal.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr const char* kOidEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";

}  // namespace

std::vector<uint8_t> encodePersonalDataValue(const TpersonalData& data) {
  std::vector<uint8_t> attributes;
  int32_t n = 0;
  encodePersonalData(data, attributes, n, 0);
  attributes.resize(static_cast<std::size_t>(n));
  std::vector<uint8_t> value;
  if (!buildExtnValue(value, [&](DerBuilder& b) { b.addRaw(attributes); })) value.clear();
  return value;
}

std::vector<uint8_t> encodeEdrpouAttributeValue(const std::u16string& edrpou) {
  std::vector<uint8_t> value;
  const bool ok = buildExtnValue(value, [&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      b.element(kTagSequence, [&] {
        b.addOid(kOidEdrpou);
        b.element(kTagSet, [&] { b.addElement(kTagPrintableString, textLowBytes(edrpou)); });
      });
    });
  });
  if (!ok) value.clear();
  return value;
}

bool decodePersonalDataValue(std::span<const uint8_t> bytes, std::size_t start,
                             std::vector<uint8_t>& value, TpersonalData& data) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  value.assign(outer.whole.begin(), outer.whole.end());
  // What the attribute reader could not read is simply absent.
  static_cast<void>(decodePersonalData(outer.content, data, 0));
  return true;
}

std::vector<uint8_t> encodeRegistryCodeValue(const std::u16string& code) {
  std::vector<uint8_t> value;
  const bool ok = buildExtnValue(
      value, [&](DerBuilder& b) { b.addElement(kTagPrintableString, textLowBytes(code)); });
  if (!ok) value.clear();
  return value;
}

bool decodeRegistryCodeValue(std::span<const uint8_t> bytes, std::size_t start,
                             std::vector<uint8_t>& value, std::u16string& code) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  value.assign(outer.whole.begin(), outer.whole.end());
  code.clear();
  // The inner length is skipped, not believed: the code runs to the end of the OCTET STRING.
  DerReader r(outer.content);
  uint8_t lengthByte = 0;
  if (!r.skip(1) || !r.readByte(lengthByte)) return true;
  if ((lengthByte == 0x81 || lengthByte == 0x82) && !r.skip(lengthByte & 0x7F)) return true;
  code = bytesToText(outer.content.subspan(r.position()));
  return true;
}

}  // namespace pkit::der
