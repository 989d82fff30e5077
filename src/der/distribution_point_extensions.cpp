/*
 * Reads, builds and prints four non-critical X.509 extensions that say where revocation lists and
 * related services are found. TX509crlDistributionPoints holds location texts and TX509FreshestCRL
 * reuses it under another OID; TX509AuthorityInfoAccess holds access descriptions and
 * TX509SubjectInfoAccess reuses it with other methods behind its setters. A DER constructor first
 * stores the value through takeValue and then fills the list from it. A setter works the other
 * way: it encodes an extended copy of the list into fValue and only then replaces the list, so the
 * two stay in step when encoding raises.
 */
#include "der/distribution_point_extensions.h"

#include <utility>

#include "der/codec_helpers.h"
#include "der/distinguished_name.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// Context tags have meaning only inside their parent, so this tag and the next may share a byte:
// the nesting level tells them apart.
constexpr uint8_t kTagDistributionPointName = 0xA0;  // distributionPoint [0]
constexpr uint8_t kTagFullName = 0xA0;               // fullName [0]
constexpr uint8_t kTagUri = 0x86;                    // uniformResourceIdentifier [6]
// The constructed form (0x80 + 0x20 + 4): Name is a CHOICE, so the tag is explicit and the content
// is a complete Name, starting with its own SEQUENCE tag.
constexpr uint8_t kTagDirectoryName = 0xA4;          // directoryName [4]

// Steps into the element at r, which must carry the given tag, and returns a reader bounded to its
// content. The initial range of content is only a starting value that takeHeader replaces.
DerReader enter(DerReader& r, uint8_t tag) {
  DerReader content(r.data());
  if (!takeHeader(r, tag, content)) raiseExtensionError();
  return content;
}

}  // namespace

// ---- TX509crlDistributionPoints ----

TX509crlDistributionPoints::TX509crlDistributionPoints()
    : TX509crlDistributionPoints(kOidCrlDistributionPoints) {}

TX509crlDistributionPoints::TX509crlDistributionPoints(std::string oid)
    : TX509basicExtension(std::move(oid), false) {}

TX509crlDistributionPoints::TX509crlDistributionPoints(std::span<const uint8_t> value,
                                                       std::size_t start)
    : TX509crlDistributionPoints(kOidCrlDistributionPoints, value, start) {}

TX509crlDistributionPoints::TX509crlDistributionPoints(std::string oid,
                                                       std::span<const uint8_t> value,
                                                       std::size_t start)
    : TX509basicExtension(std::move(oid), false) {
  // The readers below look into fValue, so fValue must not change until parsing ends.
  DerReader content = takeValue(value, start);
  DerReader points = enter(content, kTagSequence);
  // Only the first distribution point is read; its reasons and cRLIssuer are not kept, and a
  // name relative to the issuer is not supported.
  DerReader point = enter(points, kTagSequence);
  // The field is optional in X.509 but required here: a point that holds only a cRLIssuer raises.
  DerReader name = enter(point, kTagDistributionPointName);
  DerReader fullName = enter(name, kTagFullName);
  // A fullName is a GeneralNames: at least one name.
  if (fullName.atEnd()) raiseExtensionError();
  while (!fullName.atEnd()) {
    DerElement general;
    if (!takeElement(fullName, general)) raiseExtensionError();
    if (general.tag == kTagDirectoryName) {
      TDistinguishedName dn;
      // A fault inside the name leaves what was read before it, as for any stored location.
      static_cast<void>(decodeDN(general.content, dn, 0));
      fitems.push_back(dnToString(dn));
    } else {
      // The tag is not kept, so getDistributionPoint cannot tell a URI from another kind of name.
      fitems.push_back(bytesToText(general.content));
    }
  }
}

// Works on a copy because encodeValue can raise: with two locations stored, a third containing
// U+00E9 leaves both fitems and fValue as they were.
void TX509crlDistributionPoints::setDistributionPoint(const std::u16string& acrldp) {
  std::vector<std::u16string> items = fitems;
  items.push_back(acrldp);
  encodeValue(items);  // raises before anything changes
  fitems = std::move(items);
}

