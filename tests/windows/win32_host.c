/* A Win32 host of the two DLLs: loads them with LoadLibrary, finds the exports by their
 * undecorated names and calls them on the export samples, checking each status and that the
 * callee removed its own arguments (the stack pointer moves back by exactly their size).
 * Usage: win32_host DLL_DIR SAMPLE_DIR [OUT_DIR]; prints "N passed, N failed". With OUT_DIR the
 * fresh key container and request are written there as key.der and request.der. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Pushes n 32-bit arguments (the first one last), calls fn and reports how many bytes the
 * stack pointer moved up across the call: a __stdcall callee pops them all, a cdecl one none. */
int32_t pkitCallCounted(FARPROC fn, const uint32_t* args, int32_t n, int32_t* popped);
/* A cdecl frame puts fn at 8(%ebp), args at 12, n at 16 and popped at 20. The loop counts %ecx
   down to zero, so args[0] is pushed last and becomes the callee's first parameter; n of 0 pushes
   nothing. %edi keeps the stack pointer from just before the call because callees preserve it.
   With two arguments, a stdcall callee leaves %esp 8 higher and 8 is stored. Resetting %esp from
   %ebp then works for both conventions, and %eax is left alone so that fn's result is returned. */
__asm__(
    ".text\n"
    ".globl _pkitCallCounted\n"
    "_pkitCallCounted:\n"
    "  push %ebp\n"
    "  mov %esp, %ebp\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov 12(%ebp), %esi\n"
    "  mov 16(%ebp), %ecx\n"
    "1:\n"
    "  test %ecx, %ecx\n"
    "  jz 2f\n"
    "  dec %ecx\n"
    "  push (%esi,%ecx,4)\n"
    "  jmp 1b\n"
    "2:\n"
    "  mov %esp, %edi\n"
    "  call *8(%ebp)\n"
    "  mov %esp, %ecx\n"
    "  sub %edi, %ecx\n"
    "  mov 20(%ebp), %edx\n"
    "  mov %ecx, (%edx)\n"
    "  lea -8(%ebp), %esp\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  pop %ebp\n"
    "  ret\n");

/* Totals for the whole run, changed only by expect(); the failed count decides the exit code. */
static int passed, failed;

/* Counts a failure and carries on, so one bad case does not hide the later ones. Code that depends
   on a checked condition has to test it again itself. */
