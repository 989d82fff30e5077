/*
 * Builds, parses and prints the small extensions used with revocation lists and OCSP. Each class
 * has one constructor that encodes a given value through buildValue and one that decodes bytes:
 * takeValue yields a reader over the extension's content, and a typed decoder fills the field. The
 * list number and the delta indicator share readNumber and addNumber, so their limits are the
 * same. Input that a decoder does not accept goes to raiseExtensionError, so a constructor that
 * fails leaves no half-filled object.
 */
#include "der/revocation_extensions.h"

#include <vector>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

bool isAcceptedReason(int32_t code) {
  return code >= 0 && code <= 10 && code != 7;
}

// The code is the table index. The null entry at 7 keeps 8 to 10 in their places, and the
// isAcceptedReason() check keeps both that entry and out-of-range codes from being read.
const char16_t* reasonText(int32_t code) {
  static constexpr const char16_t* kTexts[] = {
      u"невідома",
      u"компрометація ключа",
      u"компрометація центру сертифікації",
      u"зміна місця роботи",
      u"закінчення терміну дії",
      u"припинення діяльності",
      u"блокування сертифіката",
      nullptr,
      u"розблокування сертифіката",
      u"позбавлення повноважень",
      u"компрометація сертифіката  атрибутів",
  };
  if (!isAcceptedReason(code)) return u"інші причини";
  return kTexts[code];
}

// Appends what a primitive writer produces; count 0 from it fails the builder.
template <typename Value, typename Writer>
void addEncoded(DerBuilder& b, const Value& value, Writer writer) {
  // The writer must have the shape (value, buffer, count, offset) shared by the primitive
  // encoders. The buffer is then cut to count, clamped at 0 so that a negative count cannot become
  // an enormous size.
  std::vector<uint8_t> element;
  int32_t count = 0;
  writer(value, element, count, 0);
  if (count <= 0) b.fail();
  element.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  b.addRaw(element);
}

// A CRL number inside its value: INTEGER of up to five content bytes through the 32-bit
// reader; a longer one (RFC 5280 allows 20 bytes) is taken whole and gives its low 32 bits.
int32_t readNumber(DerReader& content) {
  DerElement number;
  if (!takeElement(content, kTagInteger, number)) raiseExtensionError();
  // Five bytes are the longest form of an unsigned 32-bit number, since a set high bit needs a
  // leading zero: 00 FF FF FF FF.
  if (number.content.size() <= 5) {
    int32_t value = 0;
    if (decodeInteger(number.whole, value, 0) != 0) raiseExtensionError();
    return value;
  }
  // Content 01 02 03 04 05 06 gives 0x03040506. The result can be negative when the fourth byte
  // from the end has its high bit set, so callers cannot take a positive number for granted. The
  // size check above guarantees the four bytes that last(4) needs.
  uint32_t low = 0;
  for (uint8_t byte : number.content.last(4)) low = (low << 8) | byte;
  return static_cast<int32_t>(low);
}

void addNumber(DerBuilder& b, int32_t value) {
  // Raises from inside the buildValue callback, before the encoder sees the number.
  if (value < 0) raiseExtensionError();
  addEncoded(b, value, encodeInteger);
}

}  // namespace

// ---- TX509reasoncode ----

TX509reasoncode::TX509reasoncode(int32_t areason)
    : TX509basicExtension(kOidReasonCode, false), freasonCode(areason) {
  if (!isAcceptedReason(areason)) raiseExtensionError();
  // The check above leaves 0 to 10, so the narrowing loses nothing. The local stays alive through
  // buildValue, which matters because the element is given as a span over it.
  const uint8_t code = static_cast<uint8_t>(areason);
  buildValue([&](DerBuilder& b) { b.addElement(kTagEnumerated, {&code, 1}); });
}

