#pragma once
// The password MAC of a PFX: HMAC over GOST 34.311 of the encoded AuthenticatedSafe under a
// 32-byte key from the PKCS#12 key derivation (ID 3) of the password, and the MacData that
// carries it with the salt and iteration count of that derivation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "platform/wipe.h"
#include "pubkey/pbkdf.h"

namespace pkit {

inline constexpr const char* kGost34311Oid = "1.2.804.2.1.1.1.1.2.1";

class tmacdata {
 public:
  static constexpr std::size_t kMacSize = 32;

  // A copy of kdf, no MAC yet.
  explicit tmacdata(const Pbkdfua& kdf);
  // Reads a MacData at pos: SEQUENCE { DigestInfo { SEQUENCE { OID, NULL }, OCTET STRING },
  // OCTET STRING salt, INTEGER iterations }. A digest other than GOST 34.311 reads, but never
  // verifies. Malformed input
  // and an iteration count outside 1..Pbkdfua::kMaxIterations (checked before any work) raise
  // cmsexception "Invalid coding".
  tmacdata(std::span<const uint8_t> der, std::size_t pos);
  tmacdata(const tmacdata& mac);
  tmacdata& operator=(const tmacdata&) = delete;
  ~tmacdata();

  // MAC key from the BMPString form of the password (each code unit high byte first, then
  // 00 00), the PKCS#12 form.
  void generatemac(const SecureText& password, std::span<const uint8_t> data);
  [[nodiscard]] bool verifymac(const SecureText& password, std::span<const uint8_t> data) const;
  // MAC key from the low byte of each code unit, nothing appended.
  void generatemacPKCS8(const SecureText& password, std::span<const uint8_t> data);
  [[nodiscard]] bool verifymacPKCS8(const SecureText& password,
                                    std::span<const uint8_t> data) const;

  // Copies macdatalen() bytes to the start of out; false when they do not fit.
  [[nodiscard]] bool getmac(std::span<uint8_t> out) const noexcept;
  std::span<const uint8_t> mac() const noexcept { return _macdata; }
  int32_t macdatalen() const noexcept { return static_cast<int32_t>(_macdata.size()); }
  const Pbkdfua& pbkdf() const noexcept { return *_pbkdf; }
  const std::string& digestoid() const noexcept { return _digestoid; }

  // The DigestInfo always carries 32 bytes: zeros until a MAC is computed.
  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

 private:
  void compute(std::span<const uint8_t> passwordBytes, std::span<const uint8_t> data,
               std::span<uint8_t> mac) const;
  [[nodiscard]] bool matches(std::span<const uint8_t> mac) const noexcept;

  std::unique_ptr<Pbkdfua> _pbkdf;
  std::vector<uint8_t> _macdata;
  std::string _digestoid = kGost34311Oid;
};

}  // namespace pkit