static void expect(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

/* A file held in heap memory that the caller of sample() frees. The length stays 0 unless the
   whole file was read, so after a short read data may be non-null while length is 0. */
typedef struct {
  uint8_t* data;
  int32_t length;
} Blob;

/* A file that cannot be opened gives {NULL, 0} and a printed line but no failed check here; the
   mismatch has to show up in the status of the call that receives the blob. */
static Blob sample(const char* dir, const char* name) {
  Blob b = {NULL, 0};
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\%s", dir, name);
  FILE* f = fopen(path, "rb");
  if (f == NULL) {
    printf("cannot read %s\n", path);
    return b;
  }
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  /* Rejects an empty file, the -1 that ftell returns on error, and anything of 16777216 bytes or
     more, which also keeps the later cast to int32_t lossless. */
  if (size > 0 && size < (1L << 24)) {
    b.data = malloc((size_t)size);
    if (b.data != NULL && fread(b.data, 1, (size_t)size, f) == (size_t)size)
      b.length = (int32_t)size;
  }
  fclose(f);
  return b;
}

/* Each saved file counts as one check, labelled with its path. The && keeps fwrite from running on
   a stream that did not open. */
static void save(const char* dir, const char* name, const uint8_t* data, int32_t length) {
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\%s", dir, name);
  FILE* f = fopen(path, "wb");
  expect(f != NULL && fwrite(data, 1, (size_t)length, f) == (size_t)length, path);
  if (f != NULL) fclose(f);
}

/* Turns a pointer into one 32-bit stack slot. This keeps the whole address only in a 32-bit build,
   and the object pointed to must stay alive until the call returns. */
static uint32_t arg(const void* p) {
  return (uint32_t)(uintptr_t)p;
}

/* The detector itself: a cdecl callee leaves its arguments to the caller, a stdcall one pops
 * them. */
static int32_t __cdecl cdeclPair(int32_t a, int32_t b) {
  return a + b;
}
static int32_t __stdcall stdcallPair(int32_t a, int32_t b) {
  /* Subtraction depends on argument order: 5 and 3 give 2, while swapped arguments would give -2.
     The sum above could not reveal a reversed push order. */
  return a - b;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s DLL_DIR SAMPLE_DIR [OUT_DIR]\n", argv[0]);
    return 2;
  }
  {
    const uint32_t args[2] = {5, 3};
    /* Starts at a value neither convention produces, so the 0 expected for cdecl must really have
       been stored by the helper. */
    int32_t popped = -1;
    expect(pkitCallCounted((FARPROC)(uintptr_t)cdeclPair, args, 2, &popped) == 8 && popped == 0,
           "a caller-cleaned call is seen as popping nothing");
    expect(pkitCallCounted((FARPROC)(uintptr_t)stdcallPair, args, 2, &popped) == 2 && popped == 8,
           "a callee-cleaned call is seen as popping its arguments");
  }
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\mirvane.dll", argv[1]);
  HMODULE mirvane = LoadLibraryA(path);
  snprintf(path, sizeof path, "%s\\orlenta.dll", argv[1]);
  HMODULE orlenta = LoadLibraryA(path);
  expect(mirvane != NULL, "mirvane.dll loads");
  expect(orlenta != NULL, "orlenta.dll loads");
  /* Without this library the orlenta checks are skipped too; the jump still reaches the summary
     and the exit code. */
  if (mirvane == NULL) goto done;

  FARPROC verify = GetProcAddress(mirvane, "basiccrtverify");
  FARPROC status = GetProcAddress(mirvane, "verifystatuscrl");
  expect(verify != NULL && status != NULL, "mirvane exports found by their plain names");
  /* The @16 suffix in a decorated stdcall name is the size of the arguments in bytes, here four
     slots of 4. */
  expect(GetProcAddress(mirvane, "basiccrtverify@16") == NULL &&
             GetProcAddress(mirvane, "_basiccrtverify@16") == NULL,
         "no decorated names exported");
  if (verify == NULL || status == NULL) goto done;

  /* The second row swaps certificate and issuer, and the last passes a CRL where a certificate is
     expected, so refusals are pinned as well as successes. */
  static const struct {
    const char* cert;
    const char* issuer;
    int32_t expected;
  } checks[] = {
      {"dstu_ee_good.der", "dstu_ca.der", 0},
      {"dstu_ca.der", "dstu_ee_good.der", -3},
      {"dstu_ee_expired.der", "dstu_ca.der", -4},
      {"dstu_ee_by_ds.der", "dstu_ca_ds.der", -5},
      {"rsa_ee.der", "rsa_ca.der", 0},
      {"rsa_expired.der", "rsa_ca.der", -4},
      {"rsa_tampered.der", "rsa_ca.der", -6},
      {"p256_ee.der", "p256_ca.der", 0},
      {"p256_tampered.der", "p256_ca.der", -6},
      {"dstu_crl_current.der", "dstu_ca.der", -1},
  };
  for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i) {
    Blob c = sample(argv[2], checks[i].cert), s = sample(argv[2], checks[i].issuer);
    const uint32_t args[4] = {arg(c.data), (uint32_t)c.length, arg(s.data), (uint32_t)s.length};
    int32_t popped = 0;
    const int32_t got = pkitCallCounted(verify, args, 4, &popped);
    char what[200];
    snprintf(what, sizeof what, "basiccrtverify %s / %s: %d, expected %d", checks[i].cert,
             checks[i].issuer, (int)got, (int)checks[i].expected);
    expect(got == checks[i].expected, what);
    expect(popped == 16, "basiccrtverify removes its 16 bytes of arguments");
    free(c.data);
    free(s.data);
  }

  /* A reason of 12345 means the call must leave the caller's variable untouched, as in the rows
     with status -2 and -3. The stale list still reports reason 1 alongside its status of -1. */
  static const struct {
    const char* cert;
    const char* list;
    const char* issuer;
    int32_t status, reason;
  } lists[] = {
      {"dstu_ee_good.der", "dstu_crl_current.der", "dstu_ca.der", 0, -1},
      {"dstu_ee_revoked.der", "dstu_crl_current.der", "dstu_ca.der", 1, 1},
      {"dstu_ee_held.der", "dstu_crl_current.der", "dstu_ca.der", 2, 6},
      {"dstu_ee_revoked.der", "dstu_crl_stale.der", "dstu_ca.der", -1, 1},
      {"dstu_ee_revoked.der", "dstu_crl_foreign.der", "dstu_ca.der", -2, 12345},
      {"rsa_ee.der", "rsa_crl_current.der", "rsa_ca.der", 0, -1},
      {"dstu_ee_good.der", "dstu_ee_good.der", NULL, -3, 12345},
  };
  for (size_t i = 0; i < sizeof lists / sizeof lists[0]; ++i) {
    Blob c = sample(argv[2], lists[i].cert), l = sample(argv[2], lists[i].list);
    /* A row without an issuer passes a null pointer and length 0; free(NULL) below is harmless. */
    Blob s = {NULL, 0};
    if (lists[i].issuer != NULL) s = sample(argv[2], lists[i].issuer);
    /* Reset for every row, so a reason left by the previous call cannot satisfy this one. */
    int32_t reason = 12345, popped = 0;
    const uint32_t args[7] = {arg(c.data), (uint32_t)c.length, arg(l.data), (uint32_t)l.length,
                              arg(s.data), (uint32_t)s.length, arg(&reason)};
    const int32_t got = pkitCallCounted(status, args, 7, &popped);
    char what[240];
    snprintf(what, sizeof what, "verifystatuscrl %s / %s: %d reason %d, expected %d reason %d",
             lists[i].cert, lists[i].list, (int)got, (int)reason, (int)lists[i].status,
             (int)lists[i].reason);
    expect(got == lists[i].status && reason == lists[i].reason, what);
    expect(popped == 28, "verifystatuscrl removes its 28 bytes of arguments");
    free(c.data);
    free(l.data);
    free(s.data);
  }

  /* A missing export is only printed as absent and its checks are skipped, whereas a DLL that
     fails to load has already counted as a failure. */
  if (orlenta != NULL) {
    /* Present once the orlenta exports are built with their .def file. */
    FARPROC keygen = GetProcAddress(orlenta, "generatekeypairwithrequest");
    FARPROC pfx = GetProcAddress(orlenta, "makepfx");
    printf("orlenta exports: generatekeypairwithrequest %s, makepfx %s\n",
           keygen ? "found" : "absent", pfx ? "found" : "absent");
    /* Static storage keeps these 32 KB off the stack and starts them zeroed, so a first byte of
       0x30 can only come from the call. */
    static uint8_t key[8192], request[8192], out[16384];
    if (keygen != NULL) {
      /* Only the first of the 22 entries is set; the others are null pointers. The callee receives
         the address of the array, not of the text. */
      const char* name[22] = {0};
      name[0] = "Test Subscriber";
      int32_t keyLen = 0, requestLen = 0, popped = 0;
      const uint32_t args[10] = {arg("pkit password"),
                                 arg(name),
                                 arg("test@example.com"),
                                 arg(""),
                                 arg(""),
                                 arg(""),
                                 arg(key),
                                 arg(&keyLen),
                                 arg(request),
                                 arg(&requestLen)};
      const int32_t got = pkitCallCounted(keygen, args, 10, &popped);
      expect(got == 0, "generatekeypairwithrequest gives 0");
      expect(popped == 40, "generatekeypairwithrequest removes its 40 bytes of arguments");
      /* 0x30 is the DER tag of a SEQUENCE, the outer element expected of both outputs. */
      expect(keyLen > 0 && keyLen <= 4096 && key[0] == 0x30, "a key container is written");
      expect(requestLen > 0 && requestLen <= 4096 && request[0] == 0x30, "a request is written");
      if (argc == 4 && got == 0) {
        save(argv[3], "key.der", key, keyLen);
        save(argv[3], "request.der", request, requestLen);
      }
      /* On a Windows-1251 system a password typed there (here "Пароль" in that code page) must
       * give a container that opens with the same characters anywhere. */
      if (argc == 4 && GetACP() == 1251) {
        /* The bytes are written as escapes so that the password does not depend on the encoding of
           this source file. The call reuses the key and request buffers, which is why the first
           pair is saved before it. */
        const uint32_t args1251[10] = {arg("\xcf\xe0\xf0\xee\xeb\xfc"),
                                       arg(name),
                                       arg(""),
                                       arg(""),
                                       arg(""),
                                       arg(""),
                                       arg(key),
                                       arg(&keyLen),
                                       arg(request),
                                       arg(&requestLen)};
        expect(pkitCallCounted(keygen, args1251, 10, &popped) == 0,
               "generatekeypairwithrequest with a Windows-1251 password gives 0");
        save(argv[3], "key1251.der", key, keyLen);
        save(argv[3], "request1251.der", request, requestLen);
      }
    }
    if (pfx != NULL) {
      /* A bundle that is no SignedData: status -1, nothing written. */
      static const uint8_t notBundle[] = {0x30, 0x03, 0x02, 0x01, 0x00};
      int32_t pfxLen = -7, popped = 0;
      /* Seven slots make the 28 bytes checked below. Only the first 16 bytes of the key buffer are
         offered as the key input. */
      const uint32_t args[7] = {arg("pkit password"),       arg(key), 16,          arg(notBundle),
                                (uint32_t)sizeof notBundle, arg(out), arg(&pfxLen)};
      const int32_t got = pkitCallCounted(pfx, args, 7, &popped);
      expect(got == -1, "makepfx refuses a bundle that is no SignedData with -1");
      expect(popped == 28, "makepfx removes its 28 bytes of arguments");
    }
  }

done:
  /* Reached both by falling through and by the early jumps, so the totals are printed either way.
     Exit code 1 means failed checks, while 2 is kept for wrong usage. */
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
