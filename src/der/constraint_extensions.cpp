/*
 * Builds and parses the values of four certificate extensions and prints them as text. Each class
 * has two ways in: a constructor from plain fields, which encodes them through buildValue, and a
 * constructor from stored bytes, which opens the OCTET STRING with takeValue and then reads the
 * content. Basic and policy constraints are matched mostly byte by byte through expect and take,
 * while name constraints are walked element by element. The name tests and toString work on the
 * decoded fields and do not go back to the encoded bytes.
 */
#include "der/constraint_extensions.h"

#include <limits>
#include <utility>
#include <vector>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

constexpr uint8_t kNoPathLength = 255;
// Context-specific tags. A0 and A1 are the constructed forms of [0] and [1] and hold the subtree
// lists; 80 and 81 are the primitive forms of the same numbers and hold the policy counts
// directly.
constexpr uint8_t kTagPermitted = 0xA0;
constexpr uint8_t kTagExcluded = 0xA1;
constexpr uint8_t kTagRequiredExplicit = 0x80;
constexpr uint8_t kTagInhibitMapping = 0x81;
// Name-constraint values may exceed 64 KiB (long subtree lists).
constexpr unsigned kMaxLengthBytes = 4;

// Consumes one byte and raises unless it is b. Decoders chain these calls to match a fixed layout,
// so their order is the byte order of the encoding.
void expect(DerReader& r, uint8_t b) {
  if (!r.expectByte(b)) raiseExtensionError();
}

uint8_t take(DerReader& r) {
  uint8_t b = 0;
  if (!r.readByte(b)) raiseExtensionError();
  return b;
}

// The subtree list of a [0]/[1] element, read as the SEQUENCE it is under its own tag.
std::unique_ptr<TgeneralSubtrees> readSubtrees(std::span<const uint8_t> element) {
  // Only the tag byte changes, A0 or A1 to 30, so the list decoder can start at offset 0 of the
  // new buffer as for an ordinary SEQUENCE.
  return std::make_unique<TgeneralSubtrees>(retagged(element, kTagSequence), 0);
}

// A non-negative INTEGER content of one to five bytes that fits a signed 32-bit value.
bool smallCount(std::span<const uint8_t> content, int32_t& value) {
  // Five bytes leave room for a leading zero: 00 7F FF FF FF passes and gives 2147483647. A set
  // top bit would make the INTEGER negative, so 80 is refused while 00 80 gives 128. On each
  // refusal value is left untouched.
  if (content.empty() || content.size() > 5 || (content[0] & 0x80) != 0) return false;
  // Five bytes fill at most 40 bits, so the 64-bit sum cannot overflow before the range check.
  uint64_t v = 0;
  for (uint8_t b : content) v = (v << 8) | b;
  if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  value = static_cast<int32_t>(v);
  return true;
}

std::u16string subtreeBlocks(const TgeneralSubtrees& list) {
  std::u16string text;
  // Appends a heading and its body, or nothing at all when the body is empty, so no heading stands
  // alone.
  auto block = [&](const char16_t* heading, const std::u16string& body) {
    if (body.empty()) return;
    text += heading;
    text += u"\r\n";
    text += body;
    text += u"\r\n";
  };
  block(u"E-mails:", list.getemails());
  block(u"DNS:", list.getdnss());
  block(u"URI:", list.geturis());
  block(u"IP:", list.getips());
  // Every directory-name subtree gets its own block, in list order.
  for (int32_t i = 0; i < list.size(); ++i) {
    const TGeneralSubtree* entry = list.subtreeAt(i);
    if (entry->isDN()) block(u"атрибути видавця сертифіката:", dnToString(entry->DN()));
  }
  return text;
}

}  // namespace

// ---- basic constraints ----

TX509basicConstraints::TX509basicConstraints(bool aca, int32_t apathLenconstraint)
    : TX509basicExtension(kOidBasicConstraints, true),
      fca(aca),
      fpathLenconstraint(static_cast<uint8_t>(apathLenconstraint & 0xFF)) {
  // The path length INTEGER is left out at 255. A CA with path length 3 becomes 30 06 01 01 FF 02
  // 01 03.
  buildValue([&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      b.addBoolean(fca);
      if (fpathLenconstraint != kNoPathLength) b.addUnsignedInteger(fpathLenconstraint);
    });
  });
}

