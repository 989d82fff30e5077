#include "der/general_subtrees.h"

#include <array>
#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"

namespace pkit::der {
namespace {

// Subtree lists above 64 KiB carry three or four length bytes.
constexpr unsigned kMaxLengthBytes = 4;

[[noreturn]] void fail() {
  throw generalnamesexception(kGeneralNamesError);
}

// The directory-name fields the tests compare, in the order they are compared.
constexpr std::array<std::u16string TDistinguishedName::*, 5> kComparedFields = {
    &TDistinguishedName::commonname, &TDistinguishedName::province, &TDistinguishedName::locality,
    &TDistinguishedName::organization, &TDistinguishedName::organizationalUnit};

bool sameField(const TDistinguishedName& tested, const TDistinguishedName& subtree,
               std::u16string TDistinguishedName::*field) {
  // Runs of blanks count as one but case matters: "Acme  Ltd" equals "Acme Ltd" and differs from
  // "ACME Ltd".
  return Tgeneralnames::normalizeSpaces(tested.*field) ==
         Tgeneralnames::normalizeSpaces(subtree.*field);
}

// Up to the first three characters, as a text of at most three.
std::u16string_view firstThree(const std::u16string& text) {
  // The view points into text, which has to outlive it.
  return std::u16string_view(text).substr(0, 3);
}

// The base name of the GeneralSubtree at start; minimum and maximum, when present, follow it and
// are not read.
TgeneralName readBaseName(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r(bytes);
  DerReader content(bytes);
  // r reads the header and content receives what is inside the SEQUENCE, so position 0 there is
  // the base name's tag.
  if (!r.seek(start) || !takeHeader(r, kTagSequence, content, kMaxLengthBytes)) fail();
  return TgeneralName(content.data(), 0);
}

}  // namespace

// ---- TGeneralSubtree ----

TGeneralSubtree::TGeneralSubtree(std::span<const uint8_t> bytes, std::size_t start)
    : TgeneralName(readBaseName(bytes, start)) {}

void TGeneralSubtree::getEncoded(DerBuilder& b) const {
  // An e-mail, DNS or URI base is an IA5String, one byte per character: one with a character
  // above 127 fails the builder, as does a base name that cannot be written (no empty subtree).
  const bool ia5 =
      code() == kGeneralNameEmail || code() == kGeneralNameDns || code() == kGeneralNameUri;
  std::vector<uint8_t> name;
  int32_t n = 0;
  TgeneralName::getEncoded(name, n, 0);
  if (n <= 0 || (ia5 && !fitsIa5String(strdata()))) {
    b.fail();
    return;
  }
  name.resize(static_cast<std::size_t>(n));
  b.element(kTagSequence, [&] { b.addRaw(name); });
}

void TGeneralSubtree::getEncoded(std::vector<uint8_t>& out, int32_t& count,
                                 std::size_t start) const {
  DerBuilder b;
  getEncoded(b);
  if (!b.finishAt(out, start, count)) count = 0;
}

// A directory name passed as a TgeneralName does not match here; it needs the overload that takes
// a TDistinguishedName.
bool TGeneralSubtree::matchNameConstraint(const TgeneralName& name) const {
  if (name.code() == code() && (name.isEmail() || name.isURI() || name.isDNS())) {
    // An empty subtree text would be found everywhere; it matches nothing.
    return !strdata().empty() && name.strdata().find(strdata()) != std::u16string::npos;
  }
  if (name.isip()) return firstThree(strdata()) == firstThree(name.strdata());
  return false;
}

bool TGeneralSubtree::prohibittedConstraint(const TgeneralName& name) const {
  return matchNameConstraint(name);
}

bool TGeneralSubtree::matchNameConstraint(const TDistinguishedName& dn) const {
  if (!isDN() || isEmptyDN(dn)) return true;
  // Fields the name leaves empty are skipped. Against a subtree with only organization "Acme", a
  // name with just that organization passes; with commonname "Bob" added it fails, because "Bob"
  // is compared with an empty text.
  for (auto field : kComparedFields)
    if (!(dn.*field).empty() && !sameField(dn, DN(), field)) return false;
  return true;
}

bool TGeneralSubtree::prohibittedConstraint(const TDistinguishedName& dn) const {
  if (!isDN() || isEmptyDN(dn)) return false;
  // One equal field is enough: commonname "Bob" with organization "Acme" is excluded by a subtree
  // holding only that organization. Skipping the name's empty fields keeps two empty texts from
  // counting as equal.
  for (auto field : kComparedFields)
    if (!(dn.*field).empty() && sameField(dn, DN(), field)) return true;
  return false;
}

// ---- TgeneralSubtrees ----

TgeneralSubtrees::TgeneralSubtrees(const TgeneralSubtrees& other) {
  mGennames.reserve(other.mGennames.size());
  for (const auto& entry : other.mGennames)
    mGennames.push_back(std::make_unique<TGeneralSubtree>(*entry));
}

TgeneralSubtrees& TgeneralSubtrees::operator=(const TgeneralSubtrees& other) {
  if (this != &other) *this = TgeneralSubtrees(other);
  return *this;
}

TgeneralSubtrees::TgeneralSubtrees(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader entries(bytes);
  if (!openSequence(bytes, start, entries, kMaxLengthBytes)) fail();
  while (!entries.atEnd()) {
    DerElement entry;
    if (!takeElement(entries, kTagSequence, entry, kMaxLengthBytes)) fail();
    mGennames.push_back(std::make_unique<TGeneralSubtree>(entry.whole, 0));
  }
}

std::unique_ptr<TGeneralSubtree> TgeneralSubtrees::getGeneralSubtreeAt(int32_t index) const {
  const TGeneralSubtree* entry = subtreeAt(index);
  return entry ? std::make_unique<TGeneralSubtree>(*entry) : nullptr;
}

// The pointer stays good while the list keeps the entry. Appending does not disturb it, since each
// entry is allocated on its own.
const TGeneralSubtree* TgeneralSubtrees::subtreeAt(int32_t index) const noexcept {
  if (index < 0 || index >= size()) return nullptr;
  return mGennames[static_cast<std::size_t>(index)].get();
}

void TgeneralSubtrees::getencoded(DerBuilder& b, uint8_t tag) const {
  b.element(tag, [&] {
    for (const auto& entry : mGennames) entry->getEncoded(b);
  });
}

void TgeneralSubtrees::getencoded(std::vector<uint8_t>& out, int32_t& count,
                                  std::size_t start) const {
  DerBuilder b;
  getencoded(b);
  if (!b.finishAt(out, start, count)) count = 0;
}

void TgeneralSubtrees::setgeneralname(const TgeneralName& genname) {
  mGennames.push_back(std::make_unique<TGeneralSubtree>(genname));
}

void TgeneralSubtrees::setEmail(const std::u16string& email) {
  setgeneralname(TgeneralName(kGeneralNameEmail, email));
}
void TgeneralSubtrees::setDNS(const std::u16string& dns) {
  setgeneralname(TgeneralName(kGeneralNameDns, dns));
}
void TgeneralSubtrees::seturi(const std::u16string& uri) {
  setgeneralname(TgeneralName(kGeneralNameUri, uri));
}
void TgeneralSubtrees::setip(const std::u16string& ip) {
  setgeneralname(TgeneralName(kGeneralNameIp, ip));
}
void TgeneralSubtrees::setDN(const TDistinguishedName& dn) {
  setgeneralname(TgeneralName(dn));
}

void TgeneralSubtrees::setTexts(int32_t code, const std::u16string& texts) {
  // Not all or nothing: an empty piece raises after the pieces before it were appended.
  for (const std::u16string& piece : Tgeneralnames::commaPieces(texts))
    setgeneralname(TgeneralName(code, piece));
}

void TgeneralSubtrees::setemails(const std::u16string& emails) {
  setTexts(kGeneralNameEmail, emails);
}
void TgeneralSubtrees::setdnss(const std::u16string& dnss) {
  setTexts(kGeneralNameDns, dnss);
}
void TgeneralSubtrees::seturis(const std::u16string& uris) {
  setTexts(kGeneralNameUri, uris);
}
void TgeneralSubtrees::setips(const std::u16string& ips) {
  setTexts(kGeneralNameIp, ips);
}

std::u16string TgeneralSubtrees::joinTexts(int32_t code) const {
  // Shares the joining with Tgeneralnames, so both lists give the same text for the same entries.
  return Tgeneralnames::joinedTexts(mGennames, code);
}

std::u16string TgeneralSubtrees::getemails() const {
  return joinTexts(kGeneralNameEmail);
}
std::u16string TgeneralSubtrees::getdnss() const {
  return joinTexts(kGeneralNameDns);
}
std::u16string TgeneralSubtrees::geturis() const {
  return joinTexts(kGeneralNameUri);
}
std::u16string TgeneralSubtrees::getips() const {
  return joinTexts(kGeneralNameIp);
}

}  // namespace pkit::der
