#pragma once
// What the two mirvane exports decide, apart from the export frame: the checks of a
// certificate against its issuer and the revocation status from a list, at a given time.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/datetime.h"

namespace pkit::mirvane {

// basiccrtverify.
inline constexpr int32_t kVerifyOk = 0;
inline constexpr int32_t kVerifyBadCertificate = -1;
inline constexpr int32_t kVerifyBadIssuer = -2;
inline constexpr int32_t kVerifyKeyIdMismatch = -3;
inline constexpr int32_t kVerifyNotValidNow = -4;
inline constexpr int32_t kVerifyNoCertSignRight = -5;
inline constexpr int32_t kVerifyBadSignature = -6;

// verifystatuscrl.
inline constexpr int32_t kCrlGood = 0;
inline constexpr int32_t kCrlRevoked = 1;
inline constexpr int32_t kCrlOnHold = 2;
inline constexpr int32_t kCrlNotCurrent = -1;
inline constexpr int32_t kCrlBadSignature = -2;
inline constexpr int32_t kCrlUndecodable = -3;
inline constexpr int32_t kReasonNone = -1;
inline constexpr int32_t kReasonHold = 6;

using Input = std::optional<std::vector<uint8_t>>;
// An input read where it lies (none: no input at all).
using InputView = std::optional<std::span<const uint8_t>>;

// The checks of basiccrtverify at the instant now (UTC, as nowUTC gives it; every date is
// compared as an instant, so the answer does not depend on the time zone); an absent input
// (null or negative length) cannot be decoded.
[[nodiscard]] int32_t checkCertificate(const Input& cert, const Input& issuer, TDateTime now);

// The status of verifystatuscrl at the instant now (UTC, as for checkCertificate). The list's
// signature is checked only when issuerGiven; reason (may be null) is written for every status
// but -2 and -3. The list is read in one pass (status_pass.h), which copies it a window at a
// time: the caller's bytes are never held twice.
[[nodiscard]] int32_t crlStatusOfView(const Input& cert, InputView crl, bool issuerGiven,
                                      const Input& issuer, TDateTime now, int32_t* reason);
// The same for a list held whole.
[[nodiscard]] int32_t crlStatus(const Input& cert, const Input& crl, bool issuerGiven,
                                const Input& issuer, TDateTime now, int32_t* reason);

}  // namespace pkit::mirvane
