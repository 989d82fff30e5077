/*
 * Runs GOST 28147-89 over a stream of bytes, block by block (ECB) or with ciphertext feedback
 * (CFB), and derives keys from passwords. update() checks its range and hands it to updateCore,
 * which joins it to the bytes waiting in cipherbuffer, appends finished blocks to dest and keeps
 * the rest, with index counting them. finish() deals with the tail, and DoFinal copies the result
 * out and resets. A key schedule must be loaded before data is fed, and in CFB also before the IV
 * is set, because the first gamma is the encrypted IV.
 */
#include "digest/gost28147.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "digest/gost34311.h"
#include "platform/byte_order.h"
#include "platform/wipe.h"

namespace pkit {

namespace {

// Hashed after the password bytes. Changing any byte changes the keys and IVs derived from
// passwords, so data encrypted earlier with a password would no longer decrypt.
constexpr uint8_t kPasswordSalt[32] = {
    0x6b, 0x2e, 0x90, 0xc7, 0xd1, 0x4a, 0x3c, 0x6e, 0x29, 0xe6, 0x7b, 0x0c, 0x1d, 0x8f, 0x4a, 0x36,
    0xe5, 0x02, 0x7c, 0x9b, 0x4d, 0x16, 0xa8, 0xf3, 0xb0, 0x7e, 0x25, 0xc9, 0x14, 0x6d, 0x8a, 0x0f};

// Maps any value other than kDecrypt to kEncrypt, so fmode holds one of two values and the code
// may treat "not encrypting" as decrypting.
int32_t normalMode(int32_t amode) noexcept {
  return amode == Tgostcipher::kDecrypt ? Tgostcipher::kDecrypt : Tgostcipher::kEncrypt;
}

}  // namespace

// Chains four digests: the first covers password and salt, and each later one covers the digest
// before it. The third is the key and the start of the fourth is the IV. One hash object serves
// all four without a reset, which relies on doFinal leaving it ready for new input.
void gostPasswordKey(std::u16string_view psw, Tgostkey& key, TgostBuffer& iv) {
  std::vector<uint8_t> low(psw.size());
  // Keeps the low byte of each UTF-16 unit, so U+0410 enters the hash as 10. Encoding the text
  // another way would yield different keys.
  for (std::size_t i = 0; i < psw.size(); ++i) low[i] = static_cast<uint8_t>(psw[i] & 0xff);
  Tgosthash h;
  Thashbuffer k{};
  h.update(low);
  h.update(kPasswordSalt);
  h.doFinal(k);
  h.update(k);
  h.doFinal(k);
  h.update(k);
  h.doFinal(k);
  key = k;
  h.update(k);
  h.doFinal(k);
  std::memcpy(iv.data(), k.data(), iv.size());
  // Both buffers hold secrets: the password bytes and the last digest of the chain.
  secureWipe(std::span<uint8_t>(k));
  secureWipe(low);
}

// ---- ECB

Tgostcipher::Tgostcipher(std::span<const uint8_t> akey, int32_t amode,
                         std::span<const uint8_t> sbox)
    : sbox_(sbox), fmode(normalMode(amode)), falgorithmname(u"GOST 28147-89 ECB") {
  loadKey(akey, fmode == kEncrypt);
}

Tgostcipher::Tgostcipher(std::span<const uint8_t> akey, int32_t amode)
    : Tgostcipher(akey, amode, kDefaultDke) {}

// Leaves Expandedkey without a schedule; the password constructors use this and must call loadKey
// before any data is processed.
Tgostcipher::Tgostcipher(NoKey, int32_t amode)
    : sbox_(kDefaultDke), fmode(normalMode(amode)), falgorithmname(u"GOST 28147-89 ECB") {}

Tgostcipher::Tgostcipher(std::u16string_view psw, int32_t amode) : Tgostcipher(NoKey{}, amode) {
  Tgostkey key{};
  TgostBuffer iv{};
  // ECB has no use for the IV, which is derived along with the key and then wiped.
  gostPasswordKey(psw, key, iv);
  loadKey(key, fmode == kEncrypt);
  secureWipe(std::span<uint8_t>(key));
  secureWipe(std::span<uint8_t>(iv));
}

Tgostcipher::~Tgostcipher() {
  secureWipe(std::span<uint32_t>(Expandedkey));
  secureWipe(std::span<uint8_t>(cipherbuffer));
  secureWipe(dest);
}

// The direction lies in the schedule alone: the same transform encrypts or decrypts depending on
// which one was expanded.
void Tgostcipher::loadKey(std::span<const uint8_t> akey, bool encryptSchedule) {
  if (encryptSchedule)
    gostEncryptionSchedule(akey, Expandedkey);
  else
    gostDecryptionSchedule(akey, Expandedkey);
}

// Buffered bytes and collected output stay, so an incomplete block is finished under the new key.
void Tgostcipher::updateKey(std::span<const uint8_t> akey) {
  loadKey(akey, fmode == kEncrypt);
}

void Tgostcipher::update(std::span<const uint8_t> data, int32_t len, int32_t offset) {
  if (len <= 0) return;
  // The offset is checked first, so the subtraction cannot wrap; comparing offset + len instead
  // could overflow.
  if (offset < 0 || static_cast<std::size_t>(offset) > data.size() ||
      static_cast<std::size_t>(len) > data.size() - static_cast<std::size_t>(offset))
    throw EDigestArgument("cipher input range outside the array");
  updateCore(data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(len)));
}

