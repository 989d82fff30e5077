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
 *   email       the subject alternative name's rfc822Names; null or "" for none. The text is
 *               split at every comma, each piece one rfc822Name in order ("a@b.ua,c@d.ua"
 *               gives two): blanks around the whole text are dropped and a run of blanks
 *               becomes one, but a blank after a comma stays part of the next address; an
 *               empty piece ("a@b.ua,," or a trailing comma) gives -2
 *   edrpou, drfo, eddr
 *               registry codes in the subject directory attributes; null or "" for none
 *   keyOut      receives the key container, or null
 *   keyLen      receives its length (must not be null)
 *   requestOut  receives the request, or null
 *   requestLen  receives its length (must not be null)
 *
 * Strings are zero-terminated UTF-8 (a string that is not valid UTF-8 is read as Windows-1251).
 *
 * Each text goes into the request in a string type that holds it, never as something else:
 *   - PrintableString holds A-Z a-z 0-9, the blank and ' ( ) + , - . / : = ? only; IA5String
 *     the characters 0 to 127.
 *   - serialNumber, telephoneNumber and facsimileTelephoneNumber are PrintableStrings and
 *     emailAddress (the 22nd entry) an IA5String: a text they cannot hold (Cyrillic, '@', '"',
 *     '*', ...) gives -3.
 *   - postalCode and generationQualifier are PrintableStrings when they hold the text, else
 *     UTF8Strings; the other name attributes are UTF8Strings.
 *   - each e-mail address is an IA5String (rfc822Name), and the three registry codes are
 *     PrintableStrings: a text they cannot hold (a non-ASCII address, a DRFO code in the
 *     passport form with its two Cyrillic letters, a '_' in a code) gives -2.
 * A text is written as its UTF-8 bytes: in a PrintableString or IA5String those are its
 * characters, one byte each.
 *
 * Neither output exceeds ORLENTA_KEYPAIR_OUTPUT_CAPACITY bytes; a result that would is refused
 * and its length reported as 0. A null output buffer receives nothing, but its length is still
 * reported.
 *
 * Status:
 *    0  done: key container and request written.
 *   -1  no key pair: key generation failed, the library could not start, keyLen or requestLen
 *       is null, or the key container could not be made. Nothing is written.
 *   -2  an extension could not be made: an e-mail address or registry code that its string
 *       type cannot hold, an empty e-mail piece, or extensions exceeding the capacity.
 *   -3  the request could not be made: a subject text that its fixed string type cannot hold.
 *   -4  signing the request, or verifying it with its own public key, failed.
 *   -5  the request encoded to nothing, or exceeds the capacity (requestLen is then 0).
 * From -2 to -5 the key container and keyLen have already been written. */
PKIT_API int32_t PKIT_CALL generatekeypairwithrequest(const char* password, const char* const* name,
                                                      const char* email, const char* edrpou,
                                                      const char* drfo, const char* eddr,
                                                      uint8_t* keyOut, int32_t* keyLen,
                                                      uint8_t* requestOut, int32_t* requestLen);

/* ---- makepfx: the PFX of a key container and its certificates ----
 *
 * Packs a PKCS#8 key container and the certificates of a DER CMS SignedData bundle into one
 * PKCS#12 PFX protected by password. A container of the form generatekeypairwithrequest returns
 * (an EncryptedPrivateKeyInfo under PBES2 with PBKDF2 and GOST 28147 CFB) must open with this
 * password, so that the key in the PFX opens with the PFX's own password; key bytes of any
 * other form (a container under another scheme, a PrivateKeyInfo, anything else) cannot be
 * opened here and are packed as they are, unchecked. The PFX holds:
 *   - the container, byte for byte, in a pkcs8ShroudedKeyBag whose localKeyId attribute holds
 *     the subject key identifier of the bundle's first certificate in 32 bytes (a shorter
 *     identifier is followed by zero bytes, a longer one gives its first 32 bytes);
 *   - the bundle's first three certificates, in bundle order and byte for byte, in certBags
 *     inside content encrypted with GOST 28147 CFB under PBES2 (PBKDF2-HMAC-GOST 34.311 over the
 *     password's low bytes, 32 random salt bytes, 10000 iterations); later ones are left out;
 *   - a MacData: HMAC-GOST 34.311 under the PKCS#12 MAC key of the BMPString password, with the
 *     same salt and count.
 * Each call draws a fresh salt and IV, so two calls never give the same file.
 *
 * password   zero-terminated 8-bit text (UTF-8, else Windows-1251); null is the empty password
 * key        key container of keyLen bytes
 * bundle     SignedData ContentInfo of bundleLen bytes
 * pfxOut     receives the PFX; at most MAKEPFX_CAPACITY bytes are written. Null: nothing is
 *            written, the length is still reported
 * pfxLen     receives the PFX length (0 unless the status is 0); must not be null
 *
 * Status:
 *    0  done: the PFX is written (when pfxOut is not null) and its length reported
 *   -1  the bundle cannot be read as a SignedData (for example a bare certificate), or bundle
 *       is null with a positive length
 *   -2  the PFX would exceed MAKEPFX_CAPACITY bytes: nothing is written, the length is 0
 *   -3  the bundle holds no certificate, or its first certificate has no extension list or no
 *       subject key identifier
 *   -4  no key container: key null, keyLen 0 or negative, or a container of the form
 *       generatekeypairwithrequest returns that does not open with password (another password,
 *       or damaged bytes)
 *   -5  any other failure: pfxLen null, a certificate in the bundle that cannot be decoded,
 *       a library that failed to start, lack of memory
 * The checks run in this order: pfxLen, key, bundle, first certificate, size. */
#define MAKEPFX_CAPACITY 8192
PKIT_API int32_t PKIT_CALL makepfx(const char* password, const uint8_t* key, int32_t keyLen,
                                   const uint8_t* bundle, int32_t bundleLen, uint8_t* pfxOut,
                                   int32_t* pfxLen);
/* ---- end of makepfx ---- */

#ifdef __cplusplus
}
#endif

#endif
