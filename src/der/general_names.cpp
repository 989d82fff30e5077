#include "der/general_names.h"

#include <array>
#include <utility>

#include "der/builder.h"
#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// The class bits are context-specific, with the constructed bit 0x20 added for the two choices
// that hold nested DER: 0x80 + 0x20 + 4 is 0xA4.
constexpr uint8_t kTagOtherName = 0xA0;
constexpr uint8_t kTagEmail = 0x81;
constexpr uint8_t kTagDns = 0x82;
constexpr uint8_t kTagDirectory = 0xA4;
constexpr uint8_t kTagUri = 0x86;
constexpr uint8_t kTagIp = 0x87;
constexpr uint8_t kContextTextBase = 0x80;  // tag of the text choices is 0x80 + code

[[noreturn]] void fail() {
  throw generalnamesexception(kGeneralNamesError);
}

bool isTextCode(int32_t code) {
  return code == kGeneralNameEmail || code == kGeneralNameDns || code == kGeneralNameUri ||
         code == kGeneralNameIp;
}

bool isKnownCode(int32_t code) {
  return isTextCode(code) || code == kGeneralNameOther || code == kGeneralNameDirectory;
}

// Dotted decimal text of the first four address bytes.
std::u16string ipToText(std::span<const uint8_t> address) {
  // Reads four bytes without a length check, so the caller must have made sure they are there.
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(address[i]);
  }
  return bytesToText(text);
}

// Four dotted decimal numbers, each 0-255.
std::array<uint8_t, 4> ipFromText(std::u16string_view text) {
  std::array<uint8_t, 4> address{};
  std::size_t part = 0;
  unsigned value = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'.') {
      // A number without digits is refused, as in "1..2.3", "1.2.3.4." or an empty text. So is a
      // fifth number, before it could be written past the array.
      if (digits == 0 || part >= address.size()) fail();
      address[part++] = static_cast<uint8_t>(value);
      value = 0;
      digits = 0;
    } else if (text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + static_cast<unsigned>(text[i] - u'0');
      // Testing after each digit keeps value at 2559 or less, so it cannot overflow however many
      // digits follow. Leading zeros pass: "007" is 7.
      if (value > 255) fail();
      ++digits;
    } else {
      fail();
    }
  }
  if (part != address.size()) fail();
  return address;
}

void encodeIp(const std::u16string& text, std::vector<uint8_t>& content) {
  const std::array<uint8_t, 4> address = ipFromText(text);
  // An address ending in 0 names a network: it travels with an all-ones mask.
  const bool network = address[3] == 0;
  content.assign(network ? 8 : 4, 0xFF);
  for (std::size_t i = 0; i < address.size(); ++i) content[i] = address[i];
}

}  // namespace

// ---- TgeneralName ----

TgeneralName::TgeneralName(int32_t code, std::u16string data)
    : mCode(code), mStrdata(std::move(data)) {
  // Only the code is checked. An empty text gets through here and is refused when the name is
  // copied; an IP text that is not four numbers is noticed later still, when the name is encoded.
  if (!isTextCode(code)) fail();
}

TgeneralName::TgeneralName(const TDistinguishedName& dn) : mCode(kGeneralNameDirectory), mDN(dn) {}

TgeneralName::TgeneralName(const TpersonalID& perso)
    : mCode(kGeneralNameOther), mothername(std::make_unique<TotherName>(perso)) {}

TgeneralName::TgeneralName(const TenterprizeID& enterprize)
    : mCode(kGeneralNameOther), mothername(std::make_unique<TotherName>(enterprize)) {}

TgeneralName::TgeneralName(const TgeneralName& other)
    : mCode(other.mCode),
      mDN(other.mDN),
      mStrdata(other.mStrdata),
      mothername(other.mothername ? std::make_unique<TotherName>(*other.mothername) : nullptr) {
  // The members are already copied at this point, so the test reads this object's own state.
  // Moving does not run it. A moved-from otherName has lost its mothername and can no longer be
  // copied.
  if (!isKnownCode(mCode) || !isComplete()) fail();
}

TgeneralName& TgeneralName::operator=(const TgeneralName& other) {
  // Builds a full copy first and moves it in, so a source that raises leaves this name unchanged.
  // The temporary selects the move assignment, so the call does not come back here.
  if (this != &other) *this = TgeneralName(other);
  return *this;
}

