/* A Win32 host of the two DLLs: loads them with LoadLibrary, finds the exports by their
 * undecorated names and calls them on the export samples, checking each status and that the
 * callee removed its own arguments (the stack pointer moves back by exactly their size).
 * Usage: win32_host DLL_DIR SAMPLE_DIR; prints "N passed, N failed". */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Pushes n 32-bit arguments (the first one last), calls fn and reports how many bytes the
 * stack pointer moved up across the call: a __stdcall callee pops them all, a cdecl one none. */
int32_t pkitCallCounted(FARPROC fn, const uint32_t* args, int32_t n, int32_t* popped);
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

static int passed, failed;

static void expect(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

typedef struct {
  uint8_t* data;
  int32_t length;
} Blob;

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
  if (size > 0 && size < (1L << 24)) {
    b.data = malloc((size_t)size);
    if (b.data != NULL && fread(b.data, 1, (size_t)size, f) == (size_t)size)
      b.length = (int32_t)size;
  }
  fclose(f);
  return b;
}

static uint32_t arg(const void* p) {
  return (uint32_t)(uintptr_t)p;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DLL_DIR SAMPLE_DIR\n", argv[0]);
    return 2;
  }
  char path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\mirvane.dll", argv[1]);
  HMODULE mirvane = LoadLibraryA(path);
  snprintf(path, sizeof path, "%s\\orlenta.dll", argv[1]);
  HMODULE orlenta = LoadLibraryA(path);
  expect(mirvane != NULL, "mirvane.dll loads");
  expect(orlenta != NULL, "orlenta.dll loads");
  if (mirvane == NULL) goto done;

  FARPROC verify = GetProcAddress(mirvane, "basiccrtverify");
  FARPROC status = GetProcAddress(mirvane, "verifystatuscrl");
  expect(verify != NULL && status != NULL, "mirvane exports found by their plain names");
  expect(GetProcAddress(mirvane, "basiccrtverify@16") == NULL &&
             GetProcAddress(mirvane, "_basiccrtverify@16") == NULL,
         "no decorated names exported");
  if (verify == NULL || status == NULL) goto done;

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
    Blob s = {NULL, 0};
    if (lists[i].issuer != NULL) s = sample(argv[2], lists[i].issuer);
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

  if (orlenta != NULL) {
    /* Present once the orlenta exports are built with their .def file. */
    const int keygen = GetProcAddress(orlenta, "generatekeypairwithrequest") != NULL;
    const int pfx = GetProcAddress(orlenta, "makepfx") != NULL;
    printf("orlenta exports: generatekeypairwithrequest %s, makepfx %s\n",
           keygen ? "found" : "absent", pfx ? "found" : "absent");
  }

done:
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
