#pragma once
// ECDSA (ANSI X9.62, FIPS 186-4) over binary curves: a signer opened from a password and a key
// container or internal key blob, a verifier from a SubjectPublicKeyInfo. The curve comes from
// the key's AlgorithmIdentifier (a NIST B or K curve by name, or explicit characteristic-two
// parameters). The nonce and the private key only meet constant-time arithmetic.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/ec_binary.h"
#include "pubkey/gf2m.h"
#include "pubkey/pk_algorithm.h"
#include "pubkey/rsa_signature.h"

namespace pkit {

class ecdsabinexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kEcdsaBinSigningError = "Cannot init signature";
inline constexpr const char* kEcdsaBinVerifyingError = "Cannot init signature verification";

// e of a digest for an order of L bits: the leftmost L bits of h when h is longer (not yet
// reduced modulo n).
void ecdsaDigestInteger(std::span<const uint8_t> digest, std::size_t orderBits, TBigInt& e);

// Private key of a PrivateKeyInfo's key octets: a DER INTEGER, or an ECPrivateKey
// SEQUENCE { INTEGER 1, OCTET STRING d, ... } (any length form). False when neither reads.
[[nodiscard]] bool readEcPrivateKey(std::span<const uint8_t> keyOctets, TBigInt& d);

class TECDSAsignature : public TPKsignature {
 public:
  // Signing object from a password and a key container or internal key blob.
  TECDSAsignature(const SecureText& password, std::span<const uint8_t> key);
  // Signing object from a decrypted PrivateKeyInfo.
  TECDSAsignature(FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  // Verifying object from a SubjectPublicKeyInfo; explicit parameters only when they are a curve
  // of the tables, base point included (others raise as an unreadable key does).
  explicit TECDSAsignature(std::span<const uint8_t> publicKeyInfo);
  // Verifying object for a certificate's key (defined with the certificate model, in pki/).
  explicit TECDSAsignature(const TPublicKeySource& C);
  ~TECDSAsignature() override;

  // Copies of the field, the curve and the public key (all zero in a signing object).
  Tfield getBaseField() const { return ec.ecgf; }
  TECurvebin getCurve() const { return ec; }
  TECpointbin getPublickey() const { return pk; }

 protected:
  // The digest and signature identifier a class sets on its object.
  enum class Digest { Sha1, Sha256, Sha384, Sha512, Recommended };
  TECDSAsignature(Digest digest, FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  TECDSAsignature(Digest digest, std::span<const uint8_t> publicKeyInfo);

  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;
  // A signer answers verify, a verifier sign, before any file is opened.
  bool fileFormResult(bool signing, int32_t& result) const noexcept override;

  // 0; -1 the PrivateKeyInfo or its key does not read; -2 the curve does not.
  int32_t loadPrivateKey(std::span<const uint8_t> privateKeyInfo);
  // 0, -1 or -2 as readBinaryDomainParameters.
  int32_t readDomainParameters(std::span<const uint8_t> algId);

 private:
  void useDigest(Digest digest);

  TECurvebin ec;
  TECpointbin pk;
};

class TECDSAsignatureSha256 : public TECDSAsignature {
 public:
  TECDSAsignatureSha256(const SecureText& password, std::span<const uint8_t> key);
  TECDSAsignatureSha256(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAsignatureSha256(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAsignatureSha256(const TPublicKeySource& C);
};

class TECDSAsignatureSha384 : public TECDSAsignature {
 public:
  TECDSAsignatureSha384(const SecureText& password, std::span<const uint8_t> key);
  TECDSAsignatureSha384(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAsignatureSha384(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAsignatureSha384(const TPublicKeySource& C);
};

class TECDSAsignatureSha512 : public TECDSAsignature {
 public:
  TECDSAsignatureSha512(const SecureText& password, std::span<const uint8_t> key);
  TECDSAsignatureSha512(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAsignatureSha512(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAsignatureSha512(const TPublicKeySource& C);
};

// The digest by the field degree m: SHA-512 above 512, SHA-256 above 256, SHA-1 below.
class TECDSAsignatureRecommended : public TECDSAsignature {
 public:
  TECDSAsignatureRecommended(const SecureText& password, std::span<const uint8_t> key);
  TECDSAsignatureRecommended(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAsignatureRecommended(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAsignatureRecommended(const TPublicKeySource& C);
};

}  // namespace pkit
