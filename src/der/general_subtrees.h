#pragma once
// GeneralSubtree (a general name inside its own SEQUENCE; minimum and maximum are neither kept
// nor written, so the X.509 defaults apply) and the GeneralSubtrees list of the name-constraints
// extension, with the tests that extension makes of a name against a subtree.
//
// The matching is a display and helper check of the kind the system's callers ask for: a
// substring test for e-mail, DNS and URI names, the first three characters of IP addresses and
// a field-by-field comparison of directory names. It is not RFC 5280 path validation.
// Failures of the codecs raise generalnamesexception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "der/general_names.h"

namespace pkit::der {

class TGeneralSubtree : public TgeneralName {
 public:
  using TgeneralName::TgeneralName;
  // The subtree whose base name is a copy of name.
  explicit TGeneralSubtree(const TgeneralName& name) : TgeneralName(name) {}
  // Reads the GeneralSubtree SEQUENCE whose tag is at start; only its base name is read.
  TGeneralSubtree(std::span<const uint8_t> bytes, std::size_t start);

  // SEQUENCE { the GeneralName }; count 0 (the builder failed) for a base that cannot be
  // written, an e-mail, DNS name or URI with a character above 127 included.
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const override;
  void getEncoded(DerBuilder& b) const;

  // The tests of a name against this subtree. For a general name both are the same test:
  // e-mail, DNS and URI names of the subtree's kind contain its text; an IP address shares
  // its first three characters with the subtree's text; anything else does not match.
  bool matchNameConstraint(const TgeneralName& name) const;
  bool prohibittedConstraint(const TgeneralName& name) const;
  // Directory names: a name that is empty, or a subtree that is no directory name, is
  // permitted; otherwise every one of commonname, province, locality, organization and
  // organizationalUnit the name holds must equal the subtree's (blanks normalised).
  bool matchNameConstraint(const TDistinguishedName& dn) const;
  // Directory names: excluded when one of those fields the name holds equals the subtree's;
  // never for an empty name or a subtree that is no directory name.
  bool prohibittedConstraint(const TDistinguishedName& dn) const;
};

class TgeneralSubtrees {
 public:
  TgeneralSubtrees() = default;
  TgeneralSubtrees(const TgeneralSubtrees& other);
  TgeneralSubtrees& operator=(const TgeneralSubtrees& other);
  TgeneralSubtrees(TgeneralSubtrees&&) noexcept = default;
  TgeneralSubtrees& operator=(TgeneralSubtrees&&) noexcept = default;
  // Reads the GeneralSubtrees SEQUENCE whose tag is at start.
  TgeneralSubtrees(std::span<const uint8_t> bytes, std::size_t start);
  ~TgeneralSubtrees() = default;

  int32_t size() const noexcept { return static_cast<int32_t>(mGennames.size()); }
  // A new copy of the entry; none for an index outside the list.
  std::unique_ptr<TGeneralSubtree> getGeneralSubtreeAt(int32_t index) const;
  // The entry itself, still owned by the list; none outside it.
  const TGeneralSubtree* subtreeAt(int32_t index) const noexcept;

  // SEQUENCE of GeneralSubtree; 30 00 for an empty list. The builder form writes the same
  // under another tag (the [0]/[1] of the name-constraints extension).
  void getencoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void getencoded(DerBuilder& b, uint8_t tag = kTagSequence) const;

  // Each appends a copy as a subtree; an incomplete name raises and is not appended.
  void setgeneralname(const TgeneralName& genname);
  void setEmail(const std::u16string& email);
  void setDNS(const std::u16string& dns);
  void seturi(const std::u16string& uri);
  void setip(const std::u16string& ip);
  void setDN(const TDistinguishedName& dn);
  // The text is normalised, then split at every ","; each piece is appended as it stands.
  void setemails(const std::u16string& emails);
  void setdnss(const std::u16string& dnss);
  void seturis(const std::u16string& uris);
  void setips(const std::u16string& ips);

  // The texts of all subtrees of that kind in list order, joined with ",".
  std::u16string getemails() const;
  std::u16string getdnss() const;
  std::u16string geturis() const;
  std::u16string getips() const;

 private:
  void setTexts(int32_t code, const std::u16string& texts);
  std::u16string joinTexts(int32_t code) const;

  std::vector<std::unique_ptr<TGeneralSubtree>> mGennames;
};

}  // namespace pkit::der