TX509basicConstraints::TX509basicConstraints(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidBasicConstraints, true) {
  DerReader content = takeValue(value, start);
  // Taken before the first read, so it counts the SEQUENCE header too: 5 bytes for the BOOLEAN
  // alone, 8 with a one-byte path length, 9 with a two-byte one. These totals choose the branch
  // below.
  const std::size_t length = content.remaining();
  expect(content, kTagSequence);
  if (take(content) == 0) return;  // an empty SEQUENCE: no CA, no path length
  expect(content, kTagBoolean);
  expect(content, 0x01);
  const uint8_t flag = take(content);
  // DER allows just these two BOOLEAN values; another non-zero byte is refused rather than taken
  // as true.
  if (flag != 0xFF && flag != 0x00) raiseExtensionError();
  fca = flag == 0xFF;
  // No path length follows, so the field keeps its initial 255, which means none.
  if (length == 5) return;
  expect(content, kTagInteger);
  if (length == 8) {
    expect(content, 0x01);
    fpathLenconstraint = take(content);
  } else if (length == 9) {
    // The form this class writes for path lengths of 128 to 254.
    expect(content, 0x02);
    expect(content, 0x00);
    fpathLenconstraint = take(content);
    // A value below 128 fits in one byte, so the leading zero would be superfluous: 02 02 00 05 is
    // refused, 02 02 00 C8 gives 200.
    if (fpathLenconstraint < 0x80) raiseExtensionError();
  } else {
    raiseExtensionError();
  }
}

std::u16string TX509basicConstraints::toString() const {
  std::u16string text = textHeading(u"Розширення: основні обмеження\r\n");
  text += fca ? u"сертифікат центра сертифікації" : u"клієнтський сертифікат";
  text += u"\r\nобмеження на довжину шляху: ";
  text += fpathLenconstraint == kNoPathLength ? std::u16string(u"відсутні")
                                              : decimalText(fpathLenconstraint);
  text += u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509basicConstraints::clone() const {
  // Copies the concrete type, so a caller that holds only a base pointer still gets the flag and
  // path length along with the base part.
  return std::make_unique<TX509basicConstraints>(*this);
}

// ---- name constraints ----

TX509NameConstraints::TX509NameConstraints(const TgeneralSubtrees* permitted,
                                           const TgeneralSubtrees* excluded)
    : TX509basicExtension(kOidNameConstraints, true),
      fpermitted(permitted ? std::make_unique<TgeneralSubtrees>(*permitted) : nullptr),
      fexcluded(excluded ? std::make_unique<TgeneralSubtrees>(*excluded) : nullptr) {
  // Runs after the initialisers have copied both lists, because the encoding is made from the
  // members and not from the arguments.
  encodeValue();
}

TX509NameConstraints::TX509NameConstraints(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidNameConstraints, true) {
  // The wider length limit is repeated at each level, since the OCTET STRING, the SEQUENCE and a
  // single list can each pass 64 KiB. With the default of two length bytes a long list would be
  // refused at the outermost header.
  DerReader content = takeValue(value, start, kMaxLengthBytes);
  // The starting bytes are a placeholder: takeHeader replaces this reader with one over the
  // SEQUENCE content, or the constructor raises.
  DerReader elements(content.data());
  if (!takeHeader(content, kTagSequence, elements, kMaxLengthBytes)) raiseExtensionError();
  while (!elements.atEnd()) {
    DerElement element;
    if (!takeElement(elements, element, kMaxLengthBytes)) raiseExtensionError();
    // A repeated list replaces the one before; other elements are stepped over.
    if (element.tag == kTagPermitted) fpermitted = readSubtrees(element.whole);
    if (element.tag == kTagExcluded) fexcluded = readSubtrees(element.whole);
  }
}

// Written out because the lists are held by unique_ptr, which cannot be copied. Each object gets
// its own lists, and clone() depends on this. The value is not encoded again, as the base copy
// brings it along.
TX509NameConstraints::TX509NameConstraints(const TX509NameConstraints& other)
    : TX509basicExtension(other),
      fpermitted(other.fpermitted ? std::make_unique<TgeneralSubtrees>(*other.fpermitted)
                                  : nullptr),
      fexcluded(other.fexcluded ? std::make_unique<TgeneralSubtrees>(*other.fexcluded) : nullptr) {}

// The permitted list goes before the excluded one, in the order of their tags, and an absent list
// writes nothing. With both absent the result is an empty SEQUENCE, 30 00.
void TX509NameConstraints::encodeValue() {
  buildValue([&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      if (fpermitted) fpermitted->getencoded(b, kTagPermitted);
      if (fexcluded) fexcluded->getencoded(b, kTagExcluded);
    });
  });
}