TgeneralName::TgeneralName(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r(bytes);
  DerElement element;
  if (!r.seek(start) || !takeElement(r, element)) fail();
  const uint8_t tag = element.tag;
  const std::span<const uint8_t> content = element.content;
  switch (tag) {
    case kTagOtherName:
      mCode = kGeneralNameOther;
      mothername = std::make_unique<TotherName>(content, 0);
      break;
    case kTagEmail:
    case kTagDns:
    case kTagUri:
      // The tag's low bits are the code: 0x86 - 0x80 gives 6, kGeneralNameUri.
      mCode = tag - kContextTextBase;
      mStrdata = bytesToText(content);
      if (mStrdata.empty()) fail();
      break;
    case kTagDirectory: {
      mCode = kGeneralNameDirectory;
      // The first content byte is taken as the Name's SEQUENCE tag, whatever it is.
      std::vector<uint8_t> name(content.begin(), content.end());
      if (!name.empty()) name[0] = kTagSequence;
      // A Name that does not decode fully keeps what was read; only an empty one is refused.
      (void)decodeDN(name, mDN, 0);
      if (isEmptyDN(mDN)) fail();
      break;
    }
    case kTagIp:
      mCode = kGeneralNameIp;
      // Only the address is kept; a mask or a longer address contributes nothing more.
      if (content.size() < 4) fail();
      mStrdata = ipToText(content);
      break;
    default:
      fail();
  }
}

const TpersonalID* TgeneralName::personalid() const noexcept {
  return mothername ? mothername->personalID() : nullptr;
}

const TenterprizeID* TgeneralName::enterprizeID() const noexcept {
  return mothername ? mothername->enterprizeID() : nullptr;
}

bool TgeneralName::isComplete() const {
  if (isTextCode(mCode)) return !mStrdata.empty();
  if (mCode == kGeneralNameOther) return mothername != nullptr;
  if (mCode == kGeneralNameDirectory) return !isEmptyDN(mDN);
  return false;
}

// Accepts the same codes as isKnownCode. A new choice has to be added in both, in isComplete and
// in the switch of addEncoded.
bool TgeneralName::hasEncoding() const noexcept {
  return mCode == kGeneralNameOther || isTextCode(mCode) || mCode == kGeneralNameDirectory;
}

void TgeneralName::addEncoded(DerBuilder& b) const {
  switch (mCode) {
    case kGeneralNameOther:
      b.element(kTagOtherName, [&] {
        if (mothername) mothername->addEncoded(b);
      });
      break;
    case kGeneralNameEmail:
    case kGeneralNameDns:
    case kGeneralNameUri:
      b.addElement(static_cast<uint8_t>(kContextTextBase + mCode), textLowBytes(mStrdata));
      break;
    case kGeneralNameDirectory:
      b.element(kTagDirectory, [&] { addDN(b, mDN); });
      break;
    case kGeneralNameIp: {
      std::vector<uint8_t> content;
      // Can raise on the text, and runs before the builder is given anything for this name.
      encodeIp(mStrdata, content);
      b.addElement(kTagIp, content);
      break;
    }
    default:
      break;  // no encoding: nothing is written
  }
}

void TgeneralName::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  count = 0;
  if (!hasEncoding()) return;
  DerBuilder b;
  addEncoded(b);
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

// ---- Tgeneralnames ----

Tgeneralnames::Tgeneralnames(const Tgeneralnames& other) {
  mGennames.reserve(other.mGennames.size());
  for (const auto& entry : other.mGennames)
    mGennames.push_back(std::make_unique<TgeneralName>(*entry));
}

Tgeneralnames& Tgeneralnames::operator=(const Tgeneralnames& other) {
  if (this != &other) *this = Tgeneralnames(other);
  return *this;
}

Tgeneralnames::Tgeneralnames(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader entries(bytes);
  // GeneralNames is SIZE (1..MAX) wherever it appears: an empty list is malformed.
  if (!openSequence(bytes, start, entries) || entries.atEnd()) fail();
  while (!entries.atEnd()) {
    DerElement entry;
    if (!takeElement(entries, entry)) fail();
    mGennames.push_back(std::make_unique<TgeneralName>(entry.whole, 0));
  }
}

