#!/usr/bin/env bash
# Usage: check_hardening.sh [--fortify] LIB...
# Fails when a shared library is not linked with immediate binding and read-only relocations
# (BIND_NOW, GNU_RELRO) or carries no stack canaries; with --fortify, also when none of the C
# library's checked copies (__*_chk) is called, i.e. _FORTIFY_SOURCE did not take effect.
set -euo pipefail
fortify=0
if [ "${1:-}" = "--fortify" ]; then
  fortify=1
  shift
fi
status=0
for lib in "$@"; do
  dynamic=$(readelf -dW "$lib")
  if ! grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic"; then
    echo "$lib: not linked with immediate binding (no BIND_NOW)"
    status=1
  fi
  if ! readelf -lW "$lib" | grep -q 'GNU_RELRO'; then
    echo "$lib: no read-only relocation segment (GNU_RELRO)"
    status=1
  fi
  imports=$(nm -D --undefined-only "$lib" | awk '{print $2}')
  if ! grep -q '^__stack_chk_fail' <<<"$imports"; then
    echo "$lib: no stack protector (__stack_chk_fail not referenced)"
    status=1
  fi
  if [ $fortify = 1 ] && ! grep -Eq '^__[a-z0-9_]+_chk(@|$)' <<<"$imports"; then
    echo "$lib: _FORTIFY_SOURCE not in effect (no __*_chk call)"
    status=1
  fi
done
exit $status
