#!/usr/bin/env bash
# Makes tests/data/ecdsa_prime_openssl.txt with OpenSSL: one ECDSA key on each NIST P and SEC 2
# prime curve (PrivateKeyInfo and SubjectPublicKeyInfo, DER, named curve) and a SHA-256
# signature of one message under it; then one more P-256 key with explicit parameters and a
# compressed public key.
# Run: scripts/gen_prime_ecdsa_fixtures.sh > tests/data/ecdsa_prime_openssl.txt
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
printf 'pkit prime-curve ECDSA fixture message' > "$tmp/msg"
echo "# Source: OpenSSL $(openssl version | cut -d' ' -f2) (genpkey -algorithm EC, pkcs8 -topk8 -nocrypt, pkey -pubout,"
echo "# dgst -sha256 -sign); scripts/gen_prime_ecdsa_fixtures.sh"
for entry in P-192:prime192v1 P-224:secp224r1 P-256:prime256v1 P-384:secp384r1 P-521:secp521r1 \
  secp160k1:secp160k1 secp160r1:secp160r1 secp160r2:secp160r2 secp192k1:secp192k1 \
  secp192r1:prime192v1 secp224k1:secp224k1 secp224r1:secp224r1 secp256k1:secp256k1 \
  secp256r1:prime256v1 secp384r1:secp384r1 secp521r1:secp521r1; do
  label=${entry%%:*}; name=${entry#*:}
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$name" \
    -pkeyopt ec_param_enc:named_curve -out "$tmp/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
  openssl pkey -in "$tmp/key.pem" -pubout -outform DER -out "$tmp/pub.der"
  openssl dgst -sha256 -sign "$tmp/key.pem" -out "$tmp/sig" "$tmp/msg"
  echo
  echo "[$label]"
  echo "Key = $(hex "$tmp/key.der")"
  echo "Spki = $(hex "$tmp/pub.der")"
  echo "Msg = $(hex "$tmp/msg")"
  echo "Sig = $(hex "$tmp/sig")"
done
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 \
  -pkeyopt ec_param_enc:explicit -out "$tmp/key.pem" 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
openssl ec -in "$tmp/key.pem" -param_enc explicit -conv_form compressed -pubout -outform DER \
  -out "$tmp/pub.der" 2>/dev/null
openssl dgst -sha256 -sign "$tmp/key.pem" -out "$tmp/sig" "$tmp/msg"
echo
echo "[P-256-explicit]"
echo "Key = $(hex "$tmp/key.der")"
echo "Spki = $(hex "$tmp/pub.der")"
echo "Msg = $(hex "$tmp/msg")"
echo "Sig = $(hex "$tmp/sig")"