const TgeneralName* Tgeneralnames::getGeneralNameAt(int32_t index) const noexcept {
  if (index < 0 || index >= size()) return nullptr;
  return mGennames[static_cast<std::size_t>(index)].get();
}

void Tgeneralnames::addEncoded(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    for (const auto& entry : mGennames) entry->addEncoded(b);
  });
}

void Tgeneralnames::getencoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  DerBuilder b;
  addEncoded(b);
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
}

void Tgeneralnames::setgeneralname(const TgeneralName& genname) {
  // The copy is finished before push_back runs, so an incomplete name raises with the list
  // unchanged. An object of a derived class is stored as a plain TgeneralName.
  mGennames.push_back(std::make_unique<TgeneralName>(genname));
}

void Tgeneralnames::setEmail(const std::u16string& email) {
  setgeneralname(TgeneralName(kGeneralNameEmail, email));
}

void Tgeneralnames::setDNS(const std::u16string& dns) {
  setgeneralname(TgeneralName(kGeneralNameDns, dns));
}

void Tgeneralnames::seturi(const std::u16string& uri) {
  setgeneralname(TgeneralName(kGeneralNameUri, uri));
}

void Tgeneralnames::setip(const std::u16string& ip) {
  setgeneralname(TgeneralName(kGeneralNameIp, ip));
}

void Tgeneralnames::setDN(const TDistinguishedName& dn) {
  setgeneralname(TgeneralName(dn));
}

void Tgeneralnames::setOthername(const TenterprizeID& enterprize) {
  setgeneralname(TgeneralName(enterprize));
}

void Tgeneralnames::setOthername(const TpersonalID& perso) {
  setgeneralname(TgeneralName(perso));
}

// Gives at least one piece, possibly empty: "" yields one empty piece and "a,,b" yields "a", ""
// and "b". Blanks next to a comma stay, so "a, b" yields "a" and " b".
std::vector<std::u16string> Tgeneralnames::commaPieces(const std::u16string& texts) {
  const std::u16string normal = normalizeSpaces(texts);
  std::vector<std::u16string> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = normal.find(u',', from);
    pieces.push_back(normal.substr(from, comma - from));
    if (comma == std::u16string::npos) break;
    from = comma + 1;
  }
  return pieces;
}

void Tgeneralnames::setTexts(int32_t code, const std::u16string& texts) {
  // Pieces go in one by one. An empty piece raises with the ones before it already in the list:
  // "a,,b" leaves "a" appended.
  for (const std::u16string& piece : commaPieces(texts)) setgeneralname(TgeneralName(code, piece));
}

void Tgeneralnames::setemails(const std::u16string& emails) {
  setTexts(kGeneralNameEmail, emails);
}
void Tgeneralnames::setdnss(const std::u16string& dnss) {
  setTexts(kGeneralNameDns, dnss);
}
void Tgeneralnames::seturis(const std::u16string& uris) {
  setTexts(kGeneralNameUri, uris);
}
void Tgeneralnames::setips(const std::u16string& ips) {
  setTexts(kGeneralNameIp, ips);
}

std::u16string Tgeneralnames::joinTexts(int32_t code) const {
  // A comma inside an entry is not escaped, so setting the joined text again would split that
  // entry.
  return joinedTexts(mGennames, code);
}

std::u16string Tgeneralnames::getemails() const {
  return joinTexts(kGeneralNameEmail);
}
std::u16string Tgeneralnames::getdnss() const {
  return joinTexts(kGeneralNameDns);
}
std::u16string Tgeneralnames::geturis() const {
  return joinTexts(kGeneralNameUri);
}
std::u16string Tgeneralnames::getips() const {
  return joinTexts(kGeneralNameIp);
}

std::u16string Tgeneralnames::normalizeSpaces(std::u16string_view text) {
  auto isControlOrBlank = [](char16_t c) { return c <= u' '; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isControlOrBlank(text[begin])) ++begin;
  while (end > begin && isControlOrBlank(text[end - 1])) --end;
  std::u16string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    out.push_back(text[i]);
    // Only a blank starts the skipping. A blank, a tab and a blank between two letters shrink to
    // one blank, while a lone tab between them is kept.
    if (text[i] != u' ') continue;
    // A blank swallows the blanks and control characters that follow it.
    while (i + 1 < end && isControlOrBlank(text[i + 1])) ++i;
  }
  return out;
}

}  // namespace pkit::der
