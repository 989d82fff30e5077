#pragma once
// otherName values of Ukrainian certificates: a person's passport and tax identification, an
// enterprise's registration and bank details, and the otherName that pairs a type with one of
// them. A third form (contact address, telephone and e-mail) is read for display, never built.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "der/builder.h"
#include "platform/datetime.h"

namespace pkit::der {

// The failure of the otherName and general-name codecs.
class generalnamesexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kGeneralNamesError = "General names exception";
inline constexpr const char* kGeneralNamesUnhandledField =
    "General names exception: unhandled field";

inline constexpr const char* kOidOtherNamePersonal = "1.2.804.2.1.1.1.11.127.4.0";
inline constexpr const char* kOidOtherNameEnterprise = "1.2.804.2.1.1.1.11.127.4.1";
inline constexpr const char* kOidOtherNameContact = "1.3.6.1.4.1.19398.1.1.4.2";

class TpersonalID {
 public:
  // Passport number, issue date and issuer are required; the tax number may be empty.
  TpersonalID(std::u16string passNo, TDateTime passissuedate, std::u16string passissuer,
              std::u16string taxid);
  TpersonalID(std::span<const uint8_t> bytes, std::size_t start);

  const std::u16string& passno() const noexcept { return mPassNo; }
  TDateTime passissuedate() const noexcept { return mPassissuedate; }
  const std::u16string& passissuer() const noexcept { return mPassissuer; }
  const std::u16string& taxidno() const noexcept { return mTaxidno; }

  // The tax number is a NumericString: one with a character other than 0-9 and the blank fails
  // the builder (count 0).
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void addEncoded(DerBuilder& b) const;

 private:
  std::u16string mPassNo;
  TDateTime mPassissuedate = kZeroDateTime;
  std::u16string mPassissuer;
  std::u16string mTaxidno;
};

class TenterprizeID {
 public:
  TenterprizeID(std::u16string zkpo, std::u16string account, std::u16string bank,
                std::u16string mfo);
  TenterprizeID(std::span<const uint8_t> bytes, std::size_t start);

  const std::u16string& zkpo() const noexcept { return mZKPO; }
  const std::u16string& account() const noexcept { return mAccount; }
  const std::u16string& bank() const noexcept { return mBank; }
  const std::u16string& mfo() const noexcept { return mMFO; }

  // A registration code with a character other than 0-9 and the blank (its NumericString), or
  // an account or bank code with a character above 127, fails the builder (count 0).
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void addEncoded(DerBuilder& b) const;

 private:
  std::u16string mZKPO;
  std::u16string mAccount;
  std::u16string mBank;
  std::u16string mMFO;
};

class TotherName {
 public:
  explicit TotherName(const TenterprizeID& enterprize);
  explicit TotherName(const TpersonalID& perso);
  // Reads the otherName SEQUENCE whose tag is at start.
  TotherName(std::span<const uint8_t> bytes, std::size_t start);
  // Deep copy; raises when a personal or enterprise type lacks its identifier.
  TotherName(const TotherName& other);
  TotherName& operator=(const TotherName& other);
  TotherName(TotherName&&) noexcept = default;
  TotherName& operator=(TotherName&&) noexcept = default;
  ~TotherName() = default;

  const std::string& oid() const noexcept { return moid; }
  // The identifiers this object holds (none when absent); they stay owned by it.
  const TpersonalID* personalID() const noexcept { return mPerso.get(); }
  const TenterprizeID* enterprizeID() const noexcept { return mEnterprize.get(); }
  const std::u16string& contactaddr() const noexcept { return mcontactaddr; }
  const std::u16string& contacttel() const noexcept { return mcontacttel; }
  const std::u16string& contactemail() const noexcept { return mcontactemail; }

  // SEQUENCE { type, identifier }; an object of the contact form writes its type only.
  void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void addEncoded(DerBuilder& b) const;

 private:
  std::string moid;
  std::unique_ptr<TpersonalID> mPerso;
  std::unique_ptr<TenterprizeID> mEnterprize;
  std::u16string mcontactaddr;
  std::u16string mcontacttel;
  std::u16string mcontactemail;
};

}  // namespace pkit::der
