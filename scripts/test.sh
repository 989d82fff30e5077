#!/usr/bin/env bash
# Builds and runs the whole test suite in two trees, each configured once with fixed flags:
# build/ (Release) and build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer); then, where
# clang is installed, runs every fuzz target briefly (FUZZ_SECONDS in total, default 30; 0
# skips). Fails on the first failing test or any fuzz finding. JOBS sets the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}
run build -DCMAKE_BUILD_TYPE=Release -DPKIT_WERROR=ON
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPKIT_SANITIZE=ON -DPKIT_BENCH=OFF \
    -DPKIT_WERROR=ON
)
fuzz_seconds=${FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
  if command -v clang++ >/dev/null 2>&1; then
    FUZZ_JOBS=$jobs ./scripts/fuzz.sh --total "$fuzz_seconds"
  else
    echo "test.sh: clang++ not installed, fuzz targets skipped"
  fi
fi
