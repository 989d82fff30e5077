#pragma once
// CMS SignerInfo: the signer's identifier (issuer and serial, or subject key identifier), the
// digest algorithm, the signed attributes (the bytes a signer hashes), the signature algorithm
// and value, and the unsigned attributes (a signature time stamp and counter signatures). It
// never computes a digest or a signature: callers take getsignedattr(), sign it with a signature
// class and store the result with setSignatureBytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/builder.h"
#include "der/distinguished_name.h"
#include "pki/cms_attributes.h"
#include "pki/content_info.h"
#include "platform/datetime.h"
#include "pubkey/oids.h"

namespace pkit {

class TX509Certificate;

inline constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
inline constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
inline constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr const char* kOidSignaturePolicy = "1.2.840.113549.1.9.16.2.15";
inline constexpr const char* kOidContentTimeStamp = "1.2.840.113549.1.9.16.2.20";
inline constexpr const char* kOidSignatureTimeStamp = "1.2.840.113549.1.9.16.2.14";
inline constexpr const char* kOidCounterSignature = "1.2.840.113549.1.9.6";
inline constexpr const char* kOidGost34311 = "1.2.804.2.1.1.1.1.2.1";

class TsignerInfo {
 public:
  // Counter signatures nest at most this deep when read.
  static constexpr int kMaxCounterSignatureDepth = 16;

  // From the signer's certificate: usePKID not 0 gives version 1 (issuer and serial), 0
  // version 3 with the certificate's subject key identifier ("No extensions found", "No subject
  // key idenfier extension"). An empty signatureAlgorithm means DSTU 4145.
  TsignerInfo(const TX509Certificate& C, const std::string& signatureAlgorithm, int32_t usePKID);
  // Version 3 from values; timeStamp is the signature time stamp.
  TsignerInfo(const std::string& contentType, std::span<const uint8_t> digest,
              std::span<const uint8_t> keyId, const std::string& signatureAlgorithm,
              std::span<const uint8_t> signature, TDateTime signingTime,
              std::span<const uint8_t> timeStamp);
  // Version 1 from values.
  TsignerInfo(const std::string& contentType, std::span<const uint8_t> digest,
              const der::TDistinguishedName& issuer, const std::string& serial,
              const std::string& signatureAlgorithm, std::span<const uint8_t> signature,
              TDateTime signingTime, std::span<const uint8_t> timeStamp);
  // Reads the SignerInfo at pos; cmsexception on bad input. The subject key identifier is taken
  // in either form: IMPLICIT [0] (80 len keyid) or [0] around an OCTET STRING (A0 len 04 len
  // keyid, the form encode writes).
  TsignerInfo(std::span<const uint8_t> der, std::size_t pos);
  TsignerInfo(const TsignerInfo& signer);
  TsignerInfo& operator=(const TsignerInfo&) = delete;
  ~TsignerInfo();

  int32_t getVersion() const noexcept { return fversion; }
  const std::vector<uint8_t>& getSID() const noexcept { return fsid; }
  int32_t getSidlen() const noexcept { return static_cast<int32_t>(fsid.size()); }
  const der::TDistinguishedName& getDN() const noexcept { return fdn; }
  const std::string& getSerial() const noexcept { return fserial; }
  const std::string& getSignatureAlgorithm() const noexcept { return fsignatureAlgorithm; }
  const std::string& getmessageOid() const noexcept { return fmdoid; }
  void setmessageoid(const std::string& oid) { fmdoid = oid; }
  void setContentOid(const std::string& oid) { contentoid = oid; }
  const std::string& getContentOid() const noexcept { return contentoid; }
  const std::vector<uint8_t>& getMessageDigest() const noexcept { return fmessagedigest; }
  int32_t getMessageDigestLen() const noexcept {
    return static_cast<int32_t>(fmessagedigest.size());
  }
  void setMessageDigest(std::span<const uint8_t> digest) {
    fmessagedigest.assign(digest.begin(), digest.end());
  }
  TDateTime getsigningtime() const noexcept { return fsigningtime; }
  void setSigningtime(TDateTime t) noexcept { fsigningtime = t; }
  // The signature as stored: a DSTU 4145 signature read from DER is handed out in its OCTET
  // STRING form.
  const std::vector<uint8_t>& getSignatureBytes() const noexcept { return fsignatureBody; }
  int32_t getSignatureLen() const noexcept { return static_cast<int32_t>(fsignatureBody.size()); }
  void setSignatureBytes(std::span<const uint8_t> signature) {
    setSignatureBytes(signature, false);
  }
  // dirty: the bytes already are the whole signature OCTET STRING.
  void setSignatureBytes(std::span<const uint8_t> signature, bool dirty);
  const std::vector<uint8_t>& getSignatureTimeStamp() const noexcept { return ftimestampsignature; }
  int32_t getSignatureTimeStampLen() const noexcept {
    return static_cast<int32_t>(ftimestampsignature.size());
  }
  void setSignatureTimeStamp(std::span<const uint8_t> token) {
    ftimestampsignature.assign(token.begin(), token.end());
  }
  const std::vector<uint8_t>& getContentTimeStamp() const noexcept { return ftimestampcontent; }
  int32_t getContentTimeStampLen() const noexcept {
    return static_cast<int32_t>(ftimestampcontent.size());
  }
  void setContentTimeStamp(std::span<const uint8_t> token) {
    ftimestampcontent.assign(token.begin(), token.end());
  }
  // The signed attributes as the SET (tag 31) a signer hashes; empty when there are none.
  const std::vector<uint8_t>& getsignedattr() const noexcept { return fsignedattributes; }
  int32_t getSignedAttrlen() const noexcept {
    return static_cast<int32_t>(fsignedattributes.size());
  }