void Tgostcipher::update(const uint8_t* px, int32_t len) {
  if (len <= 0) return;
  if (px == nullptr) throw EDigestArgument("cipher input pointer is null");
  updateCore(std::span<const uint8_t>(px, static_cast<std::size_t>(len)));
}

// Extends dest by n bytes and returns where they start. The pointer is valid until the next call,
// which may move the array.
uint8_t* Tgostcipher::appendRoom(std::size_t n) {
  const std::size_t old = dest.size();
  if (n > dest.capacity() - old) {
    // Grow into a fresh array and wipe the old one, so no copy of the output is left behind.
    std::vector<uint8_t> grown;
    // At least doubling the capacity keeps many small updates from copying the output each time.
    grown.reserve(std::max({old + n, 2 * dest.capacity(), std::size_t{64}}));
    grown.assign(dest.begin(), dest.end());
    secureWipe(dest);
    dest.swap(grown);
  }
  // Capacity is sufficient by now, so this does not reallocate and leave an unwiped copy behind.
  dest.resize(old + n);
  return dest.data() + old;
}

void Tgostcipher::clearOutput() noexcept {
  secureWipe(dest);
  secureWipe(std::span<uint8_t>(cipherbuffer));
  index = 0;
}

void Tgostcipher::updateCore(std::span<const uint8_t> data) {
  if (data.empty()) return;
  const uint8_t* p = data.data();
  std::size_t left = data.size();
  // Reserves room for exactly the blocks this call completes. With 3 bytes waiting and 10
  // arriving, 13 / 8 * 8 gives 8: five bytes complete the block and the other five wait.
  uint8_t* out = appendRoom((static_cast<std::size_t>(index) + left) / 8 * 8);
  // Advances out itself, which is why the single-block loop below moves just p.
  auto run = [&](const uint8_t* in) {
    uint32_t n1 = loadLe32(in), n2 = loadLe32(in + 4);
    sbox_.transform(Expandedkey, n1, n2);
    storeLe32(out, n1);
    storeLe32(out + 4, n2);
    out += 8;
  };
  if (index > 0) {
    const std::size_t take = std::min<std::size_t>(left, 8 - static_cast<std::size_t>(index));
    std::memcpy(cipherbuffer.data() + index, p, take);
    index += static_cast<int32_t>(take);
    p += take;
    left -= take;
    // The input did not fill the block; the room computed above was 0, so dest has not grown.
    if (index < 8) return;
    run(cipherbuffer.data());
    cipherbuffer.fill(0);
    index = 0;
  }
  // Blocks are independent: four at a time keep four round chains in flight.
  for (; left >= 32; left -= 32, p += 32, out += 32) {
    std::array<uint64_t, 4> b{loadLe64(p), loadLe64(p + 8), loadLe64(p + 16), loadLe64(p + 24)};
    sbox_.transform4(Expandedkey, b);
    for (std::size_t j = 0; j < 4; ++j) storeLe64(out + 8 * j, b[j]);
  }
  for (; left >= 8; left -= 8, p += 8) run(p);
  // Fewer than 8 bytes remain here, so index stays within 0 to 7 between calls, as the padding
  // arithmetic in finish() needs.
  std::memcpy(cipherbuffer.data(), p, left);
  index = static_cast<int32_t>(left);
}

int32_t Tgostcipher::finish() {
  if (fmode == kEncrypt) {
    // One to eight bytes of padding, each holding the count.
    const auto pad = static_cast<uint8_t>(8 - index);
    for (int32_t i = index; i < 8; ++i) cipherbuffer[static_cast<std::size_t>(i)] = pad;
    uint8_t* out = appendRoom(8);
    uint32_t n1 = loadLe32(cipherbuffer.data()), n2 = loadLe32(cipherbuffer.data() + 4);
    sbox_.transform(Expandedkey, n1, n2);
    storeLe32(out, n1);
    storeLe32(out + 4, n2);
    return static_cast<int32_t>(dest.size());
  }
  // Decrypting: the bytes of an incomplete last block are dropped.
  if (dest.empty()) return kBadPadding;
  const std::size_t p = dest.back();
  // Checked before the loop, because a count above dest.size() would wrap the start index.
  if (p < 1 || p > 8 || p > dest.size()) return kBadPadding;
  for (std::size_t i = dest.size() - p; i < dest.size(); ++i)
    if (dest[i] != p) return kBadPadding;
  // dest keeps its padding and the returned count leaves it out: 16 bytes ending in 03 03 03 give
  // 13. Callers must copy by the count, not by the size of dest.
  return static_cast<int32_t>(dest.size() - p);
}

