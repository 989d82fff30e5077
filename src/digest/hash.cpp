#include "digest/hash.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {

const TgostDke kDefaultDke = {
    0xa9, 0xd6, 0xeb, 0x45, 0xf1, 0x3c, 0x70, 0x82, 0x80, 0xc4, 0x96, 0x7b, 0x23, 0x1f, 0x5e, 0xad,
    0xf6, 0x58, 0xeb, 0xa4, 0xc0, 0x37, 0x29, 0x1d, 0x38, 0xd9, 0x6b, 0xf0, 0x25, 0xca, 0x4e, 0x17,
    0xf8, 0xe9, 0x72, 0x0d, 0xc6, 0x15, 0xb4, 0x3a, 0x28, 0x97, 0x5f, 0x0b, 0xc1, 0xde, 0xa3, 0x64,
    0x38, 0xb5, 0x64, 0xea, 0x2c, 0x17, 0x9f, 0xd0, 0x12, 0x3e, 0x6d, 0xb8, 0xfa, 0xc5, 0x79, 0x04};

const TgostDke kTestParamDke = {
    0x4a, 0x92, 0xd8, 0x0e, 0x6b, 0x1c, 0x7f, 0x53, 0xeb, 0x4c, 0x6d, 0xfa, 0x23, 0x81, 0x07, 0x59,
    0x58, 0x1d, 0xa3, 0x42, 0xef, 0xc7, 0x60, 0x9b, 0x7d, 0xa1, 0x08, 0x9f, 0xe4, 0x6c, 0xb2, 0x53,
    0x6c, 0x71, 0x5f, 0xd8, 0x4a, 0x9e, 0x03, 0xb2, 0x4b, 0xa0, 0x72, 0x1d, 0x36, 0x85, 0x9c, 0xfe,
    0xdb, 0x41, 0x3f, 0x59, 0x0a, 0xe7, 0x68, 0x2c, 0x1f, 0xd0, 0x57, 0xa4, 0x92, 0x3e, 0x6b, 0x8c};

// ---- Thash

Thash::Thash(int32_t hashlength, std::u16string algorithmname)
    : fhashlength(hashlength), falgorithmname(std::move(algorithmname)) {}

Thash::~Thash() {
  wipeBase();
}

void Thash::wipeBase() noexcept {
  secureWipe(std::span<uint8_t>(_initHash));
  secureWipe(std::span<uint8_t>(CurrentHash));
  secureWipe(std::span<uint8_t>(HashBuffer));
  LenHi = LenLo = Index = 0;
}

void Thash::reset() {
  LenHi = 0;
  LenLo = 0;
  Index = 0;
  CurrentHash = _initHash;
  HashBuffer.fill(0);
}

void Thash::update(std::span<const uint8_t> data, uint32_t len) {
  if (len > data.size()) throw EDigestArgument("digest input range outside the array");
  updateCore(data.first(len));
}

void Thash::update(std::span<const uint8_t> data, uint32_t len, uint32_t offset) {
  if (offset > data.size() || len > data.size() - offset)
    throw EDigestArgument("digest input range outside the array");
  updateCore(data.subspan(offset, len));
}

void Thash::update(const uint8_t* px, uint32_t len) {
  if (len == 0) {
    updateCore({});
    return;
  }
  if (px == nullptr) throw EDigestArgument("digest input pointer is null");
  updateCore(std::span<const uint8_t>(px, len));
}

void Thash::doFinal(std::span<uint8_t> digest) {
  const auto n = static_cast<std::size_t>(fhashlength);
  if (digest.size() < n) throw EDigestArgument("digest output array too short");
  doFinalCore(digest.first(n));
}

std::vector<uint8_t> Thash::doFinal() {
  std::vector<uint8_t> out(static_cast<std::size_t>(fhashlength));
  doFinalCore(out);
  return out;
}

void Thash::addLength(uint32_t n) noexcept {
  const uint32_t add = n << 3;
  const uint32_t before = LenLo;
  LenLo += add;
  if (LenLo < before) ++LenHi;
  LenHi += n >> 29;
}

}  // namespace pkit
