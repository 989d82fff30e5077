#pragma once
// RSA signatures with the PKCS#1 v1.5 encoding (RSASSA-PKCS1-v1_5) over SHA-1, MD5, SHA-256 and
// SHA-512. A signer holds n, e, d and the primes; it signs by the Chinese remainder theorem in
// constant time (rsa_montgomery.h) when the key's exponents and coefficient agree with them,
// otherwise by one full exponentiation with d in GMP's side-channel-silent form. A verifier
// holds n and e.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "platform/bigint.h"
#include "platform/wipe.h"
#include "pubkey/pk_algorithm.h"

namespace pkit {

class RsaCrtKey;

class Rsaexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// RSAPrivateKey: SEQUENCE { 02 01 00, n, e, d, p, q, ... }. 0, or -1 on any fault.
[[nodiscard]] int32_t parseRSAPrivateKey(std::span<const uint8_t> bytes, TBigInt& n, TBigInt& e,
                                         TBigInt& d, TBigInt& p, TBigInt& q);
// RSAPublicKey: SEQUENCE { n, e }. 0; -1 not a SEQUENCE, -2 n, -3 e cannot be decoded.
[[nodiscard]] int32_t parseRSAPublicKey(std::span<const uint8_t> bytes, TBigInt& n, TBigInt& e);

// Selects the constructor that takes an already opened PrivateKeyInfo (plaintext DER).
struct FromPrivateKeyInfo {};

// Opens key bytes (a key container or an internal key blob) with the password, raising E with
// message when they do not open: what every signing constructor does first.
template <typename E>
SecureBytes openSigningKey(const SecureText& password, std::span<const uint8_t> key,
                           const char* message);

class TRSASignature : public TPKsignature {
 public:
  // Signing object from a password and a key container or internal key blob.
  TRSASignature(const SecureText& password, std::span<const uint8_t> key);
  // Signing object from a decrypted PrivateKeyInfo holding an RSAPrivateKey.
  TRSASignature(FromPrivateKeyInfo, std::span<const uint8_t> privateKeyInfo);
  // Verifying object from a SubjectPublicKeyInfo holding an RSAPublicKey.
  explicit TRSASignature(std::span<const uint8_t> publicKeyInfo);
  // Verifying object from the certificate's SubjectPublicKeyInfo.
  explicit TRSASignature(const TPublicKeySource& C);
  ~TRSASignature() override;

  // Copies of n and e; the caller owns them.
  BigIntOwner getModule() const;
  BigIntOwner getEncryptionExp() const;
  const std::string& hashOid() const noexcept { return hashoid; }

  // The digest and identifiers of one member of the family.
  struct Scheme {
    const char* hashOid;
    const char* algorithmOid;
    std::unique_ptr<Thash> (*makeDigest)();
  };

 protected:
  TRSASignature(const Scheme& scheme, FromPrivateKeyInfo, std::span<const uint8_t> pki);
  TRSASignature(const Scheme& scheme, std::span<const uint8_t> publicKeyInfo);

  int32_t signCore(std::span<uint8_t> signature) override;
  int32_t verifyCore(std::span<const uint8_t> signature) override;
  int32_t fileVerifyResult(int32_t result) const noexcept override {
    return result == -2 ? -1 : result;
  }

 private:
  void setScheme(const Scheme& scheme);
  // k = (bit length of n + 7) / 8.
  std::size_t modulusBytes() const;
  // EMSA-PKCS1-v1_5 of the digest into em (k bytes); false when k < t + 11.
  bool encodeMessage(std::span<const uint8_t> digest, std::span<uint8_t> em) const;

  BigIntOwner m;
  BigIntOwner d;  // null in a verifying object
  BigIntOwner e;
  BigIntOwner p;
  BigIntOwner q;
  std::string hashoid;
  std::unique_ptr<RsaCrtKey> crt;  // null without usable CRT parameters, and in a verifier
};

class Trsasignaturemd5 : public TRSASignature {
 public:
  Trsasignaturemd5(const SecureText& password, std::span<const uint8_t> key);
  Trsasignaturemd5(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit Trsasignaturemd5(std::span<const uint8_t> publicKeyInfo);
  explicit Trsasignaturemd5(const TPublicKeySource& C);
};

class Trsasignaturesha256 : public TRSASignature {
 public:
  Trsasignaturesha256(const SecureText& password, std::span<const uint8_t> key);
  Trsasignaturesha256(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit Trsasignaturesha256(std::span<const uint8_t> publicKeyInfo);
  explicit Trsasignaturesha256(const TPublicKeySource& C);
};

class Trsasignaturesha512 : public TRSASignature {
 public:
  Trsasignaturesha512(const SecureText& password, std::span<const uint8_t> key);
  Trsasignaturesha512(FromPrivateKeyInfo tag, std::span<const uint8_t> privateKeyInfo);
  explicit Trsasignaturesha512(std::span<const uint8_t> publicKeyInfo);
  explicit Trsasignaturesha512(const TPublicKeySource& C);
};

bool openSigningKeyInto(const SecureText& password, std::span<const uint8_t> key,
                        SecureBytes& out) noexcept;

template <typename E>
SecureBytes openSigningKey(const SecureText& password, std::span<const uint8_t> key,
                           const char* message) {
  SecureBytes pki;
  if (!openSigningKeyInto(password, key, pki)) throw E(message);
  return pki;
}

}  // namespace pkit
