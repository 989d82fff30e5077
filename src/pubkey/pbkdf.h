#pragma once
// Password-based key derivation over GOST 34.311: HMAC with a 32-byte block, PBKDF2 on it, the
// PKCS#12 MAC-key derivation (ID 3, u = v = 32), and the PBKDF2 AlgorithmIdentifier that carries
// the salt and the iteration count. The block length is 32 throughout, so it is not a field.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "digest/gost34311.h"
#include "platform/wipe.h"

namespace pkit {

// Malformed PBKDF2 parameters, a salt that does not fit its length, a buffer too short for
// what is written, or parameters too long for the short-form encoding.
class Pbkdfexception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Pbkdfua {
 public:
  // Iteration counts and key lengths accepted from parameters (our own writer uses 10000).
  static constexpr int32_t kMaxIterations = 1'000'000;
  static constexpr int32_t kMaxKeyLength = 32;

  // 32-byte key, 10000 iterations, 32 fresh random salt bytes, keyLength left out.
  Pbkdfua();
  // The first saltLength bytes of salt (more than salt holds, or negative, throws). The MAC
  // data reader passes counts from its input here, so a count above kMaxIterations throws
  // too, with a message that names the count.
  Pbkdfua(int32_t iterations, int32_t keyLength, std::span<const uint8_t> salt, int32_t saltLength);
  // Reads the PBKDF2 AlgorithmIdentifier at pos; anything that is not one, does not fit in
  // der, or carries an iteration count outside 1..kMaxIterations or a keyLength outside
  // 1..kMaxKeyLength throws Pbkdfexception (a count above the limit with its own message).
  Pbkdfua(std::span<const uint8_t> der, std::size_t pos);
  // Copies the parameters; the copy hashes with a digest of its own.
  Pbkdfua(const Pbkdfua& other);
  Pbkdfua& operator=(const Pbkdfua&) = delete;
  ~Pbkdfua();

  // PBKDF2 over the low byte of each code unit of password; writes keylength() bytes into key
  // (a shorter key throws).
  void derivekeydata(const SecureText& password, std::span<uint8_t> key);
  // The PKCS#12 MAC key (ID 3) of the password bytes as given; writes 32 bytes into key.
  void derivemackey(std::span<const uint8_t> password, std::span<uint8_t> key);
  // HMAC over GOST 34.311 of data under key; writes 32 bytes into mac.
  void hmac_gost(std::span<const uint8_t> data, std::span<const uint8_t> key,
                 std::span<uint8_t> mac);

  // Writes the AlgorithmIdentifier at start (growing out) and sets len to its size.
  void encode(std::vector<uint8_t>& out, std::size_t start, int32_t& len) const;
  // Copies saltlength() bytes into buf (a shorter buf throws).
  void getSalt(std::span<uint8_t> buf) const;
  std::span<const uint8_t> saltBytes() const noexcept { return salt; }
  // Makes encode write keyLength.
  void unsetPBES2() noexcept { pbes2used = false; }

  int32_t saltlength() const noexcept { return saltlen; }
  int32_t count() const noexcept { return counter; }
  int32_t keylength() const noexcept { return dklen; }
  bool pbes2() const noexcept { return pbes2used; }

 private:
  int32_t dklen = 32;
  int32_t counter = 10000;
  std::vector<uint8_t> salt;
  int32_t saltlen = 0;
  Tgosthash _md;
  bool pbes2used = true;
};

}  // namespace pkit
