#pragma once
// Extensions of revocation lists and their entries, and the nonce of an OCSP exchange: reason
// code, invalidity date, hold instruction, CRL number, delta CRL indicator and nonce. Only the
// delta CRL indicator is written critical (a delta list taken for a complete one would hide
// revocations); every decoder sets the flag false, as it does for the others. Faults raise
// extensionexception with "Extension exception".
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "der/extension.h"
#include "platform/bigint.h"
#include "platform/datetime.h"

namespace pkit::der {

inline constexpr const char* kOidHoldNone = "1.2.840.10040.2.1";
inline constexpr const char* kOidHoldCallIssuer = "1.2.840.10040.2.2";
inline constexpr const char* kOidHoldReject = "1.2.840.10040.2.3";

class TX509reasoncode : public TX509basicExtension {
 public:
  // Codes 0-6 and 8-10; 7 (unassigned) and anything else raise.
  explicit TX509reasoncode(int32_t areason);
  // The value must be exactly 04 03 0A 01 and an accepted code.
  TX509reasoncode(std::span<const uint8_t> value, std::size_t start);
  TX509reasoncode(const TX509reasoncode&) = default;

  int32_t reasonCode() const noexcept { return freasonCode; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  int32_t freasonCode = 0;
};

class TX509invaliditydate : public TX509basicExtension {
 public:
  // The local date-time, written as GeneralizedTime in UTC.
  explicit TX509invaliditydate(TDateTime adate);
  // GeneralizedTime or UTCTime, converted to local time.
  TX509invaliditydate(std::span<const uint8_t> value, std::size_t start);
  TX509invaliditydate(const TX509invaliditydate&) = default;

  TDateTime invaliditydate() const noexcept { return finvaliditydate; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  TDateTime finvaliditydate = kZeroDateTime;
};

class TX509HoldInstruction : public TX509basicExtension {
 public:
  // The instruction "none".
  TX509HoldInstruction();
  TX509HoldInstruction(std::span<const uint8_t> value, std::size_t start);
  TX509HoldInstruction(const TX509HoldInstruction&) = default;

  const std::string& holdinstruction() const noexcept { return fHoldIntsruction; }
  bool none() const noexcept { return fHoldIntsruction == kOidHoldNone; }
  bool callIssuer() const noexcept { return fHoldIntsruction == kOidHoldCallIssuer; }
  bool reject() const noexcept { return fHoldIntsruction == kOidHoldReject; }
  void setCallIssuer();
  void setReject();

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  void encodeValue();

  std::string fHoldIntsruction = kOidHoldNone;
};

class TX509CRLnumber : public TX509basicExtension {
 public:
  // A negative number raises: the INTEGER writer has no form for it.
  explicit TX509CRLnumber(int32_t crlnumber);
  // A number of more than four value bytes is read whole inside its element; the property
  // then holds its low 32 bits.
  TX509CRLnumber(std::span<const uint8_t> value, std::size_t start);
  TX509CRLnumber(const TX509CRLnumber&) = default;

  int32_t Crlnumber() const noexcept { return fcrlnumber; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  int32_t fcrlnumber = 0;
};

class TX509deltaCRLIndicator : public TX509basicExtension {
 public:
  // The base CRL number, written critical; a negative number raises.
  explicit TX509deltaCRLIndicator(int32_t deltaCRL);
  // As the CRL number; the flag is set false.
  TX509deltaCRLIndicator(std::span<const uint8_t> value, std::size_t start);
  TX509deltaCRLIndicator(const TX509deltaCRLIndicator&) = default;

  int32_t deltaCRLIndicator() const noexcept { return fdeltacrlindicator; }

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  int32_t fdeltacrlindicator = 0;
};

class TX509OCSPNonce : public TX509basicExtension {
 public:
  // Keeps its own copy; the value is 04 n+2 04 n and the n magnitude bytes (no sign pad).
  explicit TX509OCSPNonce(const TBigInt& nonce);
  // The inner element's tag is not checked; its content is the unsigned magnitude.
  TX509OCSPNonce(std::span<const uint8_t> value, std::size_t start);
  TX509OCSPNonce(const TX509OCSPNonce&) = default;

  void getNonce(TBigInt& anonce) const;
  // Upper-case hexadecimal digits.
  std::u16string hexnonce() const;

  std::u16string toString() const override;
  std::unique_ptr<TX509basicExtension> clone() const override;

 private:
  TBigInt fnonce;
};

}  // namespace pkit::der
