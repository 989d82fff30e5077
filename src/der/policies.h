#pragma once
// X.509 PolicyInformation values and their parts: the notice reference (an organisation and
// its numbered documents), the user notice (a reference and/or an explicit text), the policy
// qualifier (a CPS URI or a user notice) and the policy with its qualifiers; DER in both
// directions and the Ukrainian display texts (lines end in CR LF).
//
// Readers are constructors taking (bytes, start position); every structural fault raises
// noticerefexception. Writers take (out, count, start): they place the element at start of
// out (growing it) and set count; addTo appends it to a builder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "der/builder.h"

namespace pkit::der {

// Qualifier identifiers of PolicyQualifierInfo.
inline constexpr const char* kQualifierCps = "1.3.6.1.5.5.7.2.1";
inline constexpr const char* kQualifierUserNotice = "1.3.6.1.5.5.7.2.2";

// Message "notice reference exception".
class noticerefexception : public std::runtime_error {
 public:
  noticerefexception() : std::runtime_error("notice reference exception") {}
};

class TNoticeReference {
 public:
  TNoticeReference(std::u16string organization, int32_t noticenumber);
  TNoticeReference(std::span<const uint8_t> bytes, std::size_t start);
  TNoticeReference(const TNoticeReference&) = default;
  TNoticeReference& operator=(const TNoticeReference&) = default;

  void addTo(DerBuilder& b) const;
  void getencoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  // The number at index, -1 outside the list.
  int32_t getNoticeNumbers(int32_t index) const noexcept;
  void setNoticeNumber(int32_t noticenumber) { fNoticeNumbers.push_back(noticenumber); }
  std::u16string tostring() const;

  const std::u16string& organization() const noexcept { return fOrganization; }
  int32_t noticesize() const noexcept { return static_cast<int32_t>(fNoticeNumbers.size()); }

 private:
  std::u16string fOrganization;
  std::vector<int32_t> fNoticeNumbers;
};

class TuserNotice {
 public:
  explicit TuserNotice(const TNoticeReference& noticeref);
  TuserNotice(const TNoticeReference& noticeref, std::u16string displaytext);
  explicit TuserNotice(std::u16string displaytext);
  TuserNotice(std::span<const uint8_t> bytes, std::size_t start);
  TuserNotice(const TuserNotice& other);
  TuserNotice& operator=(const TuserNotice& other);

  void addTo(DerBuilder& b) const;
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  std::u16string toString() const;

  // Null when the notice has no reference.
  const TNoticeReference* noticereference() const noexcept { return fnoticeref.get(); }
  const std::u16string& explicittext() const noexcept { return fexplicitText; }

 private:
  std::unique_ptr<TNoticeReference> fnoticeref;
  std::u16string fexplicitText;
};

class TPolicyQualifierInfo {
 public:
  explicit TPolicyQualifierInfo(const TuserNotice& userNotice);
  // The CPS URI is an IA5String: one with a character above 127 is not written (count 0).
  explicit TPolicyQualifierInfo(std::u16string cpuri);
  TPolicyQualifierInfo(std::span<const uint8_t> bytes, std::size_t start);
  TPolicyQualifierInfo(const TPolicyQualifierInfo& other);
  TPolicyQualifierInfo& operator=(const TPolicyQualifierInfo& other);

  void addTo(DerBuilder& b) const;
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  std::u16string toString() const;

  const std::string& policyQualifierId() const noexcept { return fPolicyQualifierId; }
  const std::u16string& cpuri() const noexcept { return fcpUri; }
  // Null for a CPS qualifier.
  const TuserNotice* usernotice() const noexcept { return fUserNotice.get(); }

 private:
  std::string fPolicyQualifierId;
  std::u16string fcpUri;
  std::unique_ptr<TuserNotice> fUserNotice;
};

class TpolicyInformation {
 public:
  explicit TpolicyInformation(std::string policidentifier);
  TpolicyInformation(std::span<const uint8_t> bytes, std::size_t start);
  TpolicyInformation(const TpolicyInformation&) = default;
  TpolicyInformation& operator=(const TpolicyInformation&) = default;

  void addTo(DerBuilder& b) const;
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  // The qualifier at index, still owned by the policy; null outside the list.
  const TPolicyQualifierInfo* getPolicyQualifierAt(int32_t index) const noexcept;
  void setPolicyQualifier(const TPolicyQualifierInfo& pq) { fPQ.push_back(pq); }
  std::u16string toString() const;

  const std::string& policyidentifier() const noexcept { return fPolicyIdentifier; }
  int32_t policyqualifiersize() const noexcept { return static_cast<int32_t>(fPQ.size()); }

 private:
  std::string fPolicyIdentifier;
  std::vector<TPolicyQualifierInfo> fPQ;
};

}  // namespace pkit::der
