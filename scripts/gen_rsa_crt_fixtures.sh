#!/usr/bin/env bash
# Makes tests/data/rsa_crt_openssl.txt with OpenSSL: RSA keys of sizes the first fixture file
# lacks (3072 bits; 1500 bits, whose primes end inside a word; e = 3) as PrivateKeyInfo and
# SubjectPublicKeyInfo (DER), and PKCS#1 v1.5 signatures of one message (deterministic, so
# ours must be byte-identical, by the Chinese-remainder path and by the full exponent).
# Run: scripts/gen_rsa_crt_fixtures.sh > tests/data/rsa_crt_openssl.txt
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
printf 'pkit RSA fixture message' > "$tmp/msg"
echo "# Source: OpenSSL $(openssl version | cut -d' ' -f2) (genpkey, pkcs8 -topk8, pkey, dgst -sign); scripts/gen_rsa_crt_fixtures.sh"
echo "# Msg is the signed message."
for spec in 3072:65537 1500:65537 2048:3; do
  bits=${spec%:*}
  exp=${spec#*:}
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -pkeyopt rsa_keygen_pubexp:$exp \
    -out "$tmp/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
  openssl pkey -inform DER -in "$tmp/key.der" -pubout -outform DER -out "$tmp/pub.der"
  echo
  echo "[rsa$bits-e$exp]"
  for md in sha1 sha256; do
    echo "Key = $(hex "$tmp/key.der")"
    echo "Spki = $(hex "$tmp/pub.der")"
    echo "Digest = $md"
    echo "Msg = $(hex "$tmp/msg")"
    openssl dgst -$md -sign "$tmp/key.der" -keyform DER -out "$tmp/sig" "$tmp/msg"
    echo "Sig = $(hex "$tmp/sig")"
    echo
  done
done
