#include "der/directory_attribute_extensions.h"

#include <utility>

#include "der/directory_attribute_extensions_internal.h"
#include "der/extension_value_internal.h"
#include "der/primitives.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace pkit::der {

std::vector<uint8_t> encodePersonalDataValue(const TpersonalData& data) {
  std::vector<uint8_t> value;
  if (!buildExtnValue(value, [&](DerBuilder& b) { addPersonalData(b, data); })) value.clear();
  return value;
}

std::vector<uint8_t> encodeEdrpouAttributeValue(const std::u16string& edrpou) {
  std::vector<uint8_t> value;
  if (!fitsPrintableString(edrpou)) return value;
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
  // The whole element is kept, OCTET STRING header included, which is the same form the encoders
  // return.
  value.assign(outer.whole.begin(), outer.whole.end());
  // What the attribute reader could not read is simply absent.
  static_cast<void>(decodePersonalData(outer.content, data, 0));
  return true;
}

std::vector<uint8_t> encodeRegistryCodeValue(const std::u16string& code) {
  std::vector<uint8_t> value;
  if (!fitsPrintableString(code)) return value;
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
  constexpr LengthLimits kSkippedLength{
      .maxLongBytes = 2, .largestShort = 0xFF, .withinInput = false};
  DerReader r(outer.content);
  uint64_t ignored = 0;
  if (!r.skip(1) || r.readLength(kSkippedLength, ignored) != LengthRead::kOk) return true;
  code = bytesToText(outer.content.subspan(r.position()));
  return true;
}

// ---- the extension classes ----

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const std::u16string& drfo,
                                                                 const std::u16string& edrpou,
                                                                 const std::u16string& eddr)
    : TX509basicExtension(kOidSubjectDirectoryAttributes, false), fedrpou(edrpou), feddr(eddr) {
  fPersonalData.drfo = drfo;
  fPersonalData.edrpou = edrpou;
  fPersonalData.eddr = eddr;
  fValue = encodePersonalDataValue(fPersonalData);
  if (fValue.empty()) raiseExtensionError();
  fPersonalData.edrpou.clear();
  fPersonalData.eddr.clear();
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const TpersonalData& apd,
                                                                 const std::u16string& edrpou)
    : TX509basicExtension(kOidSubjectDirectoryAttributes, false),
      fPersonalData(apd),
      fedrpou(edrpou) {
  fPersonalData.edrpou = edrpou;
  fValue = encodePersonalDataValue(fPersonalData);
  if (fValue.empty()) raiseExtensionError();
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(const std::u16string& edrpou)
    : TX509basicExtension(kOidSubjectDirectoryAttributes, false), fedrpou(edrpou) {
  fPersonalData.edrpou = edrpou;
  fValue = encodeEdrpouAttributeValue(edrpou);
  if (fValue.empty()) raiseExtensionError();
}

TX509SubjectDirectoryAttributes::TX509SubjectDirectoryAttributes(std::span<const uint8_t> value,
                                                                 std::size_t position)
    : TX509basicExtension(kOidSubjectDirectoryAttributes, false) {
  if (!decodePersonalDataValue(value, position, fValue, fPersonalData)) raiseExtensionError();
  // The decoder fills only the record, so the separate copies behind edrpou() and eddr() are taken
  // from it afterwards.
  fedrpou = fPersonalData.edrpou;
  feddr = fPersonalData.eddr;
}

std::u16string TX509SubjectDirectoryAttributes::toString() const {
  // This heading spells "идентифікатор" with the letter и, unlike the other extensions.
  std::u16string text = u"Розширення: особисті дані власника\r\n";
  text += u"об'єктний идентифікатор: " + bytesToText(fOid) + u"\r\n";
  text += u"критичність: ";
  text += fCriticalty ? u"true" : u"false";
  text += u"\r\nОсобисті дані: \r\n";
  // Only a date above zero is printed; zero stands for no date.
  if (fPersonalData.dataofBirth > 0)
    text += u"дата народження: " + dateTimeToText(fPersonalData.dataofBirth) + u"\r\n";
  // Labels paired with pointers to the fields, so no text is copied. The order here is the order
  // of the printed lines, and the loop below leaves out the empty ones.
  const std::pair<const char16_t*, const std::u16string*> lines[] = {
      {u"місце народження: ", &fPersonalData.placeofBirth},
      {u"громадянство: ", &fPersonalData.countryOfCitizenship},
      {u"країна проживання: ", &fPersonalData.countryOfResidence},
      {u"стать:", &fPersonalData.gender},
      {u"Код ДРФО: ", &fPersonalData.drfo},
      {u"Код ЄДРПОУ: ", &fedrpou},
      {u"Код ЄДДР: ", &fPersonalData.eddr},
  };
  for (const auto& [label, value] : lines)
    if (!value->empty()) text += label + *value + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509SubjectDirectoryAttributes::clone() const {
  return std::make_unique<TX509SubjectDirectoryAttributes>(*this);
}

TX509Edrpu::TX509Edrpu(const std::u16string& edrpu)
    : TX509basicExtension(kOidEdrpou, false), fedrpu(edrpu) {
  fValue = encodeRegistryCodeValue(fedrpu);
  if (fValue.empty()) raiseExtensionError();
}

TX509Edrpu::TX509Edrpu(std::span<const uint8_t> value, std::size_t position)
    : TX509basicExtension(kOidEdrpou, false) {
  // Fills fValue and fedrpu together. An unreadable outer element raises, whereas an unreadable
  // inner header leaves the code empty.
  if (!decodeRegistryCodeValue(value, position, fValue, fedrpu)) raiseExtensionError();
}

std::u16string TX509Edrpu::toString() const {
  return textHeading(u"Розширення: код ЄДРПОУ \r\n") + fedrpu + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509Edrpu::clone() const {
  return std::make_unique<TX509Edrpu>(*this);
}

TX509drfo::TX509drfo(const std::u16string& drfo)
    : TX509basicExtension(kOidDrfo, false), fdrfo(drfo) {
  fValue = encodeRegistryCodeValue(fdrfo);
  if (fValue.empty()) raiseExtensionError();
}

TX509drfo::TX509drfo(std::span<const uint8_t> value, std::size_t position)
    : TX509basicExtension(kOidDrfo, false) {
  // Follows the same rules as the EDRPOU reader above, so a change to the shared decoder affects
  // both classes.
  if (!decodeRegistryCodeValue(value, position, fValue, fdrfo)) raiseExtensionError();
}

std::u16string TX509drfo::toString() const {
  return textHeading(u"Розширення: код ДРФО  \r\n") + fdrfo + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509drfo::clone() const {
  return std::make_unique<TX509drfo>(*this);
}

}  // namespace pkit::der
