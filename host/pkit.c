/* pkit: the command-line host of the two libraries. It loads them as any client does, reads
 * the files named on the command line, calls one export per subcommand and prints the status
 * with its meaning. Exit status 0 only when the export reports success. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mirvane.h"
#include "orlenta.h"

#ifndef PKIT_LIBRARY_DIR
/* Runs the subcommand named by the first argument: its function checks the arguments, reads any
   input files, then loads a library, looks up one export and calls it. A wrong command line or an
   unreadable file therefore ends the program before a library is loaded. The exit status is 1 when
   the export reports anything but 0, and 2 for wrong usage or a file, library or symbol that
   cannot be used. The file and library helpers exit by themselves, so their callers do not test
   for failure. */
#define PKIT_LIBRARY_DIR ""
#endif

/* These pointer types repeat the prototypes in the headers by hand. The cast from symbol() hides a
   mismatch from the compiler, so a changed export must be changed here too. */
typedef int32_t (*keygen_fn)(const char*, const char* const*, const char*, const char*,
                             const char*, const char*, uint8_t*, int32_t*, uint8_t*, int32_t*);
typedef int32_t (*makepfx_fn)(const char*, const uint8_t*, int32_t, const uint8_t*, int32_t,
                              uint8_t*, int32_t*);


/* The subject name fields of generatekeypairwithrequest, in the order of its name record. */
static const char* const name_fields[22] = {
    "CN",         "SN",         "pseudonym",     "generationQualifier", "initials", "title",
    "C",          "ST",         "L",             "postalCode",          "postOfficeBox",
    "postalAddress", "street",  "O",             "OU",                  "fax",
    "telephone",  "GN",         "DC",            "serialNumber",        "dnQualifier",
    "emailAddress"};

typedef int32_t (*basiccrtverify_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t);
typedef int32_t (*verifystatuscrl_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t,
                                      const uint8_t*, int32_t, int32_t*);

/* The bytes come from malloc in read_file and the caller frees them; NULL with length 0 stands for
   a file that was not given. */
struct file_bytes {
  uint8_t* data;
  int32_t length;
};

static void usage(void) {
  fprintf(stderr,
          "usage: pkit verify CERT ISSUER\n"
          "       pkit crlstatus CERT CRL [ISSUER]\n"
          "       pkit keygen PASSWORD KEY_OUT REQUEST_OUT [FIELD=VALUE]...\n"
          "         FIELD: a subject name field (CN, SN, GN, O, OU, L, ST, street, title, ...),\n"
          "         or email, edrpou, drfo, eddr for the request's extensions\n"
          "       pkit pfx PASSWORD KEY BUNDLE PFX_OUT\n"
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
  /* A short read means end of file or an error, told apart by ferror below. A file of exactly 4096
     bytes fills the buffer, which grows to 8192, and the next read gets 0 bytes and ends the loop. */
  while (data != NULL) {
    size_t got = fread(data + size, 1, capacity - size, f);
    size += got;
    if (size < capacity) break;
    /* Doubling from 4096 stops at 1073741824, where a full buffer is refused. The final size is
       therefore below that and fits the int32_t length. */
    if (capacity > (size_t)INT32_MAX / 2) {
      fprintf(stderr, "pkit: %s is too large\n", path);
      exit(2);
    }
    capacity *= 2;
    uint8_t* grown = realloc(data, capacity);
    /* A failed realloc leaves the old block allocated, so it is freed here; the NULL then ends the
       loop and is reported as a read failure. */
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
    /* An empty folder must be passed over, or the path would become "/" plus the name, in the root
       folder. */
    if (dirs[i] == NULL || dirs[i][0] == '\0') continue;
    /* snprintf returns the length it needed, so a result of 4096 or more means a cut path, which
       is not tried. */
    if ((size_t)snprintf(path, sizeof path, "%s/%s", dirs[i], name) >= sizeof path) continue;
    /* A failure here is not reported, the next place is tried instead. RTLD_NOW resolves the
       library's functions at load time, so an unresolved one shows up here and not in the middle
       of a call. */
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle != NULL) return handle;
  }
  /* A name without a slash makes dlopen search the system's library path. Only this last attempt's
     error is printed. */
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "pkit: cannot load %s: %s\n", name, dlerror());
    exit(2);
  }
  return handle;
}

/* Exits when the symbol is missing, so the result can be called at once, but only until the
   library is closed. */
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

/* Each export has its own table because the numbers differ in meaning: -1 is an undecodable
   certificate for basiccrtverify, but a list that is not current here. */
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
  /* argc counts the program name and the subcommand too, so two operands make 4 and the first is
     argv[2]. */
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
  /* Without an ISSUER argument the length stays 0, which tells the export not to check the list's
     signature; free accepts the NULL later. */
  struct file_bytes issuer = {NULL, 0};
  if (argc == 5) issuer = read_file(argv[4]);
  void* library = open_library("libmirvane.so");
  verifystatuscrl_fn status_of = (verifystatuscrl_fn)symbol(library, "verifystatuscrl");
  int32_t reason = -1;
  int32_t status = status_of(cert.data, cert.length, crl.data, crl.length, issuer.data,
                             issuer.length, &reason);
  printf("verifystatuscrl: %d (%s)", status, crl_meaning(status));
  /* The export writes the reason for -1 and above and leaves it untouched on -2 and -3. A status
     of 2 prints reason 6, a status of 0 prints reason -1. */
  if (status >= -1) printf(", reason %d", reason);
  printf("\n");
  free(cert.data);
  free(crl.data);
  free(issuer.data);
  dlclose(library);
  return status == 0 ? 0 : 1;
}

