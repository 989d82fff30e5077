#!/usr/bin/env bash
# Writes the PFX fixtures of tests/data/pkcs12 with makepfx itself (the disabled WriteFixtures
# test of the built tests_exports, which loads liborlenta.so), then records what the peers make
# of them: scripts/PfxCheck.java (Bouncy Castle) into pfx_peer_check.txt and
# `openssl pkcs12 -info -noout` into openssl_info.txt. The bundles come first
# (scripts/gen_pfx_bundles.sh).
# Run once from the repository root after a build: scripts/gen_pfx_fixtures.sh build
set -euo pipefail
build=${1:?build directory}
out=tests/data/pkcs12
PKIT_PFX_OUT=$out "$build/tests/tests_exports" --gtest_also_run_disabled_tests \
  --gtest_filter='MakePfx.DISABLED_WriteFixtures' >/dev/null
java -cp /usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar \
  scripts/PfxCheck.java >"$out/pfx_peer_check.txt"
{
  echo "# openssl pkcs12 -info -noout over the PFX files (OpenSSL 3.0 knows the DSTU OIDs but"
  echo "# has no GOST 34.311 or GOST 28147 implementation: it lists the structure, then fails on"
  echo "# the MAC and, with -nomacver, on decrypting). Written by scripts/gen_pfx_fixtures.sh;"
  echo "# the address prefix of OpenSSL's error lines is cut."
  for f in "pfx_bundle1.p12:pfx-test" "pfx_bundle2.p12:Пароль" "pfx_bundle5.p12:"; do
    file=${f%%:*} password=${f#*:}
    for flag in "" "-nomacver"; do
      echo "== openssl pkcs12 -info -noout $flag -in $file"
      openssl pkcs12 -info -noout $flag -in "$out/$file" -passin "pass:$password" 2>&1 |
        sed -E 's/^[0-9A-F]+:error:/error:/' || true
    done
  done
} >"$out/openssl_info.txt"
