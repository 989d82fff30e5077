/*
 * Computes, checks and codes the password MAC of a PFX. A password is first turned into bytes in
 * one of two forms; compute then derives a MAC key from them with the salt and count in _pbkdf and
 * runs the HMAC over the data. The generate methods store the result in _macdata, and the verify
 * methods compare a fresh one with it through matches. A MAC verifies only with the password form
 * that made it, so generatemac pairs with verifymac and generatemacPKCS8 with verifymacPKCS8.
 */
#include "pki/pkcs12_mac.h"

#include "der/primitives.h"
#include "pki/pkcs12_internal.h"

namespace pkit {

using pkcs12::enter;
using pkcs12::expectEnd;
using pkcs12::malformed;
using pkcs12::take;

namespace {

// Two bytes per code unit plus a two-byte terminator: "ab" gives 00 61 00 62 00 00, and an empty
// password still gives 00 00.
SecureBytes bmpPassword(const SecureText& password) {
  SecureBytes p(2 * password.size() + 2);
  for (std::size_t i = 0; i < password.size(); ++i) {
    p[2 * i] = static_cast<uint8_t>(password[i] >> 8);
    p[2 * i + 1] = static_cast<uint8_t>(password[i] & 0xFF);
  }
  return p;  // the last two bytes stay zero
}

// The high byte is dropped, so U+0416 becomes 16 and code units that differ only in the high byte
// give the same key. An empty password gives no bytes at all.
SecureBytes lowBytePassword(const SecureText& password) {
  SecureBytes p(password.size());
  for (std::size_t i = 0; i < password.size(); ++i) p[i] = static_cast<uint8_t>(password[i] & 0xFF);
  return p;
}

}  // namespace

tmacdata::tmacdata(const Pbkdfua& kdf) : _pbkdf(std::make_unique<Pbkdfua>(kdf)) {}

tmacdata::tmacdata(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader macData = enter(r, der::kTagSequence);
  der::DerReader digestInfo = enter(macData, der::kTagSequence);
  der::DerReader alg = enter(digestInfo, der::kTagSequence);
  _digestoid = pkcs12::takeOid(alg);
  // The NULL parameters are required: an AlgorithmIdentifier that leaves them out is malformed
  // here.
  take(alg, der::kTagNull);
  expectEnd(alg);
  const der::DerElement digest = take(digestInfo, der::kTagOctetString);
  expectEnd(digestInfo);
  const der::DerElement salt = take(macData, der::kTagOctetString);
  const der::DerElement iterations = take(macData, der::kTagInteger);
  expectEnd(macData);

  // A foreign count is refused before it can make a derivation run for hours.
  int32_t count = 0;
  // Besides the range, the INTEGER must fit in four content bytes with the top bit clear, so
  // neither a negative count nor one padded to five bytes gets through. The range test has to stay
  // ahead of the Pbkdfua built below.
  if (der::decodeInteger(iterations.whole, count, 0) != 0 || count < 1 ||
      count > Pbkdfua::kMaxIterations || iterations.content.size() > 4 ||
      (iterations.content[0] & 0x80) != 0)
    malformed();
  // The digest length is not checked here; matches refuses one that is not 32 bytes.
  _macdata.assign(digest.content.begin(), digest.content.end());
  _pbkdf = std::make_unique<Pbkdfua>(count, Pbkdfua::kMaxKeyLength, salt.content,
                                     static_cast<int32_t>(salt.content.size()));
}

// The derivation object is copied, not shared, so each MacData owns its own. Both other
// constructors set _pbkdf too, which is why it is used without a null check.
tmacdata::tmacdata(const tmacdata& mac)
    : _pbkdf(std::make_unique<Pbkdfua>(*mac._pbkdf)),
      _macdata(mac._macdata),
      _digestoid(mac._digestoid) {}

tmacdata::~tmacdata() = default;

void tmacdata::compute(std::span<const uint8_t> passwordBytes, std::span<const uint8_t> data,
                       std::span<uint8_t> mac) const {
  // The MAC key lives only for this call, in a SecureBytes, and is derived anew for each
  // computation.
  SecureBytes key(kMacSize);
  _pbkdf->derivemackey(passwordBytes, key.span());
  _pbkdf->hmac_gost(data, key.span(), mac);
}

// The length tests also keep the loop below within both buffers. Before a MAC is generated
// _macdata is empty, so nothing matches.
bool tmacdata::matches(std::span<const uint8_t> mac) const noexcept {
  if (_macdata.size() != kMacSize || mac.size() != kMacSize || _digestoid != kGost34311Oid)
    return false;
  uint8_t diff = 0;  // every byte compared: the time says nothing about where they differ
  for (std::size_t i = 0; i < kMacSize; ++i) diff |= static_cast<uint8_t>(_macdata[i] ^ mac[i]);
  return diff == 0;
}

void tmacdata::generatemac(const SecureText& password, std::span<const uint8_t> data) {
  std::vector<uint8_t> mac(kMacSize);
  compute(bmpPassword(password), data, mac);
  // Stored only after compute has returned, so an exception there leaves the earlier MAC in place.
  _macdata = std::move(mac);
}

void tmacdata::generatemacPKCS8(const SecureText& password, std::span<const uint8_t> data) {
  std::vector<uint8_t> mac(kMacSize);
  compute(lowBytePassword(password), data, mac);
  _macdata = std::move(mac);
}

bool tmacdata::verifymac(const SecureText& password, std::span<const uint8_t> data) const {
  SecureBytes mac(kMacSize);  // derived from the password
  compute(bmpPassword(password), data, mac.span());
  return matches(mac.span());
}

bool tmacdata::verifymacPKCS8(const SecureText& password, std::span<const uint8_t> data) const {
  SecureBytes mac(kMacSize);  // derived from the password
  compute(lowBytePassword(password), data, mac.span());
  return matches(mac.span());
}

bool tmacdata::getmac(std::span<uint8_t> out) const noexcept {
  if (out.size() < _macdata.size()) return false;
  std::copy(_macdata.begin(), _macdata.end(), out.begin());
  return true;
}

void tmacdata::addTo(der::DerBuilder& b) const {
  uint8_t digest[kMacSize] = {};
  if (_macdata.size() == kMacSize) std::copy(_macdata.begin(), _macdata.end(), digest);
  b.element(der::kTagSequence, [&] {
    b.element(der::kTagSequence, [&] {
      b.element(der::kTagSequence, [&] {
        b.addOid(kGost34311Oid);
        b.addNull();
      });
      b.addOctetString(digest);
    });
    b.addOctetString(_pbkdf->saltBytes());
    b.addUnsignedInteger(static_cast<uint64_t>(_pbkdf->count()));
  });
}

bool tmacdata::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

}  // namespace pkit
