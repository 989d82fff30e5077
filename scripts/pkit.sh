#!/usr/bin/env bash
# Runs the pkit host program, building the libraries and the host first when needed (the Release
# tree in build/, configured as scripts/test.sh configures it). Usage: scripts/pkit.sh SUBCOMMAND ARGS... (see `scripts/pkit.sh help`).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PKIT_BUILD:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPKIT_WERROR=ON >/dev/null
fi
cmake --build "$build" --target pkit >/dev/null
exec "$build/host/pkit" "$@"
