/*
 * Encrypts, decrypts, reads and writes password-protected PKCS#12 content. The derivation
 * parameters and the cipher identifier travel with the ciphertext: encryptdata sets the identifier
 * with its IV and S-box, addTo writes all of them, and the reading constructor restores them for
 * decryptdata. A new object therefore has to encrypt before it can be written, while one that was
 * read can be decrypted at once if it used PBES2.
 */
#include "pki/pkcs12_encrypted.h"

#include "digest/gost28147.h"
#include "digest/random.h"
#include "pki/pkcs12_internal.h"

namespace pkit {

using pkcs12::enter;
using pkcs12::expectEnd;
using pkcs12::malformed;
using pkcs12::take;

namespace {

constexpr uint8_t kContext0 = der::contextConstructed(0);
// Replaces the tag of the ciphertext string itself, whereas kContext0 wraps a complete inner
// element and needs a reader level of its own.
constexpr uint8_t kImplicitContent = der::contextTag(0);

}  // namespace

tpkcs7encrypteddata::tpkcs7encrypteddata(const Pbkdfua& pbkdf)
    : _contentid(kDataContentOid),
      _pbkdf(std::make_unique<Pbkdfua>(pbkdf)),
      _cntcipherid(kGost28147CfbOid) {}

tpkcs7encrypteddata::tpkcs7encrypteddata(std::span<const uint8_t> der, std::size_t pos)
    : _cntcipherid(kGost28147CfbOid) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader info = enter(r, der::kTagSequence);
  pkcs12::takeOid(info);  // the content type is not compared
  der::DerReader explicitContent = enter(info, kContext0);
  expectEnd(info);
  der::DerReader data = enter(explicitContent, der::kTagSequence);
  expectEnd(explicitContent);

  const der::DerElement version = take(data, der::kTagInteger);
  // Only a one-byte INTEGER is accepted, so the single index below is valid and the value always
  // fits.
  if (version.content.size() != 1) malformed();
  _version = version.content[0];
  der::DerReader eci = enter(data, der::kTagSequence);
  expectEnd(data);

  _contentid = pkcs12::takeOid(eci);
  der::DerReader alg = enter(eci, der::kTagSequence);
  if (pkcs12::takeOid(alg) == kPbes2Oid) {
    der::DerReader params = enter(alg, der::kTagSequence);
    expectEnd(alg);
    const der::DerElement kdf = take(params, der::kTagSequence);
    const der::DerElement cipher = take(params, der::kTagSequence);
    expectEnd(params);
    // Both parsers throw their own exception types; they are turned into the cmsexception that
    // callers of this class expect for malformed input.
    try {
      _pbkdf = std::make_unique<Pbkdfua>(kdf.whole, 0);
      _contentencalgid.emplace(cipher.whole, 0);
    } catch (const Pbkdfexception&) {
      malformed();
    } catch (const EContentEncryptionAlgID&) {
      malformed();
    }
    _cntcipherid = _contentencalgid->cealgOID();
  } else {
    // For another scheme, at most one parameter element is stepped over. _pbkdf and
    // _contentencalgid stay empty, so the object can be inspected, but decryptdata and addTo
    // refuse it.
    der::DerElement ignored;
    if (!alg.atEnd() && !der::takeElement(alg, ignored, pkcs12::kMaxLengthBytes)) malformed();
    expectEnd(alg);
  }
  const der::DerElement content = take(eci, kImplicitContent);
  expectEnd(eci);
  _encryptedcontent.assign(content.content.begin(), content.content.end());
}

tpkcs7encrypteddata::tpkcs7encrypteddata(const tpkcs7encrypteddata& cr)
    : _version(cr._version),
      _encryptedcontent(cr._encryptedcontent),
      _contentid(cr._contentid),
      _dke(cr._dke),
      _pbkdf(cr._pbkdf ? std::make_unique<Pbkdfua>(*cr._pbkdf) : nullptr),
      _cntcipherid(cr._cntcipherid) {
  // An identifier without an S-box is copied with the default one, which it stands for.
  if (const TContentEncryptionAlgID* a = cr.contentencalgid()) {
    if (a->sboxlen() > 0)
      _contentencalgid.emplace(a->cealgOID(), a->iv(), a->sbox());
    else
      _contentencalgid.emplace(a->cealgOID(), a->iv());
  }
}

tpkcs7encrypteddata::~tpkcs7encrypteddata() = default;

