/* pkit: the command-line host of the two libraries. It loads them as any client does, reads
 * the files named on the command line, calls one export per subcommand and prints the status
 * with its meaning. Exit status 0 only when the export reports success. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mirvane.h"

#ifndef PKIT_LIBRARY_DIR
#define PKIT_LIBRARY_DIR ""
#endif

typedef int32_t (*basiccrtverify_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t);
typedef int32_t (*verifystatuscrl_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t,
                                      const uint8_t*, int32_t, int32_t*);

struct file_bytes {
  uint8_t* data;
  int32_t length;
};

static void usage(void) {
  fprintf(stderr,
          "usage: pkit verify CERT ISSUER\n"
          "       pkit crlstatus CERT CRL [ISSUER]\n"
          "Files are DER. PKIT_LIBRARY_DIR names the folder of libmirvane.so and liborlenta.so\n"
          "(default: the build folder, then the system's library path).\n");
}

/* Reads a whole file; exits with a message when it cannot. */
static struct file_bytes read_file(const char* path) {
  struct file_bytes out = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "pkit: cannot open %s\n", path);
    exit(2);
  }
  size_t capacity = 4096, size = 0;
  uint8_t* data = malloc(capacity);
  while (data != NULL) {
    size_t got = fread(data + size, 1, capacity - size, f);
    size += got;
    if (size < capacity) break;
    if (capacity > (size_t)INT32_MAX / 2) {
      fprintf(stderr, "pkit: %s is too large\n", path);
      exit(2);
    }
    capacity *= 2;
    uint8_t* grown = realloc(data, capacity);
    if (grown == NULL) free(data);
    data = grown;
  }
  if (data == NULL || ferror(f)) {
    fprintf(stderr, "pkit: cannot read %s\n", path);
    exit(2);
  }
  fclose(f);
  out.data = data;
  out.length = (int32_t)size;
  return out;
}

/* Opens a library: from PKIT_LIBRARY_DIR when set, else from the build folder, else by name. */
static void* open_library(const char* name) {
  char path[4096];
  const char* dirs[2] = {getenv("PKIT_LIBRARY_DIR"), PKIT_LIBRARY_DIR};
  for (int i = 0; i < 2; ++i) {
    if (dirs[i] == NULL || dirs[i][0] == '\0') continue;
    if ((size_t)snprintf(path, sizeof path, "%s/%s", dirs[i], name) >= sizeof path) continue;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle != NULL) return handle;
  }
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "pkit: cannot load %s: %s\n", name, dlerror());
    exit(2);
  }
  return handle;
}

static void* symbol(void* library, const char* name) {
  void* f = dlsym(library, name);
  if (f == NULL) {
    fprintf(stderr, "pkit: the library has no %s\n", name);
    exit(2);
  }
  return f;
}

static const char* verify_meaning(int32_t status) {
  switch (status) {
    case 0: return "the certificate passed every check against its issuer";
    case -1: return "the certificate cannot be decoded";
    case -2: return "the issuer certificate cannot be decoded";
    case -3: return "the key identifiers of certificate and issuer differ";
    case -4: return "the certificate is not valid now";
    case -5: return "the issuer may not sign certificates (keyUsage)";
    case -6: return "the signature does not verify with the issuer's key";
    default: return "unknown status";
  }
}

static const char* crl_meaning(int32_t status) {
  switch (status) {
    case 0: return "neither revoked nor on hold";
    case 1: return "revoked";
    case 2: return "on hold";
    case -1: return "the list is not current (nextUpdate passed or missing)";
    case -2: return "the list's signature does not verify with the issuer";
    case -3: return "the certificate, the issuer or the list cannot be decoded";
    default: return "unknown status";
  }
}

static int run_verify(int argc, char** argv) {
  if (argc != 4) {
    usage();
    return 2;
  }
  struct file_bytes cert = read_file(argv[2]);
  struct file_bytes issuer = read_file(argv[3]);
  void* library = open_library("libmirvane.so");
  basiccrtverify_fn verify = (basiccrtverify_fn)symbol(library, "basiccrtverify");
  int32_t status = verify(cert.data, cert.length, issuer.data, issuer.length);
  printf("basiccrtverify: %d (%s)\n", status, verify_meaning(status));
  free(cert.data);
  free(issuer.data);
  dlclose(library);
  return status == 0 ? 0 : 1;
}

static int run_crlstatus(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    usage();
    return 2;
  }
  struct file_bytes cert = read_file(argv[2]);
  struct file_bytes crl = read_file(argv[3]);
  struct file_bytes issuer = {NULL, 0};
  if (argc == 5) issuer = read_file(argv[4]);
  void* library = open_library("libmirvane.so");
  verifystatuscrl_fn status_of = (verifystatuscrl_fn)symbol(library, "verifystatuscrl");
  int32_t reason = -1;
  int32_t status = status_of(cert.data, cert.length, crl.data, crl.length, issuer.data,
                             issuer.length, &reason);
  printf("verifystatuscrl: %d (%s)", status, crl_meaning(status));
  if (status >= -1) printf(", reason %d", reason);
  printf("\n");
  free(cert.data);
  free(crl.data);
  free(issuer.data);
  dlclose(library);
  return status == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  if (strcmp(argv[1], "verify") == 0) return run_verify(argc, argv);
  if (strcmp(argv[1], "crlstatus") == 0) return run_crlstatus(argc, argv);
  usage();
  return 2;
}
