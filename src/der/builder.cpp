/*
 * Writes nested DER elements into one growing buffer. Open elements are kept as a stack of offsets
 * to their length bytes, and closing one fills in its length, moving the content up when the
 * length needs more room. Writes obtain their space through appendSpace() and reserve(), where the
 * capacity limit and the wiping of old secret storage are applied. A failure sets a flag that
 * later writes respect and that the finish functions turn into a false result.
 */
#include "der/builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace pkit::der {
namespace {

// The whole text must be consumed, so "12a", "+1" and "-1" are refused, as is 4294967296, which
// does not fit 32 bits.
bool parseArc(std::string_view s, uint32_t& v) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

// Empty arcs fail in parseArc, which rules out "1..2" and a trailing dot. On false, arcs may
// already hold the leading numbers.
bool splitOid(const std::string& dotted, std::vector<uint32_t>& arcs) {
  std::string_view rest(dotted);
  while (true) {
    const std::size_t dot = rest.find('.');
    uint32_t v = 0;
    if (!parseArc(rest.substr(0, dot), v)) return false;
    arcs.push_back(v);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // The first two arcs share one encoded number, 40 * first + second. Limiting the second to 39
  // keeps it unambiguous: 1.39 gives 79 and 2.0 gives 80.
  return arcs.size() >= 3 && arcs[0] <= 2 && (arcs[0] == 2 || arcs[1] <= 39);
}

// Base-128 groups, most significant first, the top bit set on all but the last.
void appendBase128(std::vector<uint8_t>& content, uint64_t v) {
  // Ten groups of seven bits hold 70 bits, enough for any 64-bit value.
  uint8_t groups[10];
  std::size_t n = 0;
  // Runs at least once so that zero still yields one group. 840 splits into 0x48 and then 6, and
  // is written as 86 48.
  do {
    groups[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  while (n > 1) content.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  content.push_back(groups[0]);
}

// Expects n to be lengthSize(length). For 300, n is 3 and the bytes are 82 01 2C.
void writeLengthBytes(uint8_t* p, std::size_t length, std::size_t n) {
  if (n == 1) {
    p[0] = static_cast<uint8_t>(length);
    return;
  }
  p[0] = static_cast<uint8_t>(0x80 | (n - 1));
  for (std::size_t i = 1; i < n; ++i) p[i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
}

}  // namespace

std::size_t lengthSize(std::size_t length) noexcept {
  std::size_t n = 1;
  if (length >= 0x80) {
    for (std::size_t v = length; v != 0; v >>= 8) ++n;
  }
  return n;
}

bool isValidOid(const std::string& dotted) {
  std::vector<uint32_t> arcs;
  return splitOid(dotted, arcs);
}

DerBuilder::DerBuilder(Storage storage, std::size_t capacity)
    : storage_(storage), capacity_(capacity) {}

DerBuilder::DerBuilder(DerBuilder&& other) noexcept
    : storage_(other.storage_),
      capacity_(other.capacity_),
      buf_(std::move(other.buf_)),
      size_(other.size_),
      open_(std::move(other.open_)),
      failed_(other.failed_) {
  // Size must drop to zero along with the buffer, or bytes() on the moved-from builder would
  // describe storage it has given away.
  other.size_ = 0;
  other.buf_.clear();
}

DerBuilder::~DerBuilder() {
  if (storage_ == Storage::Secret) secureWipe(buf_);
}

bool DerBuilder::reserve(std::size_t extra) {
  if (failed_) return false;
  // Compared by subtraction because size_ + extra could wrap around; size_ does not exceed
  // capacity_, so the difference cannot.
  if (extra > capacity_ - size_) {
    failed_ = true;
    return false;
  }
  const std::size_t need = size_ + extra;
  if (need <= buf_.size()) return true;
  // Doubles the storage, starting at 64: with 64 bytes held and 70 needed it becomes 128. A
  // capacity of 100 cuts that to 100, which still covers the need checked above.
  std::size_t grown = std::max<std::size_t>(need, buf_.size() < 64 ? 64 : buf_.size() * 2);
  if (grown > capacity_) grown = capacity_;
  if (storage_ == Storage::Secret) {
    // A fresh block, so the old one can be wiped rather than left to the allocator.
    std::vector<uint8_t> fresh(grown);
    if (size_ != 0) std::memcpy(fresh.data(), buf_.data(), size_);
    secureWipe(buf_);
    buf_ = std::move(fresh);
  } else {
    buf_.resize(grown);
  }
  return true;
}

// The returned pointer is good until the next append, which may move the buffer.
uint8_t* DerBuilder::appendSpace(std::size_t n) {
  if (!reserve(n)) return nullptr;
  uint8_t* p = buf_.data() + size_;
  size_ += n;
  return p;
}

void DerBuilder::open(uint8_t tag) {
  uint8_t* p = appendSpace(2);
  if (p == nullptr) return;
  p[0] = tag;
  p[1] = 0;
  // An offset is stored rather than a pointer, because the buffer may move before close().
  open_.push_back(size_ - 1);
}

void DerBuilder::close() {
  if (failed_) return;
  if (open_.empty()) {
    failed_ = true;
    return;
  }
  // Offsets still on the stack belong to enclosing elements and lie before this content, so moving
  // it leaves them valid.
  const std::size_t lenPos = open_.back();
  open_.pop_back();
  const std::size_t contentStart = lenPos + 1;
  const std::size_t length = size_ - contentStart;
  const std::size_t n = lengthSize(length);
  // One length byte is already reserved. Content of 200 bytes needs two, so it moves up by one and
  // the length becomes 81 C8.
  if (n > 1) {
    if (!reserve(n - 1)) return;
    std::memmove(buf_.data() + contentStart + n - 1, buf_.data() + contentStart, length);
    size_ += n - 1;
  }
  writeLengthBytes(buf_.data() + lenPos, length, n);
}

// The bytes must not come from this builder's own buffer, since growing it may release them before
// the copy.
void DerBuilder::addRaw(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (uint8_t* p = appendSpace(bytes.size())) std::memcpy(p, bytes.data(), bytes.size());
}

void DerBuilder::addByte(uint8_t b) {
  if (uint8_t* p = appendSpace(1)) *p = b;
}

void DerBuilder::addElement(uint8_t tag, std::span<const uint8_t> content) {
  const std::size_t n = lengthSize(content.size());
  uint8_t* p = appendSpace(1 + n + content.size());
  if (p == nullptr) return;
  p[0] = tag;
  writeLengthBytes(p + 1, content.size(), n);
  if (!content.empty()) std::memcpy(p + 1 + n, content.data(), content.size());
}

void DerBuilder::addRetagged(uint8_t tag, std::span<const uint8_t> element) {
  if (element.empty()) {
    failed_ = true;
    return;
  }
  // Drops exactly one byte, so the element must have a single-byte tag.
  addByte(tag);
  addRaw(element.subspan(1));
}

void DerBuilder::addHeader(uint8_t tag, std::size_t length) {
  const std::size_t n = lengthSize(length);
  uint8_t* p = appendSpace(1 + n);
  if (p == nullptr) return;
  p[0] = tag;
  writeLengthBytes(p + 1, length, n);
}

// Not entered on the stack of open elements, so finish() does not notice a missing
// addEndOfContents().
void DerBuilder::addIndefiniteHeader(uint8_t tag) {
  if (uint8_t* p = appendSpace(2)) {
    p[0] = tag;
    p[1] = 0x80;
  }
}

void DerBuilder::addEndOfContents() {
  if (uint8_t* p = appendSpace(2)) p[0] = p[1] = 0x00;
}

void DerBuilder::addNull() {
  addElement(kTagNull, {});
}

void DerBuilder::addBoolean(bool value) {
  const uint8_t v = value ? 0xFF : 0x00;
  addElement(kTagBoolean, std::span<const uint8_t>(&v, 1));
}

void DerBuilder::addBitString(std::span<const uint8_t> bits, uint8_t unusedBits) {
  open(kTagBitString);
  addByte(unusedBits);
  addRaw(bits);
  close();
}

// Leading zeros go first, then the pad is decided: 00 00 80 becomes 02 02 00 80. Without the pad,
// the set top bit would make the number negative.
void DerBuilder::addUnsignedInteger(std::span<const uint8_t> magnitudeBE, uint8_t tag) {
  std::size_t skip = 0;
  while (skip < magnitudeBE.size() && magnitudeBE[skip] == 0) ++skip;
  const std::span<const uint8_t> digits = magnitudeBE.subspan(skip);
  open(tag);
  if (digits.empty() || (digits[0] & 0x80) != 0) addByte(0x00);
  addRaw(digits);
  close();
}

void DerBuilder::addUnsignedInteger(uint64_t value, uint8_t tag) {
  uint8_t be[8];
  for (int i = 0; i < 8; ++i) be[i] = static_cast<uint8_t>(value >> (8 * (7 - i)));
  addUnsignedInteger(std::span<const uint8_t>(be, 8), tag);
}

void DerBuilder::addOid(const std::string& dotted) {
  std::vector<uint32_t> arcs;
  if (!splitOid(dotted, arcs)) {
    failed_ = true;
    return;
  }
  std::vector<uint8_t> content;
  // Computed in 64 bits because under 2 the second arc may be any 32-bit number, and adding 80
  // could overflow. 1.2.840 gives 42, then 840: 06 03 2A 86 48.
  appendBase128(content, uint64_t{40} * arcs[0] + arcs[1]);
  for (std::size_t i = 2; i < arcs.size(); ++i) appendBase128(content, arcs[i]);
  addElement(kTagOid, content);
}

bool DerBuilder::finish(std::vector<uint8_t>& out) {
  if (failed_ || !open_.empty()) return false;
  // Copies the written part, not the spare storage behind it.
  out.assign(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(size_));
  return true;
}

bool DerBuilder::finish(SecureBytes& out) {
  if (failed_ || !open_.empty()) return false;
  out.assign(bytes());
  return true;
}

bool DerBuilder::finishAt(std::vector<uint8_t>& out, std::size_t start, int32_t& count) {
  count = 0;
  if (failed_ || !open_.empty() || size_ > static_cast<std::size_t>(INT32_MAX)) return false;
  // With start 10 and 5 bytes to place, a 12-byte out grows to 15, while a 20-byte one keeps its
  // size and its tail. Callers must therefore go by count, not out.size().
  if (out.size() < start + size_) out.resize(start + size_);
  if (size_ != 0) std::memcpy(out.data() + start, buf_.data(), size_);
  count = static_cast<int32_t>(size_);
  return true;
}

}  // namespace pkit::der
