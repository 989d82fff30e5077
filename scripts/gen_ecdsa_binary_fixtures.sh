#!/usr/bin/env bash
# Makes the binary-curve ECDSA fixtures with OpenSSL:
# - tests/data/ecdsa_binary_params.txt: the explicit domain parameters of the ten NIST B and K
#   curves (ecparam -param_enc explicit -outform DER), with the base point uncompressed,
#   compressed and hybrid;
# - tests/data/ecdsa_binary_openssl.txt: one key per curve (PrivateKeyInfo, SubjectPublicKeyInfo
#   with the point uncompressed and compressed), SHA-1/256/384/512 signatures of one message,
#   and for two curves the same key with explicit parameters; a P-256 key that the binary-curve
#   classes must refuse;
# - tests/data/ecdsa_binary_certs.txt: self-signed certificates (req -x509) on K-283 and B-571
#   signed with ECDSA over SHA-256, and on P-256 and secp256k1 for the classifier.
# Run: scripts/gen_ecdsa_binary_fixtures.sh tests/data
set -euo pipefail
out=${1:?output folder}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }
curves="B-163:sect163r2 B-233:sect233r1 B-283:sect283r1 B-409:sect409r1 B-571:sect571r1
K-163:sect163k1 K-233:sect233k1 K-283:sect283k1 K-409:sect409k1 K-571:sect571k1"
ver=$(openssl version | cut -d' ' -f2)

{
  echo "# Source: OpenSSL $ver (ecparam -name NAME -param_enc explicit -conv_form FORM -outform DER); scripts/gen_ecdsa_binary_fixtures.sh"
  for c in $curves; do
    name=${c%:*}; osl=${c#*:}
    echo
    echo "[$name]"
    echo "OpenSslName = $osl"
    for form in uncompressed compressed hybrid; do
      openssl ecparam -name "$osl" -param_enc explicit -conv_form $form -outform DER -out "$tmp/p.der"
      echo "Explicit_$form = $(hex "$tmp/p.der")"
    done
  done
} > "$out/ecdsa_binary_params.txt"

printf 'pkit binary-curve ECDSA fixture message' > "$tmp/msg"
{
  echo "# Source: OpenSSL $ver (genpkey -algorithm EC, pkcs8 -topk8 -nocrypt, ec -pubout -conv_form, ec -param_enc explicit, dgst -sha1/-sha256/-sha384/-sha512 -sign); scripts/gen_ecdsa_binary_fixtures.sh"
  for c in $curves; do
    name=${c%:*}; osl=${c#*:}
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$osl" -out "$tmp/key.pem" 2>/dev/null
    openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
    openssl ec -in "$tmp/key.pem" -pubout -outform DER -out "$tmp/pub.der" 2>/dev/null
    openssl ec -in "$tmp/key.pem" -pubout -conv_form compressed -outform DER -out "$tmp/pubc.der" 2>/dev/null
    echo
    echo "[$name]"
    echo "Key = $(hex "$tmp/key.der")"
    echo "Spki = $(hex "$tmp/pub.der")"
    echo "SpkiCompressed = $(hex "$tmp/pubc.der")"
    case $name in
      K-163|B-571)
        openssl ec -in "$tmp/key.pem" -param_enc explicit -out "$tmp/keyx.pem" 2>/dev/null
        openssl pkcs8 -topk8 -nocrypt -in "$tmp/keyx.pem" -outform DER -out "$tmp/keyx.der"
        openssl ec -in "$tmp/keyx.pem" -pubout -param_enc explicit -outform DER -out "$tmp/pubx.der" 2>/dev/null
        echo "KeyExplicit = $(hex "$tmp/keyx.der")"
        echo "SpkiExplicit = $(hex "$tmp/pubx.der")"
        ;;
    esac
    echo "Msg = $(hex "$tmp/msg")"
    for d in sha1 sha256 sha384 sha512; do
      openssl dgst -$d -sign "$tmp/key.pem" -out "$tmp/sig" "$tmp/msg"
      echo "Sig_$d = $(hex "$tmp/sig")"
    done
  done
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$tmp/key.pem" 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -outform DER -out "$tmp/key.der"
  openssl ec -in "$tmp/key.pem" -pubout -outform DER -out "$tmp/pub.der" 2>/dev/null
  echo
  echo "[P-256]"
  echo "Key = $(hex "$tmp/key.der")"
  echo "Spki = $(hex "$tmp/pub.der")"
} > "$out/ecdsa_binary_openssl.txt"

{
  echo "# Source: OpenSSL $ver (genpkey -algorithm EC, req -x509 -new -sha256 -outform DER); scripts/gen_ecdsa_binary_fixtures.sh"
  for c in K-283:sect283k1 B-571:sect571r1 P-256:prime256v1 secp256k1:secp256k1; do
    name=${c%:*}; osl=${c#*:}
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:"$osl" -out "$tmp/key.pem" 2>/dev/null
    openssl req -x509 -new -key "$tmp/key.pem" -subj "/CN=pkit $name" -days 3650 -sha256 \
      -outform DER -out "$tmp/cert.der" 2>/dev/null
    echo
    echo "[$name]"
    echo "Certificate = $(hex "$tmp/cert.der")"
  done
} > "$out/ecdsa_binary_certs.txt"