static void write_file(const char* path, const uint8_t* data, int32_t length) {
  FILE* f = fopen(path, "wb");
  /* Each test runs only if the one before it passed. fclose belongs to the condition because
     buffered bytes may reach the disk only then, so a full disk can first show up there. */
  if (f == NULL || fwrite(data, 1, (size_t)length, f) != (size_t)length || fclose(f) != 0) {
    fprintf(stderr, "pkit: cannot write %s\n", path);
    exit(2);
  }
}

static const char* keygen_meaning(int32_t status) {
  switch (status) {
    case 0: return "key container and request written";
    case -1: return "no key pair could be made";
    case -2: return "the request's extensions could not be made";
    case -3: return "the request could not be made";
    case -4: return "the request's signature could not be made or checked";
    case -5: return "the request could not be encoded";
    default: return "unknown status";
  }
}

static const char* pfx_meaning(int32_t status) {
  switch (status) {
    case 0: return "PFX written";
    case -1: return "the bundle is not CMS signed data";
    case -2: return "the PFX would not fit its capacity";
    case -3: return "the bundle's first certificate has no subject key identifier";
    case -4: return "no key container given";
    case -5: return "the PFX could not be made";
    default: return "unknown status";
  }
}

static int run_keygen(int argc, char** argv) {
  if (argc < 5) {
    usage();
    return 2;
  }
  /* Entries not named on the command line stay NULL, which leaves the attribute out. The others
     point into argv without a copy, and a repeated field keeps its last value. */
  const char* name[22] = {0};
  const char *email = NULL, *edrpou = NULL, *drfo = NULL, *eddr = NULL;
  for (int i = 5; i < argc; ++i) {
    const char* eq = strchr(argv[i], '=');
    if (eq == NULL) {
      usage();
      return 2;
    }
    /* Only the first equals sign splits the argument: "O=A=B" gives key length 1 and the value
       "A=B". */
    size_t key = (size_t)(eq - argv[i]);
    const char* value = eq + 1;
    const char** extension = NULL;
    /* The length test keeps "email", which goes to the request's extensions, apart from
       "emailAddress", which is a subject name field. */
    if (key == 5 && strncmp(argv[i], "email", 5) == 0) extension = &email;
    if (key == 6 && strncmp(argv[i], "edrpou", 6) == 0) extension = &edrpou;
    if (key == 4 && strncmp(argv[i], "drfo", 4) == 0) extension = &drfo;
    if (key == 4 && strncmp(argv[i], "eddr", 4) == 0) extension = &eddr;
    int known = extension != NULL;
    if (known) *extension = value;
    for (int f = 0; f < 22 && !known; ++f) {
      /* strncmp alone would accept a prefix: "S=x" compares one character and would match SN. The
         length test rules that out. */
      if (strlen(name_fields[f]) == key && strncmp(argv[i], name_fields[f], key) == 0) {
        name[f] = value;
        known = 1;
      }
    }
    if (!known) {
      fprintf(stderr, "pkit: unknown field in %s\n", argv[i]);
      return 2;
    }
  }
  void* library = open_library("liborlenta.so");
  keygen_fn keygen = (keygen_fn)symbol(library, "generatekeypairwithrequest");
  /* The library expects this capacity in each buffer and is not told the size, so neither array
     may be made smaller. */
  static uint8_t key[ORLENTA_KEYPAIR_OUTPUT_CAPACITY], request[ORLENTA_KEYPAIR_OUTPUT_CAPACITY];
  int32_t keyLen = 0, requestLen = 0;
  int32_t status =
      keygen(argv[2], name, email, edrpou, drfo, eddr, key, &keyLen, request, &requestLen);
  printf("generatekeypairwithrequest: %d (%s)\n", status, keygen_meaning(status));
  /* The key container is already complete when the request fails with -2 to -5, so it is saved
     even then. KEY_OUT can thus be written without REQUEST_OUT while the exit status is 1. */
  if (keyLen > 0) write_file(argv[3], key, keyLen);
  if (status == 0) write_file(argv[4], request, requestLen);
  dlclose(library);
  return status == 0 ? 0 : 1;
}

static int run_pfx(int argc, char** argv) {
  if (argc != 6) {
    usage();
    return 2;
  }
  struct file_bytes key = read_file(argv[3]);
  struct file_bytes bundle = read_file(argv[4]);
  void* library = open_library("liborlenta.so");
  makepfx_fn makepfx = (makepfx_fn)symbol(library, "makepfx");
  static uint8_t pfx[MAKEPFX_CAPACITY];
  int32_t pfxLen = 0;
  int32_t status = makepfx(argv[2], key.data, key.length, bundle.data, bundle.length, pfx, &pfxLen);
  printf("makepfx: %d (%s)\n", status, pfx_meaning(status));
  /* Opening for writing empties the file, so on failure PFX_OUT is not opened and an earlier file
     there stays as it was. */
  if (status == 0) write_file(argv[5], pfx, pfxLen);
  free(key.data);
  free(bundle.data);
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
  if (strcmp(argv[1], "keygen") == 0) return run_keygen(argc, argv);
  if (strcmp(argv[1], "pfx") == 0) return run_pfx(argc, argv);
  usage();
  return 2;
}
