#pragma once
// The extensions that limit how a certificate may be used in a chain: basic constraints (CA
// flag and path length), name constraints (permitted and excluded subtrees), policy
// constraints and inhibit-any-policy. Decoders take the extnValue OCTET STRING as the
// extension list holds it (value, start) and raise extensionexception on faults.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "der/distinguished_name.h"
#include "der/extension.h"
#include "der/general_names.h"
#include "der/general_subtrees.h"

namespace pkit::der {

// basicConstraints, always critical. The cA BOOLEAN is written also when false, as stored
// certificates of the system carry it; a path length of 255 means none.
class TX509basicConstraints : public TX509basicExtension {
 public:
  // The path length is kept as its low byte (so -1 and 255 mean none).
  TX509basicConstraints(bool aca, int32_t apathLenconstraint);
  TX509basicConstraints(std::span<const uint8_t> value, std::size_t start);
  TX509basicConstraints(const TX509basicConstraints& other) = default;

  bool isCA() const noexcept { return fca; }
  int32_t pathlenConstraint() const noexcept { return fpathLenconstraint; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  bool fca = false;
  uint8_t fpathLenconstraint = 255;
};

// nameConstraints, always critical. The tests are the subtree checks of general_subtrees.h,
// for display and the system's helpers, not path validation.
class TX509NameConstraints : public TX509basicExtension {
 public:
  // Copies of the lists given; either may be absent.
  TX509NameConstraints(const TgeneralSubtrees* permitted, const TgeneralSubtrees* excluded);
  TX509NameConstraints(std::span<const uint8_t> value, std::size_t start);
  TX509NameConstraints(const TX509NameConstraints& other);

  // New copies of the lists, or none.
  std::unique_ptr<TgeneralSubtrees> permitted() const;
  std::unique_ptr<TgeneralSubtrees> excluded() const;

  // True when some name of the list satisfies every permitted subtree (every non-empty list
  // without permitted subtrees); false for an empty list.
  bool ispermitted(const Tgeneralnames& names) const;
  // True when every permitted subtree permits the name.
  bool ispermitted(const TDistinguishedName& name) const;
  // True when some name of the list matches some excluded subtree.
  bool isprohibitted(const Tgeneralnames& names) const;
  bool isprohibitted(const TDistinguishedName& name) const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  void encodeValue();

  std::unique_ptr<TgeneralSubtrees> fpermitted;
  std::unique_ptr<TgeneralSubtrees> fexcluded;
};

// policyConstraints. A negative field is absent; with both absent the value is empty.
class TX509PolicyConstraints : public TX509basicExtension {
 public:
  TX509PolicyConstraints(int32_t required, int32_t inhibit, bool criticality);
  // Decoded entries are critical, or as given.
  TX509PolicyConstraints(std::span<const uint8_t> value, std::size_t start);
  TX509PolicyConstraints(bool criticality, std::span<const uint8_t> value, std::size_t start);
  TX509PolicyConstraints(const TX509PolicyConstraints& other) = default;

  int32_t requiredExplicitPolicy() const noexcept { return frequiredExplicitPolicy; }
  int32_t inhibitPolicymapping() const noexcept { return finhibitPolicymapping; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  int32_t frequiredExplicitPolicy = -1;
  int32_t finhibitPolicymapping = -1;
};

// inhibitAnyPolicy, never critical.
class TX509inhibitanypolicy : public TX509basicExtension {
 public:
  // A negative count raises extensionexception (there is no INTEGER to write for it).
  explicit TX509inhibitanypolicy(int32_t skipcerts);
  TX509inhibitanypolicy(std::span<const uint8_t> value, std::size_t start);
  TX509inhibitanypolicy(const TX509inhibitanypolicy& other) = default;

  int32_t skipcerts() const noexcept { return fskipcerts; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  int32_t fskipcerts = 0;
};

}  // namespace pkit::der
