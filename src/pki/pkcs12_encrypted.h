#pragma once
// The password-encrypted content of a PFX: an EncryptedData ContentInfo whose content is
// encrypted with GOST 28147 in CFB mode under a PBKDF2-HMAC-GOST 34.311 key of the password,
// described by a PBES2 AlgorithmIdentifier; and the thin ContentInfo object the
// AuthenticatedSafe keeps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "platform/wipe.h"
#include "pubkey/content_encryption.h"
#include "pubkey/pbkdf.h"

namespace pkit {

inline constexpr const char* kEncryptedDataOid = "1.2.840.113549.1.7.6";
inline constexpr const char* kPbes2Oid = "1.2.840.113549.1.5.13";

class tpkcs7encrypteddata {
 public:
  // Version 0, no content, content type data, a copy of pbkdf, GOST 28147 CFB, default S-box.
  explicit tpkcs7encrypteddata(const Pbkdfua& pbkdf);
  // Reads an encrypted-data ContentInfo at pos. Malformed input, key-derivation parameters or
  // a cipher identifier that cannot be read raise cmsexception "Invalid coding".
  tpkcs7encrypteddata(std::span<const uint8_t> der, std::size_t pos);
  tpkcs7encrypteddata(const tpkcs7encrypteddata& cr);
  tpkcs7encrypteddata& operator=(const tpkcs7encrypteddata&) = delete;
  ~tpkcs7encrypteddata();

  // A 64-byte packed S-box for the next encryption (another size raises cmsexception).
  void setdke(std::span<const uint8_t> sbox);
  void setcontentid(std::string contentid) { _contentid = std::move(contentid); }

  // Encrypts data under a fresh 8-byte IV; the salt and count stay those of the Pbkdfua.
  void encryptdata(const SecureText& password, std::span<const uint8_t> data);
  // Decrypts into out (sized from the ciphertext). A wrong password is not detected here.
  // Without key-derivation parameters and cipher identifier: cmsexception "Invalid coding".
  void decryptdata(const SecureText& password, SecureBytes& out);

  // Writes the ContentInfo; fails the builder when nothing was encrypted or read.
  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

  int32_t version() const noexcept { return _version; }
  const std::string& contentid() const noexcept { return _contentid; }
  std::span<const uint8_t> encryptedcontent() const noexcept { return _encryptedcontent; }
  int32_t encryptedcontentlen() const noexcept {
    return static_cast<int32_t>(_encryptedcontent.size());
  }
  // Null when the PBES2 parameters were absent (another scheme) or nothing was encrypted.
  const Pbkdfua* pbkdf() const noexcept { return _pbkdf.get(); }
  const TContentEncryptionAlgID* contentencalgid() const noexcept {
    return _contentencalgid ? &*_contentencalgid : nullptr;
  }

 private:
  int32_t _version = 0;
  std::vector<uint8_t> _encryptedcontent;
  std::string _contentid;
  SecureBytes _dke;  // empty: the default S-box
  std::unique_ptr<Pbkdfua> _pbkdf;
  std::optional<TContentEncryptionAlgID> _contentencalgid;
  std::string _cntcipherid;
};

class tpkcs12contentinfoencrypteddata {
 public:
  explicit tpkcs12contentinfoencrypteddata(const tpkcs7encrypteddata& content)
      : _content(content) {}
  tpkcs12contentinfoencrypteddata(std::span<const uint8_t> der, std::size_t pos)
      : _content(der, pos) {}
  tpkcs12contentinfoencrypteddata(const tpkcs12contentinfoencrypteddata&) = default;

  std::unique_ptr<tpkcs7encrypteddata> getContent() const {
    return std::make_unique<tpkcs7encrypteddata>(_content);
  }
  const tpkcs7encrypteddata& content() const noexcept { return _content; }
  tpkcs7encrypteddata& content() noexcept { return _content; }

  void addTo(der::DerBuilder& b) const { _content.addTo(b); }
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, int32_t& count) const {
    return _content.encode(out, 0, count);
  }

 private:
  tpkcs7encrypteddata _content;
};

}  // namespace pkit
