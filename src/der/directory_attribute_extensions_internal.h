#pragma once
// Value codecs of the directory attribute and registry code extensions, shared by the module
// and its tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/personal_data.h"

namespace pkit::der {

// OCTET STRING { SEQUENCE OF Attribute } as the personal-data writer makes it; empty when it
// refuses a text.
std::vector<uint8_t> encodePersonalDataValue(const TpersonalData& data);
// OCTET STRING { SEQUENCE { Attribute { EDRPOU OID, SET { PrintableString } } } }; empty for a
// code PrintableString cannot hold.
std::vector<uint8_t> encodeEdrpouAttributeValue(const std::u16string& edrpou);
// False only when the value is not an OCTET STRING inside bytes: a malformed attribute list
// leaves in data what could be read before the fault.
[[nodiscard]] bool decodePersonalDataValue(std::span<const uint8_t> bytes, std::size_t start,
                                           std::vector<uint8_t>& value, TpersonalData& data);

// OCTET STRING { PrintableString code }, each character as its byte; empty for a code
// PrintableString cannot hold.
std::vector<uint8_t> encodeRegistryCodeValue(const std::u16string& code);
// The code is every content byte behind the inner header, one character each; the inner tag and
// length are not checked, and a value too short to hold an inner header gives an empty code.
[[nodiscard]] bool decodeRegistryCodeValue(std::span<const uint8_t> bytes, std::size_t start,
                                           std::vector<uint8_t>& value, std::u16string& code);

}  // namespace pkit::der