TX509reasoncode::TX509reasoncode(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidReasonCode, false) {
  DerReader content = takeValue(value, start);
  DerElement code;
  // Five bytes are two headers of two bytes and the code itself, so extra bytes in the value are
  // refused too. The order of the tests matters: content[0] is read after the element is found and
  // its size is known to be 1.
  if (fValue.size() != 5 || !takeElement(content, kTagEnumerated, code) ||
      code.content.size() != 1 || !isAcceptedReason(code.content[0]))
    raiseExtensionError();
  freasonCode = code.content[0];
}

std::u16string TX509reasoncode::toString() const {
  return textHeading(u"Розширення: причина відкликання сертифіката\r\n") +
         u"причина відкликання: " + reasonText(freasonCode) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509reasoncode::clone() const {
  return std::make_unique<TX509reasoncode>(*this);
}

// ---- TX509invaliditydate ----

TX509invaliditydate::TX509invaliditydate(TDateTime adate)
    : TX509basicExtension(kOidInvalidityDate, false), finvaliditydate(adate) {
  buildValue([&](DerBuilder& b) { addEncoded(b, adate, encodeGeneralizedTime); });
}

TX509invaliditydate::TX509invaliditydate(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidInvalidityDate, false) {
  DerReader content = takeValue(value, start);
  uint8_t tag = 0;
  // Empty content has no tag to look at and raises here.
  if (!content.peek(tag)) raiseExtensionError();
  // Starts as a failure, so a tag that matches neither time type ends in the raise below without a
  // branch of its own.
  int32_t result = 1;
  if (tag == kTagGeneralizedTime)
    result = decodeGeneralizedTime(content.data(), finvaliditydate, 0);
  // Both decoders get the content from its first byte, tag included; peek has not moved the
  // reader.
  if (tag == kTagUtcTime) result = decodeUTCTime(content.data(), finvaliditydate, 0);
  if (result != 0) raiseExtensionError();
}

std::u16string TX509invaliditydate::toString() const {
  return textHeading(u"Розширення: фактична дата відкликання сертифіката\r\n") +
         u"дата відкликання: " + dateTimeToText(finvaliditydate) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509invaliditydate::clone() const {
  return std::make_unique<TX509invaliditydate>(*this);
}

// ---- TX509HoldInstruction ----

TX509HoldInstruction::TX509HoldInstruction() : TX509basicExtension(kOidHoldInstructionCode, false) {
  // The member initializer has already set the field to the "none" OID, so this writes that
  // instruction.
  encodeValue();
}

TX509HoldInstruction::TX509HoldInstruction(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidHoldInstructionCode, false) {
  // Any well-formed OID is accepted and kept, even one that none(), callIssuer() and reject() all
  // deny.
  DerReader content = takeValue(value, start);
  DerElement oid;
  if (!takeElement(content, kTagOid, oid) || decodeOID(oid.whole, fHoldIntsruction, 0) != 0)
    raiseExtensionError();
}

// Encodes whatever the field holds, so code that changes the field must call this afterwards or
// the value goes stale.
void TX509HoldInstruction::encodeValue() {
  buildValue([&](DerBuilder& b) { b.addOid(fHoldIntsruction); });
}

void TX509HoldInstruction::setCallIssuer() {
  fHoldIntsruction = kOidHoldCallIssuer;
  encodeValue();
}

void TX509HoldInstruction::setReject() {
  fHoldIntsruction = kOidHoldReject;
  encodeValue();
}

std::u16string TX509HoldInstruction::toString() const {
  // The last text covers both the "none" instruction and an OID that is not recognised.
  const char16_t* action = callIssuer() ? u"звернутися до видавця сертифіката"
                           : reject() ? u"відхилити сертифікат"
                                      : u"не визначено";
  return textHeading(u"Розширення: дії при блокуванні сертифіката\r\n") + u"дії: " + action +
         u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509HoldInstruction::clone() const {
  return std::make_unique<TX509HoldInstruction>(*this);
}

// ---- TX509CRLnumber ----

TX509CRLnumber::TX509CRLnumber(int32_t crlnumber)
    : TX509basicExtension(kOidCrlNumber, false), fcrlnumber(crlnumber) {
  buildValue([&](DerBuilder& b) { addNumber(b, crlnumber); });
}

// The field may hold just the low part of a long number; the value taken from the input is not
// rebuilt from it.
TX509CRLnumber::TX509CRLnumber(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidCrlNumber, false) {
  DerReader content = takeValue(value, start);
  fcrlnumber = readNumber(content);
}

std::u16string TX509CRLnumber::toString() const {
  return textHeading(u"Розширення: номер списку відклику\r\n") + u" номер списку відклику: " +
         decimalText(fcrlnumber) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509CRLnumber::clone() const {
  return std::make_unique<TX509CRLnumber>(*this);
}

// ---- TX509deltaCRLIndicator ----

TX509deltaCRLIndicator::TX509deltaCRLIndicator(int32_t deltaCRL)
    : TX509basicExtension(kOidDeltaCrlIndicator, true), fdeltacrlindicator(deltaCRL) {
  // The field is set in the initializer list, yet a negative number leaves no object, as addNumber
  // raises within this call.
  buildValue([&](DerBuilder& b) { addNumber(b, deltaCRL); });
}

TX509deltaCRLIndicator::TX509deltaCRLIndicator(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidDeltaCrlIndicator, false) {
  DerReader content = takeValue(value, start);
  fdeltacrlindicator = readNumber(content);
}

std::u16string TX509deltaCRLIndicator::toString() const {
  return textHeading(u"Розширення: номер оновлення списку відклику\r\n") +
         u" номер оновлення списку відклику: " + decimalText(fdeltacrlindicator) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509deltaCRLIndicator::clone() const {
  return std::make_unique<TX509deltaCRLIndicator>(*this);
}

// ---- TX509OCSPNonce ----

TX509OCSPNonce::TX509OCSPNonce(const TBigInt& nonce)
    : TX509basicExtension(kOidOcspNonce, false), fnonce(nonce) {
  // The magnitude big-endian, without the pad byte an INTEGER would put before a high bit.
  std::vector<uint8_t> le = IStoreToBuf(fnonce);
  // IStoreToBuf gives the least significant byte first, so the copy runs backwards. A nonce of
  // 0x80FF arrives as FF 80, is reversed to 80 FF and produces the value 04 04 04 02 80 FF.
  std::vector<uint8_t> magnitude(le.rbegin(), le.rend());
  // An empty magnitude is sent as one zero byte, because the decoding constructor refuses an inner
  // element without content.
  if (magnitude.empty()) magnitude.push_back(0);
  buildValue([&](DerBuilder& b) { b.addOctetString(magnitude); });
}

TX509OCSPNonce::TX509OCSPNonce(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidOcspNonce, false) {
  DerReader content = takeValue(value, start);
  DerElement inner;
  // The emptiness test comes after takeElement has succeeded, since inner is filled by that call.
  if (!takeElement(content, inner) || inner.content.empty()) raiseExtensionError();
  ILoadFromBufBE(fnonce, inner.content);
}

// Assigns into the caller's number, so later changes to it do not touch the one kept here.
void TX509OCSPNonce::getNonce(TBigInt& anonce) const {
  IAssign(anonce, fnonce);
}

std::u16string TX509OCSPNonce::hexnonce() const {
  return bytesToText(bigIntToHex(fnonce));
}

std::u16string TX509OCSPNonce::toString() const {
  return textHeading(u"Розширення: разовий ідентифікатор запросу OCSP\r\n") +
         u" разовий ідентифікатор запросу OCSP: " + hexnonce() + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509OCSPNonce::clone() const {
  return std::make_unique<TX509OCSPNonce>(*this);
}

}  // namespace pkit::der
