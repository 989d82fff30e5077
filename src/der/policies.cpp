#include "der/policies.h"

#include <string_view>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

// Called from the reading constructors, directly or through the helpers below, so a fault at a
// deep level unwinds the outer objects too and no half-read policy remains.
[[noreturn]] void fault() {
  throw noticerefexception();
}

// The reader at start of bytes; a start past the end is a fault.
DerReader readerAt(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r(bytes);
  if (!r.seek(start)) fault();
  return r;
}

// The content of the SEQUENCE at the reader's position (short, 0x81 or 0x82 length).
DerReader sequenceContent(DerReader& r) {
  // The empty span is a placeholder that takeHeader replaces. The returned reader looks into the
  // caller's bytes, which must outlive it.
  DerReader content(std::span<const uint8_t>{});
  if (!takeHeader(r, kTagSequence, content)) fault();
  return content;
}

std::string readOid(DerReader& r) {
  DerElement e;
  std::string oid;
  if (!takeElement(r, kTagOid, e) || decodeOID(e.whole, oid, 0) != 0) fault();
  return oid;
}

// Writers put the element at start of out; count 0 when an identifier is no valid OID or a CPS
// URI has a character its IA5String cannot hold.
template <typename T>
void encodeInto(const T& value, std::vector<uint8_t>& out, int32_t& count, std::size_t start) {
  DerBuilder b;
  value.addTo(b);
  // addTo returns nothing, so a refused identifier comes to light only here, once the whole
  // element has been built.
  if (!b.finishAt(out, start, count)) count = 0;
}

}  // namespace

// ---- TNoticeReference ----

TNoticeReference::TNoticeReference(std::u16string organization, int32_t noticenumber)
    : fOrganization(std::move(organization)), fNoticeNumbers{noticenumber} {}

TNoticeReference::TNoticeReference(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r = readerAt(bytes, start);
  DerReader content = sequenceContent(r);
  // The organisation: any of the string types; an unreadable or empty one is kept empty.
  DerElement org;
  // A missing organisation element is a fault, unlike one that is present but unreadable.
  if (!takeElement(content, org)) fault();
  (void)decodeString(org.whole, fOrganization, 0);
  DerReader numbers = sequenceContent(content);
  // An empty list is accepted and leaves no numbers.
  while (!numbers.atEnd()) {
    DerElement n;
    int32_t value = 0;
    if (!takeElement(numbers, kTagInteger, n) || decodeInteger(n.whole, value, 0) != 0) fault();
    fNoticeNumbers.push_back(value);
  }
}

void TNoticeReference::addTo(DerBuilder& b) const {
  // Organisation "A" with the number 5 gives 30 08 0C 01 41 30 03 02 01 05. The organisation is
  // written as UTF8String whatever string type it was read from, so a notice that is read and
  // written again may differ in its bytes.
  b.element(kTagSequence, [&] {
    b.addElement(kTagUtf8String, textToUtf8Bytes(fOrganization));
    b.element(kTagSequence, [&] {
      // Negative numbers are left out of the encoding but stay in the object and in its text form:
      // 5, -1, 7 is written as 5 and 7.
      for (int32_t n : fNoticeNumbers)
        if (n >= 0) b.addUnsignedInteger(static_cast<uint64_t>(n));
    });
  });
}

void TNoticeReference::getencoded(std::vector<uint8_t>& out, int32_t& count,
                                  std::size_t start) const {
  encodeInto(*this, out, count, start);
}

int32_t TNoticeReference::getNoticeNumbers(int32_t index) const noexcept {
  // The range check must come before the cast, which would turn a negative index into a huge one.
  // As -1 can also be a stored number, callers should compare the index with noticesize() rather
  // than rely on the result.
  if (index < 0 || index >= noticesize()) return -1;
  return fNoticeNumbers[static_cast<std::size_t>(index)];
}

std::u16string TNoticeReference::tostring() const {
  std::u16string s = u"Посилання на видавця політики безпеки:";
  s += kCrLf;
  s += u"організація: ";
  s += fOrganization;
  s += kCrLf;
  s += u"коди документів: ";
  for (std::size_t i = 0; i < fNoticeNumbers.size(); ++i) {
    // The separator goes before every number but the first, so 1 and 2 print as "1, 2" with
    // nothing trailing.
    if (i > 0) s += u", ";
    const std::string digits = std::to_string(fNoticeNumbers[i]);
    s.append(digits.begin(), digits.end());
  }
  s += kCrLf;
  return s;
}

