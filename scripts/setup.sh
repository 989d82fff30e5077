#!/usr/bin/env bash
# Installs every package the build, the tests, the fuzz targets and the peer-fixture scripts
# need (Debian 12). It builds nothing: scripts/test.sh configures and builds each tree once.
#   build and tests:  cmake ninja-build g++ libgmp-dev googletest libgtest-dev libgmock-dev
#                     libbenchmark-dev pkgconf (the installed-tree test builds a client with it)
#   fuzz targets:     clang libclang-rt-14-dev (libFuzzer and the sanitizer runtimes)
#   fixture scripts:  openssl (scripts/gen_name_fixtures.sh), python3 (scripts/*.py),
#                     openjdk-17-jdk-headless libbcprov-java libbcpkix-java libbcutil-java
#                     (scripts/*.java run as single-file programs: a JDK)
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake ninja-build g++ libgmp-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
          pkgconf clang libclang-rt-14-dev libssl-dev
          openssl python3 openjdk-17-jdk-headless libbcprov-java libbcpkix-java libbcutil-java)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
