#!/usr/bin/env bash
# Installs what scripts/build-windows.sh needs (Debian 12); large, so CI does not run it:
#   mingw-w64 for i686 with the posix thread model, m4 (GMP's build), wine with its 32-bit
#   part (i386 architecture), dpkg-dev and a deb-src entry for `apt-get source gmp`.
set -euo pipefail
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
if ! grep -rqs '^Types: deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' \
    'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
    $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq g++-mingw-w64-i686-posix \
  gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 m4 dpkg-dev wine wine32
