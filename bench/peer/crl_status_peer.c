/* What verifystatuscrl does per call, done with OpenSSL's libcrypto, for comparison in the same
 * run (bench/crl_status_bench.cpp links this file): decode the certificate, its issuer and the
 * list, check the list's signature with the issuer's key when one is given, look the serial up,
 * read the entry's reason code, and compare nextUpdate with the current time. Everything is
 * decoded afresh and released on every call, as the export does.
 *
 * Built alone (CRL_STATUS_PEER_MAIN) it runs one lookup on files, timed, as a check by hand:
 *   crl_status_peer cert.der list.der [issuer.der] [calls]
 */
#include "crl_status_peer.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

int crl_status_peer(const unsigned char* cert, long certLen, const unsigned char* crl, long crlLen,
                    const unsigned char* issuer, long issuerLen, int* reason) {
  const unsigned char* p = cert;
  X509* c = d2i_X509(NULL, &p, certLen);
  X509* i = NULL;
  X509_CRL* l = NULL;
  int status = -3;
  if (c == NULL) goto done;
  if (issuerLen > 0) {
    p = issuer;
    i = d2i_X509(NULL, &p, issuerLen);
    if (i == NULL) goto done;
  }
  p = crl;
  l = d2i_X509_CRL(NULL, &p, crlLen);
  if (l == NULL) goto done;
  if (i != NULL) {
    EVP_PKEY* key = X509_get0_pubkey(i);
    if (key == NULL || X509_CRL_verify(l, key) != 1) {
      status = -2;
      goto done;
    }
  }
  {
    X509_REVOKED* entry = NULL;
    int why = -1;
    status = 0;
    /* 1: listed; 2: listed with removeFromCRL. */
    if (X509_CRL_get0_by_serial(l, &entry, X509_get0_serialNumber(c)) == 1) {
      ASN1_ENUMERATED* code = X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, NULL, NULL);
      why = code != NULL ? (int)ASN1_ENUMERATED_get(code) : 0;
      ASN1_ENUMERATED_free(code);
      status = why == 6 ? 2 : 1;
    }
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(l);
    if (next == NULL || X509_cmp_current_time(next) < 0) status = -1;
    if (reason != NULL) *reason = why;
  }
done:
  X509_CRL_free(l);
  X509_free(i);
  X509_free(c);
  return status;
}

#ifdef CRL_STATUS_PEER_MAIN
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static unsigned char* readFile(const char* name, long* size) {
  FILE* f = fopen(name, "rb");
  unsigned char* bytes = NULL;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
    bytes = malloc((size_t)*size);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(f);
  return bytes;
}

int main(int argc, char** argv) {
  long certLen = 0, crlLen = 0, issuerLen = 0;
  if (argc < 3) {
    fprintf(stderr, "usage: %s cert.der list.der [issuer.der] [calls]\n", argv[0]);
    return 2;
  }
  unsigned char* cert = readFile(argv[1], &certLen);
  unsigned char* crl = readFile(argv[2], &crlLen);
  unsigned char* issuer = argc > 3 ? readFile(argv[3], &issuerLen) : NULL;
  const int calls = argc > 4 ? atoi(argv[4]) : 1;
  if (cert == NULL || crl == NULL || (argc > 3 && issuer == NULL)) {
    fprintf(stderr, "cannot read the files\n");
    return 2;
  }
  int status = 0, reason = 0;
  double best = 0;
  for (int n = 0; n < calls; ++n) {
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    status = crl_status_peer(cert, certLen, crl, crlLen, issuer, issuerLen, &reason);
    clock_gettime(CLOCK_MONOTONIC, &b);
    const double ms = (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6;
    if (n == 0 || ms < best) best = ms;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  printf("status %d reason %d, best of %d calls %.3f ms, peak RSS %ld KiB\n", status, reason, calls,
         best, usage.ru_maxrss);
  free(cert);
  free(crl);
  free(issuer);
  return 0;
}
#endif