// Bad padding is a return value here but an exception in the overload that returns a vector.
int32_t Tgostcipher::DoFinal(std::span<uint8_t> out) {
  const int32_t n = finish();
  if (n == kBadPadding) {
    reset();
    return kBadPadding;
  }
  if (out.size() < static_cast<std::size_t>(n)) {
    // The output is cleared before the throw, so the caller cannot retry with a larger array and
    // has to feed the data again.
    reset();
    throw EDigestArgument("cipher output array too short");
  }
  if (n > 0) std::memcpy(out.data(), dest.data(), static_cast<std::size_t>(n));
  reset();
  return n;
}

std::vector<uint8_t> Tgostcipher::DoFinal() {
  const int32_t n = finish();
  if (n == kBadPadding) {
    reset();
    throw EGostPadding("GOST 28147 padding is malformed");
  }
  // Copied before reset(), which wipes dest. The returned copy belongs to the caller and is not
  // wiped here.
  std::vector<uint8_t> out(dest.begin(), dest.begin() + n);
  reset();
  return out;
}

void Tgostcipher::reset() {
  clearOutput();
}

// Copies the output collected so far without finishing or resetting. When decrypting, that still
// includes any padding.
int32_t Tgostcipher::getInnerBuffer(std::span<uint8_t> out) const {
  if (out.size() < dest.size()) throw EDigestArgument("cipher output array too short");
  if (!dest.empty()) std::memcpy(out.data(), dest.data(), dest.size());
  return static_cast<int32_t>(dest.size());
}

// ---- CFB

TgostcipherCFB::TgostcipherCFB(std::span<const uint8_t> akey, int32_t amode,
                               std::span<const uint8_t> anIV, std::span<const uint8_t> sbox)
    : Tgostcipher(akey, kEncrypt, sbox) {
  // The base was built with kEncrypt because CFB runs the cipher forwards in both directions;
  // init() then sets the mode the caller asked for.
  init(anIV, amode);
}

TgostcipherCFB::TgostcipherCFB(std::span<const uint8_t> akey, int32_t amode,
                               std::span<const uint8_t> anIV)
    : TgostcipherCFB(akey, amode, anIV, kDefaultDke) {}

TgostcipherCFB::TgostcipherCFB(std::u16string_view psw, int32_t amode)
    : Tgostcipher(NoKey{}, kEncrypt) {
  Tgostkey key{};
  TgostBuffer iv{};
  gostPasswordKey(psw, key, iv);
  // Must precede init(), which encrypts the IV with this schedule.
  loadKey(key, true);
  init(iv, amode);
  secureWipe(std::span<uint8_t>(key));
  secureWipe(std::span<uint8_t>(iv));
}

TgostcipherCFB::~TgostcipherCFB() {
  secureWipe(std::span<uint8_t>(IVector));
  secureWipe(std::span<uint8_t>(IVsave));
}

void TgostcipherCFB::init(std::span<const uint8_t> anIV, int32_t amode) {
  if (anIV.size() != 8) throw EDigestArgument("GOST 28147 IV must hold 8 bytes");
  fmode = normalMode(amode);
  falgorithmname = u"GOST 28147-89 CFB";
  // The plain IV is kept apart from IVector, which changes with each block, so that reset() can
  // start the stream again.
  std::memcpy(IVsave.data(), anIV.data(), 8);
  IVector = sbox_.transform(Expandedkey, IVsave);
}

// Loads the encryption schedule whatever fmode says, unlike the base version, since decrypting in
// CFB needs it too. IVector keeps the gamma already computed; reset() derives one under the new
// key.
void TgostcipherCFB::updateKey(std::span<const uint8_t> akey) {
  loadKey(akey, true);
}

void TgostcipherCFB::updateCBCKey(std::span<const uint8_t> akey, std::span<const uint8_t> anIV) {
  // Checked first, so an IV of the wrong length leaves the old key in place.
  if (anIV.size() != 8) throw EDigestArgument("GOST 28147 IV must hold 8 bytes");
  loadKey(akey, true);
  // Stores the IV without computing a gamma from it; the new IV comes into use at the next
  // reset().
  std::memcpy(IVsave.data(), anIV.data(), 8);
}

