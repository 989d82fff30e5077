#include "der/other_name.h"

#include <utility>

#include "der/builder.h"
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

// The writers' shape over a builder: build, then place the result at start.
template <typename Object>
void encodeAt(const Object& object, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  DerBuilder b;
  object.addEncoded(b);
  (void)b.finishAt(out, start, count);  // count 0 on a refusal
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
  (void)decodeString(nextElement(content).whole, mPassNo, 0);
  (void)decodeString(nextElement(content).whole, mPassissuer, 0);
  (void)decodeGeneralizedTime(nextElement(content).whole, mPassissuedate, 0);
  // Whatever follows, of any tag, is the tax number.
  if (!content.atEnd()) mTaxidno = bytesToText(nextElement(content).content);
}

void TpersonalID::addEncoded(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    addUTF8String(b, mPassNo);
    addUTF8String(b, mPassissuer);
    addGeneralizedTime(b, mPassissuedate);
    if (!fitsNumericString(mTaxidno)) b.fail();
    if (!mTaxidno.empty()) b.addElement(kTagNumericString, textLowBytes(mTaxidno));
  });
}

void TpersonalID::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  encodeAt(*this, out, count, start);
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

void TenterprizeID::addEncoded(DerBuilder& b) const {
  // The registration code is a NumericString; the account and bank code travel one byte per
  // character, which holds no character above 127.
  if (!fitsNumericString(mZKPO) || !fitsIa5String(mAccount) || !fitsIa5String(mMFO)) b.fail();
  b.element(kTagSequence, [&] {
    b.addElement(kTagNumericString, textLowBytes(mZKPO));
    b.addElement(kTagAccount, textLowBytes(mAccount));
    b.addElement(kTagBank, textToUtf8Bytes(mBank));
    b.addElement(kTagBankCode, textLowBytes(mMFO));
  });
}

void TenterprizeID::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  encodeAt(*this, out, count, start);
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
  (void)decodeOID(nextElement(content).whole, moid, 0);

  if (moid == kOidOtherNamePersonal) {
    mPerso = std::make_unique<TpersonalID>(content.data(), content.position());
  } else if (moid == kOidOtherNameEnterprise) {
    mEnterprize = std::make_unique<TenterprizeID>(content.data(), content.position());
  } else if (moid == kOidOtherNameContact) {
    // Address and telephone sit in wrappers around an element that is not kept.
    skipHeader(content);
    (void)decodeString(nextElement(content).whole, mcontactaddr, 0);
    skipHeader(content);
    nextElement(content);
    skipHeader(content);
    (void)decodeString(nextElement(content).whole, mcontacttel, 0);
    mcontactemail = bytesToText(nextElement(content).content);
  } else {
    throw generalnamesexception(kGeneralNamesUnhandledField);
  }
}

void TotherName::addEncoded(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(moid);
    if (mPerso) {
      mPerso->addEncoded(b);
    } else if (mEnterprize) {
      mEnterprize->addEncoded(b);
    }
  });
}

void TotherName::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  encodeAt(*this, out, count, start);
}

}  // namespace pkit::der
