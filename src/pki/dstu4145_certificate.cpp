// The certificate forms of the DSTU 4145 verifier constructors. They live with the certificate
// model because the public-key library does not link it; each takes the certificate's key info
// and runs the scheme's own certificate-key path.
#include "pki/certificate.h"
#include "pubkey/dstu4145_signature.h"

namespace pkit {

Tdstu4145Signature::Tdstu4145Signature(const TX509Certificate& C)
    : Tdstu4145Signature(CertificateKey{}, C.publicKeyInfo()) {}

Tdstu4145SignaturewithNullmd::Tdstu4145SignaturewithNullmd(const TX509Certificate& C)
    : Tdstu4145SignaturewithNullmd(CertificateKey{}, C.publicKeyInfo()) {}

TDstu4145Signaturewithsha1::TDstu4145Signaturewithsha1(const TX509Certificate& C)
    : TDstu4145Signaturewithsha1(CertificateKey{}, C.publicKeyInfo()) {}

TDstu4145Signaturewithsha256::TDstu4145Signaturewithsha256(const TX509Certificate& C)
    : TDstu4145Signaturewithsha256(CertificateKey{}, C.publicKeyInfo()) {}

TDstu4145Signaturewithsha384::TDstu4145Signaturewithsha384(const TX509Certificate& C)
    : TDstu4145Signaturewithsha384(CertificateKey{}, C.publicKeyInfo()) {}

TDstu4145Signaturewithsha512::TDstu4145Signaturewithsha512(const TX509Certificate& C)
    : TDstu4145Signaturewithsha512(CertificateKey{}, C.publicKeyInfo()) {}

}  // namespace pkit