// Affects later encryption only. decryptdata replaces or clears this value according to the cipher
// identifier it uses, so a box set here does not survive a decryption.
void tpkcs7encrypteddata::setdke(std::span<const uint8_t> sbox) {
  if (sbox.size() != TContentEncryptionAlgID::kSboxSize) malformed();
  _dke.assign(sbox);
}

void tpkcs7encrypteddata::encryptdata(const SecureText& password, std::span<const uint8_t> data) {
  if (!_pbkdf) malformed();
  // A new IV is drawn on each call because the password, salt and count can repeat and then give
  // the same key; CFB must not reuse an IV under one key.
  uint8_t iv[TContentEncryptionAlgID::kIvSize];
  getRandomBytes(iv);
  SecureBytes key(static_cast<std::size_t>(_pbkdf->keylength()));
  _pbkdf->derivekeydata(password, key.span());
  std::vector<uint8_t> cipherText;
  {
    std::unique_ptr<TgostcipherCFB> cipher =
        _dke.empty()
            ? std::make_unique<TgostcipherCFB>(key.span(), Tgostcipher::kEncrypt, iv)
            : std::make_unique<TgostcipherCFB>(key.span(), Tgostcipher::kEncrypt, iv, _dke.span());
    cipher->update(data);
    cipherText = cipher->DoFinal();
  }
  // The members change only after derivation and encryption have succeeded, so an exception before
  // this point leaves the previous ciphertext and its identifier paired.
  _encryptedcontent = std::move(cipherText);
  // The identifier must record the IV and S-box just used, since decryptdata takes both from it
  // and not from the caller.
  if (_dke.empty())
    _contentencalgid.emplace(_cntcipherid, iv);
  else
    _contentencalgid.emplace(_cntcipherid, iv, _dke.span());
}

void tpkcs7encrypteddata::decryptdata(const SecureText& password, SecureBytes& out) {
  if (!_pbkdf || !_contentencalgid || _contentencalgid->ivlength() == 0) malformed();
  if (_contentencalgid->sboxlen() > 0)
    _dke.assign(_contentencalgid->sbox());
  else
    _dke.clear();
  SecureBytes key(static_cast<std::size_t>(_pbkdf->keylength()));
  _pbkdf->derivekeydata(password, key.span());
  std::unique_ptr<TgostcipherCFB> cipher =
      _dke.empty() ? std::make_unique<TgostcipherCFB>(key.span(), Tgostcipher::kDecrypt,
                                                      _contentencalgid->iv())
                   : std::make_unique<TgostcipherCFB>(key.span(), Tgostcipher::kDecrypt,
                                                      _contentencalgid->iv(), _dke.span());
  // CFB output is as long as its input, so the ciphertext size serves both to size out and to
  // check the count that DoFinal returns.
  out.resize(_encryptedcontent.size());
  cipher->update(_encryptedcontent);
  if (cipher->DoFinal(out.span()) != static_cast<int32_t>(_encryptedcontent.size())) malformed();
}

void tpkcs7encrypteddata::addTo(der::DerBuilder& b) const {
  // The builder is marked as failed instead of throwing, so the error surfaces as false when the
  // enclosing structure is finished.
  if (!_pbkdf || !_contentencalgid) {
    b.fail();
    return;
  }
  std::vector<uint8_t> kdf;
  int32_t kdfLen = 0;
  _pbkdf->encode(kdf, 0, kdfLen);
  b.element(der::kTagSequence, [&] {
    b.addOid(kEncryptedDataOid);
    b.element(kContext0, [&] {
      b.element(der::kTagSequence, [&] {
        b.addUnsignedInteger(static_cast<uint64_t>(_version));
        b.element(der::kTagSequence, [&] {
          b.addOid(_contentid);
          b.element(der::kTagSequence, [&] {
            b.addOid(kPbes2Oid);
            b.element(der::kTagSequence, [&] {
              // The derivation parameters were encoded beforehand into their own buffer, so they
              // go in unchanged, without another tag. They precede the cipher identifier, the
              // order in which the constructor reads them.
              b.addRaw(std::span<const uint8_t>(kdf.data(), static_cast<std::size_t>(kdfLen)));
              _contentencalgid->addTo(b);
            });
          });
          b.addElement(kImplicitContent, _encryptedcontent);
        });
      });
    });
  });
}

bool tpkcs7encrypteddata::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

}  // namespace pkit
