#include "der/netscape_extensions.h"

#include <array>
#include <utility>
#include <vector>

#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// Pairs a flag mask with the line toString() prints for it.
struct FlagText {
  uint8_t mask;
  const char16_t* text;
};

// The table order is the order of the printed lines. A set bit that no entry covers is still
// stored and encoded, but does not show in the text.
constexpr std::array<FlagText, 7> kFlagTexts = {{
    {TX509NetscapeCertType::kSSLClient, u"клієнт SSL"},
    {TX509NetscapeCertType::kSSLServer, u"сервер SSL"},
    {TX509NetscapeCertType::kSMIME, u"захист електронної пошти"},
    {TX509NetscapeCertType::kObjectSigner, u"автентифікація об'єктів"},
    {TX509NetscapeCertType::kSSLCA, u"підписування сертифікатів для SSL"},
    {TX509NetscapeCertType::kSMIMECA, u"підписування сертифікатів для захисту електронної пошти"},
    {TX509NetscapeCertType::kCAObjectSigner,
     u"підписування сертифікатів для автентифікації об'єктів"},
}};

// Zero bits below the lowest set bit of a non-zero flag byte.
uint8_t unusedBits(uint8_t flags) {
  uint8_t n = 0;
  // Ends only when a set bit reaches the bottom, so zero must not be passed; encodeValue handles
  // that case first. For 0xA0 the result is 5.
  while ((flags & 1) == 0) {
    flags = static_cast<uint8_t>(flags >> 1);
    ++n;
  }
  return n;
}

}  // namespace

// ---- TX509NetscapeCertType ----

TX509NetscapeCertType::TX509NetscapeCertType() : TX509basicExtension(kOidNetscapeCertType, false) {
  encodeValue();
}

TX509NetscapeCertType::TX509NetscapeCertType(uint8_t certType)
    : TX509basicExtension(kOidNetscapeCertType, false), fCertType(certType) {
  encodeValue();
}

TX509NetscapeCertType::TX509NetscapeCertType(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidNetscapeCertType, false) {
  const DerReader content = takeValue(value, start);
  const std::span<const uint8_t> bits = content.data();
  // The element is read by position: tag, length, unused-bit count, flags. For 03 02 05 A0 the
  // flag byte is bits[3] = 0xA0.
  if (bits.size() >= 4) {
    fCertType = bits[3];
  } else if (bits.size() != 3 || bits[1] != 0x01) {
    // Only the empty BIT STRING (03 01 00) may be shorter than tag, length, count and flags.
    raiseExtensionError();
  }
}

void TX509NetscapeCertType::setFlag(uint8_t mask) {
  // Adds to the flags already set; a mask cannot clear one. The value has to be encoded again
  // afterwards or it would still show the old flags.
  fCertType = static_cast<uint8_t>(fCertType | mask);
  encodeValue();
}

void TX509NetscapeCertType::encodeValue() {
  buildValue([&](DerBuilder& b) {
    // No flag: the empty BIT STRING, as strict readers require for an unused-bit count of 8.
    if (fCertType == 0) {
      b.addBitString({}, 0);
    } else {
      // The unused-bit count follows from the lowest flag, so 0x20 is written as the content 05
      // 20.
      b.addBitString({&fCertType, 1}, unusedBits(fCertType));
    }
  });
}

std::u16string TX509NetscapeCertType::toString() const {
  std::u16string text = textHeading(u"Розширення: Призначення сертифіката по Netscape\r\n");
  for (const FlagText& flag : kFlagTexts) {
    if ((fCertType & flag.mask) == 0) continue;
    text += flag.text;
    text += u"\r\n";
  }
  return text;
}

std::unique_ptr<TX509basicExtension> TX509NetscapeCertType::clone() const {
  return std::make_unique<TX509NetscapeCertType>(*this);
}

// ---- TX509NetscapeText ----

template <class Derived>
TX509NetscapeText<Derived>::TX509NetscapeText(std::u16string text)
    : TX509basicExtension(Derived::kOid, false), ftext(std::move(text)) {
  // An IA5String: a text with a character above 127 has no bytes there and raises.
  buildValue([&](DerBuilder& b) {
    if (!fitsIa5String(ftext)) b.fail();
    b.addElement(kTagIa5String, textLowBytes(ftext));
  });
}

template <class Derived>
TX509NetscapeText<Derived>::TX509NetscapeText(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(Derived::kOid, false) {
  const DerReader content = takeValue(value, start);
  const std::span<const uint8_t> string = content.data();
  if constexpr (Derived::kReadsString) {
    if (decodeString(string, ftext, 0) != 0) raiseExtensionError();
  } else {
    // Tag and length byte, and the length bytes of a long form the writer uses for long texts;
    // the text runs to the end of the value whatever the length says.
    constexpr LengthLimits kSkippedLength{
        .maxLongBytes = 2, .largestShort = 0xFF, .withinInput = false};
    DerReader r(string);
    uint64_t ignored = 0;
    if (r.skip(1) && r.readLength(kSkippedLength, ignored) == LengthRead::kOk)
      ftext = bytesToText(string.subspan(r.position()));
  }
}

template <class Derived>
std::u16string TX509NetscapeText<Derived>::toString() const {
  return textHeading(Derived::kHeading) + ftext + u"\r\n";
}

template <class Derived>
std::unique_ptr<TX509basicExtension> TX509NetscapeText<Derived>::clone() const {
  // The cast holds as long as each class passes itself as Derived. Copying through it gives the
  // clone the full derived type.
  return std::make_unique<Derived>(static_cast<const Derived&>(*this));
}

// The member definitions are in this source file, so each string class has to be instantiated
// here. A new one left out of this list would fail to link where it is used.
template class TX509NetscapeText<TX509NetscapeBaseUrl>;
template class TX509NetscapeText<TX509NetscapeRevocationURL>;
template class TX509NetscapeText<TX509NetscapeCARevocationURL>;
template class TX509NetscapeText<TX509NetscapeCertRenewalURL>;
template class TX509NetscapeText<TX509NetscapeCAPolicyURL>;
template class TX509NetscapeText<TX509NetscapeSSLServerName>;
template class TX509NetscapeText<TX509NetscapeComment>;

}  // namespace pkit::der
