#!/usr/bin/env bash
# Installs every package the build, the tests and the peer-fixture scripts need (Debian 12),
# then configures and builds the Release tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ libgmp-dev googletest libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