std::u16string TX509crlDistributionPoints::getDistributionPoint(int32_t i) const {
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (i < 0 || i >= count()) return {};
  return fitems[static_cast<std::size_t>(i)];
}

// Puts all items as URIs into the fullName of a single distribution point. The item "ab" gives 86
// 02 61 62, and each enclosing element adds two bytes: A0 04, A0 06, 30 08, 30 0A and the outer 04
// 0C, 14 bytes in total.
void TX509crlDistributionPoints::encodeValue(const std::vector<std::u16string>& items) {
  buildValue([&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      b.element(kTagSequence, [&] {
        b.element(kTagDistributionPointName, [&] {
          b.element(kTagFullName, [&] {
            for (const std::u16string& item : items) {
              // A URI is an IA5String: a character above 127 has no byte there.
              if (!fitsIa5String(item)) b.fail();
              // Still runs after a failure, but a failed builder makes buildValue raise, so these
              // bytes do not reach fValue.
              b.addElement(kTagUri, textLowBytes(item));
            }
          });
        });
      });
    });
  });
}

std::u16string TX509crlDistributionPoints::locationsText(std::u16string_view heading) const {
  std::u16string text = textHeading(heading);
  for (const std::u16string& item : fitems) text += item + u"\r\n";
  return text;
}

std::u16string TX509crlDistributionPoints::toString() const {
  return locationsText(u"Розширення: точка доступу до списку відклику\r\n");
}

std::unique_ptr<TX509basicExtension> TX509crlDistributionPoints::clone() const {
  return std::make_unique<TX509crlDistributionPoints>(*this);
}

// ---- TX509FreshestCRL ----

TX509FreshestCRL::TX509FreshestCRL() : TX509crlDistributionPoints(kOidFreshestCrl) {}

TX509FreshestCRL::TX509FreshestCRL(std::span<const uint8_t> value, std::size_t start)
    : TX509crlDistributionPoints(kOidFreshestCrl, value, start) {}

std::u16string TX509FreshestCRL::toString() const {
  return locationsText(u"Розширення: точка доступу до останнього оновленого списку відклику\r\n");
}

// Each class needs its own clone: the inherited one would return a TX509crlDistributionPoints,
// whose toString prints the other heading.
std::unique_ptr<TX509basicExtension> TX509FreshestCRL::clone() const {
  return std::make_unique<TX509FreshestCRL>(*this);
}

// ---- TX509AuthorityInfoAccess ----

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess()
    : TX509AuthorityInfoAccess(kOidAuthorityInfoAccess) {}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(std::string oid)
    : TX509basicExtension(std::move(oid), false) {}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(std::span<const uint8_t> value,
                                                   std::size_t start)
    : TX509AuthorityInfoAccess(kOidAuthorityInfoAccess, value, start) {}

TX509AuthorityInfoAccess::TX509AuthorityInfoAccess(std::string oid, std::span<const uint8_t> value,
                                                   std::size_t start)
    : TX509basicExtension(std::move(oid), false) {
  DerReader content = takeValue(value, start);
  DerReader entries = enter(content, kTagSequence);
  // Unlike the fullName above, an empty SEQUENCE is accepted and leaves the list empty.
  while (!entries.atEnd()) {
    DerElement entry;
    // An entry that runs past the SEQUENCE raises, since the start of the next one could not be
    // found.
    if (!takeElement(entries, entry)) raiseExtensionError();
    TaccessDescription ad;
    static_cast<void>(decodeAccessDescription(entry.whole, ad, 0));
    // Added whatever the decoder returned, so getInfo indexes match the entry positions in the
    // value.
    faccessdescriptions.push_back(std::move(ad));
  }
}

void TX509AuthorityInfoAccess::encodeValue(const std::vector<TaccessDescription>& descriptions) {
  buildValue([&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      for (const TaccessDescription& ad : descriptions) addAccessDescription(b, ad);
    });
  });
}

