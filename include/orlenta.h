/* liborlenta: DSTU 4145 key pair, PKCS#8 key container, signed PKCS#10 request; PFX assembly.
 * Every function returns 0 on success and a negative status otherwise. */
#ifndef ORLENTA_H
#define ORLENTA_H

#include "pkit_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity the caller must give each output buffer of generatekeypairwithrequest. */
#define ORLENTA_KEYPAIR_OUTPUT_CAPACITY 4096

/* Generates a DSTU 4145 key pair on the 257-bit standard curve and returns the private key as a
 * password-protected PKCS#8 EncryptedPrivateKeyInfo, and a DER PKCS#10 request for the public
 * key, signed with the new key (DSTU 4145 with GOST 34.311) and checked against it.
 *
 *   password    protects the key container; null is the empty password
 *   name        22 strings in this order: commonName, surname, pseudonym, generationQualifier,
 *               initials, title, country, stateOrProvince, locality, postalCode,
 *               postOfficeBox, postalAddress, streetAddress, organization, organizationalUnit,
 *               facsimileTelephoneNumber, telephoneNumber, givenName, domainComponent,
 *               serialNumber, dnQualifier, emailAddress. A null entry (or a null array) leaves
 *               the attribute out; the 7th entry is never read: the country is always "UA".
 *   email       one rfc822Name in the subject alternative name; null or "" for none
 *   edrpou, drfo, eddr
 *               registry codes in the subject directory attributes; null or "" for none
 *   keyOut      receives the key container, or null
 *   keyLen      receives its length (must not be null)
 *   requestOut  receives the request, or null
 *   requestLen  receives its length (must not be null)
 *
 * Strings are zero-terminated UTF-8 (a string that is not valid UTF-8 is read as Windows-1251).
 * Neither output exceeds ORLENTA_KEYPAIR_OUTPUT_CAPACITY bytes; a result that would is refused
 * and its length reported as 0. A null output buffer receives nothing, but its length is still
 * reported.
 *
 * Status:
 *    0  done: key container and request written.
 *   -1  no key pair: key generation failed, the library could not start, keyLen or requestLen
 *       is null, or the key container could not be made. Nothing is written.
 *   -2  an extension could not be made, or the extensions exceed the capacity.
 *   -3  the request could not be made.
 *   -4  signing the request, or verifying it with its own public key, failed.
 *   -5  the request encoded to nothing, or exceeds the capacity (requestLen is then 0).
 * From -2 to -5 the key container and keyLen have already been written. */
PKIT_API int32_t PKIT_CALL generatekeypairwithrequest(const char* password, const char* const* name,
                                                      const char* email, const char* edrpou,
                                                      const char* drfo, const char* eddr,
                                                      uint8_t* keyOut, int32_t* keyLen,
                                                      uint8_t* requestOut, int32_t* requestLen);

#ifdef __cplusplus
}
#endif

#endif
