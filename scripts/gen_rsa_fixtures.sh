#!/usr/bin/env bash
# Makes tests/data/rsa_openssl.txt with OpenSSL: RSA keys (PrivateKeyInfo and
# SubjectPublicKeyInfo, DER) and PKCS#1 v1.5 signatures of one message under MD5, SHA-1,
# SHA-256 and SHA-512 (deterministic, so ours must be byte-identical).
# Run: scripts/gen_rsa_fixtures.sh > tests/data/rsa_openssl.txt
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
printf 'pkit RSA fixture message' > "$tmp/msg"
echo "# Source: OpenSSL $(openssl version | cut -d' ' -f2) (genpkey, pkcs8 -topk8, pkey, dgst -sign); scripts/gen_rsa_fixtures.sh"
echo "# Msg is the signed message; Sig is empty where the key is too short for the digest."
for bits in 1024 2048 512; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:$bits -out "$tmp/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
  openssl pkey -inform DER -in "$tmp/key.der" -pubout -outform DER -out "$tmp/pub.der"
  echo
  echo "[rsa$bits]"
  for md in md5 sha1 sha256 sha512; do
    echo "Key = $(hex "$tmp/key.der")"
    echo "Spki = $(hex "$tmp/pub.der")"
    echo "Digest = $md"
    echo "Msg = $(hex "$tmp/msg")"
    if openssl dgst -$md -sign "$tmp/key.der" -keyform DER -out "$tmp/sig" "$tmp/msg" 2>/dev/null; then
      echo "Sig = $(hex "$tmp/sig")"
    else
      echo "Sig ="
    fi
    echo
  done
done