// ---- TuserNotice ----

TuserNotice::TuserNotice(const TNoticeReference& noticeref)
    : fnoticeref(std::make_unique<TNoticeReference>(noticeref)) {}

TuserNotice::TuserNotice(const TNoticeReference& noticeref, std::u16string displaytext)
    : fnoticeref(std::make_unique<TNoticeReference>(noticeref)),
      fexplicitText(std::move(displaytext)) {}

TuserNotice::TuserNotice(std::u16string displaytext) : fexplicitText(std::move(displaytext)) {}

TuserNotice::TuserNotice(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r = readerAt(bytes, start);
  DerReader content = sequenceContent(r);
  uint8_t tag = 0;
  // Both parts are optional, and the tag tells them apart: a SEQUENCE is the reference, anything
  // else is taken as the text. Empty content fails the peek and gives a notice with neither part.
  if (content.peek(tag) && tag == kTagSequence) {
    DerElement ref;
    if (!takeElement(content, ref)) fault();
    fnoticeref = std::make_unique<TNoticeReference>(ref.whole, 0);
  }
  if (!content.atEnd()) {
    DerElement text;
    // Unlike the organisation above, a text that does not decode rejects the notice. Elements
    // behind the text are not looked at.
    if (!takeElement(content, text) || decodeString(text.whole, fexplicitText, 0) != 0) fault();
  }
}

// The reference is owned through a unique_ptr, so it is duplicated and the two notices share
// nothing.
TuserNotice::TuserNotice(const TuserNotice& other)
    : fnoticeref(other.fnoticeref ? std::make_unique<TNoticeReference>(*other.fnoticeref)
                                  : nullptr),
      fexplicitText(other.fexplicitText) {}

TuserNotice& TuserNotice::operator=(const TuserNotice& other) {
  if (this != &other) {
    // Everything that can throw happens in this copy; the moves after it do not, so a failed
    // assignment leaves the old notice whole.
    TuserNotice copy(other);
    fnoticeref = std::move(copy.fnoticeref);
    fexplicitText = std::move(copy.fexplicitText);
  }
  return *this;
}

void TuserNotice::addTo(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    // The reference must precede the text, as the reading constructor looks for it only at the
    // front. With neither present the SEQUENCE is empty.
    if (fnoticeref) fnoticeref->addTo(b);
    if (!fexplicitText.empty()) b.addElement(kTagUtf8String, textToUtf8Bytes(fexplicitText));
  });
}

void TuserNotice::getEncoded(std::vector<uint8_t>& out, int32_t& count, std::size_t start) const {
  encodeInto(*this, out, count, start);
}

std::u16string TuserNotice::toString() const {
  std::u16string s = u"Дані про політику безпеки:";
  s += kCrLf;
  // The reference's text ends with its own line break, so the comment heading starts on a fresh
  // line.
  if (fnoticeref) s += fnoticeref->tostring();
  if (!fexplicitText.empty()) {
    s += u"коментарі:";
    s += kCrLf;
    s += fexplicitText;
  }
  return s;
}

// ---- TPolicyQualifierInfo ----

TPolicyQualifierInfo::TPolicyQualifierInfo(const TuserNotice& userNotice)
    : fPolicyQualifierId(kQualifierUserNotice),
      fUserNotice(std::make_unique<TuserNotice>(userNotice)) {}

TPolicyQualifierInfo::TPolicyQualifierInfo(std::u16string cpuri)
    : fPolicyQualifierId(kQualifierCps), fcpUri(std::move(cpuri)) {}

TPolicyQualifierInfo::TPolicyQualifierInfo(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r = readerAt(bytes, start);
  DerReader content = sequenceContent(r);
  // The identifier is read first because it decides how the element behind it is understood.
  fPolicyQualifierId = readOid(content);
  DerElement qualifier;
  if (fPolicyQualifierId == kQualifierUserNotice) {
    if (!takeElement(content, qualifier)) fault();
    fUserNotice = std::make_unique<TuserNotice>(qualifier.whole, 0);
  } else if (fPolicyQualifierId == kQualifierCps) {
    // One character per byte; the string type is not checked.
    if (!takeElement(content, qualifier)) fault();
    fcpUri = bytesToText(qualifier.content);
  } else {
    // An unknown qualifier type is not skipped: the fault also rejects the policy that contains
    // it.
    fault();
  }
}

