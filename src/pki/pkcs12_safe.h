#pragma once
// The middle layers of a PFX: the safe bag (one key container or certificate with its
// attributes), the SafeContents list of bags, the plain data ContentInfo that carries an
// encoded list, and the AuthenticatedSafe of one plain and one encrypted ContentInfo.
// Containers keep copies of what they are given; getters of objects hand out new copies.
// Readers are bounded and raise cmsexception "Invalid coding" on malformed input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "pki/pkcs12_attributes.h"
#include "pki/pkcs12_encrypted.h"

namespace pkit {

inline constexpr const char* kKeyBagOid = "1.2.840.113549.1.12.10.1.1";
inline constexpr const char* kShroudedKeyBagOid = "1.2.840.113549.1.12.10.1.2";
inline constexpr const char* kCertBagOid = "1.2.840.113549.1.12.10.1.3";
inline constexpr const char* kX509CertificateOid = "1.2.840.113549.1.9.22.1";

class tpkcs12safebag {
 public:
  // length bytes of value from offset (a range outside value raises cmsexception); for key
  // bags the value is the whole element inside [0], for certificate bags the certificate DER.
  tpkcs12safebag(std::string bagid, std::span<const uint8_t> value, int32_t length, int32_t offset);
  // Reads a SafeBag at pos. Values of other bag types, and certificate bags of another certId,
  // stay empty; attributes other than friendlyName and localKeyId are skipped.
  tpkcs12safebag(std::span<const uint8_t> der, std::size_t pos);
  tpkcs12safebag(const tpkcs12safebag& bag);
  tpkcs12safebag(tpkcs12safebag&&) noexcept = default;
  tpkcs12safebag& operator=(const tpkcs12safebag&) = delete;
  ~tpkcs12safebag();

  void setfriendlynameattr(const tfriendlynameattr& fattr);
  void setlocalkeyidattr(const tlocalkeyidattr& localkeyid);
  // New copies, or null when the bag has none.
  std::unique_ptr<tfriendlynameattr> getfriendlynameattr() const;
  std::unique_ptr<tlocalkeyidattr> getlocalkeyidattr() const;
  // The name, or empty text when there is none.
  std::u16string getfriendlyname() const;
  // 0 when there is no localKeyId.
  int32_t getlocalkeyidattrlen() const noexcept;
  const tlocalkeyidattr* localkeyidattr() const noexcept { return _localkeyid.get(); }
  const tfriendlynameattr* friendlynameattr() const noexcept { return _fattr.get(); }

  // Copies safebagvaluelen() bytes to pos of out; false when they do not fit.
  [[nodiscard]] bool getsafebagvalue(std::span<uint8_t> out, std::size_t pos) const noexcept;
  std::span<const uint8_t> safebagvalue() const noexcept { return _safebagvalue; }
  int32_t safebagvaluelen() const noexcept { return static_cast<int32_t>(_safebagvalue.size()); }
  const std::string& safebagid() const noexcept { return _safebagid; }

  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

 private:
  std::string _safebagid;
  std::vector<uint8_t> _safebagvalue;
  std::unique_ptr<tfriendlynameattr> _fattr;
  std::unique_ptr<tlocalkeyidattr> _localkeyid;
};

class tpkcs12safecontents {
 public:
  tpkcs12safecontents() = default;
  tpkcs12safecontents(std::span<const uint8_t> der, std::size_t pos);
  tpkcs12safecontents(const tpkcs12safecontents&) = default;

  void addsafebag(const tpkcs12safebag& bag) { _safebags.push_back(bag); }
  // A new copy of bag ind, or null outside 0 .. size() - 1.
  std::unique_ptr<tpkcs12safebag> getsafebagat(int32_t ind) const;
  const tpkcs12safebag* safebag(int32_t ind) const noexcept;
  int32_t size() const noexcept { return static_cast<int32_t>(_safebags.size()); }

  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

 private:
  std::vector<tpkcs12safebag> _safebags;
};

class tpkcs12contentinfodata {
 public:
  tpkcs12contentinfodata() = default;
  // Reads a data ContentInfo (definite content) at pos.
  tpkcs12contentinfodata(std::span<const uint8_t> der, std::size_t pos);
  tpkcs12contentinfodata(const tpkcs12contentinfodata&) = default;

  void setdata(std::span<const uint8_t> data, int32_t length);
  // Copies datasize() bytes to the start of out; false when they do not fit.
  [[nodiscard]] bool getContent(std::span<uint8_t> out) const noexcept;
  std::span<const uint8_t> content() const noexcept { return _content; }
  int32_t datasize() const noexcept { return static_cast<int32_t>(_content.size()); }

  // Empty content cannot be written (it would read as streamed): the builder fails.
  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, int32_t& count) const;

 private:
  std::vector<uint8_t> _content;
};

class tpkcs12authenticatedsafe {
 public:
  tpkcs12authenticatedsafe() = default;
  // Reads an AuthenticatedSafe at pos: data ContentInfos by their type, every other type as
  // encrypted data; a later one of a kind replaces the earlier.
  tpkcs12authenticatedsafe(std::span<const uint8_t> der, std::size_t pos);
  tpkcs12authenticatedsafe(const tpkcs12authenticatedsafe& autho);
  tpkcs12authenticatedsafe& operator=(const tpkcs12authenticatedsafe&) = delete;
  ~tpkcs12authenticatedsafe();

  void addContentinfodata(const tpkcs12contentinfodata& info);
  void addContentinfoencrypteddata(const tpkcs12contentinfoencrypteddata& info);
  // New copies, or null when absent.
  std::unique_ptr<tpkcs12contentinfodata> getContentinfodata() const;
  std::unique_ptr<tpkcs12contentinfoencrypteddata> getContentinfoencrypteddata() const;
  const tpkcs12contentinfodata* contentinfodata() const noexcept { return _contentinfodata.get(); }
  const tpkcs12contentinfoencrypteddata* contentinfoencrypteddata() const noexcept {
    return _contentinfoencrypteddata.get();
  }

  // The content type of the ContentInfo whose tag is at pos.
  static void getdatatype(std::span<const uint8_t> der, std::size_t pos, std::string& type);

  // The data ContentInfo first (the builder fails without it), then the encrypted one.
  void addTo(der::DerBuilder& b) const;
  [[nodiscard]] bool encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;

 private:
  std::unique_ptr<tpkcs12contentinfodata> _contentinfodata;
  std::unique_ptr<tpkcs12contentinfoencrypteddata> _contentinfoencrypteddata;
};

}  // namespace pkit
