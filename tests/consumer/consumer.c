/* Checks a certificate against its issuer through the installed libmirvane.
 * Usage: consumer CERT ISSUER EXPECTED_STATUS; exits 0 when basiccrtverify gives that status. */
#include <mirvane.h>
#include <orlenta.h>
#include <stdio.h>
#include <stdlib.h>

/* Returns a malloc'd buffer that the caller frees, or NULL on failure; *length is written only
   when the whole file was read. */
static uint8_t* readFile(const char* path, int32_t* length) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return NULL;
  uint8_t* data = NULL;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long size = ftell(f);
    /* An ftell error (-1) and an empty file both fail size > 0. The 16 MiB bound keeps the later
       cast to int32_t exact. */
    if (size > 0 && size < (1L << 24) && fseek(f, 0, SEEK_SET) == 0) {
      data = malloc((size_t)size);
      if (data != NULL && fread(data, 1, (size_t)size, f) == (size_t)size) {
        *length = (int32_t)size;
      } else {
        free(data);
        data = NULL;
      }
    }
  }
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s CERT ISSUER EXPECTED_STATUS\n", argv[0]);
    return 2;
  }
  int32_t certLen = 0, issuerLen = 0;
  uint8_t* cert = readFile(argv[1], &certLen);
  uint8_t* issuer = readFile(argv[2], &issuerLen);
  /* One of the two may have been read; free(NULL) does nothing, so both can be released
     unconditionally. Exit code 2 keeps setup errors apart from a status mismatch, which gives 1. */
  if (cert == NULL || issuer == NULL) {
    fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
    free(cert);
    free(issuer);
    return 2;
  }
  const int32_t status = basiccrtverify(cert, certLen, issuer, issuerLen);
  free(cert);
  free(issuer);
  const int32_t expected = (int32_t)atoi(argv[3]);
  printf("basiccrtverify: %d (expected %d)\n", (int)status, (int)expected);
  return status == expected ? 0 : 1;
}
