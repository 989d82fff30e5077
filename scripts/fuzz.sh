#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, build-fuzz/) and runs every one of them from its
# committed seed corpus. Fails on any finding: a crash, a sanitizer report (the build stops at
# the first one), a leak, a timeout or running out of memory; the input is kept in
# build-fuzz/findings/<target>/. Ends with the runs and coverage edges of each target.
#
#   scripts/fuzz.sh [SECONDS]             every target for SECONDS (default 60)
#   scripts/fuzz.sh --total SECONDS       SECONDS shared out evenly among the targets
#   scripts/fuzz.sh --update-corpus ...   afterwards, replace fuzz/corpus/<target> by the
#                                         minimal set of inputs that covers what the run reached
#   scripts/fuzz.sh ... TARGET...         only these targets (names without _fuzz)
#
# Environment: FUZZ_BUILD (build directory, default build-fuzz), FUZZ_JOBS (build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
seconds=60
total=""
update=0
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --total) total=$2; shift 2 ;;
    --update-corpus) update=1; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    [0-9]*) seconds=$1; shift ;;
    *) only+=("$1"); shift ;;
  esac
done

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ not found (install clang and libclang-rt-14-dev)" >&2
  exit 2
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPKIT_FUZZ=ON -DPKIT_TESTS=OFF -DPKIT_BENCH=OFF -DPKIT_WERROR=ON >/dev/null
cmake --build "$build" --target pkit_fuzz -j "$jobs"

targets=()
if [ ${#only[@]} -gt 0 ]; then
  targets=("${only[@]}")
else
  for exe in "$build"/fuzz/*_fuzz; do
    [ -x "$exe" ] && targets+=("$(basename "$exe" _fuzz)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/fuzz" >&2
  exit 2
fi
if [ -n "$total" ]; then
  seconds=$(( total / ${#targets[@]} ))
  [ "$seconds" -lt 1 ] && seconds=1
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
summary=()
for t in "${targets[@]}"; do
  exe="$root/$build/fuzz/${t}_fuzz"
  seeds="$root/fuzz/corpus/$t"
  work="$root/$build/work/$t"
  findings="$root/$build/findings/$t"
  log="$root/$build/work/$t.log"
  rm -rf "$work"
  mkdir -p "$work" "$findings" "$seeds"
  # The run grows a copy, so the committed corpus only changes through --update-corpus.
  find "$seeds" -maxdepth 1 -type f -exec cp {} "$work"/ \;
  echo "== $t: ${seconds}s"
  rc=0
  (cd "$work" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
      >"$log" 2>&1) || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  edges=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
  found=$(find "$findings" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed+=("$t")
    echo "   FINDING (exit $rc, $found file(s) in $findings); log: $log"
    grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -5 || true
  fi
  summary+=("$(printf '%-16s %12s runs %6s edges' "$t" "${runs:-?}" "${edges:-?}")")
  if [ "$update" -eq 1 ] && [ "$rc" -eq 0 ]; then
    fresh="$root/$build/work/$t.min"
    rm -rf "$fresh"
    mkdir -p "$fresh"
    # Edges only (no hit counts): the smallest set that reaches every edge the run reached.
    (cd "$work" && "$exe" -merge=1 -use_counters=0 -max_len=4096 "$fresh" "$work" >/dev/null 2>&1)
    rm -rf "$seeds"
    mv "$fresh" "$seeds"
    echo "   corpus: $(find "$seeds" -type f | wc -l) inputs"
  fi
done

echo "== fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
