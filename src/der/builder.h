#pragma once
// The one DER writer every structure is built with. Elements nest: open() writes a tag and
// reserves a length byte, close() fixes the length in its shortest form (any size) once the
// content is known, so no caller computes or trims a length. The output is a growing buffer, or
// a wiping one for secrets (old storage is cleared when it grows and when the builder goes), and
// may carry a capacity the builder refuses to pass.
//
// Failures are sticky: after a refused write (capacity, an invalid object identifier, close()
// with nothing open) every later call does nothing and ok() is false, so a structure is written
// without a check per element and checked once at the end.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/wipe.h"

namespace pkit::der {

// Universal tags, and the bits that make a context-specific or constructed tag.
inline constexpr uint8_t kTagBoolean = 0x01;
inline constexpr uint8_t kTagInteger = 0x02;
inline constexpr uint8_t kTagBitString = 0x03;
inline constexpr uint8_t kTagOctetString = 0x04;
inline constexpr uint8_t kTagNull = 0x05;
inline constexpr uint8_t kTagOid = 0x06;
inline constexpr uint8_t kTagEnumerated = 0x0A;
inline constexpr uint8_t kTagUtf8String = 0x0C;
inline constexpr uint8_t kTagNumericString = 0x12;
inline constexpr uint8_t kTagPrintableString = 0x13;
inline constexpr uint8_t kTagT61String = 0x14;
inline constexpr uint8_t kTagIa5String = 0x16;
inline constexpr uint8_t kTagUtcTime = 0x17;
inline constexpr uint8_t kTagGeneralizedTime = 0x18;
inline constexpr uint8_t kTagVisibleString = 0x1A;
inline constexpr uint8_t kTagBmpString = 0x1E;
inline constexpr uint8_t kTagSequence = 0x30;
inline constexpr uint8_t kTagSet = 0x31;
inline constexpr uint8_t kClassContext = 0x80;
inline constexpr uint8_t kConstructed = 0x20;

// [n] IMPLICIT primitive and [n] constructed (EXPLICIT or IMPLICIT SEQUENCE) tags.
constexpr uint8_t contextTag(unsigned n) {
  return static_cast<uint8_t>(kClassContext | n);
}
constexpr uint8_t contextConstructed(unsigned n) {
  return static_cast<uint8_t>(kClassContext | kConstructed | n);
}

// Bytes a DER length takes in its shortest form (short below 128, then 0x81, 0x82, ...).
std::size_t lengthSize(std::size_t length) noexcept;

class DerBuilder {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  enum class Storage { Plain, Secret };

  explicit DerBuilder(Storage storage = Storage::Plain, std::size_t capacity = kNoLimit);
  DerBuilder(DerBuilder&& other) noexcept;
  DerBuilder& operator=(DerBuilder&&) = delete;
  DerBuilder(const DerBuilder&) = delete;
  DerBuilder& operator=(const DerBuilder&) = delete;
  ~DerBuilder();

  // A wiping builder for private keys and other secrets.
  static DerBuilder secret(std::size_t capacity = kNoLimit) {
    return DerBuilder(Storage::Secret, capacity);
  }

  // Opens an element whose content follows; close() writes its length.
  void open(uint8_t tag);
  void close();
  // open(tag), body(), close(): the usual way to write a constructed element.
  template <typename Body>
  void element(uint8_t tag, Body&& body) {
    open(tag);
    body();
    close();
  }

  // Bytes as they are: pre-encoded elements, or content of an open element.
  void addRaw(std::span<const uint8_t> bytes);
  void addByte(uint8_t b);
  // Only the tag and shortest length of an element whose content the caller writes elsewhere
  // (streamed output): the one place a length is written ahead of its content.
  void addHeader(uint8_t tag, std::size_t length);
  // The BER forms of streamed content: a tag with the indefinite length 80, and the
  // end-of-contents octets 00 00 that close it.
  void addIndefiniteHeader(uint8_t tag);
  void addEndOfContents();
  // A whole element as it stands with its tag replaced: an IMPLICIT tag put on or taken off
  // without touching its length bytes (signed bytes must stay exactly as they came). An empty
  // element fails the builder.
  void addRetagged(uint8_t tag, std::span<const uint8_t> element);
  // A whole primitive element: tag, shortest length, content.
  void addElement(uint8_t tag, std::span<const uint8_t> content);
  void addNull();
  void addBoolean(bool value);
  void addOctetString(std::span<const uint8_t> content) { addElement(kTagOctetString, content); }
  void addBitString(std::span<const uint8_t> bits, uint8_t unusedBits = 0);
  // The INTEGER writer: a non-negative value from its big-endian magnitude; leading zero bytes
  // are dropped, a 00 pad is added when the top bit is set, zero is 02 01 00. The magnitude may
  // be secret: nothing is copied outside the builder's storage.
  void addUnsignedInteger(std::span<const uint8_t> magnitudeBE, uint8_t tag = kTagInteger);
  void addUnsignedInteger(uint64_t value, uint8_t tag = kTagInteger);
  // OBJECT IDENTIFIER of dotted text; an invalid text fails the builder (see isValidOid).
  void addOid(const std::string& dotted);

  // Marks the builder failed (a caller's own check, such as a value it cannot encode).
  void fail() noexcept { failed_ = true; }
  bool ok() const noexcept { return !failed_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool hasOpenElements() const noexcept { return !open_.empty(); }
  // What has been written so far (lengths of open elements are not final).
  std::span<const uint8_t> bytes() const noexcept { return {buf_.data(), size_}; }

  // The finished output: false (out untouched) when the builder failed or an element is open.
  [[nodiscard]] bool finish(std::vector<uint8_t>& out);
  [[nodiscard]] bool finish(SecureBytes& out);
  // The writers' shape: places the output at start of out (growing it, never shrinking it)
  // and sets count to its size; false (count 0, out untouched) on failure.
  [[nodiscard]] bool finishAt(std::vector<uint8_t>& out, std::size_t start, int32_t& count);

 private:
  bool reserve(std::size_t extra);
  uint8_t* appendSpace(std::size_t n);

  Storage storage_;
  std::size_t capacity_;
  std::vector<uint8_t> buf_;  // size() is the storage, size_ what is written
  std::size_t size_ = 0;
  std::vector<std::size_t> open_;  // offsets of the reserved length bytes
  bool failed_ = false;
};

// True for dotted text the system writes as OBJECT IDENTIFIER: at least three 32-bit decimal
// arcs, a first arc of 0, 1 or 2, a second arc below 40 under 0 and 1.
bool isValidOid(const std::string& dotted);

}  // namespace pkit::der
