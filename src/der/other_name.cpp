#include "der/other_name.h"

#include <utility>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr uint8_t kTagExplicit0 = 0xA0;
constexpr uint8_t kTagAccount = 0x80;
constexpr uint8_t kTagBank = 0x81;
constexpr uint8_t kTagBankCode = 0x82;

[[noreturn]] void fail() {
  throw generalnamesexception(kGeneralNamesError);
}

// Appends what a primitive writer produces.
template <typename Value, typename Writer>
void appendEncoded(std::vector<uint8_t>& to, const Value& value, Writer writer) {
  const std::size_t at = to.size();
  int32_t n = 0;
  writer(value, to, n, at);
  to.resize(at + static_cast<std::size_t>(n));
}

// The element at the reader's position, which must lie inside the reader's bytes; raises
// otherwise. Lengths may take the short, 0x81 or 0x82 form.
DerElement nextElement(DerReader& r) {
  DerElement e;
  if (!takeElement(r, e)) fail();
  return e;
}

// The content of a SEQUENCE whose tag is at start; raises on another tag or on overrun.
DerReader sequenceContent(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader content(bytes);
  if (!openSequence(bytes, start, content)) fail();
  return content;
}

// Skips a wrapper's tag and length; what it wraps is read in place.
void skipHeader(DerReader& r) {
  uint8_t tag = 0;
  std::size_t len = 0;
  if (!r.readByte(tag) || !r.readLength(len)) fail();
}

}  // namespace

// ---- TpersonalID ----

TpersonalID::TpersonalID(std::u16string passNo, TDateTime passissuedate, std::u16string passissuer,
                         std::u16string taxid)
    : mPassNo(std::move(passNo)),
      mPassissuedate(passissuedate),
      mPassissuer(std::move(passissuer)),
      mTaxidno(std::move(taxid)) {
  if (mPassNo.empty() || mPassissuedate == kZeroDateTime || mPassissuer.empty()) fail();
}

TpersonalID::TpersonalID(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader content = sequenceContent(bytes, start);
  // The leaves' own result codes are not checked: a field that does not decode stays empty.
  decodeString(nextElement(content).whole, mPassNo, 0);
  decodeString(nextElement(content).whole, mPassissuer, 0);
  decodeGeneralizedTime(nextElement(content).whole, mPassissuedate, 0);
  // Whatever follows, of any tag, is the tax number.
  if (!content.atEnd()) mTaxidno = bytesToText(nextElement(content).content);
}

void TpersonalID::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  std::vector<uint8_t> content;
  appendEncoded(content, mPassNo, encodeUTF8String);
  appendEncoded(content, mPassissuer, encodeUTF8String);
  appendEncoded(content, mPassissuedate, encodeGeneralizedTime);
  if (!mTaxidno.empty()) appendElement(content, kTagNumericString, textLowBytes(mTaxidno));
  count = static_cast<int32_t>(writeElement(kTagSequence, content, out, start));
}

// ---- TenterprizeID ----

TenterprizeID::TenterprizeID(std::u16string zkpo, std::u16string account, std::u16string bank,
                             std::u16string mfo)
    : mZKPO(std::move(zkpo)),
      mAccount(std::move(account)),
      mBank(std::move(bank)),
      mMFO(std::move(mfo)) {}

TenterprizeID::TenterprizeID(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader content = sequenceContent(bytes, start);
  const DerElement code = nextElement(content);
  if (code.tag != kTagNumericString) fail();
  mZKPO = bytesToText(code.content);
  // A registration code alone is a complete identifier.
  if (content.atEnd()) return;
  const DerElement account = nextElement(content);
  if (account.tag != kTagAccount) fail();
  mAccount = bytesToText(account.content);
  mBank = utf8ToText(nextElement(content).content);  // its tag is not checked
  const DerElement bankCode = nextElement(content);
  if (bankCode.tag != kTagBankCode) fail();
  mMFO = bytesToText(bankCode.content);
}

void TenterprizeID::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  std::vector<uint8_t> content;
  appendElement(content, kTagNumericString, textLowBytes(mZKPO));
  appendElement(content, kTagAccount, textLowBytes(mAccount));
  appendElement(content, kTagBank, textToUtf8Bytes(mBank));
  appendElement(content, kTagBankCode, textLowBytes(mMFO));
  count = static_cast<int32_t>(writeElement(kTagSequence, content, out, start));
}

// ---- TotherName ----

TotherName::TotherName(const TenterprizeID& enterprize)
    : moid(kOidOtherNameEnterprise), mEnterprize(std::make_unique<TenterprizeID>(enterprize)) {}

TotherName::TotherName(const TpersonalID& perso)
    : moid(kOidOtherNamePersonal), mPerso(std::make_unique<TpersonalID>(perso)) {}

TotherName::TotherName(const TotherName& other)
    : moid(other.moid),
      mPerso(other.mPerso ? std::make_unique<TpersonalID>(*other.mPerso) : nullptr),
      mEnterprize(other.mEnterprize ? std::make_unique<TenterprizeID>(*other.mEnterprize)
                                    : nullptr),
      mcontactaddr(other.mcontactaddr),
      mcontacttel(other.mcontacttel),
      mcontactemail(other.mcontactemail) {
  if ((moid == kOidOtherNamePersonal && !mPerso) ||
      (moid == kOidOtherNameEnterprise && !mEnterprize))
    fail();
}

TotherName& TotherName::operator=(const TotherName& other) {
  if (this != &other) *this = TotherName(other);
  return *this;
}

TotherName::TotherName(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader content = sequenceContent(bytes, start);
  // Some writers wrap the type and value in an explicit [0]; read inside it.
  if (uint8_t tag = 0; content.peek(tag) && tag == kTagExplicit0) {
    DerReader wrapped(content.data());
    if (!takeHeader(content, kTagExplicit0, wrapped)) fail();
    content = wrapped;
  }
  // A type that does not read as an OID is left empty and so is an unhandled type.
  decodeOID(nextElement(content).whole, moid, 0);

  if (moid == kOidOtherNamePersonal) {
    mPerso = std::make_unique<TpersonalID>(content.data(), content.position());
  } else if (moid == kOidOtherNameEnterprise) {
    mEnterprize = std::make_unique<TenterprizeID>(content.data(), content.position());
  } else if (moid == kOidOtherNameContact) {
    // Address and telephone sit in wrappers around an element that is not kept.
    skipHeader(content);
    decodeString(nextElement(content).whole, mcontactaddr, 0);
    skipHeader(content);
    nextElement(content);
    skipHeader(content);
    decodeString(nextElement(content).whole, mcontacttel, 0);
    mcontactemail = bytesToText(nextElement(content).content);
  } else {
    throw generalnamesexception(kGeneralNamesUnhandledField);
  }
}

void TotherName::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  std::vector<uint8_t> content;
  appendEncoded(content, moid, encodeOID);
  std::vector<uint8_t> identifier;
  int32_t n = 0;
  if (mPerso) {
    mPerso->getEncoded(identifier, n, 0);
  } else if (mEnterprize) {
    mEnterprize->getEncoded(identifier, n, 0);
  }
  for (int32_t i = 0; i < n; ++i) content.push_back(identifier[static_cast<std::size_t>(i)]);
  count = static_cast<int32_t>(writeElement(kTagSequence, content, out, start));
}

}  // namespace pkit::der
