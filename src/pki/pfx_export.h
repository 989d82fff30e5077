#pragma once
// The road of the PFX export: a key container and the certificates of a CMS SignedData bundle
// packed into one password-protected PFX. A container of the system's own form must open with
// the password; whatever the key bytes are, they go into a shrouded key bag as they are,
// with the subject key identifier of the bundle's first certificate as its localKeyId; the
// first three certificates go into certificate bags inside password-encrypted content; a MAC
// under the same password and the same salt and count protects the whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/wipe.h"

namespace pkit {

// Status codes of the PFX export.
inline constexpr int32_t kPfxDone = 0;
inline constexpr int32_t kPfxBadBundle = -1;  // the bundle is no readable SignedData
inline constexpr int32_t kPfxTooLarge = -2;   // the PFX would not fit kPfxCapacity
inline constexpr int32_t kPfxNoKeyId = -3;    // no certificate, or no subject key identifier
inline constexpr int32_t kPfxNoKey = -4;      // no key container, or one that does not open
inline constexpr int32_t kPfxFailure = -5;    // anything else

// The largest PFX the export returns: the caller's buffer holds this many bytes.
inline constexpr std::size_t kPfxCapacity = 8192;
// The localKeyId: the subject key identifier, cut to or zero-padded to this size.
inline constexpr std::size_t kPfxLocalKeyIdSize = 32;
// Certificates of the bundle put into the PFX, in bundle order.
inline constexpr int32_t kPfxMaxCertificates = 3;

// Builds the PFX into pfx and returns kPfxDone, or returns another status (pfx then empty).
// Only the bundle's own refusal (cmsexception) becomes a status; other exceptions, such as a
// certificate in the bundle that cannot be decoded, pass to the caller.
int32_t makePfx(const SecureText& password, std::span<const uint8_t> key,
                std::span<const uint8_t> bundle, std::vector<uint8_t>& pfx);

}  // namespace pkit
