#pragma once
// The AlgorithmIdentifier of GOST 28147 content encryption: cipher OID, then parameters
// SEQUENCE { OCTET STRING IV, OCTET STRING packed S-box }. The key container and the CMS and
// PKCS#12 encrypted contents carry it. It lives beside the key container because the container
// is its first user and the public-key folder may not depend on the CMS one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "der/builder.h"
#include "platform/wipe.h"

namespace pkit {

// GOST 28147-89 in CFB mode.
inline constexpr std::string_view kGost28147CfbOid = "1.2.804.2.1.1.1.1.1.1.3";

// A content-encryption identifier that cannot be read, or values it cannot hold.
class EContentEncryptionAlgID : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TContentEncryptionAlgID {
 public:
  static constexpr std::size_t kIvSize = 8;
  static constexpr std::size_t kSboxSize = 64;

  // The IV is empty (none) or 8 bytes, the S-box empty (none) or 64 bytes; other sizes and an
  // invalid OID throw EContentEncryptionAlgID.
  TContentEncryptionAlgID(std::string oid, std::span<const uint8_t> iv,
                          std::span<const uint8_t> sbox);
  // The same, always with the default S-box.
  TContentEncryptionAlgID(std::string oid, std::span<const uint8_t> iv);
  // Reads the AlgorithmIdentifier at pos (short, 0x81 or 0x82 lengths). An IV other than 8
  // bytes, an S-box other than 64, anything but OCTET STRINGs after the OID, or an element
  // passing the end of der throws EContentEncryptionAlgID.
  TContentEncryptionAlgID(std::span<const uint8_t> der, std::size_t pos);

  // Appends the element to b.
  void addTo(der::DerBuilder& b) const;
  // Writes the element at pos of out (growing it) and sets count and encodedlength().
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count);

  // Copy ivlength() / sboxlen() bytes; a shorter destination throws EContentEncryptionAlgID.
  void getIV(std::span<uint8_t> out) const;
  void getSbox(std::span<uint8_t> out) const;
  std::span<const uint8_t> iv() const noexcept { return fiv.span(); }
  std::span<const uint8_t> sbox() const noexcept { return fsbox.span(); }

  const std::string& cealgOID() const noexcept { return fceaod; }
  int32_t ivlength() const noexcept { return static_cast<int32_t>(fiv.size()); }
  int32_t sboxlen() const noexcept { return static_cast<int32_t>(fsbox.size()); }
  int32_t encodedlength() const noexcept { return fencodedlength; }

 private:
  std::string fceaod;
  SecureBytes fiv;
  SecureBytes fsbox;  // S-boxes are key material in this system
  int32_t fencodedlength = 0;
};

}  // namespace pkit