// The other setters of this class and of TX509SubjectInfoAccess all end here, so this is the one
// place where the list grows after construction.
void TX509AuthorityInfoAccess::setInfo(const TaccessDescription& ad) {
  std::vector<TaccessDescription> descriptions = faccessdescriptions;
  descriptions.push_back(ad);
  encodeValue(descriptions);  // raises before anything changes
  faccessdescriptions = std::move(descriptions);
}

void TX509AuthorityInfoAccess::setCAIssuers(const std::u16string& ad) {
  setInfo(TaccessDescription{kOidAccessCaIssuers, ad});
}

void TX509AuthorityInfoAccess::setInfo(const std::u16string& ad) {
  setInfo(TaccessDescription{kOidAccessOcsp, ad});
}

TaccessDescription TX509AuthorityInfoAccess::getInfo(int32_t item) const {
  if (item < 0 || item >= size()) return {};
  return faccessdescriptions[static_cast<std::size_t>(item)];
}

// Prints the method OID and the location of each description. A label is added only on an exact
// OID match; a method outside the table shows its bare OID.
std::u16string TX509AuthorityInfoAccess::descriptionsText(
    std::u16string_view heading, std::span<const MethodLabel> labels) const {
  std::u16string text = textHeading(heading);
  for (const TaccessDescription& ad : faccessdescriptions) {
    text += u"тип ресурсу: " + bytesToText(ad.faccessmethod);
    for (const MethodLabel& l : labels)
      if (ad.faccessmethod == l.oid) text += l.label;
    text += u"\r\nрозміщення ресурсу: " + ad.faccesslocation + u"\r\n";
  }
  return text;
}

std::u16string TX509AuthorityInfoAccess::toString() const {
  static constexpr MethodLabel kLabels[] = {
      {kOidAccessCaIssuers, u" (вищестоящий центр сертифікації)"},
      {kOidAccessOcsp, u" (сервер OCSP)"},
  };
  return descriptionsText(u"Розширення: доступ до інформаційних ресурсів центру сертифікації\r\n",
                          kLabels);
}

std::unique_ptr<TX509basicExtension> TX509AuthorityInfoAccess::clone() const {
  return std::make_unique<TX509AuthorityInfoAccess>(*this);
}

// ---- TX509SubjectInfoAccess ----

TX509SubjectInfoAccess::TX509SubjectInfoAccess()
    : TX509AuthorityInfoAccess(kOidSubjectInfoAccess) {}

TX509SubjectInfoAccess::TX509SubjectInfoAccess(std::span<const uint8_t> value, std::size_t start)
    : TX509AuthorityInfoAccess(kOidSubjectInfoAccess, value, start) {}

void TX509SubjectInfoAccess::setRepository(const std::u16string& ad) {
  setInfo(TaccessDescription{kOidAccessCaRepository, ad});
}

// Hides the base method rather than overriding it, as neither is virtual: a call through a
// TX509AuthorityInfoAccess reference appends caIssuers instead.
void TX509SubjectInfoAccess::setCAIssuers(const std::u16string& ad) {
  setRepository(ad);
}

// The using declaration in the class keeps the TaccessDescription overload visible; without it
// this overload would hide the one called below.
void TX509SubjectInfoAccess::setInfo(const std::u16string& ad) {
  setInfo(TaccessDescription{kOidAccessTimeStamping, ad});
}

std::u16string TX509SubjectInfoAccess::toString() const {
  // OCSP and caIssuers are not listed, so such entries, if read from a value, print without a
  // label.
  static constexpr MethodLabel kLabels[] = {
      {kOidAccessTimeStamping, u" (сервер позначок часу)"},
      {kOidAccessCaRepository, u" (сховище сертифікатів та списків відклику)"},
  };
  return descriptionsText(u"Розширення: доступ до інформаційних ресурсів власника сертифіката\r\n",
                          kLabels);
}

std::unique_ptr<TX509basicExtension> TX509SubjectInfoAccess::clone() const {
  return std::make_unique<TX509SubjectInfoAccess>(*this);
}

}  // namespace pkit::der
