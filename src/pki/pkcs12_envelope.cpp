/*
 * Builds a PFX for export and reads one back. The writing constructor encodes the
 * AuthenticatedSafe at once, and the reading one stores the bytes it found in the file; either way
 * _authenticatedarea holds the exact bytes that the MAC is checked over and that addTo writes,
 * while _authosave is the parsed form that the bag getters use. A caller adds a MAC with setmac
 * before encoding, and on reading can check it with one of the two verify methods. Getting at bags
 * does not check the MAC by itself.
 */
#include "pki/pkcs12_envelope.h"

#include "pki/pkcs12_internal.h"

namespace pkit {

using pkcs12::enter;
using pkcs12::expectEnd;
using pkcs12::malformed;
using pkcs12::take;

namespace {

// The value and its length are overwritten, but a bag without a friendly name or key identifier
// leaves those fields of idata as they were, so a reused idata keeps the earlier ones.
void fill(const tpkcs12safebag& bag, tpkcs12envdata& idata) {
  idata.pkcs8.assign(bag.safebagvalue().begin(), bag.safebagvalue().end());
  idata.pkcs8len = bag.safebagvaluelen();
  if (const tfriendlynameattr* name = bag.friendlynameattr())
    idata.friendlyname = name->friendlyname();
  if (const tlocalkeyidattr* id = bag.localkeyidattr()) {
    idata.localkeyid.assign(id->localkeyid().begin(), id->localkeyid().end());
    idata.localkeyidlen = id->localkeyidlen();
  }
}

}  // namespace

tpkcs12envelope::tpkcs12envelope(const tpkcs12authenticatedsafe& authosafe)
    : _authosave(std::make_unique<tpkcs12authenticatedsafe>(authosafe)) {
  int32_t count = 0;
  // An authosafe without a plain ContentInfo makes the builder fail in its addTo, so the object is
  // refused here and not later at export.
  if (!_authosave->encode(_authenticatedarea, 0, count)) malformed();
}

tpkcs12envelope::tpkcs12envelope(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader pfx = enter(r, der::kTagSequence);
  const der::DerElement version = take(pfx, der::kTagInteger);  // whatever it holds, 3
  const der::DerElement authSafe = take(pfx, der::kTagSequence);
  const tpkcs12contentinfodata data(authSafe.whole, 0);
  std::string type;
  tpkcs12authenticatedsafe::getdatatype(authSafe.whole, 0, type);
  // The size test comes first, so content[0] is not touched when the INTEGER is empty. Content 03
  // passes, while 00 03 or 02 clears the flag, and both verify methods then return false.
  _outsideAsWritten =
      version.content.size() == 1 && version.content[0] == kVersion && type == kDataContentOid;
  // Keep the bytes as read: encoding _authosave again could give different ones, since its reader
  // drops a repeated ContentInfo and the MAC would no longer match.
  _authenticatedarea.assign(data.content().begin(), data.content().end());
  _authosave = std::make_unique<tpkcs12authenticatedsafe>(_authenticatedarea, 0);
  if (!pfx.atEnd()) {
    const der::DerElement mac = take(pfx, der::kTagSequence);
    _macdata = std::make_unique<tmacdata>(mac.whole, 0);
  }
  expectEnd(pfx);
}

tpkcs12envelope::~tpkcs12envelope() = default;

void tpkcs12envelope::setmac(const tmacdata& mac) {
  _macdata = std::make_unique<tmacdata>(mac);
}

std::unique_ptr<tpkcs12authenticatedsafe> tpkcs12envelope::getAuthenticatedsafe() const {
  return std::make_unique<tpkcs12authenticatedsafe>(*_authosave);
}

void tpkcs12envelope::addTo(der::DerBuilder& b) const {
  // The stored bytes are wrapped, not a new encoding of _authosave, so the MAC still fits what is
  // written.
  tpkcs12contentinfodata data;
  data.setdata(_authenticatedarea, static_cast<int32_t>(_authenticatedarea.size()));
  b.element(der::kTagSequence, [&] {
    b.addUnsignedInteger(static_cast<uint64_t>(kVersion));
    data.addTo(b);
    if (_macdata) _macdata->addTo(b);
  });
}

bool tpkcs12envelope::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

bool tpkcs12envelope::verifyintegrity(const SecureText& password) const {
  // The tests run left to right, so without a MacData, or with a foreign version or type, no key
  // is derived.
  return _outsideAsWritten && _macdata && _macdata->verifymac(password, _authenticatedarea);
}

bool tpkcs12envelope::verifyintegrityPKCS8(const SecureText& password) const {
  return _outsideAsWritten && _macdata && _macdata->verifymacPKCS8(password, _authenticatedarea);
}

void tpkcs12envelope::getKey(tpkcs12envdata& idata) const {
  const tpkcs12contentinfodata* data = _authosave->contentinfodata();
  if (!data) return;
  const tpkcs12safecontents contents(data->content(), 0);
  if (const tpkcs12safebag* bag = contents.safebag(0)) fill(*bag, idata);
}

// Null means that there is no encrypted ContentInfo. The decrypted bytes stay in a SecureBytes
// local, and the returned bags hold their own copies of the values. Nothing is cached: each call
// decrypts again, so a loop over getCertAt pays for one decryption per bag.
std::unique_ptr<tpkcs12safecontents> tpkcs12envelope::decryptedContents(
    const SecureText& password) const {
  const tpkcs12contentinfoencrypteddata* info = _authosave->contentinfoencrypteddata();
  if (!info) return nullptr;
  tpkcs7encrypteddata content(info->content());
  SecureBytes plain;
  content.decryptdata(password, plain);
  return std::make_unique<tpkcs12safecontents>(plain.span(), 0);
}

int32_t tpkcs12envelope::getbagsnumber(const SecureText& password) const {
  const auto contents = decryptedContents(password);
  return contents ? contents->size() : 0;
}

void tpkcs12envelope::getcertandattrat(const SecureText& password, tpkcs12envdata& idata,
                                       int32_t ind) const {
  const auto contents = decryptedContents(password);
  if (!contents) return;
  if (const tpkcs12safebag* bag = contents->safebag(ind)) fill(*bag, idata);
}

void tpkcs12envelope::getCertAt(const SecureText& password, std::vector<uint8_t>& out, int32_t& len,
                                int32_t ind) const {
  const auto contents = decryptedContents(password);
  if (!contents) return;
  if (const tpkcs12safebag* bag = contents->safebag(ind)) {
    out.assign(bag->safebagvalue().begin(), bag->safebagvalue().end());
    len = bag->safebagvaluelen();
  }
}

}  // namespace pkit
