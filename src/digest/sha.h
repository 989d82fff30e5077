#pragma once
// SHA-1, SHA-256, SHA-384, SHA-512 and MD5 engines on the common base TDCP_hash. The Thash
// wrappers of digest_wrappers.h put them behind the digest interface.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <stdexcept>
#include <string>

namespace pkit {

class EDCP_hash : public std::runtime_error {
 public:
  explicit EDCP_hash(const std::string& message) : std::runtime_error(message) {}
};

class TDCP_hash {
 public:
  TDCP_hash() = default;
  TDCP_hash& operator=(const TDCP_hash&) = delete;
  virtual ~TDCP_hash() = default;

  virtual int32_t GetId() const { return -1; }
  virtual std::u16string GetAlgorithm() const { return {}; }
  // In bits.
  virtual int32_t GetHashSize() const { return -1; }
  // True when both test messages give the standard's digests; leaves this object burnt.
  [[nodiscard]] virtual bool SelfTest() { return false; }
  virtual void Init() {}
  // Writes GetHashSize()/8 bytes; digest must hold at least that many.
  virtual void Final(std::span<uint8_t> /*digest*/) {}
  virtual void Burn() {}
  virtual void Update(std::span<const uint8_t> /*buffer*/) {}

  // Feeds size bytes of the stream in chunks of 8192, each with the count the stream reports.
  void UpdateStream(std::istream& stream, uint64_t size);
  // Feeds one byte per character, the character's low byte.
  void UpdateStr(std::u16string_view str);

  bool initialized() const noexcept { return fInitialized; }

 protected:
  // Engines copy their whole state (the digest wrappers clone through it).
  TDCP_hash(const TDCP_hash&) = default;
  void requireInitialized() const;
  void requireDigestRoom(std::span<uint8_t> digest) const;

  bool fInitialized = false;
};

// SHA-1, SHA-256 and MD5 share the 64-byte block layout and a 64-bit bit count.
class TDCP_block64hash : public TDCP_hash {
 public:
  TDCP_block64hash() = default;
  TDCP_block64hash(const TDCP_block64hash&) = default;
  ~TDCP_block64hash() override;
  void Burn() override;
  void Update(std::span<const uint8_t> buffer) override;

 protected:
  virtual void compress(const uint8_t* blocks, std::size_t count) = 0;
  // Pads the last block; the length goes in big-endian (SHA) or little-endian (MD5).
  void pad(bool bigEndianLength);

  uint32_t LenHi = 0;
  uint32_t LenLo = 0;
  uint32_t Index = 0;
  uint32_t CurrentHash[8] = {};
  uint8_t HashBuffer[64] = {};
};

class TDCP_sha1 : public TDCP_block64hash {
 public:
  int32_t GetId() const override { return 2; }
  std::u16string GetAlgorithm() const override { return u"SHA1"; }
  int32_t GetHashSize() const override { return 160; }
  [[nodiscard]] bool SelfTest() override;
  void Init() override;
  void Final(std::span<uint8_t> digest) override;

 private:
  void compress(const uint8_t* blocks, std::size_t count) override;
};

class TDCP_sha256 : public TDCP_block64hash {
 public:
  int32_t GetId() const override { return 28; }
  std::u16string GetAlgorithm() const override { return u"SHA256"; }
  int32_t GetHashSize() const override { return 256; }
  [[nodiscard]] bool SelfTest() override;
  void Init() override;
  void Final(std::span<uint8_t> digest) override;

 private:
  void compress(const uint8_t* blocks, std::size_t count) override;
};

class TDCP_md5 : public TDCP_block64hash {
 public:
  int32_t GetId() const override { return 16; }
  std::u16string GetAlgorithm() const override { return u"MD5"; }
  int32_t GetHashSize() const override { return 128; }
  [[nodiscard]] bool SelfTest() override;
  void Init() override;
  void Final(std::span<uint8_t> digest) override;

 private:
  void compress(const uint8_t* blocks, std::size_t count) override;
};

// SHA-384 and SHA-512: 128-byte blocks, 64-bit words and a 128-bit bit count.
class TDCP_sha512base : public TDCP_hash {
 public:
  TDCP_sha512base() = default;
  TDCP_sha512base(const TDCP_sha512base&) = default;
  ~TDCP_sha512base() override;
  void Burn() override;
  void Update(std::span<const uint8_t> buffer) override;

 protected:
  void compress(const uint8_t* blocks, std::size_t count);
  void finish(std::span<uint8_t> digest, std::size_t bytes);

  uint64_t LenHi = 0;
  uint64_t LenLo = 0;
  uint32_t Index = 0;
  uint64_t CurrentHash[8] = {};
  uint8_t HashBuffer[128] = {};
};

class TDCP_sha384 : public TDCP_sha512base {
 public:
  int32_t GetId() const override { return 29; }
  std::u16string GetAlgorithm() const override { return u"SHA384"; }
  int32_t GetHashSize() const override { return 384; }
  [[nodiscard]] bool SelfTest() override;
  void Init() override;
  void Final(std::span<uint8_t> digest) override;
};

class TDCP_sha512 : public TDCP_sha512base {
 public:
  int32_t GetId() const override { return 30; }
  std::u16string GetAlgorithm() const override { return u"SHA512"; }
  int32_t GetHashSize() const override { return 512; }
  [[nodiscard]] bool SelfTest() override;
  void Init() override;
  void Final(std::span<uint8_t> digest) override;
};

}  // namespace pkit
