#!/usr/bin/env bash
# Makes tests/data/dsa_openssl.txt with OpenSSL: DSA keys (PrivateKeyInfo and
# SubjectPublicKeyInfo, DER) and SHA-1 signatures of one message.
# Run: scripts/gen_dsa_fixtures.sh > tests/data/dsa_openssl.txt
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
printf 'pkit DSA fixture message' > "$tmp/msg"
echo "# Source: OpenSSL $(openssl version | cut -d' ' -f2) (genpkey, pkcs8 -topk8, pkey, dgst -sha1 -sign); scripts/gen_dsa_fixtures.sh"
for size in 1024:160 2048:256; do
  bits=${size%:*}; qbits=${size#*:}
  openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:$bits \
    -pkeyopt dsa_paramgen_q_bits:$qbits -out "$tmp/params.pem" 2>/dev/null
  openssl genpkey -paramfile "$tmp/params.pem" -out "$tmp/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
  openssl pkey -in "$tmp/key.pem" -pubout -outform DER -out "$tmp/pub.der"
  openssl dgst -sha1 -sign "$tmp/key.pem" -out "$tmp/sig" "$tmp/msg"
  echo
  echo "[dsa$bits]"
  echo "Key = $(hex "$tmp/key.der")"
  echo "Spki = $(hex "$tmp/pub.der")"
  echo "Msg = $(hex "$tmp/msg")"
  echo "Sig = $(hex "$tmp/sig")"
done
