/* pkit: the command-line host of the two libraries. It loads them as any client does, reads
 * the files named on the command line, calls one export per subcommand, writes what the export
 * made and only then prints the status with its meaning.
 * Exit status: 0 when the export reports success and every output was written; 1 when the
 * export reports a failure; 2 for a command line that cannot be run, a file that cannot be read
 * or written, or a library that cannot be loaded. */
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mirvane.h"
#include "orlenta.h"

/* The libraries' run-time names (their SONAMEs) and their folder, absolute or relative to the
 * program's own folder; the build gives them. */
#ifndef PKIT_MIRVANE_NAME
#define PKIT_MIRVANE_NAME "libmirvane.so"
#endif
#ifndef PKIT_ORLENTA_NAME
#define PKIT_ORLENTA_NAME "liborlenta.so"
#endif
#ifndef PKIT_LIBRARY_FOLDER
#define PKIT_LIBRARY_FOLDER ""
#endif

typedef int32_t (*keygen_fn)(const char*, const char* const*, const char*, const char*,
                             const char*, const char*, uint8_t*, int32_t*, uint8_t*, int32_t*);
typedef int32_t (*makepfx_fn)(const char*, const uint8_t*, int32_t, const uint8_t*, int32_t,
                              uint8_t*, int32_t*);
typedef int32_t (*basiccrtverify_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t);
typedef int32_t (*verifystatuscrl_fn)(const uint8_t*, int32_t, const uint8_t*, int32_t,
                                      const uint8_t*, int32_t, int32_t*);

/* The subject name fields of generatekeypairwithrequest, in the order of its name record. */
static const char* const name_fields[22] = {
    "CN",         "SN",         "pseudonym",     "generationQualifier", "initials", "title",
    "C",          "ST",         "L",             "postalCode",          "postOfficeBox",
    "postalAddress", "street",  "O",             "OU",                  "fax",
    "telephone",  "GN",         "DC",            "serialNumber",        "dnQualifier",
    "emailAddress"};
enum { kCountryField = 6 };

/* The bytes come from malloc in read_file and the caller frees them; NULL with length 0 stands for
   a file that was not given. */
struct file_bytes {
  uint8_t* data;
  int32_t length;
};

static void usage(FILE* out) {
  fprintf(out,
          "usage: pkit verify CERT ISSUER\n"
          "       pkit crlstatus CERT CRL [ISSUER]\n"
          "       pkit keygen PASSWORD KEY_OUT REQUEST_OUT [FIELD=VALUE]...\n"
          "         FIELD: a subject name field (CN, SN, GN, O, OU, L, ST, street, title, ...),\n"
          "         or email, edrpou, drfo, eddr for the request's extensions; the country is\n"
          "         always UA (C= takes no other value)\n"
          "       pkit pfx PASSWORD KEY BUNDLE PFX_OUT\n"
          "       pkit help\n"
          "Files are DER. The status is printed once every output file is written. Exit status:\n"
          "0 success, 1 the export reports a failure, 2 a bad command line or a file or library\n"
          "that cannot be read, written or loaded. PKIT_LIBRARY_DIR names the folder of the\n"
          "libraries (default: where the build or the installation put them, then the\n"
          "system's library path).\n");
}

/* Reads a whole file; exits with the system's reason when it cannot. Its size is checked
 * before anything is read: the exports take lengths of at most 2^31 - 1 bytes. */
static struct file_bytes read_file(const char* path) {
  struct file_bytes out = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "pkit: cannot open %s: %s\n", path, strerror(errno));
    exit(2);
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    fprintf(stderr, "pkit: cannot read %s: %s\n", path, strerror(errno));
    exit(2);
  }
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "pkit: cannot read %s: %s\n", path, strerror(EISDIR));
    exit(2);
  }
  if (S_ISREG(st.st_mode) && st.st_size > INT32_MAX) {
    fprintf(stderr, "pkit: %s is too large (%lld bytes; at most %ld)\n", path,
            (long long)st.st_size, (long)INT32_MAX);
    exit(2);
  }
  /* A regular file is read in one piece of its size; a pipe grows its buffer as it goes. */
  size_t capacity = S_ISREG(st.st_mode) ? (size_t)st.st_size + 1 : 4096;
  size_t size = 0;
  uint8_t* data = malloc(capacity);
  while (data != NULL) {
    size_t got = fread(data + size, 1, capacity - size, f);
    size += got;
    if (size < capacity) break;
    if (capacity > (size_t)INT32_MAX / 2 + 1) {
      fprintf(stderr, "pkit: %s is too large (more than %ld bytes)\n", path, (long)INT32_MAX);
      exit(2);
    }
    capacity *= 2;
    uint8_t* grown = realloc(data, capacity);
    if (grown == NULL) free(data);
    data = grown;
  }
  if (data == NULL) {
    fprintf(stderr, "pkit: cannot read %s: %s\n", path, strerror(ENOMEM));
    exit(2);
  }
  if (ferror(f)) {
    fprintf(stderr, "pkit: cannot read %s: %s\n", path, strerror(errno));
    exit(2);
  }
  if (size > (size_t)INT32_MAX) {
    fprintf(stderr, "pkit: %s is too large (more than %ld bytes)\n", path, (long)INT32_MAX);
    exit(2);
  }
  fclose(f);
  out.data = data;
  out.length = (int32_t)size;
  return out;
}

