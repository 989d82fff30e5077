#!/usr/bin/env bash
# Usage: check_no_seams.sh FILE...
# Fails when any of the given archives or shared objects defines a test-seam symbol: anything in
# namespace testseam, or one of the hooks that exist only in the PKIT_TEST_SEAMS builds.
set -euo pipefail
pattern='testseam|usePortableKernel|forcePortable|bigIntWipingAllocatorInstalled|bigIntObserveFrees|forcedFailures|forcedKernelFailures|failNextKernelReads'
status=0
for f in "$@"; do
  found=$(nm -C --defined-only "$f" 2>/dev/null | grep -E "$pattern" || true)
  if [ -n "$found" ]; then
    echo "$f defines test-seam symbols:"
    printf '%s\n' "$found"
    status=1
  fi
done
exit $status
