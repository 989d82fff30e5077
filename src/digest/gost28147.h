#pragma once
// GOST 28147-89 encryption of byte strings: simple replacement (ECB) with padding, and
// gamming with feedback (CFB-64). Output collects inside the object and is handed over at
// DoFinal, so the input array itself may receive the result.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "digest/gost28147_internal.h"
#include "digest/hash.h"

namespace pkit {

// The key and IV of the internal key blob: the low byte of each character of the password, then
// a fixed salt, through GOST 34.311 (default S-box) three times for the key; the IV is the first
// 8 bytes of one more digest.
void gostPasswordKey(std::u16string_view psw, Tgostkey& key, TgostBuffer& iv);

// Thrown by the vector form of DoFinal when an ECB decryption finds malformed padding.
class EGostPadding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Tgostcipher {
 public:
  static constexpr int32_t kEncrypt = 0;
  static constexpr int32_t kDecrypt = 1;
  // DoFinal's result for an ECB decryption whose padding is malformed (nothing is copied).
  static constexpr int32_t kBadPadding = -1;

  // akey must hold 32 bytes and sbox 64 (else EDigestArgument); amode other than 0 or 1 is 0.
  Tgostcipher(std::span<const uint8_t> akey, int32_t amode, std::span<const uint8_t> sbox);
  Tgostcipher(std::span<const uint8_t> akey, int32_t amode);
  // Key derived from the password, default S-box.
  Tgostcipher(std::u16string_view psw, int32_t amode);
  Tgostcipher(const Tgostcipher&) = delete;
  Tgostcipher& operator=(const Tgostcipher&) = delete;
  virtual ~Tgostcipher();

  // Loads a 32-byte key: encryption schedule when encrypting, decryption schedule otherwise.
  virtual void updateKey(std::span<const uint8_t> akey);

  // len bytes of data from offset; len <= 0 does nothing; a range outside the array throws.
  void update(std::span<const uint8_t> data, int32_t len, int32_t offset);
  void update(std::span<const uint8_t> data, int32_t len) { update(data, len, 0); }
  void update(std::span<const uint8_t> data) { updateCore(data); }
  void update(const uint8_t* px, int32_t len);

  // Finishes, copies the output to out[0..], returns its length and resets. A destination
  // shorter than the output throws EDigestArgument (after the reset). ECB decryption with
  // malformed padding copies nothing and returns kBadPadding.
  [[nodiscard]] int32_t DoFinal(std::span<uint8_t> out);
  // The same as a new array; malformed ECB padding throws EGostPadding.
  [[nodiscard]] std::vector<uint8_t> DoFinal();

  // Drops the accumulated output and any waiting bytes.
  virtual void reset();

  // The output accumulated so far, without finishing.
  [[nodiscard]] int32_t getInnerBuffer(std::span<uint8_t> out) const;
  int32_t getInnerBufferLen() const noexcept { return static_cast<int32_t>(dest.size()); }

  int32_t blocksize() const noexcept { return fblocksize; }
  int32_t keysize() const noexcept { return fkeysize; }
  int32_t mode() const noexcept { return fmode; }
  const std::u16string& algorithmname() const noexcept { return falgorithmname; }

 protected:
  struct NoKey {};
  // Default S-box and direction only; the caller loads the key.
  Tgostcipher(NoKey, int32_t amode);

  // Direction-dependent key loading, usable from constructors.
  void loadKey(std::span<const uint8_t> akey, bool encryptSchedule);
  virtual void updateCore(std::span<const uint8_t> data);
  // Appends what is still due to dest; returns the length to deliver or kBadPadding.
  virtual int32_t finish();
  // Appends n bytes to dest, growing it without leaving copies behind.
  uint8_t* appendRoom(std::size_t n);
  void clearOutput() noexcept;

  TgostExpandedKey Expandedkey{};
  TgostBuffer cipherbuffer{};
  ExpandedSbox sbox_;
  int32_t fmode = kEncrypt;
  std::u16string falgorithmname;
  int32_t fkeysize = 32;
  int32_t fblocksize = 8;
  std::vector<uint8_t> dest;
  int32_t index = 0;
};

class TgostcipherCFB : public Tgostcipher {
 public:
  // akey 32 bytes, anIV 8, sbox 64 (else EDigestArgument).
  TgostcipherCFB(std::span<const uint8_t> akey, int32_t amode, std::span<const uint8_t> anIV,
                 std::span<const uint8_t> sbox);
  TgostcipherCFB(std::span<const uint8_t> akey, int32_t amode, std::span<const uint8_t> anIV);
  // Key and IV derived from the password, default S-box (the internal key blob).
  TgostcipherCFB(std::u16string_view psw, int32_t amode);
  ~TgostcipherCFB() override;

  // Feedback mode runs the encryption schedule in both directions.
  void updateKey(std::span<const uint8_t> akey) override;
  // Restarts from the saved IV.
  void reset() override;
  // New key and IV; the IV takes effect at the next reset or DoFinal.
  void updateCBCKey(std::span<const uint8_t> akey, std::span<const uint8_t> anIV);

 protected:
  void updateCore(std::span<const uint8_t> data) override;
  int32_t finish() override;

 private:
  void init(std::span<const uint8_t> anIV, int32_t amode);
  void feedbackBlock(const uint8_t* in, uint8_t* out) noexcept;

  TgostBuffer IVector{};
  TgostBuffer IVsave{};
};

}  // namespace pkit
