#pragma once
// The private extensions under 2.16.840.1.113730.1: the certificate type (seven flags in a BIT
// STRING) and seven single-text extensions (base, revocation, CA revocation, renewal and CA
// policy URLs, SSL server name, comment). None is ever critical. Faults raise
// extensionexception with "Extension exception".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "der/extension.h"

namespace pkit::der {

class TX509NetscapeCertType : public TX509basicExtension {
 public:
  static constexpr uint8_t kSSLClient = 0x80;
  static constexpr uint8_t kSSLServer = 0x40;
  static constexpr uint8_t kSMIME = 0x20;
  static constexpr uint8_t kObjectSigner = 0x10;
  static constexpr uint8_t kSSLCA = 0x04;
  static constexpr uint8_t kSMIMECA = 0x02;
  static constexpr uint8_t kCAObjectSigner = 0x01;

  // No flags: the empty BIT STRING 04 03 03 01 00.
  TX509NetscapeCertType();
  // 04 04 03 02 U B: B the flags, U the zero bits below the lowest set one.
  explicit TX509NetscapeCertType(uint8_t certType);
  // The flags are the fourth content byte; the empty BIT STRING (03 01 ..) gives none. Lengths
  // and the unused-bit count are not checked beyond the value's own bounds.
  TX509NetscapeCertType(std::span<const uint8_t> value, std::size_t start);
  TX509NetscapeCertType(const TX509NetscapeCertType&) = default;

  uint8_t certType() const noexcept { return fCertType; }
  bool isSSLClient() const noexcept { return (fCertType & kSSLClient) != 0; }
  bool isSSLServer() const noexcept { return (fCertType & kSSLServer) != 0; }
  bool isSMIME() const noexcept { return (fCertType & kSMIME) != 0; }
  bool isObjectSigner() const noexcept { return (fCertType & kObjectSigner) != 0; }
  bool isSSLCA() const noexcept { return (fCertType & kSSLCA) != 0; }
  bool isSMIMECA() const noexcept { return (fCertType & kSMIMECA) != 0; }
  bool isCAObjectSigner() const noexcept { return (fCertType & kCAObjectSigner) != 0; }
  // Each adds its flag and writes the value afresh.
  void setSSLClient() { setFlag(kSSLClient); }
  void setSSLServer() { setFlag(kSSLServer); }
  void setSMIME() { setFlag(kSMIME); }
  void setObjectSigner() { setFlag(kObjectSigner); }
  void setSSLCA() { setFlag(kSSLCA); }
  void setSMIMECA() { setFlag(kSMIMECA); }
  void setCAObjectSigner() { setFlag(kCAObjectSigner); }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  void setFlag(uint8_t mask);
  void encodeValue();

  uint8_t fCertType = 0;
};

// One text as an IA5String, one byte per character; a text with a character above 127, which
// IA5String cannot hold, raises. Lengths in the shortest form. Derived supplies kOid, kHeading
// (the first line of the text form) and kReadsString: true reads the string with its tag and
// length checked (UTF8String decoded), false takes every content byte behind the string's
// header as one character, whatever tag or length the header gives.
template <class Derived>
class TX509NetscapeText : public TX509basicExtension {
 public:
  explicit TX509NetscapeText(std::u16string text);
  TX509NetscapeText(std::span<const uint8_t> value, std::size_t start);
  TX509NetscapeText(const TX509NetscapeText&) = default;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 protected:
  const std::u16string& text() const noexcept { return ftext; }

 private:
  std::u16string ftext;
};

class TX509NetscapeBaseUrl : public TX509NetscapeText<TX509NetscapeBaseUrl> {
 public:
  static constexpr const char* kOid = kOidNetscapeBaseUrl;
  static constexpr const char16_t* kHeading = u"Розширення: базовий URL по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& baseUrl() const noexcept { return text(); }
};

class TX509NetscapeRevocationURL : public TX509NetscapeText<TX509NetscapeRevocationURL> {
 public:
  static constexpr const char* kOid = kOidNetscapeRevocationUrl;
  static constexpr const char16_t* kHeading =
      u"Розширення: шлях до списку відклику по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& revocationurl() const noexcept { return text(); }
};

class TX509NetscapeCARevocationURL : public TX509NetscapeText<TX509NetscapeCARevocationURL> {
 public:
  static constexpr const char* kOid = kOidNetscapeCaRevocationUrl;
  static constexpr const char16_t* kHeading =
      u"Розширення: шлях до списку відклику сертифікатів ЦС по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& CArevocationurl() const noexcept { return text(); }
};

class TX509NetscapeCertRenewalURL : public TX509NetscapeText<TX509NetscapeCertRenewalURL> {
 public:
  static constexpr const char* kOid = kOidNetscapeCertRenewalUrl;
  static constexpr const char16_t* kHeading =
      u"Розширення: шлях до сервісу оновлення сертифікатів по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& certrenewalurl() const noexcept { return text(); }
};

class TX509NetscapeCAPolicyURL : public TX509NetscapeText<TX509NetscapeCAPolicyURL> {
 public:
  static constexpr const char* kOid = kOidNetscapeCaPolicyUrl;
  static constexpr const char16_t* kHeading =
      u"Розширення: шлях до правил використання сертифіката по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& capolicyUrl() const noexcept { return text(); }
};

class TX509NetscapeSSLServerName : public TX509NetscapeText<TX509NetscapeSSLServerName> {
 public:
  static constexpr const char* kOid = kOidNetscapeSslServerName;
  static constexpr const char16_t* kHeading = u"Розширення: ім'я сервера SSL по Netscape\r\n";
  static constexpr bool kReadsString = false;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& netscapesslservername() const noexcept { return text(); }
};

// The comment's string is read with its tag and length checked; an empty or unreadable
// string raises.
class TX509NetscapeComment : public TX509NetscapeText<TX509NetscapeComment> {
 public:
  static constexpr const char* kOid = kOidNetscapeComment;
  static constexpr const char16_t* kHeading = u"Розширення: коментарі по Netscape\r\n";
  static constexpr bool kReadsString = true;
  using TX509NetscapeText::TX509NetscapeText;
  const std::u16string& netscapecomment() const noexcept { return text(); }
};

extern template class TX509NetscapeText<TX509NetscapeBaseUrl>;
extern template class TX509NetscapeText<TX509NetscapeRevocationURL>;
extern template class TX509NetscapeText<TX509NetscapeCARevocationURL>;
extern template class TX509NetscapeText<TX509NetscapeCertRenewalURL>;
extern template class TX509NetscapeText<TX509NetscapeCAPolicyURL>;
extern template class TX509NetscapeText<TX509NetscapeSSLServerName>;
extern template class TX509NetscapeText<TX509NetscapeComment>;

}  // namespace pkit::der
