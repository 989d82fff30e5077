#pragma once
// CMS SignedData in its ContentInfo: the digest algorithm set, the encapsulated content (held,
// streamed or absent), the certificates (kept also as the exact DER that carried them), the
// CRLs (skipped) and the signer informations. It neither signs nor verifies.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pki/certificate.h"
#include "pki/content_info.h"
#include "pki/signer_info.h"

namespace pkit {

inline constexpr const char* kSignedDataOid = "1.2.840.113549.1.7.2";

class TsignedData : public tplaindata {
 public:
  // Content type data, content streamed.
  TsignedData();
  explicit TsignedData(int32_t datalen);
  TsignedData(int32_t datalen, std::string contenttype);
  // Reads a SignedData ContentInfo at pos; cmsexception (or the certificate's and signer's
  // own exceptions) on bad input.
  TsignedData(std::span<const uint8_t> der, std::size_t pos);
  TsignedData(const TsignedData&) = delete;
  TsignedData& operator=(const TsignedData&) = delete;
  ~TsignedData() override;

  void adddata(std::span<const uint8_t> bytes) { fdata.assign(bytes.begin(), bytes.end()); }
  void setfixed() noexcept { fdatatype = 1; }
  // Copies contentlen() bytes of the held content into out (replacing it).
  void getdata(std::vector<uint8_t>& out) const;
  int32_t getDataLen() const noexcept { return contentlength; }
  int32_t datatype() const noexcept { return fdatatype; }

  // Takes the signer over.
  void addSigner(std::unique_ptr<TsignerInfo> signer);
  // The held signer; null outside 0 .. getSignerSize() - 1.
  TsignerInfo* getSignerAt(int32_t ind) noexcept;
  int32_t getSignerSize() const noexcept { return static_cast<int32_t>(fsigners.size()); }

  // Adds a copy unless a held certificate has the same DER; the raw list gets the bytes the
  // certificate was read from (its encoding when it was built or signed here), so both lists
  // stay in step.
  void addCertificate(const TX509Certificate& C);
  // Adds raw certificate DER (decoded too; x509exception when it is no certificate).
  void addBinaryCertificate(std::span<const uint8_t> bytes);
  // A new copy of certificate ind; null outside the range.
  std::unique_ptr<TX509Certificate> getCertificateAt(int32_t ind) const;
  int32_t getCertificateSize() const noexcept { return static_cast<int32_t>(fcerts.size()); }
  // The certificate's DER exactly as carried; empty outside the range.
  std::span<const uint8_t> getbinarycert(int32_t ind) const noexcept;
  // Copies it to the start of out (grown when shorter); nothing outside the range.
  void getbinarycert(std::vector<uint8_t>& out, int32_t ind) const;
  int32_t getbinarycertlen(int32_t ind) const noexcept {
    return static_cast<int32_t>(getbinarycert(ind).size());
  }

  std::string getMdOidAt(int32_t ind) const;
  int32_t getMdOidSize() const noexcept { return static_cast<int32_t>(fmdoids.size()); }
  void setMdOid(const std::string& oid) { fmdoids.push_back(oid); }

  // Writes the SignedData ContentInfo at pos of out (growing it) and sets count.
  void encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count);
  using tplaindata::encode;

 private:
  void read(std::span<const uint8_t> der, std::size_t pos);

  std::vector<uint8_t> fdata;
  std::vector<std::unique_ptr<TsignerInfo>> fsigners;
  std::vector<std::unique_ptr<TX509Certificate>> fcerts;
  std::vector<std::vector<uint8_t>> fbinarycert;
  std::vector<std::string> fmdoids;
  int32_t fdatatype = 0;
};

}  // namespace pkit