void TgostcipherCFB::reset() {
  Tgostcipher::reset();
  IVector = sbox_.transform(Expandedkey, IVsave);
}

void TgostcipherCFB::feedbackBlock(const uint8_t* in, uint8_t* out) noexcept {
  const uint32_t g1 = loadLe32(IVector.data()), g2 = loadLe32(IVector.data() + 4);
  const uint32_t i1 = loadLe32(in), i2 = loadLe32(in + 4);
  const uint32_t o1 = i1 ^ g1, o2 = i2 ^ g2;
  // The gamma follows the ciphertext: the output when encrypting, the input when decrypting.
  uint32_t c1 = fmode == kEncrypt ? o1 : i1;
  uint32_t c2 = fmode == kEncrypt ? o2 : i2;
  storeLe32(out, o1);
  storeLe32(out + 4, o2);
  // The ciphertext block, encrypted, becomes the gamma for the next block.
  sbox_.transform(Expandedkey, c1, c2);
  storeLe32(IVector.data(), c1);
  storeLe32(IVector.data() + 4, c2);
}

void TgostcipherCFB::updateCore(std::span<const uint8_t> data) {
  if (data.empty()) return;
  const uint8_t* p = data.data();
  std::size_t left = data.size();
  uint8_t* out = appendRoom((static_cast<std::size_t>(index) + left) / 8 * 8);
  if (index > 0) {
    const std::size_t take = std::min<std::size_t>(left, 8 - static_cast<std::size_t>(index));
    std::memcpy(cipherbuffer.data() + index, p, take);
    index += static_cast<int32_t>(take);
    p += take;
    left -= take;
    if (index < 8) return;
    // Has to run before the gamma is loaded into g1 and g2 below, because it reads and replaces
    // IVector.
    feedbackBlock(cipherbuffer.data(), out);
    out += 8;
    cipherbuffer.fill(0);
    index = 0;
  }
  if (left >= 8) {
    // Whole blocks keep the gamma in registers; it goes back to IVector once.
    uint32_t g1 = loadLe32(IVector.data()), g2 = loadLe32(IVector.data() + 4);
    const bool encrypting = fmode == kEncrypt;
    if (!encrypting) {
      // Decrypting, the gammas of the next blocks are the encryptions of this run's
      // ciphertext blocks, known in advance: four at a time.
      for (; left >= 32; left -= 32, p += 32, out += 32) {
        std::array<uint64_t, 4> c{loadLe64(p), loadLe64(p + 8), loadLe64(p + 16), loadLe64(p + 24)};
        // transform4 works in place, so the ciphertext is saved first for the XOR.
        const std::array<uint64_t, 4> in = c;
        sbox_.transform4(Expandedkey, c);
        storeLe64(out, in[0] ^ (static_cast<uint64_t>(g1) | (static_cast<uint64_t>(g2) << 32)));
        // Block j is unmasked with the encryption of ciphertext block j - 1; block 0 used the
        // gamma carried in from before, and c[3] is carried on to the next block.
        for (std::size_t j = 1; j < 4; ++j) storeLe64(out + 8 * j, in[j] ^ c[j - 1]);
        g1 = static_cast<uint32_t>(c[3]);
        g2 = static_cast<uint32_t>(c[3] >> 32);
      }
    }
    for (; left >= 8; left -= 8, p += 8, out += 8) {
      const uint32_t i1 = loadLe32(p), i2 = loadLe32(p + 4);
      const uint32_t o1 = i1 ^ g1, o2 = i2 ^ g2;
      storeLe32(out, o1);
      storeLe32(out + 4, o2);
      // When encrypting, the next gamma needs the output just produced, so those blocks cannot be
      // run four at a time.
      g1 = encrypting ? o1 : i1;
      g2 = encrypting ? o2 : i2;
      sbox_.transform(Expandedkey, g1, g2);
    }
    // finish() and the next update read the gamma from IVector, so it must be stored back.
    storeLe32(IVector.data(), g1);
    storeLe32(IVector.data() + 4, g2);
  }
  std::memcpy(cipherbuffer.data(), p, left);
  index = static_cast<int32_t>(left);
}

// Adds no padding: the waiting bytes are XORed with the leading bytes of the gamma, in the same
// way for both directions. An input of 13 bytes gives one block of 8 and a tail of 5, so output
// and input have the same length.
int32_t TgostcipherCFB::finish() {
  if (index > 0) {
    uint8_t* out = appendRoom(static_cast<std::size_t>(index));
    for (int32_t i = 0; i < index; ++i) {
      const auto k = static_cast<std::size_t>(i);
      out[k] = cipherbuffer[k] ^ IVector[k];
    }
  }
  return static_cast<int32_t>(dest.size());
}

}  // namespace pkit
