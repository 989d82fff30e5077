#include "der/distinguished_name.h"

#include <charconv>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// Positions are kept in single bytes.
constexpr std::size_t kMaxPosition = 255;

constexpr const char* kOidDomainComponent = "0.9.2342.19200300.100.1.25";
constexpr const char* kOidEmail = "1.2.840.113549.1.9.1";
// Recognised on reading only. Both e-mail types share one code and oidOfCode gives kOidEmail for
// it, so a name read with this type is written back with the other.
constexpr const char* kOidEmailLegacy = "0.9.2342.19200300.100.1.3";
constexpr std::string_view kX520Prefix = "2.5.4.";

using Field = std::u16string TDistinguishedName::*;

// Tag of a text that a field's own string type cannot hold.
constexpr uint8_t kRefused = 0;

struct FieldInfo {
  Field field;
  uint8_t code;
  uint8_t stringTag;  // the tag its value is written with
  // The tag of a text stringTag cannot hold: UTF8String where the attribute takes any
  // DirectoryString, kRefused where its type is fixed (the Name is then not written).
  uint8_t otherTag;
};

// The record's fields in their own order (the fldSeq index of each).
constexpr FieldInfo kFields[kDnFieldCount] = {
    {&TDistinguishedName::commonname, 3, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::surname, 4, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::pseudonym, 65, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::generationQualifier, 44, kTagPrintableString, kTagUtf8String},
    {&TDistinguishedName::initials, 43, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::title, 12, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::country, 6, kTagPrintableString, kRefused},
    {&TDistinguishedName::province, 8, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::locality, 7, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::postalcode, 17, kTagPrintableString, kTagUtf8String},
    {&TDistinguishedName::postofficebox, 18, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::postaladdress, 16, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::streetaddress, 9, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::organization, 10, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::organizationalUnit, 11, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::facsimileTelephoneNumber, 23, kTagPrintableString, kRefused},
    {&TDistinguishedName::telephoneNumber, 20, kTagPrintableString, kRefused},
    {&TDistinguishedName::givenName, 42, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::domainComponent, kDnCodeDomainComponent, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::serialNo, 5, kTagPrintableString, kRefused},
    {&TDistinguishedName::dnQualifier, 46, kTagUtf8String, kTagUtf8String},
    {&TDistinguishedName::dnemail, kDnCodeEmail, kTagIa5String, kRefused},
};

// Field indices in the order a record that was not decoded is written.
constexpr std::size_t kFixedWriteOrder[kDnFieldCount] = {
    6,   // country
    7,   // province
    8,   // locality
    13,  // organization
    14,  // organizationalUnit
    0,   // commonname
    1,   // surname
    17,  // givenName
    4,   // initials
    2,   // pseudonym
    3,   // generationQualifier
    5,   // title
    21,  // dnemail
    9,   // postalcode
    10,  // postofficebox
    11,  // postaladdress
    12,  // streetaddress
    15,  // facsimileTelephoneNumber
    16,  // telephoneNumber
    19,  // serialNo
    18,  // domainComponent
    20,  // dnQualifier
};

// The label brings its own blanks, and nothing else is put between entries: a common name A with
// country UA gives "  CN= A  C= UA".
struct TextLabel {
  Field field;
  const char16_t* label;
};

// The text form: these fields, in this order, each behind its label.
constexpr TextLabel kTextOrder[] = {
    {&TDistinguishedName::commonname, u"  CN= "},
    {&TDistinguishedName::surname, u" SN= "},
    {&TDistinguishedName::title, u" T= "},
    {&TDistinguishedName::country, u"  C= "},
    {&TDistinguishedName::province, u"  P= "},
    {&TDistinguishedName::locality, u"  L= "},
    {&TDistinguishedName::organization, u"  O= "},
    {&TDistinguishedName::organizationalUnit, u"  OU= "},
    {&TDistinguishedName::postalcode, u" Postal code= "},
    {&TDistinguishedName::streetaddress, u" Street= "},
    {&TDistinguishedName::dnemail, u"E-mail= "},
    {&TDistinguishedName::serialNo, u"serial No="},
    {&TDistinguishedName::facsimileTelephoneNumber, u"fax="},
    {&TDistinguishedName::telephoneNumber, u"telephone="},
    {&TDistinguishedName::dnQualifier, u"dnq="},
    {&TDistinguishedName::domainComponent, u"domain component="},
};

// Null covers two cases that callers must keep apart: kDnCodeUnknown, and an X.520 code without a
// row, such as 13 from 2.5.4.13.
const FieldInfo* fieldOfCode(uint8_t code) {
  for (const FieldInfo& f : kFields)
    if (f.code == code) return &f;
  return nullptr;
}

// The pointer must come from kFields itself, since the distance from the table's start is the
// fldSeq index; the row for country gives 6.
std::size_t indexOf(const FieldInfo* info) {
  return static_cast<std::size_t>(info - kFields);
}

