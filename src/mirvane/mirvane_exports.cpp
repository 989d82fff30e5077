// The two exports of libmirvane: a certificate against its issuer, and a certificate's status
// in a revocation list. Each runs in the export frame: the thread is registered for the call,
// inputs are copied before use, and no exception leaves the library.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "der/key_identifier_extensions.h"
#include "der/key_usage_extensions.h"
#include "mirvane.h"
#include "mirvane/crl/validation.h"
#include "pki/export_frame.h"

namespace {

using pkit::exports::byteArgument;
using pkit::exports::runExport;

// A list is not copied whole: the status pass copies it a window at a time as it reads it
// (mirvane/crl/status_pass.h), so the caller's bytes are still read once and a list of many
// megabytes is not held twice. The same rule as byteArgument for what counts as no input.
pkit::mirvane::InputView listArgument(const uint8_t* data, int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) return std::nullopt;
  if (length == 0) return std::span<const uint8_t>();
  return std::span<const uint8_t>(data, static_cast<std::size_t>(length));
}

}  // namespace

extern "C" {

PKIT_API int32_t PKIT_CALL basiccrtverify(const uint8_t* cert, int32_t certLen,
                                          const uint8_t* issuer, int32_t issuerLen) {
  // Anything unexpected once both inputs are decoded counts as a signature that does not
  // verify: the most general failure of this export.
  return runExport(pkit::mirvane::kVerifyBadSignature, [&] {
    const std::optional<std::vector<uint8_t>> certBytes = byteArgument(cert, certLen);
    const std::optional<std::vector<uint8_t>> issuerBytes = byteArgument(issuer, issuerLen);
    return pkit::mirvane::checkCertificate(certBytes, issuerBytes, pkit::nowUTC());
  });
}

PKIT_API int32_t PKIT_CALL verifystatuscrl(const uint8_t* cert, int32_t certLen, const uint8_t* crl,
                                           int32_t crlLen, const uint8_t* issuer, int32_t issuerLen,
                                           int32_t* reason) {
  return runExport(pkit::mirvane::kCrlUndecodable, [&] {
    const std::optional<std::vector<uint8_t>> certBytes = byteArgument(cert, certLen);
    std::optional<std::vector<uint8_t>> issuerBytes;
    if (issuerLen > 0) issuerBytes = byteArgument(issuer, issuerLen);
    return pkit::mirvane::crlStatusOfView(certBytes, listArgument(crl, crlLen), issuerLen > 0,
                                          issuerBytes, pkit::nowUTC(), reason);
  });
}

}  // extern "C"
