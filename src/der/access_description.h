#pragma once
// The two entry records of the information-access and biometric-information extensions and
// their codecs: an access description (method and URI) and a biometric data reference (which
// data, its hash algorithm with an optional packed S-box, the hash and where the data lives).
//
// Writers take (record, out, count, start) and report nothing: a record they cannot encode (an
// invalid object identifier, an S-box that is not 64 bytes, a URI with a character above 127,
// which its IA5String cannot hold) gives count 0 and out untouched.
// Readers take (bytes, record, start), return 0 or a small negative code and leave the fields
// read before a fault set.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"

namespace pkit::der {

inline constexpr const char* kOidAccessOcsp = "1.3.6.1.5.5.7.48.1";
inline constexpr const char* kOidAccessCaIssuers = "1.3.6.1.5.5.7.48.2";
inline constexpr const char* kOidAccessTimeStamping = "1.3.6.1.5.5.7.48.3";
inline constexpr const char* kOidAccessCaRepository = "1.3.6.1.5.5.7.48.5";

// The packed S-box of a GOST 34.311 hash algorithm is always this long.
inline constexpr std::size_t kBiometricSboxSize = 64;

struct TaccessDescription {
  std::string faccessmethod;       // dotted OID
  std::u16string faccesslocation;  // URI, one byte per character on the wire
};

struct TBiometricData {
  int32_t predifinedBiometricType = 0;  // -1 when biometricDataID names the type
  std::string biometricDataID;          // dotted OID; empty for a predefined type
  std::string hashAlgorithmOID;
  std::vector<uint8_t> sbox;  // empty or exactly 64 bytes
  std::vector<uint8_t> biometricdataHash;
  std::u16string sourceDataUri;  // may be empty
};

// SEQUENCE { OID, [6] IMPLICIT IA5String } into an open builder; a location IA5String cannot
// hold fails the builder.
void addAccessDescription(DerBuilder& b, const TaccessDescription& ad);
void encodeAccessDescription(const TaccessDescription& ad, std::vector<uint8_t>& out,
                             int32_t& count, std::size_t start);
// 0; -1 not a SEQUENCE (or one running past the input); -2 the method OID unreadable or the
// location not a [6] element inside the SEQUENCE.
[[nodiscard]] int32_t decodeAccessDescription(std::span<const uint8_t> bytes,
                                              TaccessDescription& ad, std::size_t start);

// SEQUENCE { type (OID or INTEGER), AlgorithmIdentifier { OID [, OCTET STRING S-box] },
// OCTET STRING hash [, IA5String URI] } into an open builder; an S-box other than 64 bytes or
// a URI IA5String cannot hold fails the builder.
void addBiometricData(DerBuilder& b, const TBiometricData& data);
void encodeBiometricData(const TBiometricData& data, std::vector<uint8_t>& out, int32_t& count,
                         std::size_t start);
// 0; -1 a required element missing, of the wrong tag or running past its SEQUENCE (an S-box
// parameter that is not 64 bytes included); -2 the type OID, the hash algorithm OID or the
// source URI unreadable.
[[nodiscard]] int32_t decodeBiometricData(std::span<const uint8_t> bytes, TBiometricData& data,
                                          std::size_t start);

}  // namespace pkit::der
