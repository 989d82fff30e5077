#include "pubkey/pbkdf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "der/builder.h"
#include "der/integer_reader.h"
#include "der/reader.h"
#include "digest/random.h"
#include "platform/wipe.h"

namespace pkit {
namespace {

constexpr std::size_t kBlock = 32;  // HMAC block, PBKDF2 block and PKCS#12 v
constexpr std::size_t kMac = 32;    // GOST 34.311 output

// 1.2.840.113549.1.5.12 and 1.2.804.2.1.1.1.1.1.2 (HMAC GOST 34.311), contents only.
constexpr std::array<uint8_t, 9> kPbkdf2Oid = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                               0x0D, 0x01, 0x05, 0x0C};
constexpr std::array<uint8_t, 10> kHmacGostOid = {0x2A, 0x86, 0x24, 0x02, 0x01,
                                                  0x01, 0x01, 0x01, 0x01, 0x02};

using Block = std::array<uint8_t, kBlock>;

// Wipes a fixed block when it goes out of scope.
struct WipedBlock {
  Block b{};
  ~WipedBlock() { secureWipe(std::span<uint8_t>(b)); }
  uint8_t* data() noexcept { return b.data(); }
  std::span<uint8_t> span() noexcept { return b; }
  uint8_t& operator[](std::size_t i) noexcept { return b[i]; }
};

// HMAC under one key: the two pad blocks are computed once and reused for every message, which
// is what PBKDF2's thousands of calls under the same password need.
class KeyedHmac {
 public:
  KeyedHmac(Tgosthash& md, std::span<const uint8_t> key) : md_(md) {
    WipedBlock k0;
    if (key.size() > kBlock) {
      md_.update(key);
      md_.doFinal(k0.span());
    } else if (!key.empty()) {
      std::memcpy(k0.data(), key.data(), key.size());
    }
    WipedBlock pad;
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x36;
    md_.update(pad.span());
    md_.saveMidstate(inner_);
    md_.reset();
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = k0[i] ^ 0x5c;
    md_.update(pad.span());
    md_.saveMidstate(outer_);
    md_.reset();
  }

  void mac(std::span<const uint8_t> data, std::span<uint8_t> out) {
    WipedBlock inner;
    md_.restoreMidstate(inner_);
    md_.update(data);
    md_.doFinal(inner.span());
    md_.restoreMidstate(outer_);
    md_.update(inner.span());
    md_.doFinal(out.first(kMac));
  }

 private:
  Tgosthash& md_;
  Tgosthash::Midstate inner_;
  Tgosthash::Midstate outer_;
};

// Parameters read from input are never trusted: each element must fit in what encloses it.
[[noreturn]] void malformed() {
  throw Pbkdfexception("malformed PBKDF2 parameters");
}

// A non-negative INTEGER of at most four value bytes, short-form length.
uint32_t readSmallInteger(der::DerReader& r) {
  uint32_t value = 0;
  if (der::readInteger32(r, der::kSmallUnsignedLimits, value) != der::IntegerRead::kOk) malformed();
  return value;
}

// Parameters from a stored file or a peer may ask for any count; each iteration costs two
// digests, so a count far above what anyone writes only burns the caller's time.
void checkIterationCount(int64_t iterations) {
  if (iterations > Pbkdfua::kMaxIterations)
    throw Pbkdfexception("PBKDF2 iteration count " + std::to_string(iterations) +
                         " is above the limit of " + std::to_string(Pbkdfua::kMaxIterations));
}

}  // namespace

Pbkdfua::Pbkdfua() : salt(kBlock), saltlen(static_cast<int32_t>(kBlock)) {
  getRandomBytes(std::span<uint8_t>(salt), 0);
}

Pbkdfua::Pbkdfua(int32_t iterations, int32_t keyLength, std::span<const uint8_t> saltBytes,
                 int32_t saltLength)
    : dklen(keyLength), counter(iterations) {
  if (iterations < 0 || keyLength < 0 || saltLength < 0 ||
      static_cast<std::size_t>(saltLength) > saltBytes.size())
    throw Pbkdfexception("invalid key-derivation parameters");
  checkIterationCount(iterations);
  salt.assign(saltBytes.begin(), saltBytes.begin() + saltLength);
  saltlen = saltLength;
}

Pbkdfua::Pbkdfua(std::span<const uint8_t> derBytes, std::size_t pos) {
  if (pos > derBytes.size()) malformed();
  der::DerReader r(derBytes, pos);
  der::DerReader outer(std::span<const uint8_t>{}), params(std::span<const uint8_t>{});
  std::size_t len = 0;
  std::span<const uint8_t> bytes;
  if (!r.expectByte(der::kTagSequence) || !r.readLength(len, 0) || !r.sub(len, outer)) malformed();
  if (!outer.expectByte(der::kTagOid) || !outer.readLength(len, 0) ||
      !outer.readBytes(len, bytes) ||
      !std::equal(bytes.begin(), bytes.end(), kPbkdf2Oid.begin(), kPbkdf2Oid.end()))
    malformed();
  if (!outer.expectByte(der::kTagSequence) || !outer.readLength(len, 0) || !outer.sub(len, params))
    malformed();
  if (!params.expectByte(0x04) || !params.readLength(len, 0) || !params.readBytes(len, bytes))
    malformed();
  const uint32_t iterations = readSmallInteger(params);
  if (iterations < 1) malformed();
  checkIterationCount(iterations);
  uint32_t keyLength = kBlock;
  bool keyLengthGiven = false;
  uint8_t next = 0;
  if (params.peek(next) && next == der::kTagInteger) {
    keyLength = readSmallInteger(params);
    if (keyLength < 1 || keyLength > kMaxKeyLength) malformed();
    keyLengthGiven = true;
  }
  // The prf is always HMAC GOST 34.311, whatever follows.
  salt.assign(bytes.begin(), bytes.end());
  saltlen = static_cast<int32_t>(salt.size());
  counter = static_cast<int32_t>(iterations);
  dklen = static_cast<int32_t>(keyLength);
  pbes2used = !keyLengthGiven;
}

