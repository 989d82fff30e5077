#pragma once
// A subscriber's personal data as carried in the subject directory attributes: a SEQUENCE OF
// Attribute, each present field one Attribute with a single value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "platform/datetime.h"

namespace pkit::der {

// decodePersonalData results besides 0.
inline constexpr int32_t kPersonalDataStructureFault = -1;  // a tag or structure fault
inline constexpr int32_t kPersonalDataValueFault = -2;      // an OID or value that does not decode

// Empty texts and a zero date-time mean the attribute is absent.
struct TpersonalData {
  TDateTime dataofBirth = kZeroDateTime;  // local; 1.3.6.1.5.5.7.9.1
  std::u16string placeofBirth;            // 1.3.6.1.5.5.7.9.2
  std::u16string gender;                  // 1.3.6.1.5.5.7.9.3
  std::u16string countryOfCitizenship;    // 1.3.6.1.5.5.7.9.4
  std::u16string countryOfResidence;      // 1.3.6.1.5.5.7.9.5
  std::u16string drfo;                    // 1.2.804.2.1.1.1.11.1.4.1.1
  std::u16string edrpou;                  // 1.2.804.2.1.1.1.11.1.4.2.1
  std::u16string eddr;                    // 1.2.804.2.1.1.1.11.1.4.3.1
};

// Writes the SEQUENCE at start (30 00 when nothing is present). Every present field but the date
// and place of birth is a PrintableString: a text it cannot hold (see fitsPrintableString) is
// refused, nothing is written and count is 0 (a builder fails).
void encodePersonalData(const TpersonalData& data, std::vector<uint8_t>& out, int32_t& count,
                        std::size_t start = 0);
// The same SEQUENCE added to a builder.
void addPersonalData(DerBuilder& b, const TpersonalData& data);
// Reads the SEQUENCE at start into data without clearing it first: absent attributes leave their
// fields as they were. 0; -1 a tag or structure fault; -2 an OID or value that does not decode.
// Reading stops at the first fault; what was read before it stays set.
[[nodiscard]] int32_t decodePersonalData(std::span<const uint8_t> bytes, TpersonalData& data,
                                         std::size_t start);

}  // namespace pkit::der
