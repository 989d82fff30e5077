#pragma once
// Value codecs of the key usage extensions, shared by the module and its tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pkit::der {

// KeyUsage flags: bit i of the mask is KeyUsage bit i (0 digitalSignature ... 8 decipherOnly).
inline constexpr uint16_t kKeyUsageDecipherOnly = 1u << 8;

// OCTET STRING { BIT STRING } in the fixed layout: one content byte of bits 0-7 with the unused
// bits counted from the highest flag set (00 00 for none), or 07 b 80 with decipherOnly.
std::vector<uint8_t> encodeKeyUsageValue(uint16_t flags);
// Flags from the BIT STRING with its unused bits masked; 03 01 00 is no flags.
[[nodiscard]] bool decodeKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                                       std::vector<uint8_t>& value, uint16_t& flags);

// OCTET STRING { SEQUENCE OF OBJECT IDENTIFIER }; empty (no value at all) for no purposes.
// False for a purpose that is not a valid object identifier.
[[nodiscard]] bool encodeExtKeyUsageValue(const std::vector<std::string>& oids,
                                          std::vector<uint8_t>& value);
[[nodiscard]] bool decodeExtKeyUsageValue(std::span<const uint8_t> bytes, std::size_t start,
                                          std::vector<uint8_t>& value,
                                          std::vector<std::string>& oids);

}  // namespace pkit::der