Pbkdfua::Pbkdfua(const Pbkdfua& other)
    : dklen(other.dklen),
      counter(other.counter),
      salt(other.salt),
      saltlen(other.saltlen),
      pbes2used(other.pbes2used) {}

Pbkdfua::~Pbkdfua() {
  secureWipe(salt);
}

void Pbkdfua::hmac_gost(std::span<const uint8_t> data, std::span<const uint8_t> key,
                        std::span<uint8_t> mac) {
  if (mac.size() < kMac) throw Pbkdfexception("MAC buffer too short");
  KeyedHmac(_md, key).mac(data, mac);
}

void Pbkdfua::derivekeydata(const SecureText& password, std::span<uint8_t> key) {
  if (dklen <= 0) return;
  const auto total = static_cast<std::size_t>(dklen);
  if (key.size() < total) throw Pbkdfexception("key buffer too short");

  SecureBytes p(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = static_cast<uint8_t>(password[i]);
  KeyedHmac prf(_md, p.span());

  SecureBytes first(salt.size() + 4);
  std::copy(salt.begin(), salt.end(), first.data());
  WipedBlock u, t;
  for (uint32_t i = 1, done = 0; done < total; ++i) {
    first[salt.size()] = static_cast<uint8_t>(i >> 24);
    first[salt.size() + 1] = static_cast<uint8_t>(i >> 16);
    first[salt.size() + 2] = static_cast<uint8_t>(i >> 8);
    first[salt.size() + 3] = static_cast<uint8_t>(i);
    prf.mac(first.span(), u.span());
    t.b = u.b;
    for (int32_t j = 1; j < counter; ++j) {
      prf.mac(u.span(), u.span());
      for (std::size_t k = 0; k < kBlock; ++k) t[k] ^= u[k];
    }
    const std::size_t n = std::min(kBlock, total - done);
    std::memcpy(key.data() + done, t.data(), n);
    done += static_cast<uint32_t>(n);
  }
}

void Pbkdfua::derivemackey(std::span<const uint8_t> password, std::span<uint8_t> key) {
  if (key.size() < kMac) throw Pbkdfexception("key buffer too short");
  // D || S || P, S and P each repeated to a whole number of v-byte blocks.
  const std::size_t s = salt.empty() ? 0 : (salt.size() + kBlock - 1) / kBlock * kBlock;
  const std::size_t p = password.empty() ? 0 : (password.size() + kBlock - 1) / kBlock * kBlock;
  SecureBytes input(kBlock + s + p);
  std::fill(input.data(), input.data() + kBlock, uint8_t{3});
  for (std::size_t i = 0; i < s; ++i) input[kBlock + i] = salt[i % salt.size()];
  for (std::size_t i = 0; i < p; ++i) input[kBlock + s + i] = password[i % password.size()];

  WipedBlock a;
  _md.update(input.span());
  _md.doFinal(a.span());
  for (int32_t c = 1; c < counter; ++c) {
    _md.update(a.span());
    _md.doFinal(a.span());
  }
  std::memcpy(key.data(), a.data(), kMac);
}

void Pbkdfua::encode(std::vector<uint8_t>& out, std::size_t start, int32_t& len) const {
  // Every length must fit the one-byte form: the salt and the whole content below 128 bytes.
  constexpr std::size_t kShortForm = 127;
  if (salt.size() > kShortForm) throw Pbkdfexception("PBKDF2 parameters too long");
  der::DerBuilder b;
  b.element(der::kTagSequence, [&] {
    b.addElement(der::kTagOid, kPbkdf2Oid);
    // PBKDF2-params: salt, iterationCount, [keyLength], prf.
    b.element(der::kTagSequence, [&] {
      b.addOctetString(salt);
      if (counter >= 0) b.addUnsignedInteger(static_cast<uint64_t>(counter));
      if (!pbes2used && dklen >= 0) b.addUnsignedInteger(static_cast<uint64_t>(dklen));
      b.element(der::kTagSequence, [&] {
        b.addElement(der::kTagOid, kHmacGostOid);
        b.addNull();
      });
    });
  });
  if (b.size() > 2 + kShortForm) throw Pbkdfexception("PBKDF2 parameters too long");
  (void)b.finishAt(out, start, len);  // an unlimited builder does not refuse
}

void Pbkdfua::getSalt(std::span<uint8_t> buf) const {
  if (buf.size() < salt.size()) throw Pbkdfexception("salt buffer too short");
  std::copy(salt.begin(), salt.end(), buf.begin());
}

}  // namespace pkit
