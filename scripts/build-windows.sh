#!/usr/bin/env bash
# Cross-builds orlenta.dll and mirvane.dll for 32-bit Windows with Debian's mingw-w64 (i686),
# checks that each exports exactly its .def names, undecorated, and needs no DLL beyond the
# system's, and runs the Win32 host (tests/windows/win32_host.c) on the export samples under
# wine when wine is installed. Packages: scripts/setup-windows.sh.
#   scripts/build-windows.sh [OUT_DIR]      (default build-windows/)
# GMP for the target is built once from Debian's gmp source package (apt-get source, which
# needs a deb-src entry) into OUT_DIR/gmp; GMP_SOURCE=DIR uses an unpacked GMP tree instead.
# Exits 77 when the toolchain or the GMP source is missing (ctest reports it as skipped).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-build-windows}")
jobs=${JOBS:-8}
host=i686-w64-mingw32

if ! command -v $host-g++-posix >/dev/null 2>&1; then
  echo "build-windows.sh: $host-g++-posix not installed (scripts/setup-windows.sh); skipped"
  exit 77
fi

gmp=$out/gmp
if [ ! -f "$gmp/lib/libgmp.a" ]; then
  src=${GMP_SOURCE:-}
  if [ -z "$src" ]; then
    mkdir -p "$out/gmp-src"
    if [ -z "$(ls -d "$out"/gmp-src/*/configure 2>/dev/null)" ]; then
      if ! (cd "$out/gmp-src" && apt-get source gmp >"$out/gmp-src.log" 2>&1); then
        echo "build-windows.sh: apt-get source gmp failed (no deb-src entry?); see $out/gmp-src.log"
        exit 77
      fi
    fi
    src=$(dirname "$(ls -d "$out"/gmp-src/*/configure | head -1)")
  fi
  # The Debian source leaves out the manual but its configure still lists doc/Makefile.
  if [ ! -f "$src/doc/Makefile.in" ]; then
    mkdir -p "$src/doc"
    printf 'all install install-data install-exec install-strip check clean distclean mostlyclean maintainer-clean uninstall:\n' \
      >"$src/doc/Makefile.in"
  fi
  rm -rf "$out/gmp-build" && mkdir -p "$out/gmp-build"
  echo "build-windows.sh: building GMP for $host"
  (cd "$out/gmp-build" &&
   "$src/configure" --host=$host --build="$(gcc -dumpmachine)" --enable-static --disable-shared \
     --prefix="$gmp" CC=$host-gcc-posix >"$out/gmp-configure.log" 2>&1 &&
   make -j "$jobs" >"$out/gmp-make.log" 2>&1 && make install >>"$out/gmp-make.log" 2>&1)
fi

cmake -S "$root" -B "$out/pkit" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_FIND_ROOT_PATH="$gmp" -DCMAKE_BUILD_TYPE=Release -DPKIT_TESTS=OFF -DPKIT_BENCH=OFF \
  -DPKIT_WERROR=ON >/dev/null
cmake --build "$out/pkit" -j "$jobs"
dlls=$out/pkit/src

status=0
for lib in orlenta mirvane; do
  dll=$dlls/$lib.dll
  expected=$(grep -E '^  [a-z]+@[0-9]+' "src/$lib/$lib.def" | sed -E 's/^ +([a-z]+)@.*/\1/' | sort)
  actual=$($host-objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           awk '/\[/ && NR > 1 {print $NF}' | sort)
  applied=$(grep -c "$lib.def" "$out/pkit/build.ninja" || true)
  if [ "$applied" -eq 0 ]; then
    echo "$lib.dll: built without $lib.def"
    status=1
  elif [ "$actual" != "$expected" ]; then
    echo "$lib.dll: exports differ from $lib.def"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    status=1
  else
    echo "$lib.dll: exports $(echo $actual)"
  fi
  # Only system DLLs: no libgcc, libstdc++, winpthread or GMP DLL.
  extra=$($host-objdump -p "$dll" | awk '/DLL Name:/ {print tolower($3)}' |
          grep -v -x -E 'kernel32\.dll|advapi32\.dll|bcrypt\.dll|msvcrt\.dll|user32\.dll|psapi\.dll|ntdll\.dll' || true)
  if [ -n "$extra" ]; then
    echo "$lib.dll: needs non-system DLLs: $extra"
    status=1
  fi
done

if command -v wine >/dev/null 2>&1; then
  export WINEPREFIX=${WINEPREFIX:-$out/wineprefix} WINEDEBUG=${WINEDEBUG:--all}
  winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
  TZ=Europe/Kyiv wine "$out/pkit/windows_time_check.exe" || status=1
  # The C example, linked at build time through the stdcall import libraries.
  samples=$root/tests/data/exports
  if [ -f "$out/pkit/examples/call_exports.exe" ]; then
    WINEPATH=$(winpath "$dlls") wine "$out/pkit/examples/call_exports.exe" \
      "$(winpath "$samples/dstu_ee_revoked.der")" "$(winpath "$samples/dstu_ca.der")" \
      "$(winpath "$samples/dstu_crl_current.der")" \
      "$(winpath "$root/tests/data/pkcs12/bundle1.der")" || status=1
  fi
  fresh=$out/fresh && rm -rf "$fresh" && mkdir -p "$fresh"
  LC_ALL=uk_UA.UTF-8 LANG=uk_UA.UTF-8 wine "$out/pkit/win32_host.exe" "$(winpath "$dlls")" "$(winpath "$root/tests/data/exports")" \
    "$(winpath "$fresh")" || status=1
  # The key pair made under Windows, checked by the independent Bouncy Castle check.
  bc=/usr/share/java/bcprov.jar
  if [ -f "$fresh/request.der" ] && [ -f scripts/RequestExportCheck.java ] && [ -f $bc ] &&
     command -v java >/dev/null 2>&1; then
    verdicts=$(java -cp $bc scripts/RequestExportCheck.java "$fresh/request.der" "$fresh/key.der" \
               "pkit password" 2>&1 || true)
    echo "$verdicts"
    if ! grep -qx 'signature OK' <<<"$verdicts" || ! grep -qx 'container OK' <<<"$verdicts"; then
      echo "build-windows.sh: the request or the container made under wine does not check out"
      status=1
    fi
    # Made under the Windows-1251 code page (LC_ALL below) with "Пароль" in that code page. The
    # key derivation takes the low byte of each character, which the check takes as Latin-1
    # text: 1F 30 40 3E 3B 4C when the bytes were read as Cyrillic, not as CF E0 F0 EE EB FC.
    if [ -f "$fresh/request1251.der" ]; then
      verdicts=$(java -cp $bc scripts/RequestExportCheck.java "$fresh/request1251.der" \
                 "$fresh/key1251.der" $'\x1f0@>;L' 2>&1 || true)
      echo "$verdicts (Windows-1251 password)"
      if ! grep -qx 'container OK' <<<"$verdicts"; then
        echo "build-windows.sh: the container made with a Windows-1251 password does not open"
        status=1
      fi
    fi
  fi
else
  echo "build-windows.sh: wine not installed; run $out/pkit/win32_host.exe DLL_DIR SAMPLE_DIR on Windows"
fi
exit $status