TPolicyQualifierInfo::TPolicyQualifierInfo(const TPolicyQualifierInfo& other)
    : fPolicyQualifierId(other.fPolicyQualifierId),
      fcpUri(other.fcpUri),
      fUserNotice(other.fUserNotice ? std::make_unique<TuserNotice>(*other.fUserNotice) : nullptr) {
}

TPolicyQualifierInfo& TPolicyQualifierInfo::operator=(const TPolicyQualifierInfo& other) {
  if (this != &other) {
    // Copy first, then move, for the same reason as in TuserNotice: a failed allocation must not
    // leave an identifier paired with the wrong content.
    TPolicyQualifierInfo copy(other);
    fPolicyQualifierId = std::move(copy.fPolicyQualifierId);
    fcpUri = std::move(copy.fcpUri);
    fUserNotice = std::move(copy.fUserNotice);
  }
  return *this;
}

void TPolicyQualifierInfo::addTo(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(fPolicyQualifierId);
    if (fPolicyQualifierId == kQualifierUserNotice) {
      if (fUserNotice) fUserNotice->addTo(b);
    } else if (fitsIa5String(fcpUri)) {
      b.addElement(kTagIa5String, textLowBytes(fcpUri));
    } else {
      b.fail();  // CPSuri is an IA5String: a character above 127 has no byte there
    }
  });
}

void TPolicyQualifierInfo::getEncoded(std::vector<uint8_t>& out, int32_t& count,
                                      std::size_t start) const {
  encodeInto(*this, out, count, start);
}

std::u16string TPolicyQualifierInfo::toString() const {
  std::u16string s = u"Відомості про політику безпеки:";
  s += kCrLf;
  if (fPolicyQualifierId == kQualifierCps) {
    s += u"адреса ресурсу: ";
    s += fcpUri;
    s += kCrLf;
  } else if (fUserNotice) {
    s += fUserNotice->toString();
  }
  return s;
}

// ---- TpolicyInformation ----

TpolicyInformation::TpolicyInformation(std::string policidentifier)
    : fPolicyIdentifier(std::move(policidentifier)) {}

TpolicyInformation::TpolicyInformation(std::span<const uint8_t> bytes, std::size_t start) {
  DerReader r = readerAt(bytes, start);
  DerReader content = sequenceContent(r);
  fPolicyIdentifier = readOid(content);
  // Qualifiers are optional. Without this return, a policy holding just its identifier would fault
  // on the missing SEQUENCE.
  if (content.atEnd()) return;
  DerReader qualifiers = sequenceContent(content);
  while (!qualifiers.atEnd()) {
    DerElement q;
    if (!takeElement(qualifiers, kTagSequence, q)) fault();
    // Qualifiers keep their encoded order, which addTo and toString follow.
    fPQ.emplace_back(q.whole, 0);
  }
}

void TpolicyInformation::addTo(DerBuilder& b) const {
  b.element(kTagSequence, [&] {
    b.addOid(fPolicyIdentifier);
    // X.509 requires at least one entry in the qualifier list when it is present, so an empty list
    // is omitted altogether. A policy read with an empty list is therefore written back without
    // it.
    if (!fPQ.empty()) {
      b.element(kTagSequence, [&] {
        for (const TPolicyQualifierInfo& pq : fPQ) pq.addTo(b);
      });
    }
  });
}

void TpolicyInformation::getEncoded(std::vector<uint8_t>& out, int32_t& count,
                                    std::size_t start) const {
  encodeInto(*this, out, count, start);
}

const TPolicyQualifierInfo* TpolicyInformation::getPolicyQualifierAt(int32_t index) const noexcept {
  if (index < 0 || index >= policyqualifiersize()) return nullptr;
  // The pointer refers into fPQ: the policy keeps ownership, and the pointer must not be used
  // after the policy is destroyed or assigned to.
  return &fPQ[static_cast<std::size_t>(index)];
}

std::u16string TpolicyInformation::toString() const {
  std::u16string s = u"Політика безпеки:";
  s += kCrLf;
  s += u"ідентифікатор політики: ";
  // A dotted identifier holds just digits and dots, so widening it character by character is
  // exact.
  s.append(fPolicyIdentifier.begin(), fPolicyIdentifier.end());
  s += kCrLf;
  for (const TPolicyQualifierInfo& pq : fPQ) s += pq.toString();
  return s;
}

}  // namespace pkit::der