/* Writes a whole file; on failure prints the system's reason and returns 0. */
static int write_file(const char* path, const uint8_t* data, int32_t length) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    fprintf(stderr, "pkit: cannot write %s: %s\n", path, strerror(errno));
    return 0;
  }
  int ok = fwrite(data, 1, (size_t)length, f) == (size_t)length;
  int reason = errno;
  if (fclose(f) != 0 && ok) {
    ok = 0;
    reason = errno;
  }
  if (!ok) fprintf(stderr, "pkit: cannot write %s: %s\n", path, strerror(reason));
  return ok;
}

/* dlopen of dir/name; NULL when the path does not fit or the library does not load there. */
static void* open_in(const char* dir, size_t dirLength, const char* name) {
  char path[4096];
  if ((size_t)snprintf(path, sizeof path, "%.*s/%s", (int)dirLength, dir, name) >= sizeof path)
    return NULL;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

/* Opens a library: from PKIT_LIBRARY_DIR when set, else from the folder the build or the
 * installation put it in (found from the program's own place, not from a run path, which a
 * dlopen made from a sanitizer's interceptor would not search), else by name from the system's
 * library path. */
static void* open_library(const char* name) {
  const char* dir = getenv("PKIT_LIBRARY_DIR");
  if (dir != NULL && dir[0] != '\0') {
    void* handle = open_in(dir, strlen(dir), name);
    if (handle != NULL) return handle;
  }
  const char* folder = PKIT_LIBRARY_FOLDER;
  if (folder[0] == '/') {
    void* handle = open_in(folder, strlen(folder), name);
    if (handle != NULL) return handle;
  } else if (folder[0] != '\0') {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n < 0) n = 0;
    self[n] = '\0';
    const char* slash = strrchr(self, '/');
    if (slash != NULL) {
      char joined[4096];
      int length = snprintf(joined, sizeof joined, "%.*s/%s", (int)(slash - self), self, folder);
      if (length > 0 && (size_t)length < sizeof joined) {
        void* handle = open_in(joined, (size_t)length, name);
        if (handle != NULL) return handle;
      }
    }
  }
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

/* A wrong number of arguments: names the subcommand and what it takes. */
static int wrong_arguments(const char* subcommand, const char* takes) {
  fprintf(stderr, "pkit: %s takes %s (see pkit help)\n", subcommand, takes);
  return 2;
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
  if (argc != 4) return wrong_arguments("verify", "CERT ISSUER");
  struct file_bytes cert = read_file(argv[2]);
  struct file_bytes issuer = read_file(argv[3]);
  void* library = open_library(PKIT_MIRVANE_NAME);
  basiccrtverify_fn verify = (basiccrtverify_fn)symbol(library, "basiccrtverify");
  int32_t status = verify(cert.data, cert.length, issuer.data, issuer.length);
  printf("basiccrtverify: %d (%s)\n", status, verify_meaning(status));
  free(cert.data);
  free(issuer.data);
  dlclose(library);
  return status == 0 ? 0 : 1;
}

static int run_crlstatus(int argc, char** argv) {
  if (argc != 4 && argc != 5) return wrong_arguments("crlstatus", "CERT CRL [ISSUER]");
  struct file_bytes cert = read_file(argv[2]);
  struct file_bytes crl = read_file(argv[3]);
  struct file_bytes issuer = {NULL, 0};
  if (argc == 5) issuer = read_file(argv[4]);
  void* library = open_library(PKIT_MIRVANE_NAME);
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

static const char* keygen_meaning(int32_t status) {
  switch (status) {
    case 0: return "key container and request written";
    case -1: return "no key pair could be made";
    case -2: return "the request's extensions could not be made (an e-mail address or code "
                    "its string type cannot hold?)";
    case -3: return "the request could not be made (a subject text its string type cannot hold?)";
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
    case -4: return "no key container given, or the password does not open it";
    case -5: return "the PFX could not be made";
    default: return "unknown status";
  }
}

/* Reads keygen's FIELD=VALUE arguments into name and the extension texts; 0 and a message
 * naming the argument when one cannot be taken. */
static int read_fields(int argc, char** argv, const char* name[22], const char** email,
                       const char** edrpou, const char** drfo, const char** eddr) {
  for (int i = 5; i < argc; ++i) {
    const char* eq = strchr(argv[i], '=');
    if (eq == NULL) {
      fprintf(stderr, "pkit: keygen: '%s' is not FIELD=VALUE\n", argv[i]);
      return 0;
    }
    size_t key = (size_t)(eq - argv[i]);
    const char* value = eq + 1;
    const char** slot = NULL;
    if (key == 5 && strncmp(argv[i], "email", 5) == 0) slot = email;
    if (key == 6 && strncmp(argv[i], "edrpou", 6) == 0) slot = edrpou;
    if (key == 4 && strncmp(argv[i], "drfo", 4) == 0) slot = drfo;
    if (key == 4 && strncmp(argv[i], "eddr", 4) == 0) slot = eddr;
    for (int f = 0; f < 22 && slot == NULL; ++f) {
      if (strlen(name_fields[f]) == key && strncmp(argv[i], name_fields[f], key) == 0)
        slot = &name[f];
    }
    if (slot == NULL) {
      fprintf(stderr, "pkit: keygen: unknown field '%.*s' in '%s'\n", (int)key, argv[i],
              argv[i]);
      return 0;
    }
    if (*slot != NULL) {
      fprintf(stderr, "pkit: keygen: '%.*s' given twice\n", (int)key, argv[i]);
      return 0;
    }
    /* The library writes the country UA whatever it is given: any other is refused here
     * rather than dropped. */
    if (slot == &name[kCountryField] && strcmp(value, "UA") != 0) {
      fprintf(stderr, "pkit: keygen: '%s' refused: the request's country is always UA\n",
              argv[i]);
      return 0;
    }
    *slot = value;
  }
  return 1;
}

static int run_keygen(int argc, char** argv) {
  if (argc < 5) return wrong_arguments("keygen", "PASSWORD KEY_OUT REQUEST_OUT [FIELD=VALUE]...");
  const char* name[22] = {0};
  const char *email = NULL, *edrpou = NULL, *drfo = NULL, *eddr = NULL;
  if (!read_fields(argc, argv, name, &email, &edrpou, &drfo, &eddr)) return 2;
  name[kCountryField] = NULL; /* never read by the library */
  void* library = open_library(PKIT_ORLENTA_NAME);
  keygen_fn keygen = (keygen_fn)symbol(library, "generatekeypairwithrequest");
  static uint8_t key[ORLENTA_KEYPAIR_OUTPUT_CAPACITY], request[ORLENTA_KEYPAIR_OUTPUT_CAPACITY];
  int32_t keyLen = 0, requestLen = 0;
  int32_t status =
      keygen(argv[2], name, email, edrpou, drfo, eddr, key, &keyLen, request, &requestLen);
  dlclose(library);
  /* From -2 to -5 the key container is made and still written. */
  int written = 1;
  if (keyLen > 0) written = write_file(argv[3], key, keyLen);
  if (written && status == 0) written = write_file(argv[4], request, requestLen);
  if (!written) return 2;
  printf("generatekeypairwithrequest: %d (%s)", status, keygen_meaning(status));
  if (status != 0 && keyLen > 0) printf("; the key container was written to %s", argv[3]);
  printf("\n");
  return status == 0 ? 0 : 1;
}

static int run_pfx(int argc, char** argv) {
  if (argc != 6) return wrong_arguments("pfx", "PASSWORD KEY BUNDLE PFX_OUT");
  struct file_bytes key = read_file(argv[3]);
  struct file_bytes bundle = read_file(argv[4]);
  void* library = open_library(PKIT_ORLENTA_NAME);
  makepfx_fn makepfx = (makepfx_fn)symbol(library, "makepfx");
  static uint8_t pfx[MAKEPFX_CAPACITY];
  int32_t pfxLen = 0;
  int32_t status = makepfx(argv[2], key.data, key.length, bundle.data, bundle.length, pfx, &pfxLen);
  free(key.data);
  free(bundle.data);
  dlclose(library);
  if (status == 0 && !write_file(argv[5], pfx, pfxLen)) return 2;
  printf("makepfx: %d (%s)\n", status, pfx_meaning(status));
  return status == 0 ? 0 : 1;
}

static int run(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char* subcommand = argv[1];
  if (strcmp(subcommand, "help") == 0 || strcmp(subcommand, "--help") == 0 ||
      strcmp(subcommand, "-h") == 0) {
    usage(stdout);
    return 0;
  }
  if (strcmp(subcommand, "verify") == 0) return run_verify(argc, argv);
  if (strcmp(subcommand, "crlstatus") == 0) return run_crlstatus(argc, argv);
  if (strcmp(subcommand, "keygen") == 0) return run_keygen(argc, argv);
  if (strcmp(subcommand, "pfx") == 0) return run_pfx(argc, argv);
  fprintf(stderr, "pkit: unknown subcommand '%s' (see pkit help)\n", subcommand);
  return 2;
}

int main(int argc, char** argv) {
  int status = run(argc, argv);
  /* What was printed must have reached its place: a status nobody can read is no success. */
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "pkit: cannot write the standard output: %s\n", strerror(errno));
    return 2;
  }
  return status;
}