// Codes other than the two named ones become the last arc of the OID, so 3 gives 2.5.4.3.
std::string oidOfCode(uint8_t code) {
  if (code == kDnCodeDomainComponent) return kOidDomainComponent;
  if (code == kDnCodeEmail) return kOidEmail;
  return std::string(kX520Prefix) + std::to_string(code);
}

// Only "2.5.4.N" with N below the reserved codes is an X.520 code; other types are unknown.
uint8_t codeOfOid(const std::string& oid) {
  if (oid == kOidDomainComponent) return kDnCodeDomainComponent;
  if (oid == kOidEmail || oid == kOidEmailLegacy) return kDnCodeEmail;
  const std::string_view text(oid);
  if (!text.starts_with(kX520Prefix)) return kDnCodeUnknown;
  const std::string_view rest = text.substr(kX520Prefix.size());
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() ||
      value >= kDnCodeDomainComponent)
    return kDnCodeUnknown;
  return static_cast<uint8_t>(value);
}

bool holds(uint8_t tag, std::u16string_view text) {
  if (tag == kTagPrintableString) return fitsPrintableString(text);
  if (tag == kTagIa5String) return fitsIa5String(text);
  return true;
}

// The tag a text of the attribute is written with: its own type's when that holds the text,
// else the field's other tag (kRefused for a fixed type).
uint8_t stringTagFor(uint8_t code, std::u16string_view text) {
  const FieldInfo* info = fieldOfCode(code);
  if (info == nullptr) return kTagUtf8String;
  return holds(info->stringTag, text) ? info->stringTag : info->otherTag;
}

// Stores one decoded attribute at position p.
void storeAttribute(TDistinguishedName& name, uint8_t code, std::u16string&& value,
                    uint8_t position) {
  // A later attribute of the same type replaces both text and position. With a common name at 1
  // and another at 3, fldSeq[0] ends as 3, and position 1 belongs to no field.
  if (const FieldInfo* info = fieldOfCode(code)) {
    name.*(info->field) = std::move(value);
    name.fldSeq[indexOf(info)] = position;
  } else if (code == kDnCodeUnknown) {
    // Only the position of the latest unknown attribute survives, while the values pile up in
    // unknownnames; the count is taken from the list so that the two agree.
    name.fldSeq[kDnUnknownSlot] = position;
    name.unknownnames.push_back(std::move(value));
    name.unknown = static_cast<int32_t>(name.unknownnames.size());
  }
  // A 2.5.4 type the record has no field for takes its position but is not kept.
  name.fldSeq[kDnLastSlot] = position;
}

}  // namespace

// The index is not checked; it must be below kDnFieldCount.
std::u16string& dnField(TDistinguishedName& name, std::size_t index) {
  return name.*(kFields[index].field);
}

const std::u16string& dnField(const TDistinguishedName& name, std::size_t index) {
  return name.*(kFields[index].field);
}

void addRDN(DerBuilder& b, const std::u16string& value, uint8_t code) {
  const uint8_t tag = stringTagFor(code, value);
  if (tag == kRefused) {
    b.fail();
    return;
  }
  b.element(kTagSet, [&] {
    b.element(kTagSequence, [&] {
      b.addOid(oidOfCode(code));
      // The content is UTF-8 whatever the tag: for the texts Printable and IA5 hold it is the
      // same bytes, so they differ only in the tag byte.
      b.addElement(tag, textToUtf8Bytes(value));
    });
  });
}

