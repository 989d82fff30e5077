// makepfx: a key container and a certificate bundle packed into one PFX (see orlenta.h).
#include <vector>

#include "orlenta.h"
#include "pki/export_frame.h"
#include "pki/pfx_export.h"
#include "platform/wipe.h"

extern "C" PKIT_API int32_t PKIT_CALL makepfx(const char* password, const uint8_t* key,
                                              int32_t keyLen, const uint8_t* bundle,
                                              int32_t bundleLen, uint8_t* pfxOut, int32_t* pfxLen) {
  using namespace pkit;
  // Cleared ahead of the frame, so the early returns below leave a length of 0 and not the
  // caller's old value.
  if (pfxLen != nullptr) *pfxLen = 0;
  return exports::runExport(kPfxFailure, [&]() -> int32_t {
    if (pfxLen == nullptr) return kPfxFailure;
    const auto keyBytes = exports::byteArgument(key, keyLen);
    // An absent key and an empty one are the same error. For the bundle only absence is refused
    // here; an empty one goes on to makePfx.
    if (!keyBytes || keyBytes->empty()) return kPfxNoKey;
    const auto bundleBytes = exports::byteArgument(bundle, bundleLen);
    if (!bundleBytes) return kPfxBadBundle;
    const SecureText secret = exports::passwordArgument(password);

    std::vector<uint8_t> pfx;
    const int32_t status = makePfx(secret, *keyBytes, *bundleBytes, pfx);
    if (status != kPfxDone) return status;
    // Nothing is delivered unless makePfx has succeeded, and a PFX above kPfxCapacity gets its own
    // code.
    switch (exports::deliver(pfx, pfxOut, pfxLen, kPfxCapacity)) {
      case exports::Delivery::Delivered:
        return kPfxDone;
      case exports::Delivery::TooLarge:
        return kPfxTooLarge;
      // pfxLen was checked above, so this case only completes the switch and falls to the general
      // failure.
      case exports::Delivery::NoLengthPointer:
        break;
    }
    return kPfxFailure;
  });
}
