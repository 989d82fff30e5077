/*
 * Reads and writes the layers between the PFX and the keys and certificates inside it. Reading
 * goes inwards: the AuthenticatedSafe sorts its ContentInfos by type, the data one yields an octet
 * string, and that string, or the decrypted content of the other kind, is read as a SafeContents
 * whose bags are parsed one by one. Each reader narrows to the content of the element it entered,
 * so a nested length cannot reach past its parent. Writing goes the other way through the addTo
 * methods, which nest into a single DerBuilder, and encode is a thin wrapper that finishes it.
 */
#include "pki/pkcs12_safe.h"

#include <cstring>

#include "pki/pkcs12_internal.h"

namespace pkit {

using pkcs12::enter;
using pkcs12::expectEnd;
using pkcs12::malformed;
using pkcs12::take;

namespace {

constexpr uint8_t kContext0 = der::contextConstructed(0);

// Both key bag kinds share one layout here: the value is the whole element inside [0], kept as DER
// and not looked into, whether the key is encrypted or not.
bool isKeyBag(const std::string& id) {
  return id == kKeyBagOid || id == kShroudedKeyBagOid;
}

// The one element that fills r.
der::DerElement onlyElement(der::DerReader& r) {
  // No tag is demanded, only a single element with nothing after it, since key containers and
  // certificates are passed on as they are.
  der::DerElement e;
  if (!der::takeElement(r, e, pkcs12::kMaxLengthBytes)) malformed();
  expectEnd(r);
  return e;
}

// Copies the object and not the pointer, so two owners never share one; null stays null.
template <typename T>
std::unique_ptr<T> copyOf(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}

}  // namespace

// ---- SafeBag ----

tpkcs12safebag::tpkcs12safebag(std::string bagid, std::span<const uint8_t> value, int32_t length,
                               int32_t offset)
    : _safebagid(std::move(bagid)) {
  // The offset is checked before it is subtracted, so the unsigned difference cannot wrap. With 10
  // bytes and offset 4, six remain: length 6 passes and 7 is refused.
  if (length < 0 || offset < 0 || static_cast<std::size_t>(offset) > value.size() ||
      value.size() - static_cast<std::size_t>(offset) < static_cast<std::size_t>(length))
    malformed();
  const auto from = value.begin() + offset;
  _safebagvalue.assign(from, from + length);
}

tpkcs12safebag::tpkcs12safebag(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader bag = enter(r, der::kTagSequence);
  _safebagid = pkcs12::takeOid(bag);
  uint8_t tag = 0;
  // Peeking leaves the reader where it is. A bag with no [0] after its type keeps an empty value,
  // and what follows must then be the attribute set.
  if (bag.peek(tag) && tag == kContext0) {
    der::DerReader value = enter(bag, kContext0);
    if (isKeyBag(_safebagid)) {
      const der::DerElement key = onlyElement(value);
      // The whole element is kept, tag and length included, because addTo puts it back with addRaw
      // and adds no header of its own.
      _safebagvalue.assign(key.whole.begin(), key.whole.end());
    } else if (_safebagid == kCertBagOid) {
      der::DerReader certBag = enter(value, der::kTagSequence);
      expectEnd(value);
      // The certificate sits under [0], an OCTET STRING and then its own DER. The end checks
      // refuse extra elements beside it at each of these levels, and onlyElement refuses bytes
      // after the certificate inside the string.
      if (pkcs12::takeOid(certBag) == kX509CertificateOid) {
        der::DerReader explicitValue = enter(certBag, kContext0);
        der::DerReader octets = enter(explicitValue, der::kTagOctetString);
        expectEnd(explicitValue);
        expectEnd(certBag);
        const der::DerElement cert = onlyElement(octets);
        _safebagvalue.assign(cert.whole.begin(), cert.whole.end());
      }
      // Other certificate types are not read; the [0] around them bounds what is skipped.
    }
    // The values of other bag types are skipped by the length of their [0].
  }
  // The attribute set is optional. If an attribute type occurs twice, the later one replaces the
  // earlier.
  if (!bag.atEnd()) {
    der::DerReader attributes = enter(bag, der::kTagSet);
    while (!attributes.atEnd()) {
      const der::DerElement attr = take(attributes, der::kTagSequence);
      // This second reader only looks at the type; the attribute classes get attr.whole and parse
      // the SEQUENCE from its start.
      der::DerReader inner(attr.content);
      const std::string oid = pkcs12::takeOid(inner);
      if (oid == kFriendlyNameOid)
        _fattr = std::make_unique<tfriendlynameattr>(attr.whole, 0);
      else if (oid == kLocalKeyIdOid)
        _localkeyid = std::make_unique<tlocalkeyidattr>(attr.whole, 0);
      // Any other attribute is skipped: it never stands in for the key identifier.
    }
  }
  expectEnd(bag);
}

// Written out because the attributes are held by unique_ptr, which cannot be copied. SafeContents
// needs it too, as its vector copies bags.
tpkcs12safebag::tpkcs12safebag(const tpkcs12safebag& bag)
    : _safebagid(bag._safebagid),
      _safebagvalue(bag._safebagvalue),
      _fattr(copyOf(bag._fattr)),
      _localkeyid(copyOf(bag._localkeyid)) {}

tpkcs12safebag::~tpkcs12safebag() = default;

void tpkcs12safebag::setfriendlynameattr(const tfriendlynameattr& fattr) {
  _fattr = std::make_unique<tfriendlynameattr>(fattr);
}

void tpkcs12safebag::setlocalkeyidattr(const tlocalkeyidattr& localkeyid) {
  _localkeyid = std::make_unique<tlocalkeyidattr>(localkeyid);
}

std::unique_ptr<tfriendlynameattr> tpkcs12safebag::getfriendlynameattr() const {
  return copyOf(_fattr);
}

std::unique_ptr<tlocalkeyidattr> tpkcs12safebag::getlocalkeyidattr() const {
  return copyOf(_localkeyid);
}

std::u16string tpkcs12safebag::getfriendlyname() const {
  return _fattr ? _fattr->friendlyname() : std::u16string();
}

int32_t tpkcs12safebag::getlocalkeyidattrlen() const noexcept {
  return _localkeyid ? _localkeyid->localkeyidlen() : 0;
}

bool tpkcs12safebag::getsafebagvalue(std::span<uint8_t> out, std::size_t pos) const noexcept {
  // Comparing pos first keeps the subtraction from wrapping. With 10 bytes of room and pos 4, a
  // value of 6 fits and one of 7 does not; nothing is written on failure. An empty value skips
  // memcpy, since data() may then be null.
  if (pos > out.size() || out.size() - pos < _safebagvalue.size()) return false;
  if (!_safebagvalue.empty())
    std::memcpy(out.data() + pos, _safebagvalue.data(), _safebagvalue.size());
  return true;
}

// Mirrors the reader: a key value goes in raw because it already is an element, while a
// certificate is wrapped in its CertBag and OCTET STRING again.
void tpkcs12safebag::addTo(der::DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    b.addOid(_safebagid);
    if (isKeyBag(_safebagid)) {
      b.element(kContext0, [&] { b.addRaw(_safebagvalue); });
    } else if (_safebagid == kCertBagOid) {
      b.element(kContext0, [&] {
        b.element(der::kTagSequence, [&] {
          b.addOid(kX509CertificateOid);
          b.element(kContext0, [&] { b.addOctetString(_safebagvalue); });
        });
      });
    }
    // With no attributes the SET is left out altogether instead of being written empty, which the
    // reader accepts as the end of the bag.
    if (_fattr || _localkeyid) {
      b.element(der::kTagSet, [&] {
        if (_fattr) _fattr->addTo(b);
        if (_localkeyid) _localkeyid->addTo(b);
      });
    }
  });
}

