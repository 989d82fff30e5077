#pragma once
// The abstract pair every signature scheme derives from. Callers feed the message through the
// update forms (they go to the scheme's digest) and call sign or verify; they never look inside
// a scheme. A signer (private key held) has outputDataLen above 0, a verifier has 0.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "digest/hash.h"
#include "platform/bigint.h"

namespace pkit {

// A buffer argument that does not fit, a negative length, or an update on an object that holds
// no digest.
class EPKargument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Display name of a signature algorithm identifier ("UNKNOWN ALGORITHM" for any other).
std::u16string pkAlgorithmDisplayName(const std::string& oid);

// Where a verifying object takes its key from: a certificate hands out its SubjectPublicKeyInfo
// through this, so the schemes need not know the certificate model.
class TPublicKeySource {
 public:
  virtual std::span<const uint8_t> publicKeyInfo() const noexcept = 0;

 protected:
  TPublicKeySource() = default;
  TPublicKeySource(const TPublicKeySource&) = default;
  TPublicKeySource& operator=(const TPublicKeySource&) = default;
  ~TPublicKeySource() = default;
};

class TPKalgorithm {
 public:
  virtual ~TPKalgorithm();
  TPKalgorithm(const TPKalgorithm&) = delete;
  TPKalgorithm& operator=(const TPKalgorithm&) = delete;

  // The update forms only forward to the scheme's digest, so they are not virtual: a scheme
  // changes what is fed by its choice of md. len bytes of data from index offset (the length
  // comes before the offset).
  void update(std::span<const uint8_t> data, uint32_t len, uint32_t offset);
  // The first len bytes of data.
  void update(std::span<const uint8_t> data, uint32_t len);
  // len bytes at px; px may be null only when len is 0.
  void update(const uint8_t* px, int32_t len);
  // The whole array.
  void update(std::span<const uint8_t> data);

  // Signature length in bytes; 0 for a verifying object.
  int32_t outputDataLen() const noexcept { return (fOutputDataLen + 7) / 8; }
  std::u16string algorithmname() const { return pkAlgorithmDisplayName(falgorithmOID); }
  const std::string& algorithmOID() const noexcept { return falgorithmOID; }
  int32_t btlen() const noexcept { return fbtLen; }

  // Copies the key's packed S-box into sb and returns its size (64), or returns 0 and copies
  // nothing when the key carries none. A shorter sb throws EPKargument.
  int32_t getSbox(std::span<uint8_t> sb) const;
  // Copies the key identifier into pid and returns its size (0 when empty).
  int32_t getKeyID(std::span<uint8_t> pid) const;

 protected:
  TPKalgorithm() = default;

  // Bits of the signature that sign produces; 0 in a verifying object.
  int32_t fOutputDataLen = 0;
  std::unique_ptr<Thash> md;
  // Private key; null in a verifying object. Wiped when released.
  BigIntOwner sk;
  // Packed S-box of the key's parameters, or empty.
  std::vector<uint8_t> sbox;
  std::string falgorithmOID;
  std::vector<uint8_t> pkid;
  // Key size in bits, set by each scheme.
  int32_t fbtLen = 0;

 private:
  Thash& digest();
};

// Schemes implement signCore and verifyCore; the public forms funnel into them, so no scheme
// hides an overload by overriding another.
class TPKsignature : public TPKalgorithm {
 public:
  // Finishes the digest and signs it into signature; returns the signature's length in bits
  // (it occupies (bits + 7) / 8 bytes), or 0 and below when nothing was signed.
  [[nodiscard]] int32_t sign(std::span<uint8_t> signature) { return signCore(signature); }
  // Finishes the digest and checks signature against it; 0 means valid, anything else not.
  [[nodiscard]] int32_t verify(std::span<const uint8_t> signature) { return verifyCore(signature); }

  // The same over the contents of a file, read in pieces (an empty file is empty content).
  // -3: the file cannot be opened; -5: reading fails. On either, the digest is as it was.
  [[nodiscard]] int32_t sign(std::span<uint8_t> signature, const std::u16string& fileName);
  [[nodiscard]] int32_t verify(std::span<const uint8_t> signature, const std::u16string& fileName);

 protected:
  TPKsignature() = default;

  [[nodiscard]] virtual int32_t signCore(std::span<uint8_t> signature) = 0;
  [[nodiscard]] virtual int32_t verifyCore(std::span<const uint8_t> signature) = 0;
  // The file form of verify may report a fault by another code than the buffer form.
  virtual int32_t fileVerifyResult(int32_t result) const noexcept { return result; }
  // A scheme whose object cannot sign (or verify) at all answers the file forms here, before
  // the file is opened: true with the result to return.
  virtual bool fileFormResult(bool /*signing*/, int32_t& /*result*/) const noexcept {
    return false;
  }

 private:
  // Feeds the file's contents to the digest; 0, -3 or -5 as above.
  [[nodiscard]] int32_t feedFile(const std::u16string& fileName);
};

}  // namespace pkit
