#pragma once
// The PFX: version 3, the AuthenticatedSafe in a data ContentInfo, and the MacData over it.
// It writes the file the PFX export returns and reads one back: the MAC check, the key bag of
// the plain ContentInfo and the bags of the encrypted one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "pki/pkcs12_mac.h"
#include "pki/pkcs12_safe.h"
#include "platform/wipe.h"

namespace pkit {

// What a key or certificate bag is handed out in.
struct tpkcs12envdata {
  std::vector<uint8_t> pkcs8;  // the bag value: key container or certificate DER
  int32_t pkcs8len = 0;
  std::u16string friendlyname;
  std::vector<uint8_t> localkeyid;
  int32_t localkeyidlen = 0;
};

class tpkcs12envelope {
 public:
  static constexpr int32_t kVersion = 3;

  // Version 3, a copy of authosafe (encoded now: the bytes the MAC covers), no MacData.
  explicit tpkcs12envelope(const tpkcs12authenticatedsafe& authosafe);
  // Reads a PFX at pos: SEQUENCE { INTEGER (any value reads as 3), data ContentInfo, MacData
  // when anything follows the ContentInfo }. Malformed input raises cmsexception. The MAC does
  // not cover the version and the content type, so a file with another version or content
  // type reads but never verifies.
  tpkcs12envelope(std::span<const uint8_t> der, std::size_t pos);
  tpkcs12envelope(const tpkcs12envelope&) = delete;
  tpkcs12envelope& operator=(const tpkcs12envelope&) = delete;
  ~tpkcs12envelope();

  void setmac(const tmacdata& mac);
  const tmacdata* macdata() const noexcept { return _macdata.get(); }
  std::unique_ptr<tpkcs12authenticatedsafe> getAuthenticatedsafe() const;
  // The DER of the AuthenticatedSafe: the bytes the MAC covers.
  std::span<const uint8_t> authenticatedarea() const noexcept { return _authenticatedarea; }
  int32_t version() const noexcept { return _version; }

  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

  // The MAC with the BMPString password form, and with the low-byte form; false without MacData.
  [[nodiscard]] bool verifyintegrity(const SecureText& password) const;
  [[nodiscard]] bool verifyintegrityPKCS8(const SecureText& password) const;

  // Fills idata from bag 0 of the plain ContentInfo; nothing when there is none.
  void getKey(tpkcs12envdata& idata) const;
  // The bags of the encrypted ContentInfo, decrypted with password (0 without one). A wrong
  // password is not detected as such: the garbage it decrypts to fails to read (cmsexception).
  int32_t getbagsnumber(const SecureText& password) const;
  // Fills idata from bag ind of the encrypted ContentInfo; nothing outside the range.
  void getcertandattrat(const SecureText& password, tpkcs12envdata& idata, int32_t ind) const;
  // The value of bag ind of the encrypted ContentInfo into out (replacing it) and len; nothing
  // outside the range.
  void getCertAt(const SecureText& password, std::vector<uint8_t>& out, int32_t& len,
                 int32_t ind) const;

 private:
  std::unique_ptr<tpkcs12safecontents> decryptedContents(const SecureText& password) const;

  int32_t _version = kVersion;
  std::unique_ptr<tpkcs12authenticatedsafe> _authosave;
  std::vector<uint8_t> _authenticatedarea;
  std::unique_ptr<tmacdata> _macdata;
  bool _outsideAsWritten = true;  // version 3 and data content type, as the writer puts them
};

}  // namespace pkit