bool tpkcs12safebag::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

// ---- SafeContents ----

tpkcs12safecontents::tpkcs12safecontents(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader bags = enter(r, der::kTagSequence);
  while (!bags.atEnd()) {
    const der::DerElement bag = take(bags, der::kTagSequence);
    _safebags.emplace_back(bag.whole, 0);
  }
}

std::unique_ptr<tpkcs12safebag> tpkcs12safecontents::getsafebagat(int32_t ind) const {
  const tpkcs12safebag* bag = safebag(ind);
  return bag ? std::make_unique<tpkcs12safebag>(*bag) : nullptr;
}

// The pointer aims into the vector, so it is good only while this object lives and until
// addsafebag, which may move the bags.
const tpkcs12safebag* tpkcs12safecontents::safebag(int32_t ind) const noexcept {
  if (ind < 0 || ind >= size()) return nullptr;
  return &_safebags[static_cast<std::size_t>(ind)];
}

void tpkcs12safecontents::addTo(der::DerBuilder& b) const {
  b.element(der::kTagSequence, [&] {
    for (const tpkcs12safebag& bag : _safebags) bag.addTo(b);
  });
}

bool tpkcs12safecontents::encode(std::vector<uint8_t>& out, std::size_t pos, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

// ---- data ContentInfo ----

tpkcs12contentinfodata::tpkcs12contentinfodata(std::span<const uint8_t> der, std::size_t pos) {
  const tplaindata header(der, pos);  // the ContentInfo codec's own checks and messages
  // Empty content is refused on reading as it is on writing, so a ContentInfo that was read can be
  // written back.
  if (header.contentlen() <= 0) malformed();
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader info = enter(r, der::kTagSequence);
  // The type is stepped over, not compared: callers look at it through getdatatype. The
  // AuthenticatedSafe does so before it picks this class, and the envelope lets another type read
  // but then never verifies it.
  pkcs12::takeOid(info);
  der::DerReader explicitContent = enter(info, kContext0);
  expectEnd(info);
  const der::DerElement octets = take(explicitContent, der::kTagOctetString);
  expectEnd(explicitContent);
  _content.assign(octets.content.begin(), octets.content.end());
}

void tpkcs12contentinfodata::setdata(std::span<const uint8_t> data, int32_t length) {
  // The sign is tested before the cast, as -1 would turn into a huge size. A length below
  // data.size() takes just the first bytes.
  if (length < 0 || static_cast<std::size_t>(length) > data.size()) malformed();
  _content.assign(data.begin(), data.begin() + length);
}

bool tpkcs12contentinfodata::getContent(std::span<uint8_t> out) const noexcept {
  if (out.size() < _content.size()) return false;
  std::copy(_content.begin(), _content.end(), out.begin());
  return true;
}

void tpkcs12contentinfodata::addTo(der::DerBuilder& b) const {
  if (_content.empty()) {
    b.fail();
    return;
  }
  b.element(der::kTagSequence, [&] {
    b.addOid(kDataContentOid);
    b.element(kContext0, [&] { b.addOctetString(_content); });
  });
}

bool tpkcs12contentinfodata::encode(std::vector<uint8_t>& out, int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, 0, count);
}

