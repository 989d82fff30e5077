/*
 * Holds the subject and issuer alternative name extensions as a parsed name list plus its encoded
 * value, and keeps the two in step. Decoding fills both from the input bytes. Every setter goes
 * through one update routine that edits a copy, checks it, encodes it and then replaces both
 * members, so a rejected change leaves the extension as it was. Lookups and the text output read
 * the parsed list alone. The issuer variant reuses all of this and differs in its OID and its
 * wording.
 */
#include "der/alt_name_extensions.h"

#include <utility>

#include "der/alt_name_extensions_internal.h"
#include "der/extension_value_internal.h"
#include "der/primitives.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace pkit::der {

// An empty result means the list could not be encoded; the update routine relies on that as its
// failure signal.
std::vector<uint8_t> encodeAltNameValue(const Tgeneralnames& names) {
  std::vector<uint8_t> value;
  if (!buildExtnValue(value, [&](DerBuilder& b) { names.addEncoded(b); })) value.clear();
  return value;
}

// The list is parsed into a local first, so if parsing throws, neither output has been touched.
// The value keeps the complete outer element, header included, while the names are parsed from its
// content at offset 0.
bool decodeAltNameValue(std::span<const uint8_t> bytes, std::size_t start,
                        std::vector<uint8_t>& value, Tgeneralnames& names) {
  DerElement outer;
  if (!takeExtnValue(bytes, start, outer)) return false;
  Tgeneralnames read(outer.content, 0);
  value.assign(outer.whole.begin(), outer.whole.end());
  names = std::move(read);
  return true;
}

// ---- the extension classes ----

TX509SubjectAltName::TX509SubjectAltName() : TX509basicExtension(kOidSubjectAltName, false) {}

// A value whose outer element cannot be read ends construction with an exception, so no
// half-filled extension object results.
TX509SubjectAltName::TX509SubjectAltName(std::span<const uint8_t> value, std::size_t position)
    : TX509basicExtension(kOidSubjectAltName, false) {
  if (!decodeAltNameValue(value, position, fValue, fGeneralNames)) raiseExtensionError();
}

namespace {

// rfc822Name, dNSName and uniformResourceIdentifier are IA5Strings, written one byte per
// character: a character above 127 has no byte there.
bool namesFitTheirType(const Tgeneralnames& names) {
  // Other kinds of name pass unchecked here; a directory name with unsuitable text is caught
  // later, when encoding yields nothing.
  for (int32_t i = 0; i < names.size(); ++i) {
    const TgeneralName* name = names.getGeneralNameAt(i);
    const int32_t code = name->code();
    if ((code == kGeneralNameEmail || code == kGeneralNameDns || code == kGeneralNameUri) &&
        !fitsIa5String(name->strdata()))
      return false;
  }
  return true;
}

}  // namespace

// The order matters: everything that can reject the change runs on the copy, and the members are
// assigned last. Assigning the names before encoding would leave a new list beside an old value
// when encoding fails. For example, setting an e-mail address with a Cyrillic letter throws at the
// type check, and the previous addresses and bytes both remain.
template <typename Change>
void TX509SubjectAltName::update(Change&& change) {
  Tgeneralnames next = fGeneralNames;
  change(next);
  if (!namesFitTheirType(next)) throw generalnamesexception(kGeneralNamesError);
  std::vector<uint8_t> value = encodeAltNameValue(next);
  // A directory name with a text its type cannot hold is not written either.
  if (value.empty()) throw generalnamesexception(kGeneralNamesError);
  fGeneralNames = std::move(next);
  fValue = std::move(value);
}

