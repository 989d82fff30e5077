#!/usr/bin/env bash
# Usage: check_exports.sh LIB SYMBOLS [LIB SYMBOLS ...]
# Fails when a library defines a dynamic symbol that is not on its list, or lacks one that is.
set -euo pipefail
status=0
while [ $# -ge 2 ]; do
  lib=$1 list=$2; shift 2
  # Symbols the toolchain itself puts into every shared object are not ours.
  actual=$(nm -D --defined-only "$lib" | awk '{print $3}' |
           grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' |
           grep -v -E '^__(asan|ubsan|sanitizer|lsan)_' | sort -u || true)
  expected=$(grep -v -E '^\s*(#|$)' "$list" | sort -u || true)
  if [ "$actual" != "$expected" ]; then
    echo "$lib: exported symbols differ from $list"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    status=1
  fi
done
exit $status
