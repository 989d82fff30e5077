#pragma once
// Signatures over the prime-field curves: ECDSA (X9.62, FIPS 186-4) with one class per digest,
// and GOST R 34.10-2001. Both read their keys the same way and write (r, s) as a DER SEQUENCE of
// two INTEGERs. Signing multiplies by the nonce with the fixed-window method and inverts it with
// the side-channel-silent inverse; verification works on public values only.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/ec_prime.h"
#include "pubkey/pk_algorithm.h"
#include "pubkey/rsa_signature.h"

namespace pkit {

class primeecdsaexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Signature algorithm identifier of GOST R 34.10-2001 keys of this system.
inline constexpr const char* kGost2001Oid = "1.2.804.2.1.1.1.1.3.7";

class TECDSAPrimesignature : public TPKsignature {
 public:
  // Signing object from a password and a key container or internal key blob.
  TECDSAPrimesignature(const SecureText& password, std::span<const uint8_t> key);
  // Signing object from a decrypted PrivateKeyInfo (the key octets an ECPrivateKey or an
  // INTEGER).
  TECDSAPrimesignature(FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  // Verifying objects from a SubjectPublicKeyInfo and from a certificate's key. Explicit
  // parameters are taken only when they are a NIST P or SEC 2 curve, base point included;
  // others raise as an unreadable key does.
  explicit TECDSAPrimesignature(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAPrimesignature(const TPublicKeySource& C);
  ~TECDSAPrimesignature() override;

  // Copies of the curve and of the public key; getPublickey raises on a signing object.
  TGostcurve getCurve() const { return ec; }
  Tgostpoint getPublickey() const;

 protected:
  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;
  bool fileFormResult(bool signing, int32_t& result) const noexcept override;

  // What a subclass constructor does after the base one: its own digest and identifier.
  void setDigest(std::unique_ptr<Thash> digest, const char* algorithmOid);
  int32_t writeSignature(const TBigInt& r, const TBigInt& s, std::span<uint8_t> out) const;
  // SEQUENCE { INTEGER r, INTEGER s }; false when it cannot be read.
  static bool readSignature(std::span<const uint8_t> sig, TBigInt& r, TBigInt& s);

  TGostcurve ec;
  std::unique_ptr<Tgostpoint> pk;  // only in a verifying object

 private:
  int32_t readDomainParameters(std::span<const uint8_t> algId);
  int32_t loadPrivateKey(std::span<const uint8_t> pki);
  void initVerifier(std::span<const uint8_t> publicKeyInfo);
  // GOST 34.311 for GOST R 34.10-2001 keys, SHA-1 for the others.
  void keyDigest();
  void sizeFields(bool signer);
};

class TECDSAPrimesignaturesha256 : public TECDSAPrimesignature {
 public:
  TECDSAPrimesignaturesha256(const SecureText& password, std::span<const uint8_t> key);
  TECDSAPrimesignaturesha256(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAPrimesignaturesha256(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAPrimesignaturesha256(const TPublicKeySource& C);
};

class TECDSAPrimesignaturesha384 : public TECDSAPrimesignature {
 public:
  TECDSAPrimesignaturesha384(const SecureText& password, std::span<const uint8_t> key);
  TECDSAPrimesignaturesha384(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAPrimesignaturesha384(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAPrimesignaturesha384(const TPublicKeySource& C);
};

class TECDSAPrimesignaturesha512 : public TECDSAPrimesignature {
 public:
  TECDSAPrimesignaturesha512(const SecureText& password, std::span<const uint8_t> key);
  TECDSAPrimesignaturesha512(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAPrimesignaturesha512(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAPrimesignaturesha512(const TPublicKeySource& C);
};

// SHA-512 above 512 bits of n, SHA-256 above 256, SHA-1 up to 256.
class TECDSAPrimesignaturerecommended : public TECDSAPrimesignature {
 public:
  TECDSAPrimesignaturerecommended(const SecureText& password, std::span<const uint8_t> key);
  TECDSAPrimesignaturerecommended(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit TECDSAPrimesignaturerecommended(std::span<const uint8_t> publicKeyInfo);
  explicit TECDSAPrimesignaturerecommended(const TPublicKeySource& C);

 private:
  void chooseDigest();
};

// GOST R 34.10-2001 over the same keys: the base class's constructors and digest.
class TGost2001Signature : public TECDSAPrimesignature {
 public:
  using TECDSAPrimesignature::TECDSAPrimesignature;

 protected:
  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;

 private:
  // e = the first 32 digest bytes as a little-endian number mod n, 1 for 0.
  void digestInteger(TBigInt& e);
};

}  // namespace pkit