void TX509SubjectAltName::setEmail(const std::u16string& data) {
  update([&](Tgeneralnames& list) { list.setemails(data); });
}
void TX509SubjectAltName::setDNS(const std::u16string& data) {
  update([&](Tgeneralnames& list) { list.setdnss(data); });
}
void TX509SubjectAltName::setURI(const std::u16string& data) {
  update([&](Tgeneralnames& list) { list.seturis(data); });
}
void TX509SubjectAltName::setIP(const std::u16string& data) {
  update([&](Tgeneralnames& list) { list.setips(data); });
}
void TX509SubjectAltName::setDN(const TDistinguishedName& data) {
  update([&](Tgeneralnames& list) { list.setDN(data); });
}
void TX509SubjectAltName::setOthername(const TpersonalID& data) {
  update([&](Tgeneralnames& list) { list.setOthername(data); });
}
void TX509SubjectAltName::setOthername(const TenterprizeID& data) {
  update([&](Tgeneralnames& list) { list.setOthername(data); });
}
// Replaces the whole list rather than one kind of name, yet passes the same checks and re-encoding
// as the single setters.
void TX509SubjectAltName::setgeneralnames(const Tgeneralnames& gns) {
  update([&](Tgeneralnames& list) { list = gns; });
}

int32_t TX509SubjectAltName::countOf(int32_t code) const noexcept {
  int32_t n = 0;
  for (int32_t i = 0; i < fGeneralNames.size(); ++i)
    if (fGeneralNames.getGeneralNameAt(i)->code() == code) ++n;
  return n;
}

int32_t TX509SubjectAltName::emailcount() const noexcept {
  return countOf(kGeneralNameEmail);
}
int32_t TX509SubjectAltName::dnscount() const noexcept {
  return countOf(kGeneralNameDns);
}
int32_t TX509SubjectAltName::uricount() const noexcept {
  return countOf(kGeneralNameUri);
}
int32_t TX509SubjectAltName::ipcount() const noexcept {
  return countOf(kGeneralNameIp);
}

std::u16string TX509SubjectAltName::getEmailAt(int32_t index) const {
  int32_t seen = 0;
  for (int32_t i = 0; i < fGeneralNames.size() && index >= 0; ++i) {
    const TgeneralName* name = fGeneralNames.getGeneralNameAt(i);
    if (!name->isEmail()) continue;
    if (seen++ == index) return name->strdata();
  }
  return {};
}

// Returns a copy of the first directory name. When there is none the result is a cleared name, so
// the caller cannot tell that case from a directory name that is itself empty.
TDistinguishedName TX509SubjectAltName::DirectoryName() const {
  for (int32_t i = 0; i < fGeneralNames.size(); ++i) {
    const TgeneralName* name = fGeneralNames.getGeneralNameAt(i);
    if (name->isDN()) return name->DN();
  }
  TDistinguishedName none;
  clearDN(none);
  return none;
}

// The pointer is borrowed from the name list. A successful setter replaces that list, so do not
// keep the pointer across one.
const TotherName* TX509SubjectAltName::firstOtherName() const noexcept {
  for (int32_t i = 0; i < fGeneralNames.size(); ++i) {
    const TgeneralName* name = fGeneralNames.getGeneralNameAt(i);
    if (name->isothername()) return name->othername();
  }
  return nullptr;
}

// Looks no further than the first other name: if that one holds no personal identification, a
// later one that does is not found. The enterprise lookup works the same way.
const TpersonalID* TX509SubjectAltName::PersonalId() const noexcept {
  const TotherName* other = firstOtherName();
  return other != nullptr ? other->personalID() : nullptr;
}

const TenterprizeID* TX509SubjectAltName::EnterprizeID() const noexcept {
  const TotherName* other = firstOtherName();
  return other != nullptr ? other->enterprizeID() : nullptr;
}

// The caller owns this copy. Editing it does not affect the extension until it is handed back
// through setgeneralnames.
std::unique_ptr<Tgeneralnames> TX509SubjectAltName::generalnames() const {
  return std::make_unique<Tgeneralnames>(fGeneralNames);
}

