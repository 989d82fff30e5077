/*
 * Builds and reads the DER values of two certificate extensions, a list of qualified-certificate
 * statements and a list of biometric records, and renders both as Ukrainian text. When building,
 * the fields or records are prepared first and buildValue then runs a lambda that writes them
 * inside one outer SEQUENCE. When reading, takeValue gives the content and a loop walks that
 * SEQUENCE element by element into the same fields. The statements have no setters after
 * construction, while the biometric list grows through setData, which encodes the whole list
 * again.
 */
#include "der/qualified_statement_extensions.h"

#include <limits>
#include <utility>

#include "der/codec_helpers.h"
#include "der/primitives.h"
#include "der/reader.h"
#include "platform/text.h"

namespace pkit::der {
namespace {

// An identifier added here also needs a branch in toString, which otherwise prints no compliance
// line for it.
bool isCompliance(const std::string& oid) {
  return oid == kOidQcsUaCompliance || oid == kOidQcsEuCompliance || oid == kOidQcsRfc3739v1 ||
         oid == kOidQcsRfc3739v2;
}

bool isSecureDevice(const std::string& oid) {
  return oid == kOidQcsUaSecureDevice || oid == kOidQcsEuSecureDevice;
}

// Goes through encodeInteger, so a negative value comes back with count 0 and fails the whole
// build. For example, 123 becomes 02 01 7B.
void addInteger(DerBuilder& b, int32_t value) {
  std::vector<uint8_t> element;
  int32_t count = 0;
  encodeInteger(value, element, count, 0);
  if (count <= 0) b.fail();
  element.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  b.addRaw(element);
}

// Passes the whole element, tag and length included, because decodeInteger reads those itself.
// Content is taken as unsigned bits, so 02 01 FF gives 255 and four FF bytes give -1.
int32_t readInteger(DerReader& r) {
  DerElement e;
  int32_t value = 0;
  if (!takeElement(r, kTagInteger, e) || decodeInteger(e.whole, value, 0) != 0)
    raiseExtensionError();
  return value;
}

// Returns a reader limited to the element's content. The caller's loop relies on r moving past the
// whole element, so anything left unread inside is skipped.
DerReader enter(DerReader& r, uint8_t tag) {
  DerReader content(r.data());
  if (!takeHeader(r, tag, content)) raiseExtensionError();
  return content;
}

}  // namespace

// ---- TX509qsStatements ----

TX509qsStatements::TX509qsStatements(std::string aqcs, std::string aqcsdevice,
                                     std::u16string acurrency, int32_t moneyamount,
                                     int32_t aretention)
    : TX509basicExtension(kOidQcStatements, true),
      fuaqcs(std::move(aqcs)),
      fuaqcsdevice(std::move(aqcsdevice)),
      fcurrency(std::move(acurrency)),
      famount(moneyamount),
      fretention(aretention) {
  // Three significant digits: 1 234 567 is kept as 123 x 10^4.
  while (famount >= 1000) {
    // The division drops digits without rounding: 1999 becomes 199 with exponent 1, and
    // moneylimitvalue then gives 1990.
    famount /= 10;
    ++fexponent;
  }
  // Must come after the loop above, since the lambda reads famount and fexponent through
  // references.
  buildValue([&](DerBuilder& b) {
    b.element(kTagSequence, [&] {
      if (!fuaqcs.empty()) b.element(kTagSequence, [&] { b.addOid(fuaqcs); });
      if (famount > 0)
        b.element(kTagSequence, [&] {
          b.addOid(kOidQcsLimitValue);
          b.element(kTagSequence, [&] {
            // The alphabetic currency code is a PrintableString.
            if (!fitsPrintableString(fcurrency)) b.fail();
            b.addElement(kTagPrintableString, textLowBytes(fcurrency));
            addInteger(b, famount);
            // Written even when it is 0, because the reading constructor requires both integers
            // after the currency.
            addInteger(b, fexponent);
          });
        });
      if (fretention > 0)
        b.element(kTagSequence, [&] {
          b.addOid(kOidQcsRetentionPeriod);
          addInteger(b, fretention);
        });
      if (!fuaqcsdevice.empty()) b.element(kTagSequence, [&] { b.addOid(fuaqcsdevice); });
    });
  });
}

TX509qsStatements::TX509qsStatements() : TX509qsStatements({}, {}, {}, 0, 0) {}

TX509qsStatements::TX509qsStatements(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidQcStatements, true) {
  DerReader content = takeValue(value, start);
  DerReader statements = enter(content, kTagSequence);
  // Statements may come in any order, and a repeated one overwrites what the earlier one stored.
  while (!statements.atEnd()) {
    DerReader statement = enter(statements, kTagSequence);
    DerElement id;
    std::string oid;
    if (!takeElement(statement, kTagOid, id) || decodeOID(id.whole, oid, 0) != 0)
      raiseExtensionError();
    // What follows the identifier of a compliance or device statement (the semantics
    // information of RFC 3739) is not kept.
    if (isCompliance(oid)) {
      fuaqcs = std::move(oid);
    } else if (isSecureDevice(oid)) {
      fuaqcsdevice = std::move(oid);
    } else if (oid == kOidQcsRetentionPeriod) {
      fretention = readInteger(statement);
    } else if (oid == kOidQcsLimitValue) {
      DerReader money = enter(statement, kTagSequence);
      DerElement currency;
      // Any string type decodeString knows is accepted here, though the writer uses only
      // PrintableString. An empty currency gives code 4 and so raises.
      if (!takeElement(money, currency) || decodeString(currency.whole, fcurrency, 0) != 0)
        raiseExtensionError();
      // Both numbers are kept as read, without the reduction to three digits, so either may be
      // large or negative.
      famount = readInteger(money);
      fexponent = readInteger(money);
    }
    // Any other statement (the ETSI ones, say) is skipped whole.
  }
}

// An amount of 123 with exponent 4 gives 1 230 000.
int64_t TX509qsStatements::moneylimitvalue() const noexcept {
  int64_t value = famount;
  if (value <= 0) return value;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // At most 19 steps pass before the value would leave 64 bits, whatever the exponent.
  for (int32_t i = 0; i < fexponent; ++i) {
    // Tested before multiplying, because signed overflow is undefined. From 1, eighteen steps
    // reach 10^18, which exceeds kMax / 10, so the nineteenth returns kMax.
    if (value > kMax / 10) return kMax;
    value *= 10;
  }
  return value;
}

std::u16string TX509qsStatements::toString() const {
  std::u16string text = textHeading(u"Розширення: правила посиленої сертифікації\r\n");
  const char16_t* compliance = nullptr;
  if (fuaqcs == kOidQcsRfc3739v1 || fuaqcs == kOidQcsRfc3739v2)
    compliance = u"Сертифікат відповідає вимогам RFC 3739";
  else if (fuaqcs == kOidQcsEuCompliance)
    compliance = u"Сертифікат відповідає вимогам директиви EU 1999/93/EC";
  else if (fuaqcs == kOidQcsUaCompliance)
    compliance = u"Сертифікат відповідає вимогам закону України про цифровий підпис";
  // The parentheses build a string first, since a pointer and a literal cannot be added. An
  // unlisted identifier leaves the pointer null and prints nothing.
  if (compliance) text += compliance + (u"\r\nOID= " + bytesToText(fuaqcs)) + u"\r\n";

  const char16_t* device = nullptr;
  if (fuaqcsdevice == kOidQcsEuSecureDevice)
    device = u"Засоби створення і зберігання секретного ключа відповідають вимогам EU1999/93/EC";
  else if (fuaqcsdevice == kOidQcsUaSecureDevice)
    device = u"Створення і зберігвння секретного ключа відповідають вимогам ДСТСЗІ";
  if (device) text += device + (u"\r\nOID= " + bytesToText(fuaqcsdevice)) + u"\r\n";

  const int64_t limit = moneylimitvalue();
  if (limit > 0)
    text += u"Максимальний дозволений розмір фінансових операцій (" + fcurrency + u") - " +
            decimalText(limit) + u"\r\n";
  if (fretention > 0)
    text += u"Строк зберігання ідентифікаційних даних в архиві (років) - " +
            decimalText(fretention) + u"\r\n";
  return text;
}

std::unique_ptr<TX509basicExtension> TX509qsStatements::clone() const {
  return std::make_unique<TX509qsStatements>(*this);
}

// ---- TX509BiometricInfo ----

TX509BiometricInfo::TX509BiometricInfo() : TX509basicExtension(kOidBiometricInfo, false) {}

TX509BiometricInfo::TX509BiometricInfo(std::span<const uint8_t> value, std::size_t start)
    : TX509basicExtension(kOidBiometricInfo, false) {
  DerReader content = takeValue(value, start);
  DerReader records = enter(content, kTagSequence);
  while (!records.atEnd()) {
    DerElement record;
    // Broken framing raises, since the next record could not be found. Faults inside a framed
    // record are tolerated below, so the list keeps one entry per element.
    if (!takeElement(records, record)) raiseExtensionError();
    TBiometricData data;
    static_cast<void>(decodeBiometricData(record.whole, data, 0));
    fBiometricSyntax.push_back(std::move(data));
  }
}

// Works on a copy and moves it in only once the value is built, so a raise leaves the list as it
// was. Earlier records are encoded again too, and one that cannot be written raises even when ad
// is fine.
void TX509BiometricInfo::setData(const TBiometricData& ad) {
  std::vector<TBiometricData> records = fBiometricSyntax;
  records.push_back(ad);
  buildValue([&](DerBuilder& b) {  // raises before anything changes
    b.element(kTagSequence, [&] {
      for (const TBiometricData& data : records) addBiometricData(b, data);
    });
  });
  fBiometricSyntax = std::move(records);
}

TBiometricData TX509BiometricInfo::getBiometricData(int32_t item) const {
  // The negative test must precede the cast, which would turn -1 into a huge index.
  if (item < 0 || item >= size()) return {};
  return fBiometricSyntax[static_cast<std::size_t>(item)];
}

std::u16string TX509BiometricInfo::toString() const {
  std::u16string text = textHeading(u"Розширення: біометричні дані\r\n");
  for (const TBiometricData& data : fBiometricSyntax) {
    // Type 0 is shown as a portrait and every other value as a handwritten signature.
    text += data.predifinedBiometricType != 0 ? u"тип даних - власноручний підпис\r\n"
                                              : u"тип даних - портрет\r\n";
    if (!data.biometricDataID.empty())
      text += u"ідентифікатор даних: " + bytesToText(data.biometricDataID) + u"\r\n";
    text += u"ідентифікатор функції гешування" + bytesToText(data.hashAlgorithmOID) + u"\r\n";
    text += u"розміщення джерела біометричних даних: " + data.sourceDataUri + u"\r\n";
  }
  return text;
}

std::unique_ptr<TX509basicExtension> TX509BiometricInfo::clone() const {
  return std::make_unique<TX509BiometricInfo>(*this);
}

}  // namespace pkit::der
