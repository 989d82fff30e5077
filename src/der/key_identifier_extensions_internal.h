#pragma once
// Value codecs of the key identifier extensions, shared by the module and its tests.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "der/distinguished_name.h"
#include "platform/bigint.h"

namespace pkit::der {

// OCTET STRING { OCTET STRING keyIdentifier }.
std::vector<uint8_t> encodeSubjectKeyIdValue(std::span<const uint8_t> keyId);
// value: the whole extnValue element at start; keyId: the identifier inside it.
[[nodiscard]] bool decodeSubjectKeyIdValue(std::span<const uint8_t> bytes, std::size_t start,
                                           std::vector<uint8_t>& value,
                                           std::vector<uint8_t>& keyId);

struct AuthorityKeyIdFields {
  std::vector<uint8_t> keyId;
  TDistinguishedName issuer;      // all empty when absent
  std::optional<TBigInt> serial;  // written only beside a non-empty issuer
};

// OCTET STRING { SEQUENCE { [0] keyId, [1] GeneralNames { issuer }, [2] serial } }; empty when
// the issuer cannot be written.
std::vector<uint8_t> encodeAuthorityKeyIdValue(const AuthorityKeyIdFields& fields);
// The three elements in any order, primitive or constructed; false on a structural fault, an
// issuer that is not exactly one name or an unknown element. A malformed name raises
// generalnamesexception.
[[nodiscard]] bool decodeAuthorityKeyIdValue(std::span<const uint8_t> bytes, std::size_t start,
                                             std::vector<uint8_t>& value,
                                             AuthorityKeyIdFields& fields);

}  // namespace pkit::der
