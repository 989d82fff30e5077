#pragma once
// The DSTU 4145 signature objects the certificate, request and revocation-list code create by
// algorithm identifier: a signer opened from a password and a key container, or a verifier made
// from a SubjectPublicKeyInfo or a certificate, with GOST 34.311 or another digest, and the
// verifier of a key-agreement public key.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"
#include "pubkey/pk_algorithm.h"

namespace pkit {

class Dstu4145exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDstuMsgPrivateKey = "Cannot create basic class from private key";
inline constexpr const char* kDstuMsgPublicKey = "Cannot create class  from public key";
inline constexpr const char* kDstuMsgBasicPublicKey = "Cannot create basic class from public key";

class Tdstu4145Signature : public TPKsignature {
 public:
  // Signer: the key container is an EncryptedPrivateKeyInfo or the internal key blob. siglen is
  // the signature length in bits; 0, one below 2 L(n) or one that is not a multiple of 16 selects
  // 16 * ceil(L(n) / 8).
  Tdstu4145Signature(const SecureText& password, std::span<const uint8_t> container,
                     int32_t siglen);
  // Verifier for the key of a SubjectPublicKeyInfo. Explicit curve parameters are taken only
  // when they are a curve of the tables, base point included; others raise as an unreadable
  // key does.
  explicit Tdstu4145Signature(std::span<const uint8_t> subjectPublicKeyInfo);
  // Verifier for the key of a certificate (explicit parameters as above).
  explicit Tdstu4145Signature(const TPublicKeySource& C);
  ~Tdstu4145Signature() override;

  using TPKsignature::sign;
  using TPKsignature::verify;
  // Signs the fed data with a caller-supplied presignature e (F_e = x of e P): Ld, -1 (r = 0),
  // -2 (s = 0), or 0 for a verifying object.
  int32_t sign(std::span<uint8_t> signature, const TBigInt& e, const TGF2element& F_e);

  Tfield getBaseField() const { return ec.ecgf; }
  TECurvebin getCurve() const { return ec; }
  TECpointbin getPublickey() const { return pk; }
  // The object identifier of the key's AlgorithmIdentifier.
  const std::string& keyalgorithm() const noexcept { return fkeyalg; }

  // Reads the curve, the S-box and the key identifier of a DSTU AlgorithmIdentifier into the
  // object: 0; 1 not a SEQUENCE, no curve parameters (absent or NULL), or a malformed S-box;
  // 7 unreadable identifier, unknown named curve or unusable explicit parameters.
  [[nodiscard]] int32_t parseDstuParams(std::span<const uint8_t> algId);

 protected:
  struct KeyAgreement {};
  // Verifier of a key-agreement key (byte order by the key-agreement identifier).
  Tdstu4145Signature(KeyAgreement, std::span<const uint8_t> subjectPublicKeyInfo);

  // Replaces the digest and the algorithm identifier (the variants).
  void useDigest(std::unique_ptr<Thash> digest, const char* oid);

  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;
  bool fileFormResult(bool signing, int32_t& result) const noexcept override;

  TECurvebin ec;
  TECpointbin pk;
  std::string fkeyalg;
  // False when the decoded public key failed its checks: such a key verifies nothing.
  bool pkValid = false;

 private:
  void initVerifier(std::span<const uint8_t> spki, std::string_view littleEndianOid);
  void setKeyFromBitString(std::span<const uint8_t> octetString, std::string_view littleEndianOid);
  [[nodiscard]] int32_t loadPrivateKey(std::span<const uint8_t> privateKeyInfo);
  // Whether a verifier may use the curve read: a curve of the tables (curve_check.h), whose
  // cofactor it then records in ec.
  [[nodiscard]] bool trustedCurve();
  void useKeyDigest();
  int32_t finishDigest(SecureBytes& digest);
};

class Tdstu4145SignaturewithNullmd : public Tdstu4145Signature {
 public:
  Tdstu4145SignaturewithNullmd(const SecureText& password, std::span<const uint8_t> container,
                               int32_t siglen);
  explicit Tdstu4145SignaturewithNullmd(std::span<const uint8_t> subjectPublicKeyInfo);
  explicit Tdstu4145SignaturewithNullmd(const TPublicKeySource& C);
};

class TDstu4145Signaturewithsha1 : public Tdstu4145Signature {
 public:
  TDstu4145Signaturewithsha1(const SecureText& password, std::span<const uint8_t> container,
                             int32_t siglen);
  explicit TDstu4145Signaturewithsha1(std::span<const uint8_t> subjectPublicKeyInfo);
  explicit TDstu4145Signaturewithsha1(const TPublicKeySource& C);
};

class TDstu4145Signaturewithsha256 : public Tdstu4145Signature {
 public:
  TDstu4145Signaturewithsha256(const SecureText& password, std::span<const uint8_t> container,
                               int32_t siglen);
  explicit TDstu4145Signaturewithsha256(std::span<const uint8_t> subjectPublicKeyInfo);
  explicit TDstu4145Signaturewithsha256(const TPublicKeySource& C);
};

class TDstu4145Signaturewithsha384 : public Tdstu4145Signature {
 public:
  TDstu4145Signaturewithsha384(const SecureText& password, std::span<const uint8_t> container,
                               int32_t siglen);
  explicit TDstu4145Signaturewithsha384(std::span<const uint8_t> subjectPublicKeyInfo);
  explicit TDstu4145Signaturewithsha384(const TPublicKeySource& C);
};

class TDstu4145Signaturewithsha512 : public Tdstu4145Signature {
 public:
  TDstu4145Signaturewithsha512(const SecureText& password, std::span<const uint8_t> container,
                               int32_t siglen);
  explicit TDstu4145Signaturewithsha512(std::span<const uint8_t> subjectPublicKeyInfo);
  explicit TDstu4145Signaturewithsha512(const TPublicKeySource& C);
};

// Verifier of a DSTU 4145 key-agreement public key; its algorithm identifier is the key's own.
class Tdstu4145DH : public Tdstu4145Signature {
 public:
  explicit Tdstu4145DH(std::span<const uint8_t> subjectPublicKeyInfo);
};

}  // namespace pkit
