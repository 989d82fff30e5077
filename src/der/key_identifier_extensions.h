#pragma once
// The key identifier extensions: the subject key identifier names the holder's key, the
// authority key identifier the issuer's key, optionally with the issuer's own issuer name and
// the serial number of the issuer's certificate. Neither is ever critical.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "der/distinguished_name.h"
#include "der/extension.h"
#include "platform/bigint.h"

namespace pkit::der {

class TX509subjectKeyIdentifier : public TX509basicExtension {
 public:
  // The first keyidlen bytes of keyID; a length outside keyID raises extensionexception.
  TX509subjectKeyIdentifier(int32_t keyidlen, std::span<const uint8_t> keyID);
  // Reads the extnValue at index 0 (as an extension list holds it); never critical, whatever
  // the list entry said.
  explicit TX509subjectKeyIdentifier(std::span<const uint8_t> value);
  TX509subjectKeyIdentifier(const TX509subjectKeyIdentifier&) = default;

  int32_t keyidlen() const noexcept { return static_cast<int32_t>(fKeyID.size()); }
  const std::vector<uint8_t>& keyID() const noexcept { return fKeyID; }
  // Copies the identifier to the start of buffer when it fits; false (buffer untouched) when
  // the buffer is shorter than keyidlen.
  [[nodiscard]] bool getKeyId(std::span<uint8_t> buffer) const noexcept;
  // Same length and bytes; false for none.
  bool equals(const TX509subjectKeyIdentifier* subid) const noexcept;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::vector<uint8_t> fKeyID;
};

class TX509authorityKeyIdentifier : public TX509basicExtension {
 public:
  // The first length bytes of keyID (a length outside keyID raises extensionexception), the
  // issuer's issuer name and a copy of the serial number when one is given. The name and
  // serial are written only when the name has a non-empty attribute; a name that cannot be
  // written (a text its string type cannot hold) raises extensionexception.
  TX509authorityKeyIdentifier(std::span<const uint8_t> keyID, int32_t length,
                              const TDistinguishedName& dn, const TBigInt* serial);
  TX509authorityKeyIdentifier(std::span<const uint8_t> keyID, int32_t length);
  // The identifier of the issuer's subject key identifier.
  explicit TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid);
  TX509authorityKeyIdentifier(const TX509subjectKeyIdentifier& subjectkeyid,
                              const TDistinguishedName& dn, const TBigInt* aserialnum);
  // Reads the extnValue at index 0; the elements may come in any order, each primitive or
  // constructed. Never critical.
  explicit TX509authorityKeyIdentifier(std::span<const uint8_t> value);
  // Copies the fields and writes the value afresh from them.
  TX509authorityKeyIdentifier(const TX509authorityKeyIdentifier& other);

  int32_t authoritykeyidlen() const noexcept { return static_cast<int32_t>(fkeyidentifier.size()); }
  const std::vector<uint8_t>& authorityKeyID() const noexcept { return fkeyidentifier; }
  // Copies the identifier to the start of buffer when it fits; false (buffer untouched) when
  // the buffer is shorter than authoritykeyidlen.
  [[nodiscard]] bool getAuthorityKeyID(std::span<uint8_t> buffer) const noexcept;
  const TDistinguishedName& dn() const noexcept { return fCertIssuer; }
  // None when the extension carries no serial number.
  const TBigInt* certSerialNum() const noexcept {
    return fCertSerialNum ? &*fCertSerialNum : nullptr;
  }
  // Upper-case hexadecimal digits; empty without a serial number.
  std::string serial() const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  void encodeValue();

  std::vector<uint8_t> fkeyidentifier;
  TDistinguishedName fCertIssuer;
  std::optional<TBigInt> fCertSerialNum;
};

}  // namespace pkit::der
