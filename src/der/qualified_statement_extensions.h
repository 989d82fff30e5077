#pragma once
// The qualified-certificate statements (compliance, limit value, retention period, secure
// device) and the biometric information extension. Statements this system does not know, such
// as the ETSI ones other software writes, are skipped when reading; its own identifiers are the
// ones it writes. Faults raise extensionexception with "Extension exception".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "der/access_description.h"
#include "der/extension.h"

namespace pkit::der {

inline constexpr const char* kOidQcsEuCompliance = "0.4.0.1";
inline constexpr const char* kOidQcsRfc3739v1 = "1.3.6.1.5.5.7.11.1";
inline constexpr const char* kOidQcsRfc3739v2 = "1.3.6.1.5.5.7.11.2";
inline constexpr const char* kOidQcsUaCompliance = "1.2.804.2.1.1.1.2.1";
inline constexpr const char* kOidQcsEuSecureDevice = "0.4.0.4";
inline constexpr const char* kOidQcsUaSecureDevice = "1.2.804.2.1.1.1.2.2";
inline constexpr const char* kOidQcsLimitValue = "0.4.0.2";
inline constexpr const char* kOidQcsRetentionPeriod = "0.4.0.3";

class TX509qsStatements : public TX509basicExtension {
 public:
  // Critical. Empty texts and amounts or retention periods of 0 or below leave their statement
  // out; an amount of 1000 or more is kept to three significant digits with an exponent. A
  // currency PrintableString cannot hold (a letter outside A-Z a-z, '@') raises.
  TX509qsStatements(std::string aqcs, std::string aqcsdevice, std::u16string acurrency,
                    int32_t moneyamount, int32_t aretention);
  // No statements: the value 04 02 30 00.
  TX509qsStatements();
  TX509qsStatements(std::span<const uint8_t> value, std::size_t start);
  TX509qsStatements(const TX509qsStatements&) = default;

  const std::string& ua_qcs_compliance() const noexcept { return fuaqcs; }
  const std::string& ua_qcs_device_compliance() const noexcept { return fuaqcsdevice; }
  const std::u16string& currencyunit() const noexcept { return fcurrency; }
  // amount x 10^exponent (the amount alone for an exponent of 0 or below), computed in 64 bits
  // and held at the largest 64-bit value when a decoded exponent would pass it.
  int64_t moneylimitvalue() const noexcept;
  int32_t retention_period() const noexcept { return fretention; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::string fuaqcs;
  std::string fuaqcsdevice;
  std::u16string fcurrency;
  int32_t famount = 0;
  int32_t fexponent = 0;
  int32_t fretention = 0;
};

class TX509BiometricInfo : public TX509basicExtension {
 public:
  // No records; the value stays empty until the first is added.
  TX509BiometricInfo();
  // Reads the extension value at start. A record that is not well formed is kept with what
  // could be read of it (unreported, as stored values have relied on).
  TX509BiometricInfo(std::span<const uint8_t> value, std::size_t start);
  TX509BiometricInfo(const TX509BiometricInfo&) = default;

  int32_t size() const noexcept { return static_cast<int32_t>(fBiometricSyntax.size()); }
  // Appends a copy and rebuilds the value; a record that cannot be written (an invalid OID, an
  // S-box that is not 64 bytes, a source URI with a character above 127) raises and appends
  // nothing.
  virtual void setData(const TBiometricData& ad);
  // A copy of the record at a zero-based index; an empty record (type 0) outside the list.
  TBiometricData getBiometricData(int32_t item) const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  std::vector<TBiometricData> fBiometricSyntax;
};

}  // namespace pkit::der
