#pragma once
// The certificate policies (2.5.29.32: the policies a certificate was issued under, each with
// its qualifiers) and policy mappings (2.5.29.33: issuer-domain to subject-domain policy pairs)
// extensions. Both values stay empty until the first policy or mapping is added. Structural
// faults raise extensionexception with "Extension exception"; a fault inside a policy raises
// what the policy reader raises (noticerefexception).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/extension.h"
#include "der/policies.h"

namespace pkit::der {

class TX509certificatePolicies : public TX509basicExtension {
 public:
  // Critical, no policies, no value.
  TX509certificatePolicies();
  // Critical. The policies are read up to the end of the OCTET STRING.
  TX509certificatePolicies(std::span<const uint8_t> value, std::size_t start);
  // Keeps the source's criticality.
  TX509certificatePolicies(const TX509certificatePolicies&) = default;

  int32_t size() const noexcept { return static_cast<int32_t>(fpolicies.size()); }
  // Append a copy (or a policy with that identifier and no qualifiers) and write the value
  // afresh. A policy the writer refuses (an identifier that is no OID) raises and is not added.
  void setPolicy(const TpolicyInformation& policyinfo);
  void setPolicy(const std::string& policyoid);
  // The identifier at index; empty outside the list.
  std::string getPolicyat(int32_t index) const;
  // A new copy of the policy at index; none outside the list.
  std::unique_ptr<TpolicyInformation> getPolicyInfoat(int32_t index) const;
  // Index of the first policy whose identifier is oid (exact text), -1 when absent.
  int32_t containsPolicy(std::string_view oid) const noexcept;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  void append(TpolicyInformation policy);

  std::vector<TpolicyInformation> fpolicies;
};

class TX509PolicyMapping : public TX509basicExtension {
 public:
  // Not critical, no mappings, no value.
  TX509PolicyMapping();
  // Critical; each mapping read as "issuer=subject" in dotted form.
  TX509PolicyMapping(std::span<const uint8_t> value, std::size_t start);
  // The mappings and the value; not critical, whatever the source was.
  TX509PolicyMapping(const TX509PolicyMapping& other);

  int32_t count() const noexcept { return static_cast<int32_t>(fMappings.size()); }
  // Appends "issuer=subject" (split at the first "=") and writes the value afresh. A text
  // whose two parts are not both OIDs raises and is not added.
  void setMapping(const std::string& mapping);
  // The mapping text at index; empty outside the list.
  std::string getMappingAt(int32_t index) const;

  std::u16string toString() const override;
  // An exact copy, criticality included.
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::vector<std::string> fMappings;
};

}  // namespace pkit::der