// Builds the display text in a fixed order of kinds, not in list order, and leaves out the heading
// of a kind with no entries. The flag selects the issuer's wording and also drops the contact
// block.
std::u16string TX509SubjectAltName::namesText(bool issuer) const {
  std::u16string text =
      textHeading(issuer ? u"Розширення: додаткові атрибути видавця сертифіката\r\n"
                         : u"Розширення: додаткові атрибути власника сертифіката\r\n");
  if (const std::u16string list = emails(); !list.empty()) text += u"E-mails:\r\n" + list + u"\r\n";
  // Position 0 may give null for an empty list, hence the test below. The contact details appear
  // just when the very first entry is an other name; one further down is not shown in this block.
  const TgeneralName* first = fGeneralNames.getGeneralNameAt(0);
  if (!issuer && first != nullptr && first->isothername() && first->othername() != nullptr) {
    const TotherName& other = *first->othername();
    text += u" Other name:\r\n" + other.contactaddr() + u" " + other.contacttel() + u" " +
            other.contactemail() + u"\r\n";
  }
  if (const std::u16string list = dns(); !list.empty()) text += u"DNS:\r\n" + list + u"\r\n";
  if (const std::u16string list = uri(); !list.empty()) text += u"URI:\r\n" + list + u"\r\n";
  if (const std::u16string list = ip(); !list.empty()) text += u"IP:\r\n" + list + u"\r\n";
  // Every directory name gets its own line under the one heading.
  std::u16string directoryNames;
  for (int32_t i = 0; i < fGeneralNames.size(); ++i) {
    const TgeneralName* name = fGeneralNames.getGeneralNameAt(i);
    if (!name->isDN()) continue;
    if (const std::u16string line = dnToString(name->DN()); !line.empty())
      directoryNames += line + u"\r\n";
  }
  if (!directoryNames.empty())
    text +=
        (issuer ? u"атрибути видавця сертифіката:\r\n" : u"атрибути власника сертифіката:\r\n") +
        directoryNames;
  // A second pass covers every other name, unlike the contact block above, and prints it as
  // personal or enterprise identification. An other name that is neither adds nothing.
  for (int32_t i = 0; i < fGeneralNames.size(); ++i) {
    const TgeneralName* name = fGeneralNames.getGeneralNameAt(i);
    if (!name->isothername()) continue;
    if (const TpersonalID* perso = name->personalid()) {
      text += u"Персональна ідентифікація: \r\n";
      text += u"номер паспорта: " + perso->passno() + u"\r\n";
      text += u"ким виданий: " + perso->passissuer() + u"\r\n";
      text += u"дата видачі: " + dateTimeToText(perso->passissuedate()) + u"\r\n";
      if (!perso->taxidno().empty())
        text += (issuer ? u"ідентифікаційний код: " : u"ідентифікаціний код: ") + perso->taxidno() +
                u"\r\n";
    } else if (const TenterprizeID* enterprize = name->enterprizeID()) {
      text += issuer ? u"Идентифікація підприємства:\r\n" : u"Ідентифікація підприємства:\r\n";
      text += u"ЄДРПОУ: " + enterprize->zkpo() + u"\r\n";
      // The account decides for all three bank lines: without one, the bank branch and its code
      // are left out even if they are filled in.
      if (!enterprize->account().empty()) {
        text += u"розрахунковий рахунок: " + enterprize->account() + u"\r\n";
        text += u"відділення банку: " + enterprize->bank() + u"\r\n";
        text += u"МФО: " + enterprize->mfo() + u"\r\n";
      }
    }
  }
  return text;
}

std::u16string TX509SubjectAltName::toString() const {
  return namesText(false);
}

std::unique_ptr<TX509basicExtension> TX509SubjectAltName::clone() const {
  return std::make_unique<TX509SubjectAltName>(*this);
}

// The base constructor has already set the subject OID, so it is overwritten here; the same holds
// for the two constructors below.
TX509IssuerAltName::TX509IssuerAltName() {
  fOid = kOidIssuerAltName;
}

TX509IssuerAltName::TX509IssuerAltName(std::span<const uint8_t> value, std::size_t position)
    : TX509SubjectAltName(value, position) {
  fOid = kOidIssuerAltName;
}

// Turns a subject extension into an issuer one with the same names. The encoded value is copied
// unchanged, which works because it is built from the names alone and does not contain the
// extension's OID.
TX509IssuerAltName::TX509IssuerAltName(const TX509SubjectAltName& altname)
    : TX509SubjectAltName(altname) {
  fOid = kOidIssuerAltName;
}

std::u16string TX509IssuerAltName::toString() const {
  return namesText(true);
}

// Needed besides the base version, which would build a subject extension and so lose the issuer
// wording of the text.
std::unique_ptr<TX509basicExtension> TX509IssuerAltName::clone() const {
  return std::make_unique<TX509IssuerAltName>(*this);
}

}  // namespace pkit::der
