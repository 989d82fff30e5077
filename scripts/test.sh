#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a Release build, then an AddressSanitizer +
# UndefinedBehaviorSanitizer build. Fails on the first failing test.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}
run build -DCMAKE_BUILD_TYPE=Release -DPKIT_WERROR=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPKIT_SANITIZE=ON -DPKIT_BENCH=OFF -DPKIT_WERROR=ON
