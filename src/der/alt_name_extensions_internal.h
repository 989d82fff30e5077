#pragma once
// Value codecs of the alternative name extensions, shared by the module and its tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "der/general_names.h"

namespace pkit::der {

// OCTET STRING { GeneralNames } as the list writes it.
std::vector<uint8_t> encodeAltNameValue(const Tgeneralnames& names);
// False when the value is not an OCTET STRING inside bytes; a malformed list raises
// generalnamesexception.
[[nodiscard]] bool decodeAltNameValue(std::span<const uint8_t> bytes, std::size_t start,
                                      std::vector<uint8_t>& value, Tgeneralnames& names);

}  // namespace pkit::der