// ---- AuthenticatedSafe ----

tpkcs12authenticatedsafe::tpkcs12authenticatedsafe(std::span<const uint8_t> der, std::size_t pos) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader infos = enter(r, der::kTagSequence);
  while (!infos.atEnd()) {
    const der::DerElement info = take(infos, der::kTagSequence);
    std::string type;
    getdatatype(info.whole, 0, type);
    if (type == kDataContentOid)
      _contentinfodata = std::make_unique<tpkcs12contentinfodata>(info.whole, 0);
    else
      _contentinfoencrypteddata = std::make_unique<tpkcs12contentinfoencrypteddata>(info.whole, 0);
  }
}

// Both parts are copied in depth, so later changes to either object do not show in the other; the
// envelope relies on this to keep its own.
tpkcs12authenticatedsafe::tpkcs12authenticatedsafe(const tpkcs12authenticatedsafe& autho)
    : _contentinfodata(copyOf(autho._contentinfodata)),
      _contentinfoencrypteddata(copyOf(autho._contentinfoencrypteddata)) {}

tpkcs12authenticatedsafe::~tpkcs12authenticatedsafe() = default;

void tpkcs12authenticatedsafe::addContentinfodata(const tpkcs12contentinfodata& info) {
  _contentinfodata = std::make_unique<tpkcs12contentinfodata>(info);
}

void tpkcs12authenticatedsafe::addContentinfoencrypteddata(
    const tpkcs12contentinfoencrypteddata& info) {
  _contentinfoencrypteddata = std::make_unique<tpkcs12contentinfoencrypteddata>(info);
}

std::unique_ptr<tpkcs12contentinfodata> tpkcs12authenticatedsafe::getContentinfodata() const {
  return copyOf(_contentinfodata);
}

std::unique_ptr<tpkcs12contentinfoencrypteddata>
tpkcs12authenticatedsafe::getContentinfoencrypteddata() const {
  return copyOf(_contentinfoencrypteddata);
}

// Reads no further than the type, so it works on either kind of ContentInfo and leaves the rest
// unchecked.
void tpkcs12authenticatedsafe::getdatatype(std::span<const uint8_t> der, std::size_t pos,
                                           std::string& type) {
  der::DerReader r = pkcs12::at(der, pos);
  der::DerReader info = enter(r, der::kTagSequence);
  type = pkcs12::takeOid(info);
}

void tpkcs12authenticatedsafe::addTo(der::DerBuilder& b) const {
  // The check comes before the SEQUENCE is opened, because the lambda uses _contentinfodata
  // without a test of its own.
  if (!_contentinfodata) {
    b.fail();
    return;
  }
  b.element(der::kTagSequence, [&] {
    _contentinfodata->addTo(b);
    if (_contentinfoencrypteddata) _contentinfoencrypteddata->addTo(b);
  });
}

bool tpkcs12authenticatedsafe::encode(std::vector<uint8_t>& out, std::size_t pos,
                                      int32_t& count) const {
  der::DerBuilder b;
  addTo(b);
  return b.finishAt(out, pos, count);
}

}  // namespace pkit
