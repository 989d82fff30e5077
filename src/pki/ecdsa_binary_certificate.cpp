// The certificate forms of the binary-curve ECDSA verifiers and of the classifier. They live
// with the certificate model because the public-key library does not link it; each takes the
// certificate's SubjectPublicKeyInfo and runs the key-info path.
#include "pki/certificate.h"
#include "pubkey/ecdsa_binary.h"
#include "pubkey/ecdsa_binary_params.h"

namespace pkit {

int32_t isBinaryCurveCertificate(const TX509Certificate& certificate) {
  return isBinaryCurvePublicKeyInfo(certificate.publicKeyInfo());
}

TECDSAsignature::TECDSAsignature(const TX509Certificate& C)
    : TECDSAsignature(Digest::Sha1, C.publicKeyInfo()) {}

TECDSAsignatureSha256::TECDSAsignatureSha256(const TX509Certificate& C)
    : TECDSAsignature(Digest::Sha256, C.publicKeyInfo()) {}

TECDSAsignatureSha384::TECDSAsignatureSha384(const TX509Certificate& C)
    : TECDSAsignature(Digest::Sha384, C.publicKeyInfo()) {}

TECDSAsignatureSha512::TECDSAsignatureSha512(const TX509Certificate& C)
    : TECDSAsignature(Digest::Sha512, C.publicKeyInfo()) {}

TECDSAsignatureRecommended::TECDSAsignatureRecommended(const TX509Certificate& C)
    : TECDSAsignature(Digest::Recommended, C.publicKeyInfo()) {}

}  // namespace pkit
