#!/usr/bin/env bash
# Usage: run.sh BUILD_DIR SOURCE_DIR DATA_DIR [CMAKE_ARGS...]
# Installs the built tree into a fresh temporary prefix, runs the installed pkit host on a
# sample, then builds tests/consumer against the prefix twice (CMake package, pkg-config) and
# runs each build on the export samples.
set -euo pipefail
build=$1 src=$2 data=$3; shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# Everything a client needs, and the shared objects under their versioned names.
libdir=$(dirname "$(find "$prefix" -name mirvane.pc)")/..
for f in include/orlenta.h include/mirvane.h include/pkit_api.h; do
  [ -f "$prefix/$f" ] || { echo "missing $f"; exit 1; }
done
for lib in orlenta mirvane; do
  soname=$(objdump -p "$libdir/lib$lib.so" | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = "lib$lib.so.0" ] || { echo "lib$lib.so: SONAME '$soname'"; exit 1; }
  [ -f "$libdir/$soname" ] || { echo "missing $soname"; exit 1; }
done

# The host program, which must load the installed libraries, not those of the build tree.
pkit=$prefix/bin/pkit
[ -x "$pkit" ] || { echo "missing bin/pkit"; exit 1; }
out=$(LD_DEBUG=libs "$pkit" verify "$data/dstu_ee_good.der" "$data/dstu_ca.der" 2>"$work/pkit.log")
[ "$out" = "basiccrtverify: 0 (the certificate passed every check against its issuer)" ] ||
  { echo "installed pkit: $out"; exit 1; }
loaded=$(awk '/calling init: .*libmirvane/ {print $NF}' "$work/pkit.log")
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$libdir/libmirvane.so.0")" ] ||
  { echo "installed pkit loaded '$loaded', not $libdir/libmirvane.so.0"; exit 1; }

run_consumer() {
  local dir=$1
  "$dir/consumer" "$data/dstu_ee_good.der" "$data/dstu_ca.der" 0
  "$dir/consumer" "$data/rsa_expired.der" "$data/rsa_ca.der" -4
  "$dir/consumer" "$data/p256_tampered.der" "$data/p256_ca.der" -6
}

cmake -S "$src" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
run_consumer "$work/by-cmake"

PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_LIBDIR="$libdir/pkgconfig" \
  cmake -S "$src" -B "$work/by-pkg-config" -DCONSUMER_PKG_CONFIG=ON "$@" >/dev/null
cmake --build "$work/by-pkg-config" >/dev/null
run_consumer "$work/by-pkg-config"
echo "installed tree works from CMake and pkg-config"
