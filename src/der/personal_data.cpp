#include "der/personal_data.h"

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr int32_t kStructureFault = -1;
constexpr int32_t kValueFault = -2;

constexpr const char* kOidDateOfBirth = "1.3.6.1.5.5.7.9.1";
constexpr const char* kOidPlaceOfBirth = "1.3.6.1.5.5.7.9.2";
constexpr const char* kOidGender = "1.3.6.1.5.5.7.9.3";
constexpr const char* kOidCountryOfCitizenship = "1.3.6.1.5.5.7.9.4";
constexpr const char* kOidCountryOfResidence = "1.3.6.1.5.5.7.9.5";
constexpr const char* kOidDrfo = "1.2.804.2.1.1.1.11.1.4.1.1";
constexpr const char* kOidEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";
constexpr const char* kOidEddr = "1.2.804.2.1.1.1.11.1.4.3.1";

using TextField = std::u16string TpersonalData::*;

struct TextAttribute {
  const char* oid;
  TextField field;
};

// The text attributes a value is read into.
constexpr TextAttribute kTextAttributes[] = {
    {kOidPlaceOfBirth, &TpersonalData::placeofBirth},
    {kOidGender, &TpersonalData::gender},
    {kOidCountryOfCitizenship, &TpersonalData::countryOfCitizenship},
    {kOidCountryOfResidence, &TpersonalData::countryOfResidence},
    {kOidDrfo, &TpersonalData::drfo},
    {kOidEdrpou, &TpersonalData::edrpou},
    {kOidEddr, &TpersonalData::eddr},
};

// Attribute ::= SEQUENCE { type OID, values SET { value } }, value already encoded.
void appendAttribute(std::vector<uint8_t>& to, const char* oid, std::span<const uint8_t> value) {
  std::vector<uint8_t> attribute;
  int32_t n = 0;
  encodeOID(oid, attribute, n, 0);
  attribute.resize(static_cast<std::size_t>(n));
  appendElement(attribute, kTagSet, value);
  appendElement(to, kTagSequence, attribute);
}

void appendPrintable(std::vector<uint8_t>& to, const char* oid, const std::u16string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> value;
  appendElement(value, kTagPrintableString, textLowBytes(text));
  appendAttribute(to, oid, value);
}

void appendUtf8(std::vector<uint8_t>& to, const char* oid, const std::u16string& text) {
  if (text.empty()) return;
  std::vector<uint8_t> value;
  int32_t n = 0;
  encodeUTF8String(text, value, n, 0);
  appendAttribute(to, oid, value);
}

void appendDate(std::vector<uint8_t>& to, const char* oid, TDateTime date) {
  if (date == kZeroDateTime) return;
  std::vector<uint8_t> value;
  int32_t n = 0;
  encodeGeneralizedTime(date, value, n, 0);
  appendAttribute(to, oid, value);
}

// The attribute type at the reader's position; the reader moves past it.
bool takeOid(DerReader& r, std::string& oid) {
  DerElement type;
  return takeElement(r, kTagOid, type) && decodeOID(type.whole, oid, 0) == 0;
}

// Reads the single value of one attribute type into its field (or drops it).
int32_t readValue(const std::string& oid, std::span<const uint8_t> values, TpersonalData& data) {
  if (oid == kOidDateOfBirth) {
    TDateTime date = kZeroDateTime;
    if (decodeGeneralizedTime(values, date, 0) != 0) return kValueFault;
    data.dataofBirth = date;
    return 0;
  }
  std::u16string text;
  if (decodeString(values, text, 0) != 0) return kValueFault;
  for (const TextAttribute& a : kTextAttributes) {
    if (oid == a.oid) {
      data.*(a.field) = std::move(text);
      break;
    }
  }
  return 0;
}

int32_t readAttribute(DerReader& attributes, TpersonalData& data) {
  DerReader attribute(attributes.data()), values(attributes.data());
  if (!takeHeader(attributes, kTagSequence, attribute)) return kStructureFault;
  std::string oid;
  if (!takeOid(attribute, oid)) return kValueFault;
  if (!takeHeader(attribute, kTagSet, values)) return kStructureFault;
  return readValue(oid, values.data(), data);
}

}  // namespace

void encodePersonalData(const TpersonalData& data, std::vector<uint8_t>& out, int32_t& count,
                        std::size_t start) {
  std::vector<uint8_t> attributes;
  appendPrintable(attributes, kOidCountryOfCitizenship, data.countryOfCitizenship);
  appendPrintable(attributes, kOidCountryOfResidence, data.countryOfResidence);
  appendDate(attributes, kOidDateOfBirth, data.dataofBirth);
  appendUtf8(attributes, kOidPlaceOfBirth, data.placeofBirth);
  appendPrintable(attributes, kOidGender, data.gender);
  appendPrintable(attributes, kOidDrfo, data.drfo);
  appendPrintable(attributes, kOidEdrpou, data.edrpou);
  appendPrintable(attributes, kOidEddr, data.eddr);
  count = static_cast<int32_t>(writeElement(kTagSequence, attributes, out, start));
}

int32_t decodePersonalData(std::span<const uint8_t> bytes, TpersonalData& data, std::size_t start) {
  DerReader attributes(bytes);
  if (!openSequence(bytes, start, attributes)) return kStructureFault;
  while (!attributes.atEnd()) {
    if (const int32_t rc = readAttribute(attributes, data); rc != 0) return rc;
  }
  return 0;
}

}  // namespace pkit::der
