/* libmirvane: a certificate checked against its issuer; revocation status from a CRL.
 *
 * Both functions take DER bytes as a pointer and a length, copy them before use and return a
 * signed 32-bit status. Besides what the library sets up when it loads, they keep only caches
 * between calls (precomputed curve tables shared by the process, scratch space of each thread),
 * which change no answer; they may be called from any number of threads at once.
 *
 * The issuer certificate is trusted as given: it must be the caller's own trusted copy, byte for
 * byte. Do not pick it by its key identifier, its name or its public key value: a certificate
 * that shares those may carry other domain parameters, and the key then means another thing.
 * DSA and GOST 34.310 keys carry their group in the certificate and there is no table to match
 * them against, so only the bytes of the trusted certificate say which group is meant. Explicit
 * elliptic-curve parameters (DSTU 4145, ECDSA, GOST R 34.10-2001) are trusted only when they
 * equal a standard curve in every element, base point included (the DSTU 4145 default curves,
 * the NIST B, K and P curves, the SEC 2 prime curves); a key with any other explicit parameters
 * verifies nothing (-6, -2). */
#ifndef MIRVANE_H
#define MIRVANE_H

#include "pkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Checks cert (DER) against the certificate of its issuer (DER):
 *    0  all checks passed
 *   -1  cert cannot be decoded (also a null pointer or a negative length)
 *   -2  issuer cannot be decoded (likewise)
 *   -3  the key identifier of cert's authorityKeyIdentifier is not that of the issuer's
 *       subjectKeyIdentifier (also when either extension is missing)
 *   -4  cert is not valid now (its validity is compared with the current time as instants,
 *       so the answer does not depend on the time zone or its clock changes)
 *   -5  the issuer's keyUsage does not grant keyCertSign (also when it has no keyUsage)
 *   -6  cert's signature does not verify with the issuer's public key */
PKIT_API int32_t PKIT_CALL basiccrtverify(const uint8_t* cert, int32_t certLen,
                                          const uint8_t* issuer, int32_t issuerLen);

/* Revocation status of cert (DER) in the revocation list crl (DER). When issuerLen is above 0
 * the list's signature is checked with the issuer certificate (DER); otherwise it is not, and
 * the status of a list from any other issuer, or of a forged one, is reported as it stands.
 * Nothing checks that the list belongs to cert's issuer: give the certificate of cert's issuer
 * to trust the answer.
 *    0  neither revoked nor on hold; *reason = -1
 *    1  revoked; *reason = the entry's reason code (0 when the entry gives none)
 *    2  on hold; *reason = 6
 *   -1  the list is not current (its nextUpdate has passed, or it has none): replaces 0, 1 or
 *       2, and *reason is written as for the status it replaces
 *   -2  an issuer was given and the list's signature does not verify with it
 *   -3  cert, the issuer (when given) or the list cannot be decoded
 * reason may be null (nothing is written); on -2 and -3 it is left untouched. The revocation
 * dates and nextUpdate are compared with the current time as instants, as in basiccrtverify. */
PKIT_API int32_t PKIT_CALL verifystatuscrl(const uint8_t* cert, int32_t certLen,
                                           const uint8_t* crl, int32_t crlLen,
                                           const uint8_t* issuer, int32_t issuerLen,
                                           int32_t* reason);

#ifdef __cplusplus
}
#endif

#endif
