#pragma once
// The byte-level pieces the PKCS#12 classes share: the BMPString codec, a tag-and-length header
// reader, an in-place wrapper that puts a tag and length in front of written content, and the
// two PKCS#9 attributes a safe bag carries (friendlyName and localKeyId).
//
// The readers are bounded: input that passes its end, a length form other than short or
// 0x81..0x84, or an element of the wrong tag raises cmsexception "Invalid coding".
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/reader.h"
#include "pki/content_info.h"

namespace pkit {

inline constexpr const char* kFriendlyNameOid = "1.2.840.113549.1.9.20";
inline constexpr const char* kLocalKeyIdOid = "1.2.840.113549.1.9.21";

// A header as readtlvheader reads it: tag byte, header size (tag and length bytes) and content
// length (-1 for the indefinite form).
struct TlvHeader {
  int32_t tag = 0;
  int32_t headerlen = 0;
  int32_t contentlen = 0;
};

// Reads the header whose tag is at pos: short length, 0x80 (indefinite), 0x81..0x84 and their
// bytes. False when the header passes the end of in, for any other length form and for a length
// above 2^31 - 1. The content is not checked against the input.
[[nodiscard]] bool readtlvheader(std::span<const uint8_t> in, std::size_t pos, TlvHeader& header);

// The contentLen bytes at start of buf get a tag and their shortest DER length in front, moved
// up as memmove does; buf grows by the header and count is set to the element's size. False
// (buf untouched, count 0) when buf does not hold the content.
[[nodiscard]] bool wraptlv(std::vector<uint8_t>& buf, int32_t contentLen, std::size_t start,
                           uint8_t tag, int32_t& count);

// BMPString: each code unit high byte first, no byte-order mark.
void addBmpString(der::DerBuilder& b, std::u16string_view text);
[[nodiscard]] bool encodebmpstring(std::u16string_view text, std::vector<uint8_t>& out,
                                   std::size_t start, int32_t& count);
// Reads the BMPString whose tag is at pos; a trailing odd byte is ignored.
void decodebmpstring(std::span<const uint8_t> in, std::size_t pos, std::u16string& text);

class tfriendlynameattr {
 public:
  explicit tfriendlynameattr(std::u16string name) : _friendlyname(std::move(name)) {}
  // Reads SEQUENCE { OID, SET { BMPString } } at pos; the OID is not compared.
  tfriendlynameattr(std::span<const uint8_t> der, std::size_t pos);
  tfriendlynameattr(const tfriendlynameattr&) = default;

  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t start, int32_t& count) const;

  const std::u16string& friendlyname() const noexcept { return _friendlyname; }

 private:
  std::u16string _friendlyname;
};

class tlocalkeyidattr {
 public:
  // No identifier: written with an empty OCTET STRING.
  tlocalkeyidattr() = default;
  // Reads SEQUENCE { OID, SET { OCTET STRING } } at pos; the OID is not compared.
  tlocalkeyidattr(std::span<const uint8_t> der, std::size_t pos);
  tlocalkeyidattr(const tlocalkeyidattr&) = default;

  // A copy of the first len bytes of id (len outside 0..id.size() raises cmsexception).
  void setlocalkeyid(std::span<const uint8_t> id, int32_t len);
  // Copies localkeyidlen() bytes to start of out; false (nothing copied) when they do not fit.
  [[nodiscard]] bool getlocalkeyid(std::span<uint8_t> out, std::size_t start) const noexcept;
  std::span<const uint8_t> localkeyid() const noexcept { return _localkeyid; }
  int32_t localkeyidlen() const noexcept { return static_cast<int32_t>(_localkeyid.size()); }

  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t start, int32_t& count) const;

 private:
  std::vector<uint8_t> _localkeyid;
};

}  // namespace pkit
