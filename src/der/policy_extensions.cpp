/*
 * Reads, builds and prints the values of two X.509 extensions, certificate policies and policy
 * mappings. Each class keeps its entries as a parsed list beside the encoded fValue. The reading
 * constructors open the OCTET STRING with takeValue, step into the SEQUENCE and collect elements
 * until the content ends. Adding an entry encodes the whole list again through sequenceValue, and
 * list and value are replaced only after that has succeeded, so a refused entry changes neither.
 */
#include "der/policy_extensions.h"

#include <utility>

#include "der/codec_helpers.h"
#include "der/extension_value_internal.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// Consumes one element from r, so two calls in a row read the two halves of a mapping. decodeOID
// parses a complete element, which is why it gets e.whole with tag and length, not e.content.
std::string readOid(DerReader& r) {
  DerElement e;
  std::string oid;
  if (!takeElement(r, kTagOid, e) || decodeOID(e.whole, oid, 0) != 0) raiseExtensionError();
  return oid;
}

// The extnValue OCTET STRING around a SEQUENCE of what each item writes; a refused item raises.
template <typename Items, typename Write>
std::vector<uint8_t> sequenceValue(const Items& items, Write write) {
  std::vector<uint8_t> value;
  // write returns nothing, so a refusal by any item shows only in ok once the whole value has been
  // built; one bad item costs the entire value.
  const bool ok = buildExtnValue(value, [&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      for (const auto& item : items) write(b, item);
    });
  });
  if (!ok) raiseExtensionError();
  return value;
}

void writeMapping(DerBuilder& b, const std::string& mapping) {
  const std::size_t eq = mapping.find('=');
  b.element(kTagSequence, [&] {
    b.addOid(mapping.substr(0, eq));
    // A text without "=" is taken whole as the first identifier and leaves the second empty.
    // addOid refuses the empty text, so the mapping fails as a unit instead of being written with
    // one half.
    b.addOid(eq == std::string::npos ? std::string() : mapping.substr(eq + 1));
  });
}

}  // namespace

// ---- TX509certificatePolicies ----

TX509certificatePolicies::TX509certificatePolicies()
    : TX509basicExtension(kOidCertificatePolicies, true) {}

TX509certificatePolicies::TX509certificatePolicies(std::span<const uint8_t> value,
                                                   std::size_t start)
    : TX509basicExtension(kOidCertificatePolicies, true) {
  DerReader content = takeValue(value, start, kValueLengthBytes);
  if (!skipHeader(content, kTagSequence)) raiseExtensionError();
  // An empty SEQUENCE skips the loop and leaves the list empty without raising.
  while (!content.atEnd()) {
    DerElement policy;
    if (!takeElement(content, kTagSequence, policy, kValueLengthBytes)) raiseExtensionError();
    // The policy reader sees only this element's bytes, hence position 0, and cannot run on into
    // the next policy.
    fpolicies.emplace_back(policy.whole, 0);
  }
}

void TX509certificatePolicies::append(TpolicyInformation policy) {
  // The new policy goes into a copy, because sequenceValue may raise; until then fpolicies and
  // fValue must keep describing the same list.
  std::vector<TpolicyInformation> policies = fpolicies;
  policies.push_back(std::move(policy));
  std::vector<uint8_t> value =
      sequenceValue(policies, [](DerBuilder& b, const TpolicyInformation& p) { p.addTo(b); });
  fpolicies = std::move(policies);
  fValue = std::move(value);
}

void TX509certificatePolicies::setPolicy(const TpolicyInformation& policyinfo) {
  append(policyinfo);
}

void TX509certificatePolicies::setPolicy(const std::string& policyoid) {
  append(TpolicyInformation(policyoid));
}

std::string TX509certificatePolicies::getPolicyat(int32_t index) const {
  // The range is checked while index is still signed; a negative index cast to size_t would become
  // a huge one.
  if (index < 0 || index >= size()) return {};
  return fpolicies[static_cast<std::size_t>(index)].policyidentifier();
}

std::unique_ptr<TpolicyInformation> TX509certificatePolicies::getPolicyInfoat(int32_t index) const {
  if (index < 0 || index >= size()) return nullptr;
  return std::make_unique<TpolicyInformation>(fpolicies[static_cast<std::size_t>(index)]);
}

int32_t TX509certificatePolicies::containsPolicy(std::string_view oid) const noexcept {
  for (std::size_t i = 0; i < fpolicies.size(); ++i)
    if (fpolicies[i].policyidentifier() == oid) return static_cast<int32_t>(i);
  return -1;
}

std::u16string TX509certificatePolicies::toString() const {
  std::u16string text = textHeading(u"Розширення: політики безпеки\r\n");
  text += u"Кількість політик: " + decimalText(size()) + u"\r\n";
  for (std::size_t i = 0; i < fpolicies.size(); ++i) {
    // Numbering shown to the reader starts at 1, so the policy at index 0 prints as #1.
    text += u"політика #" + decimalText(static_cast<int64_t>(i) + 1) + u"\r\n";
    text += fpolicies[i].toString();
  }
  return text;
}

std::unique_ptr<TX509basicExtension> TX509certificatePolicies::clone() const {
  // The defaulted copy constructor keeps the criticality, so nothing has to be restored here,
  // unlike in TX509PolicyMapping::clone.
  return std::make_unique<TX509certificatePolicies>(*this);
}

// ---- TX509PolicyMapping ----

TX509PolicyMapping::TX509PolicyMapping() : TX509basicExtension(kOidPolicyMappings, false) {}

TX509PolicyMapping::TX509PolicyMapping(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidPolicyMappings, true) {
  DerReader content = takeValue(value, start, kValueLengthBytes);
  if (!skipHeader(content, kTagSequence)) raiseExtensionError();
  while (!content.atEnd()) {
    DerElement pair;
    if (!takeElement(content, kTagSequence, pair)) raiseExtensionError();
    // Reading from the pair's own content means that a pair with one identifier raises, instead of
    // borrowing the second from the pair that follows.
    DerReader oids(pair.content);
    std::string mapping = readOid(oids);
    mapping += '=';
    mapping += readOid(oids);
    fMappings.push_back(std::move(mapping));
  }
}

TX509PolicyMapping::TX509PolicyMapping(const TX509PolicyMapping& other)
    : TX509basicExtension(other), fMappings(other.fMappings) {
  // The base copy has just brought over the source's flag, so it must be cleared after that, in
  // the body.
  fCriticalty = false;
}

void TX509PolicyMapping::setMapping(const std::string& mapping) {
  std::vector<std::string> mappings = fMappings;
  mappings.push_back(mapping);
  // Encodes every mapping again, old ones included, before any member changes; if one is refused,
  // the exception leaves the object as it was.
  std::vector<uint8_t> value = sequenceValue(mappings, writeMapping);
  fMappings = std::move(mappings);
  fValue = std::move(value);
}

std::string TX509PolicyMapping::getMappingAt(int32_t index) const {
  if (index < 0 || index >= count()) return {};
  return fMappings[static_cast<std::size_t>(index)];
}

std::u16string TX509PolicyMapping::toString() const {
  std::u16string text = textHeading(u"Розширення: відповідність політик безпеки\r\n");
  for (const std::string& mapping : fMappings) text += bytesToText(mapping) + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509PolicyMapping::clone() const {
  auto copy = std::make_unique<TX509PolicyMapping>(*this);
  // The copy constructor has cleared the flag. Without this line a critical extension read from
  // bytes would turn non-critical when cloned.
  copy->fCriticalty = fCriticalty;
  return copy;
}

}  // namespace pkit::der
