/* The shortest client of the four exports: link with -lorlenta -lmirvane, include the headers.
 * Usage: call_exports CERT ISSUER CRL BUNDLE   (DER files; samples in tests/data/exports and a
 * certificate bundle in tests/data/pkcs12/bundle1.der) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "mirvane.h"
#include "orlenta.h"

/* The whole file (at most 1 MiB) in a new buffer; NULL when it cannot be read. */
static uint8_t* slurp(const char* path, int32_t* length) {
  enum { kMax = 1 << 20 };
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  uint8_t* data = malloc(kMax);
  if (data != NULL) *length = (int32_t)fread(data, 1, kMax, f);
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: call_exports CERT ISSUER CRL BUNDLE\n");
    return 2;
  }
  int32_t certLen = 0, issuerLen = 0, crlLen = 0, bundleLen = 0;
  uint8_t* cert = slurp(argv[1], &certLen);
  uint8_t* issuer = slurp(argv[2], &issuerLen);
  uint8_t* crl = slurp(argv[3], &crlLen);
  uint8_t* bundle = slurp(argv[4], &bundleLen);
  if (cert == NULL || issuer == NULL || crl == NULL || bundle == NULL) return 2;

  /* mirvane: the certificate against its issuer, then its status in the list. */
  printf("basiccrtverify: %d\n", basiccrtverify(cert, certLen, issuer, issuerLen));
  int32_t reason = 0;
  int32_t status = verifystatuscrl(cert, certLen, crl, crlLen, issuer, issuerLen, &reason);
  printf("verifystatuscrl: %d, reason %d\n", status, reason);

  /* orlenta: a key pair with its container and request; the name record has 22 entries. */
  const char* name[22] = {"Test Subscriber"}; /* commonName; the rest empty */
  static uint8_t key[ORLENTA_KEYPAIR_OUTPUT_CAPACITY], request[ORLENTA_KEYPAIR_OUTPUT_CAPACITY];
  int32_t keyLen = 0, requestLen = 0;
  status = generatekeypairwithrequest("password", name, "user@example.ua", "12345678", NULL, NULL,
                                      key, &keyLen, request, &requestLen);
  printf("generatekeypairwithrequest: %d, key %d bytes, request %d bytes\n", status, keyLen,
         requestLen);

  /* orlenta: the new key container and a CMS bundle of certificates as a PKCS#12 file. */
  static uint8_t pfx[MAKEPFX_CAPACITY];
  int32_t pfxLen = 0;
  status = makepfx("password", key, keyLen, bundle, bundleLen, pfx, &pfxLen);
  printf("makepfx: %d, %d bytes\n", status, pfxLen);
  free(cert);
  free(issuer);
  free(crl);
  free(bundle);
  return 0;
}