// The caller owns the result. Changing it does not touch the list held here, which therefore stays
// in step with the encoded value.
std::unique_ptr<TgeneralSubtrees> TX509NameConstraints::permitted() const {
  return fpermitted ? std::make_unique<TgeneralSubtrees>(*fpermitted) : nullptr;
}

std::unique_ptr<TgeneralSubtrees> TX509NameConstraints::excluded() const {
  return fexcluded ? std::make_unique<TgeneralSubtrees>(*fexcluded) : nullptr;
}

bool TX509NameConstraints::ispermitted(const Tgeneralnames& names) const {
  for (int32_t i = 0; i < names.size(); ++i) {
    const TgeneralName& name = *names.getGeneralNameAt(i);
    // Starts true for each name and drops at the first subtree that does not match. With two
    // permitted subtrees, a name that matches just one of them does not count, and the search goes
    // on with the next name. Without a permitted list the inner loop does not run, so the first
    // name already gives true.
    bool all = true;
    for (int32_t j = 0; fpermitted && j < fpermitted->size() && all; ++j)
      all = fpermitted->subtreeAt(j)->matchNameConstraint(name);
    if (all) return true;
  }
  return false;
}

bool TX509NameConstraints::ispermitted(const TDistinguishedName& name) const {
  // A missing or empty list leaves nothing to fail, so the answer is then true.
  for (int32_t j = 0; fpermitted && j < fpermitted->size(); ++j)
    if (!fpermitted->subtreeAt(j)->matchNameConstraint(name)) return false;
  return true;
}

bool TX509NameConstraints::isprohibitted(const Tgeneralnames& names) const {
  // One matching pair is enough. Without names or without excluded subtrees there is no pair, and
  // the answer is false.
  for (int32_t i = 0; i < names.size(); ++i)
    for (int32_t j = 0; fexcluded && j < fexcluded->size(); ++j)
      if (fexcluded->subtreeAt(j)->matchNameConstraint(*names.getGeneralNameAt(i))) return true;
  return false;
}

bool TX509NameConstraints::isprohibitted(const TDistinguishedName& name) const {
  for (int32_t j = 0; fexcluded && j < fexcluded->size(); ++j)
    if (fexcluded->subtreeAt(j)->prohibittedConstraint(name)) return true;
  return false;
}

std::u16string TX509NameConstraints::toString() const {
  std::u16string text = textHeading(u"Розширення: Обмеження на имена\r\n");
  // The heading depends on the list being present, not on its having entries: an empty list still
  // prints its heading.
  if (fpermitted) text += u"дозволені имена:\r\n" + subtreeBlocks(*fpermitted);
  if (fexcluded) text += u"заборонені имена:\r\n" + subtreeBlocks(*fexcluded);
  return text;
}

std::unique_ptr<TX509basicExtension> TX509NameConstraints::clone() const {
  return std::make_unique<TX509NameConstraints>(*this);
}

// ---- policy constraints ----

TX509PolicyConstraints::TX509PolicyConstraints(int32_t required, int32_t inhibit, bool criticality)
    : TX509basicExtension(kOidPolicyConstraints, criticality),
      frequiredExplicitPolicy(required),
      finhibitPolicymapping(inhibit) {
  // Returning before buildValue leaves the value empty instead of writing an empty SEQUENCE, 30
  // 00.
  if (required < 0 && inhibit < 0) return;  // nothing to constrain: no value
  buildValue([&](DerBuilder& b) {
    // Zero is a real count and is written; only negative values are skipped. For required 0 and
    // inhibit 5 the result is 30 06 80 01 00 81 01 05.
    b.element(kTagSequence, [&] {
      if (required >= 0)
        b.addUnsignedInteger(static_cast<uint64_t>(required), kTagRequiredExplicit);
      if (inhibit >= 0) b.addUnsignedInteger(static_cast<uint64_t>(inhibit), kTagInhibitMapping);
    });
  });
}

TX509PolicyConstraints::TX509PolicyConstraints(std::span<const uint8_t> value, std::size_t start)
    : TX509PolicyConstraints(true, value, start) {}

