#include "der/personal_data.h"

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr const char* kOidDateOfBirth = "1.3.6.1.5.5.7.9.1";
constexpr const char* kOidPlaceOfBirth = "1.3.6.1.5.5.7.9.2";
constexpr const char* kOidGender = "1.3.6.1.5.5.7.9.3";
constexpr const char* kOidCountryOfCitizenship = "1.3.6.1.5.5.7.9.4";
constexpr const char* kOidCountryOfResidence = "1.3.6.1.5.5.7.9.5";
constexpr const char* kOidDrfo = "1.2.804.2.1.1.1.11.1.4.1.1";
constexpr const char* kOidEdrpou = "1.2.804.2.1.1.1.11.1.4.2.1";
constexpr const char* kOidEddr = "1.2.804.2.1.1.1.11.1.4.3.1";

using TextField = std::u16string TpersonalData::*;

// Ties an attribute type to the member that stores its text, so a new text field needs a row below
// as well as a line in addPersonalData. The date of birth has no row because its field is not
// text.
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

// Attribute ::= SEQUENCE { type OID, values SET { value } }.
template <typename Value>
void addAttribute(DerBuilder& b, const char* oid, Value&& addValue) {
  // The callback runs while the SET is open, so what it adds becomes the SET's content. A gender
  // of "M" gives 30 0F, the type as 06 08 and eight bytes, then 31 03 13 01 4D.
  b.element(kTagSequence, [&] {
    b.addOid(oid);
    b.element(kTagSet, addValue);
  });
}

// Gender, citizenship, residence and the registry codes have PrintableString as their fixed
// type: a text it cannot hold fails the builder rather than travel as the low bytes.
void addPrintable(DerBuilder& b, const char* oid, const std::u16string& text) {
  if (text.empty()) return;
  if (!fitsPrintableString(text)) {
    b.fail();
    return;
  }
  addAttribute(b, oid, [&] { b.addElement(kTagPrintableString, textLowBytes(text)); });
}

void addUtf8(DerBuilder& b, const char* oid, const std::u16string& text) {
  if (text.empty()) return;
  addAttribute(b, oid, [&] { addUTF8String(b, text); });
}

void addDate(DerBuilder& b, const char* oid, TDateTime date) {
  // The zero date-time marks absence, so that moment itself cannot be written as a birth date.
  if (date == kZeroDateTime) return;
  addAttribute(b, oid, [&] { addGeneralizedTime(b, date); });
}

// The attribute type at the reader's position; the reader moves past it.
bool takeOid(DerReader& r, std::string& oid) {
  DerElement type;
  // The whole element is passed on because decodeOID reads the tag and length itself. A wrong tag
  // and a bad OID both give false, which the caller reports as a value fault.
  return takeElement(r, kTagOid, type) && decodeOID(type.whole, oid, 0) == 0;
}

// Reads the single value of one attribute type into its field (or drops it).
int32_t readValue(const std::string& oid, std::span<const uint8_t> values, TpersonalData& data) {
  if (oid == kOidDateOfBirth) {
    TDateTime date = kZeroDateTime;
    // Decoding into a local keeps the old date when the value is faulty.
    if (decodeGeneralizedTime(values, date, 0) != 0) return kPersonalDataValueFault;
    data.dataofBirth = date;
    return 0;
  }
  std::u16string text;
  // Decoding comes before the type lookup, so an attribute of an unknown type is dropped only if
  // its value reads as a string; otherwise it ends the whole read with a value fault.
  if (decodeString(values, text, 0) != 0) return kPersonalDataValueFault;
  for (const TextAttribute& a : kTextAttributes) {
    if (oid == a.oid) {
      // A repeated attribute overwrites the earlier text, so the last one wins.
      data.*(a.field) = std::move(text);
      break;
    }
  }
  return 0;
}

int32_t readAttribute(DerReader& attributes, TpersonalData& data) {
  // These starting spans are placeholders; takeHeader points each reader at the content it opens.
  DerReader attribute(attributes.data()), values(attributes.data());
  if (!takeHeader(attributes, kTagSequence, attribute)) return kPersonalDataStructureFault;
  std::string oid;
  if (!takeOid(attribute, oid)) return kPersonalDataValueFault;
  if (!takeHeader(attribute, kTagSet, values)) return kPersonalDataStructureFault;
  // Decoding starts at offset 0 of the SET's content, so the first value is the one taken.
  return readValue(oid, values.data(), data);
}

}  // namespace

void addPersonalData(DerBuilder& b, const TpersonalData& data) {
  b.element(kTagSequence, [&] {
    addPrintable(b, kOidCountryOfCitizenship, data.countryOfCitizenship);
    addPrintable(b, kOidCountryOfResidence, data.countryOfResidence);
    addDate(b, kOidDateOfBirth, data.dataofBirth);
    addUtf8(b, kOidPlaceOfBirth, data.placeofBirth);
    addPrintable(b, kOidGender, data.gender);
    addPrintable(b, kOidDrfo, data.drfo);
    addPrintable(b, kOidEdrpou, data.edrpou);
    addPrintable(b, kOidEddr, data.eddr);
  });
}

void encodePersonalData(const TpersonalData& data, std::vector<uint8_t>& out, int32_t& count,
                        std::size_t start) {
  DerBuilder b;
  addPersonalData(b, data);
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

int32_t decodePersonalData(std::span<const uint8_t> bytes, TpersonalData& data, std::size_t start) {
  DerReader attributes(bytes);
  if (!openSequence(bytes, start, attributes)) return kPersonalDataStructureFault;
  // An empty SEQUENCE skips the loop and succeeds with data untouched.
  while (!attributes.atEnd()) {
    if (const int32_t rc = readAttribute(attributes, data); rc != 0) return rc;
  }
  return 0;
}

}  // namespace pkit::der
