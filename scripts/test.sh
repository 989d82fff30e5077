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
# clang alone is not enough: libFuzzer comes with its runtime package (libclang-rt-14-dev).
libfuzzer_links() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  local rc=$?
  rm -rf "$probe"
  return $rc
}
if [ "$fuzz_seconds" -gt 0 ]; then
  if libfuzzer_links; then
    FUZZ_JOBS=$jobs ./scripts/fuzz.sh --total "$fuzz_seconds"
  else
    echo "test.sh: clang++ with libFuzzer not installed, fuzz targets skipped"
  fi
fi