TX509PolicyConstraints::TX509PolicyConstraints(bool criticality, std::span<const uint8_t> value,
                                               std::size_t start)
    : TX509basicExtension(kOidPolicyConstraints, criticality) {
  DerReader content = takeValue(value, start);
  expect(content, kTagSequence);
  // The raw length byte, not yet interpreted: 3 means one short field, 6 means both, and a
  // long-form length starts at 0x80 and ends in the default case below.
  const uint8_t length = take(content);
  std::span<const uint8_t> seq;
  // The one-byte forms are read by position; their INTEGER length bytes are not looked at.
  if (length == 3) {
    // For 80 01 05, seq[0] is the tag and seq[2] the count, 5. The field not named here keeps its
    // -1 and so reads as absent.
    if (!content.readBytes(3, seq)) raiseExtensionError();
    if (seq[0] == kTagRequiredExplicit) {
      frequiredExplicitPolicy = seq[2];
    } else if (seq[0] == kTagInhibitMapping) {
      finhibitPolicymapping = seq[2];
    } else {
      raiseExtensionError();
    }
    return;
  }
  if (length == 6) {
    if (!content.readBytes(6, seq)) raiseExtensionError();
    // Both tags must stand in this order; the same two fields swapped raise an error.
    if (seq[0] != kTagRequiredExplicit || seq[3] != kTagInhibitMapping) raiseExtensionError();
    frequiredExplicitPolicy = seq[2];
    finhibitPolicymapping = seq[5];
    return;
  }
  // Other lengths: counts of more than one byte (as this class writes counts above 127) are
  // read from well-formed elements; anything else, the empty SEQUENCE included, gives 0 and 0.
  frequiredExplicitPolicy = 0;
  finhibitPolicymapping = 0;
  DerReader elements(content.data());
  if (length == 0 || length >= 0x80 || !content.sub(length, elements)) return;
  // Results are gathered in locals and stored only when the whole list has been read, so a fault
  // in the second element does not leave the first one behind. The -1 also marks a field as not
  // yet seen.
  int32_t required = -1;
  int32_t inhibit = -1;
  while (!elements.atEnd()) {
    DerElement e;
    if (!takeElement(elements, e)) return;
    // Accepts the first tag once and only before the second one. A repeated, reversed or unknown
    // element falls to the last branch and ends the parsing.
    if (e.tag == kTagRequiredExplicit && required < 0 && inhibit < 0) {
      if (!smallCount(e.content, required)) return;
    } else if (e.tag == kTagInhibitMapping && inhibit < 0) {
      if (!smallCount(e.content, inhibit)) return;
    } else {
      return;
    }
  }
  if (required < 0 && inhibit < 0) return;
  // A field that did not occur is stored as -1. The content 80 02 00 C8 gives required 200 and
  // inhibit absent, while 80 02 00 C8 81 01 05 gives 200 and 5.
  frequiredExplicitPolicy = required;
  finhibitPolicymapping = inhibit;
}

std::u16string TX509PolicyConstraints::toString() const {
  // This heading's identifier line has its own spelling.
  std::u16string text = u"Розширення: обмеження політик безпеки\r\nоб'єктний идентифікатор: ";
  text += bytesToText(fOid);
  text += u"\r\nкритичність: ";
  text += fCriticalty ? u"true" : u"false";
  text += u"\r\n";
  // Zero is printed as a threshold; only a negative, absent field has no line.
  if (frequiredExplicitPolicy >= 0)
    text += u"поріг явного визначення політики безпеки: " + decimalText(frequiredExplicitPolicy) +
            u"\r\n";
  if (finhibitPolicymapping >= 0)
    text += u"поріг заборони використання відображених політик безпеки: " +
            decimalText(finhibitPolicymapping) + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509PolicyConstraints::clone() const {
  return std::make_unique<TX509PolicyConstraints>(*this);
}

// ---- inhibit any policy ----

TX509inhibitanypolicy::TX509inhibitanypolicy(int32_t skipcerts)
    : TX509basicExtension(kOidInhibitAnyPolicy, false), fskipcerts(skipcerts) {
  // Checked before the cast below, which would turn -1 into a very large unsigned number.
  if (skipcerts < 0) raiseExtensionError();
  // The value is a bare INTEGER with no SEQUENCE around it: a count of 5 is written as 02 01 05.
  buildValue([&](DerBuilder& b) { b.addUnsignedInteger(static_cast<uint64_t>(skipcerts)); });
}

TX509inhibitanypolicy::TX509inhibitanypolicy(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidInhibitAnyPolicy, false) {
  const DerReader content = takeValue(value, start);
  // A non-zero result is taken as a failed decoding and raised, so a constructed object holds a
  // count that was actually read.
  if (decodeInteger(content.data(), fskipcerts, 0) != 0) raiseExtensionError();
}

std::u16string TX509inhibitanypolicy::toString() const {
  return textHeading(u"Розширення: поріг ігнорування політики ANY POLICY\r\n") + u"значення: " +
         decimalText(fskipcerts) + u"\r\n";
}

std::unique_ptr<TX509basicExtension> TX509inhibitanypolicy::clone() const {
  return std::make_unique<TX509inhibitanypolicy>(*this);
}

}  // namespace pkit::der
