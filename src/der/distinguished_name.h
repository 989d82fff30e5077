#pragma once
// The one record every subject and issuer name is held in: 22 named attribute texts, the
// attributes the record has no field for, and a memory of the order the attributes had when the
// name was read, so that a decoded name is written back in that order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"

namespace pkit::der {

// Reader results besides 0 (decodeRDN also passes on decodeString's codes).
inline constexpr int32_t kDnFault = 7;    // decodeDN: any structural fault
inline constexpr int32_t kRdnBadTag = 1;  // decodeRDN: not SET { SEQUENCE { OID ...
inline constexpr int32_t kRdnBadOid = 8;  // decodeRDN: the attribute type does not decode

// Slots of TDistinguishedName::fldSeq beyond the 22 field entries.
inline constexpr std::size_t kDnFieldCount = 22;
inline constexpr std::size_t kDnUnknownSlot = 22;  // position of the last unknown attribute
inline constexpr std::size_t kDnLastSlot = 23;     // last position assigned; 0: not decoded

// One-byte attribute codes: 2.5.4.x is x; these three stand for the other types.
inline constexpr uint8_t kDnCodeDomainComponent = 240;
inline constexpr uint8_t kDnCodeEmail = 241;
inline constexpr uint8_t kDnCodeUnknown = 255;

struct TDistinguishedName {
  // Entry i (0-21): 1-based position of field i in the decoded Name, 0 when absent.
  std::array<uint8_t, 24> fldSeq{};
  // The fields, in the order their fldSeq entries and the export's name record follow.
  std::u16string commonname;                // 2.5.4.3
  std::u16string surname;                   // 2.5.4.4
  std::u16string pseudonym;                 // 2.5.4.65
  std::u16string generationQualifier;       // 2.5.4.44
  std::u16string initials;                  // 2.5.4.43
  std::u16string title;                     // 2.5.4.12
  std::u16string country;                   // 2.5.4.6
  std::u16string province;                  // 2.5.4.8
  std::u16string locality;                  // 2.5.4.7
  std::u16string postalcode;                // 2.5.4.17
  std::u16string postofficebox;             // 2.5.4.18
  std::u16string postaladdress;             // 2.5.4.16
  std::u16string streetaddress;             // 2.5.4.9
  std::u16string organization;              // 2.5.4.10
  std::u16string organizationalUnit;        // 2.5.4.11
  std::u16string facsimileTelephoneNumber;  // 2.5.4.23
  std::u16string telephoneNumber;           // 2.5.4.20
  std::u16string givenName;                 // 2.5.4.42
  std::u16string domainComponent;           // 0.9.2342.19200300.100.1.25
  std::u16string serialNo;                  // 2.5.4.5
  std::u16string dnQualifier;               // 2.5.4.46
  std::u16string dnemail;                   // 1.2.840.113549.1.9.1 (or 0.9.2342.19200300.100.1.3)
  // Values of attributes of unrecognised type, in reading order; their types are not kept.
  int32_t unknown = 0;
  std::vector<std::u16string> unknownnames;
};

// Field i (0-21) of the record, in the order of the fields above.
std::u16string& dnField(TDistinguishedName& name, std::size_t index);
const std::u16string& dnField(const TDistinguishedName& name, std::size_t index);

// Writes the Name at start: in stored order for a decoded record (fldSeq[23] != 0), otherwise
// in the fixed order country, province, locality, organization, ... . Each value takes its
// attribute's string type when that holds the text; postalCode and generationQualifier, whose
// attributes take any directory string, fall back to UTF8String; a text that countryName,
// serialNumber, telephoneNumber, facsimileTelephoneNumber (PrintableString) or emailAddress
// (IA5String) cannot hold is refused: nothing is written and count is 0 (a builder fails).
void encodeDN(const TDistinguishedName& name, std::vector<uint8_t>& out, int32_t& count,
              std::size_t start = 0);
void encodeDNInStoredOrder(const TDistinguishedName& name, std::vector<uint8_t>& out,
                           int32_t& count, std::size_t start = 0);
// The same Name (or RDN below) added to a builder.
void addDN(DerBuilder& b, const TDistinguishedName& name);
void addDNInStoredOrder(DerBuilder& b, const TDistinguishedName& name);
void addRDN(DerBuilder& b, const std::u16string& value, uint8_t code);
// Reads the Name whose SEQUENCE tag is at start. 0, or 7 for any structural fault (the record
// then holds what was read before it).
[[nodiscard]] int32_t decodeDN(std::span<const uint8_t> bytes, TDistinguishedName& name,
                               std::size_t start = 0);

// One RDN: SET { SEQUENCE { OID, value } }; the value's string type as encodeDN chooses it (count
// 0 for a text a fixed type cannot hold).
void encodeRDN(const std::u16string& value, uint8_t code, std::vector<uint8_t>& out, int32_t& count,
               std::size_t start = 0);
// Reads the RDN at start (only its first attribute). 0; 1 wrong SET, SEQUENCE or OID tag (or a
// header running past its parent); 8 OID unreadable; else the string reader's 1, 3 or 4.
[[nodiscard]] int32_t decodeRDN(std::span<const uint8_t> bytes, std::u16string& value,
                                uint8_t& code, std::size_t start = 0);

// One-line text form with the fixed labels, non-empty fields only.
std::u16string dnToString(const TDistinguishedName& name);
// All 22 texts equal (case-sensitive); order memory and unknown attributes are not compared.
bool equalDN(const TDistinguishedName& a, const TDistinguishedName& b);
void clearDN(TDistinguishedName& name);
// All 22 texts empty; unknown attributes do not count.
bool isEmptyDN(const TDistinguishedName& name);

}  // namespace pkit::der