  // The signer takes the objects over.
  void setEssCertId(std::unique_ptr<TPKCS7ESSCertIDv2> certid);
  void setSignaturePolicy(std::unique_ptr<TSignaturePolicyID> sigPolicy);
  // The held objects; null outside the range or when there is none.
  const TPKCS7ESSCertIDv2* getEssCertID(int32_t ind) const noexcept;
  const TSignaturePolicyID* getSignaturePolicy() const noexcept { return fsignaturepolicy.get(); }
  int32_t getESSAttrsize() const noexcept { return static_cast<int32_t>(fesscertid.size()); }

  // Appends a copy.
  void addCounterSignature(const TsignerInfo& cs);
  int32_t geTsignerInfoSize() const noexcept {
    return static_cast<int32_t>(fcountersignature.size());
  }
  // The held counter signature; null outside the range.
  TsignerInfo* geTsignerInfoAt(int32_t ind) noexcept;
  const TsignerInfo* geTsignerInfoAt(int32_t ind) const noexcept;
  // Removes a counter signature equal (by encoding) to signer, at any depth.
  bool removeSigner(const TsignerInfo& signer);
  // Replaces such a counter signature by a copy of newsigner, appended at the end of its list.
  bool replaceSigner(const TsignerInfo& oldSigner, const TsignerInfo& newsigner);
  // Rebuilds the signed attributes from the fields (when any of time, type, digest is held).
  void refreshSignedAttr();

  // The OID of the Attribute whose tag is at pos: 0; -1 not a SEQUENCE; -2 no OID.
  [[nodiscard]] static int32_t getAttrOID(std::span<const uint8_t> der, std::size_t pos,
                                          std::string& oid);

  // Writes the SignerInfo at pos of out (growing it) and sets count.
  void encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void addTo(der::DerBuilder& b) const;
  std::vector<uint8_t> encoded() const;

  // One writer and one reader per attribute, at a position of a byte array. Writers set count
  // to the Attribute's size; readers return 0 or a negative code.
  void encodeSigningTime(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeContentAttr(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeMessageDigestAttr(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeEssCertidAttr(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeSignaturePolicy(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeContentTimeStampAttr(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  void encodeSignatureTimeStampAttr(std::vector<uint8_t>& out, std::size_t pos,
                                    int32_t& count) const;
  void encodeCounterSignature(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const;
  [[nodiscard]] int32_t decodeSigningTime(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeContentAttr(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeMessageDigestattr(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeEssCertidAttr(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeSignaturePolicy(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeContentTimeStampAttr(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeSignatureTimeStampAttr(std::span<const uint8_t> der, std::size_t pos);
  [[nodiscard]] int32_t decodeCounterSignature(std::span<const uint8_t> der, std::size_t pos);

 private:
  struct Empty {};
  explicit TsignerInfo(Empty);
  TsignerInfo(std::span<const uint8_t> der, std::size_t pos, int depth);
  void read(std::span<const uint8_t> der, std::size_t pos);
  void buildValueAttributes();
  void addSigningTime(der::DerBuilder& b) const;
  void addContentAttr(der::DerBuilder& b) const;
  void addMessageDigestAttr(der::DerBuilder& b) const;
  void addEssCertidAttr(der::DerBuilder& b) const;
  void addSignaturePolicy(der::DerBuilder& b) const;
  void addContentTimeStampAttr(der::DerBuilder& b) const;
  void addSignatureTimeStampAttr(der::DerBuilder& b) const;
  void addCounterSignature(der::DerBuilder& b) const;
  bool sameEncoding(const TsignerInfo& other) const;

  int32_t fversion = 1;
  std::vector<uint8_t> fsid;
  der::TDistinguishedName fdn;
  std::string fserial;
  std::string fmdoid;
  TDateTime fsigningtime = kZeroDateTime;
  std::string contentoid;
  std::vector<uint8_t> fmessagedigest;
  std::vector<uint8_t> ftimestampcontent;
  std::vector<std::unique_ptr<TPKCS7ESSCertIDv2>> fesscertid;
  std::unique_ptr<TSignaturePolicyID> fsignaturepolicy;
  std::string fsignatureAlgorithm;
  std::vector<uint8_t> fsignatureBody;
  std::vector<uint8_t> ftimestampsignature;
  std::vector<std::unique_ptr<TsignerInfo>> fcountersignature;
  std::vector<uint8_t> fsignedattributes;
  bool fdirty = false;
  int depth_ = 0;
};

}  // namespace pkit