void encodeRDN(const std::u16string& value, uint8_t code, std::vector<uint8_t>& out, int32_t& count,
               std::size_t start) {
  DerBuilder b;
  addRDN(b, value, code);
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

// Each header taken narrows the next reader to its parent's content, so an inner length cannot
// reach past the SEQUENCE. The code is set before the value is read, and a failing or empty string
// therefore still leaves it filled in.
int32_t decodeRDN(std::span<const uint8_t> bytes, std::u16string& value, uint8_t& code,
                  std::size_t start) {
  DerReader r(bytes);
  DerReader set(bytes), attribute(bytes);
  if (!r.seek(start) || !takeHeader(r, kTagSet, set) || !takeHeader(set, kTagSequence, attribute))
    return kRdnBadTag;
  // Only the first attribute of a multi-valued RDN is read.
  uint8_t tag = 0;
  // Looking at the tag first keeps the two results apart: another tag gives kRdnBadTag, an OID
  // that does not decode gives kRdnBadOid.
  if (!attribute.peek(tag) || tag != kTagOid) return kRdnBadTag;
  DerElement oidElement;
  std::string oid;
  if (!takeElement(attribute, oidElement) || decodeOID(oidElement.whole, oid, 0) != 0)
    return kRdnBadOid;
  code = codeOfOid(oid);
  // The reader now stands just behind the OID, where the value begins. The string reader's code is
  // passed on unchanged because decodeDN treats an empty string differently from a fault.
  return decodeString(attribute.data(), value, attribute.position());
}

// Writes by position, not by content. Country at 1, organization at 2 and common name at 3 come
// out in that order. A field whose entry is 0 is left out even if it has text, and one with a
// position is written even if it was emptied since. A record that was never decoded gives an empty
// SEQUENCE.
void addDNInStoredOrder(DerBuilder& b, const TDistinguishedName& name) {
  b.element(kTagSequence, [&] {
    // The counter must be wider than the slot: with a last position of 255, a one-byte counter
    // would wrap to 0 and the loop would not end.
    for (std::size_t position = 1; position <= name.fldSeq[kDnLastSlot]; ++position) {
      // Positions of unknown attributes, or of ones replaced by a later one of the same type,
      // belong to no field and are passed over.
      for (std::size_t i = 0; i < kDnFieldCount; ++i) {
        // decodeDN gives each stored attribute a new position, so at most one field of a decoded
        // record matches and the search can stop.
        if (name.fldSeq[i] == position) {
          addRDN(b, name.*(kFields[i].field), kFields[i].code);
          break;
        }
      }
    }
  });
}

void addDN(DerBuilder& b, const TDistinguishedName& name) {
  // The slot is set as soon as one attribute has been stored, even one without a field. A record
  // filled by hand, or decoded from an empty Name, still has 0 and takes the fixed order.
  if (name.fldSeq[kDnLastSlot] != 0) {
    addDNInStoredOrder(b, name);
    return;
  }
  b.element(kTagSequence, [&] {
    for (std::size_t i : kFixedWriteOrder) {
      const std::u16string& text = name.*(kFields[i].field);
      if (!text.empty()) addRDN(b, text, kFields[i].code);
    }
  });
}

void encodeDNInStoredOrder(const TDistinguishedName& name, std::vector<uint8_t>& out,
                           int32_t& count, std::size_t start) {
  DerBuilder b;
  addDNInStoredOrder(b, name);
  (void)b.finishAt(out, start, count);
}

void encodeDN(const TDistinguishedName& name, std::vector<uint8_t>& out, int32_t& count,
              std::size_t start) {
  DerBuilder b;
  addDN(b, name);
  (void)b.finishAt(out, start, count);
}

// The record is cleared before the input is looked at, so nothing of an earlier name remains, even
// when the first header is already wrong.
int32_t decodeDN(std::span<const uint8_t> bytes, TDistinguishedName& name, std::size_t start) {
  clearDN(name);
  DerReader rdns(bytes);
  if (!openSequence(bytes, start, rdns)) return kDnFault;
  std::size_t position = 1;
  while (!rdns.atEnd()) {
    DerElement rdn;
    if (!takeElement(rdns, kTagSet, rdn)) return kDnFault;
    std::u16string value;
    uint8_t code = 0;
    const int32_t rc = decodeRDN(rdn.whole, value, code, 0);
    // With a country, an empty organization and a common name, the positions are 1 and 2, without
    // a gap.
    if (rc == kDerStringEmpty) continue;  // an empty value takes no position
    // The 256th attribute with a value is a fault, because its position would wrap to 0 in one
    // byte, and 0 means absent. The first 255 remain in the record.
    if (rc != kDerOk || position > kMaxPosition) return kDnFault;
    storeAttribute(name, code, std::move(value), static_cast<uint8_t>(position));
    ++position;
  }
  return 0;
}

// Fields missing from kTextOrder, such as givenName, initials and pseudonym, do not show, so two
// names that differ only there give the same text. Use equalDN to compare names.
std::u16string dnToString(const TDistinguishedName& name) {
  std::u16string text;
  for (const TextLabel& entry : kTextOrder) {
    const std::u16string& value = name.*(entry.field);
    if (value.empty()) continue;
    text += entry.label;
    text += value;
  }
  return text;
}

// Names with the same texts in a different order are equal here, although their encodings differ.
bool equalDN(const TDistinguishedName& a, const TDistinguishedName& b) {
  for (const FieldInfo& f : kFields)
    if (a.*(f.field) != b.*(f.field)) return false;
  return true;
}

// Zeroing fldSeq also returns the record to the fixed write order, so it can be filled by hand
// afterwards.
void clearDN(TDistinguishedName& name) {
  name.fldSeq.fill(0);
  for (const FieldInfo& f : kFields) (name.*(f.field)).clear();
  name.unknown = 0;
  name.unknownnames.clear();
}

bool isEmptyDN(const TDistinguishedName& name) {
  for (const FieldInfo& f : kFields)
    if (!(name.*(f.field)).empty()) return false;
  return true;
}

}  // namespace pkit::der
