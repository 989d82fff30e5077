#pragma once
// GeneralName (e-mail, DNS name, URI, IPv4 address, directory name or otherName) and the
// GeneralNames list, with the comma-separated text interface the request export uses.
// Failures raise generalnamesexception.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "der/distinguished_name.h"
#include "der/other_name.h"

namespace pkit::der {

// GeneralName choices this system handles.
inline constexpr int32_t kGeneralNameOther = 0;
inline constexpr int32_t kGeneralNameEmail = 1;
inline constexpr int32_t kGeneralNameDns = 2;
inline constexpr int32_t kGeneralNameDirectory = 4;
inline constexpr int32_t kGeneralNameUri = 6;
inline constexpr int32_t kGeneralNameIp = 7;

class TgeneralName {
 public:
  // Codes 1, 2, 6 and 7 only; the text is taken as it is (the IP as dotted decimal).
  TgeneralName(int32_t code, std::u16string data);
  explicit TgeneralName(const TDistinguishedName& dn);
  explicit TgeneralName(const TpersonalID& perso);
  explicit TgeneralName(const TenterprizeID& enterprize);
  // Reads the GeneralName whose tag is at start.
  TgeneralName(std::span<const uint8_t> bytes, std::size_t start);
  // Deep copy; raises for a code outside 0, 1, 2, 4, 6, 7 or a name that is not complete.
  TgeneralName(const TgeneralName& other);
  TgeneralName& operator=(const TgeneralName& other);
  TgeneralName(TgeneralName&&) noexcept = default;
  TgeneralName& operator=(TgeneralName&&) noexcept = default;
  virtual ~TgeneralName() = default;

  int32_t code() const noexcept { return mCode; }
  const TDistinguishedName& DN() const noexcept { return mDN; }
  const std::u16string& strdata() const noexcept { return mStrdata; }
  // Held by this name (none when absent).
  const TotherName* othername() const noexcept { return mothername.get(); }
  const TpersonalID* personalid() const noexcept;
  const TenterprizeID* enterprizeID() const noexcept;

  bool isEmail() const noexcept { return mCode == kGeneralNameEmail; }
  bool isDNS() const noexcept { return mCode == kGeneralNameDns; }
  bool isDN() const noexcept { return mCode == kGeneralNameDirectory; }
  bool isURI() const noexcept { return mCode == kGeneralNameUri; }
  bool isip() const noexcept { return mCode == kGeneralNameIp; }
  bool isothername() const noexcept { return mCode == kGeneralNameOther; }

  // Writes nothing (count 0) for a code it has no encoding for. Raises for an IP text that is
  // not four dotted decimal numbers of 0-255.
  virtual void getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  // The same element added to a builder (nothing for a code without an encoding).
  virtual void addEncoded(DerBuilder& b) const;

 private:
  bool isComplete() const;
  bool hasEncoding() const noexcept;

  int32_t mCode = kGeneralNameOther;
  TDistinguishedName mDN;
  std::u16string mStrdata;
  std::unique_ptr<TotherName> mothername;
};

class Tgeneralnames {
 public:
  Tgeneralnames() = default;
  Tgeneralnames(const Tgeneralnames& other);
  Tgeneralnames& operator=(const Tgeneralnames& other);
  Tgeneralnames(Tgeneralnames&&) noexcept = default;
  Tgeneralnames& operator=(Tgeneralnames&&) noexcept = default;
  // Reads the GeneralNames SEQUENCE whose tag is at start. A GeneralNames holds at least one
  // name: the empty SEQUENCE raises, as a malformed entry does.
  Tgeneralnames(std::span<const uint8_t> bytes, std::size_t start);
  ~Tgeneralnames() = default;

  int32_t size() const noexcept { return static_cast<int32_t>(mGennames.size()); }
  // The entry itself, still owned by the list; none for an index outside it.
  const TgeneralName* getGeneralNameAt(int32_t index) const noexcept;

  // SEQUENCE of the entries in order; 30 00 for an empty list.
  void getencoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const;
  void addEncoded(DerBuilder& b) const;

  // Each appends a copy, so an incomplete name raises and is not appended.
  void setgeneralname(const TgeneralName& genname);
  void setEmail(const std::u16string& email);
  void setDNS(const std::u16string& dns);
  void seturi(const std::u16string& uri);
  void setip(const std::u16string& ip);
  void setDN(const TDistinguishedName& dn);
  void setOthername(const TenterprizeID& enterprize);
  void setOthername(const TpersonalID& perso);

  // The text is normalised, then split at every ","; each piece is appended as it stands.
  void setemails(const std::u16string& emails);
  void setdnss(const std::u16string& dnss);
  void seturis(const std::u16string& uris);
  void setips(const std::u16string& ips);

  // The texts of all entries of that kind in list order, joined with ",".
  std::u16string getemails() const;
  std::u16string getdnss() const;
  std::u16string geturis() const;
  std::u16string getips() const;

  // Trims characters up to 32 at both ends; after each blank, drops the characters up to 32
  // that follow it.
  static std::u16string normalizeSpaces(std::u16string_view text);
  // The comma-separated pieces of texts after normalizeSpaces, as the text setters take them.
  static std::vector<std::u16string> commaPieces(const std::u16string& texts);
  // The texts of the entries of that kind, in order, joined with "," (the text getters).
  template <typename Entries>
  static std::u16string joinedTexts(const Entries& entries, int32_t code) {
    std::u16string joined;
    bool first = true;
    for (const auto& entry : entries) {
      if (entry->code() != code) continue;
      if (!first) joined.push_back(u',');
      joined += entry->strdata();
      first = false;
    }
    return joined;
  }

 private:
  void setTexts(int32_t code, const std::u16string& texts);
  std::u16string joinTexts(int32_t code) const;

  std::vector<std::unique_ptr<TgeneralName>> mGennames;
};

}  // namespace pkit::der
