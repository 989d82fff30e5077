#pragma once
// Further names of the certificate holder (subject alternative name) or of its issuer (issuer
// alternative name): e-mail addresses, DNS names, URIs, IP addresses, directory names and the
// Ukrainian otherName records, held in a general-names list. Never critical.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/distinguished_name.h"
#include "der/extension.h"
#include "der/general_names.h"
#include "der/other_name.h"

namespace pkit::der {

class TX509SubjectAltName : public TX509basicExtension {
 public:
  // An empty list and no value yet.
  TX509SubjectAltName();
  // Reads the extnValue at position; a malformed or empty list raises generalnamesexception.
  TX509SubjectAltName(std::span<const uint8_t> value, std::size_t position);
  TX509SubjectAltName(const TX509SubjectAltName&) = default;

  // Each setter appends and writes the value afresh, or changes nothing when it raises
  // generalnamesexception (an empty piece, an IP that is not four dotted numbers, an e-mail
  // address, DNS name or URI with a character above 127, which their IA5String cannot hold, a
  // directory name that cannot be written). The text setters split their text at every "," as
  // the general-names list does, so setEmail takes a comma-separated list as well.
  void setEmail(const std::u16string& data);
  void setDNS(const std::u16string& data);
  void setURI(const std::u16string& data);
  void setIP(const std::u16string& data);
  void setDN(const TDistinguishedName& data);
  void setOthername(const TpersonalID& data);
  void setOthername(const TenterprizeID& data);
  // Replaces the list by a copy of gns.
  void setgeneralnames(const Tgeneralnames& gns);

  int32_t emailcount() const noexcept;
  int32_t dnscount() const noexcept;
  int32_t uricount() const noexcept;
  int32_t ipcount() const noexcept;
  // The index-th e-mail address (counting e-mail entries only); empty outside them.
  std::u16string getEmailAt(int32_t index) const;
  // The names of one kind, comma-separated.
  std::u16string emails() const { return fGeneralNames.getemails(); }
  std::u16string dns() const { return fGeneralNames.getdnss(); }
  std::u16string uri() const { return fGeneralNames.geturis(); }
  std::u16string ip() const { return fGeneralNames.getips(); }
  // The first directory name; a cleared name when there is none.
  TDistinguishedName DirectoryName() const;
  // The record of the first otherName entry, still owned by the list; none when there is no
  // otherName entry or the first holds the other kind.
  const TpersonalID* PersonalId() const noexcept;
  const TenterprizeID* EnterprizeID() const noexcept;
  std::unique_ptr<Tgeneralnames> generalnames() const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 protected:
  // The text of either extension; the issuer's differs in headings and spellings.
  std::u16string namesText(bool issuer) const;

 private:
  int32_t countOf(int32_t code) const noexcept;
  const TotherName* firstOtherName() const noexcept;
  // Applies change to a copy of the list and keeps it only when its value is written.
  template <typename Change>
  void update(Change&& change);

  Tgeneralnames fGeneralNames;
};

class TX509IssuerAltName : public TX509SubjectAltName {
 public:
  TX509IssuerAltName();
  TX509IssuerAltName(std::span<const uint8_t> value, std::size_t position);
  // The value and list of a subject alternative name (the issuer certificate's) as the issuer's.
  explicit TX509IssuerAltName(const TX509SubjectAltName& altname);
  TX509IssuerAltName(const TX509IssuerAltName&) = default;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;
};

}  // namespace pkit::der
