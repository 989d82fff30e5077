#pragma once
// Where relying parties find revocation lists and the issuer's or subject's services: the CRL
// distribution point and freshest-CRL extensions (the locations of one distribution point) and
// the authority and subject information access extensions (a list of access descriptions).
// None of them is critical. Faults raise extensionexception with "Extension exception".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/access_description.h"
#include "der/extension.h"

namespace pkit::der {

class TX509crlDistributionPoints : public TX509basicExtension {
 public:
  // No locations; the value stays empty until the first is added.
  TX509crlDistributionPoints();
  // Reads the extension value at start: the full name of the first distribution point. A
  // directory name becomes its one-line text, any other general name its bytes as characters;
  // a full name without any name raises.
  TX509crlDistributionPoints(std::span<const uint8_t> value, std::size_t start);
  TX509crlDistributionPoints(const TX509crlDistributionPoints&) = default;

  int32_t count() const noexcept { return static_cast<int32_t>(fitems.size()); }
  // Appends a location, written back as a URI, and rebuilds the value; a location with a
  // character above 127, which the URI's IA5String cannot hold, raises and appends nothing.
  void setDistributionPoint(const std::u16string& acrldp);
  // The location at a zero-based index; empty outside the list.
  std::u16string getDistributionPoint(int32_t i) const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 protected:
  explicit TX509crlDistributionPoints(std::string oid);
  TX509crlDistributionPoints(std::string oid, std::span<const uint8_t> value, std::size_t start);
  std::u16string locationsText(std::u16string_view heading) const;

 private:
  void encodeValue(const std::vector<std::u16string>& items);

  std::vector<std::u16string> fitems;
};

class TX509FreshestCRL : public TX509crlDistributionPoints {
 public:
  TX509FreshestCRL();
  TX509FreshestCRL(std::span<const uint8_t> value, std::size_t start);
  TX509FreshestCRL(const TX509FreshestCRL&) = default;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;
};

class TX509AuthorityInfoAccess : public TX509basicExtension {
 public:
  // No descriptions; the value stays empty until the first is added.
  TX509AuthorityInfoAccess();
  // Reads the extension value at start. An entry that is not a well-formed access description
  // is kept with what could be read of it (unreported, as stored values have relied on).
  TX509AuthorityInfoAccess(std::span<const uint8_t> value, std::size_t start);
  TX509AuthorityInfoAccess(const TX509AuthorityInfoAccess&) = default;

  int32_t size() const noexcept { return static_cast<int32_t>(faccessdescriptions.size()); }
  // Each appends a description and rebuilds the value; an invalid method OID or a location
  // with a character above 127 (the URI is an IA5String) raises and appends nothing.
  void setInfo(const TaccessDescription& ad);
  void setCAIssuers(const std::u16string& ad);  // caIssuers
  void setInfo(const std::u16string& ad);       // OCSP
  // A copy of the description at a zero-based index; an empty record outside the list.
  TaccessDescription getInfo(int32_t item) const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 protected:
  explicit TX509AuthorityInfoAccess(std::string oid);
  TX509AuthorityInfoAccess(std::string oid, std::span<const uint8_t> value, std::size_t start);
  // Heading, OID and criticality lines, then the descriptions; labels name the methods the
  // text explains.
  struct MethodLabel {
    const char* oid;
    const char16_t* label;
  };
  std::u16string descriptionsText(std::u16string_view heading,
                                  std::span<const MethodLabel> labels) const;

 private:
  void encodeValue(const std::vector<TaccessDescription>& descriptions);

  std::vector<TaccessDescription> faccessdescriptions;
};

class TX509SubjectInfoAccess : public TX509AuthorityInfoAccess {
 public:
  TX509SubjectInfoAccess();
  TX509SubjectInfoAccess(std::span<const uint8_t> value, std::size_t start);
  TX509SubjectInfoAccess(const TX509SubjectInfoAccess&) = default;

  using TX509AuthorityInfoAccess::setInfo;
  void setRepository(const std::u16string& ad);  // caRepository
  void setCAIssuers(const std::u16string& ad);   // also caRepository
  void setInfo(const std::u16string& ad);        // timeStamping

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;
};

}  // namespace pkit::der
