#!/usr/bin/env bash
# Writes the certificate bundles of the PFX tests into tests/data/pkcs12: CMS SignedData made
# by `openssl crl2pkcs7 -nocrl -certfile` over certificates of tests/data/x509 (OpenSSL ones with
# 20-byte subject key identifiers, one with a 200-byte identifier, the Bouncy Castle DSTU one
# without extensions) and over two self-signed certificates made here (a 32-byte subject key
# identifier; extensions without a subject key identifier), plus those two certificates and a
# bundle without certificates.
# Run once from the repository root: scripts/gen_pfx_bundles.sh tests/data/pkcs12
set -euo pipefail
out=${1:?output directory}
x509=tests/data/x509
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/rsa.key" 2>/dev/null
selfsigned() {  # selfsigned NAME SUBJECT EXT...
  local name=$1 subject=$2
  shift 2
  local args=()
  for ext in "$@"; do args+=(-addext "$ext"); done
  openssl req -new -x509 -key "$work/rsa.key" -sha256 -days 3650 -subj "$subject" \
    -config /dev/null "${args[@]}" -outform DER -out "$out/$name.der"
}
selfsigned ski32 "/C=UA/O=Test/CN=Key identifier of 32 bytes" \
  "subjectKeyIdentifier=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" \
  "authorityKeyIdentifier=none"
selfsigned noski "/C=UA/O=Test/CN=No key identifier" "basicConstraints=critical,CA:FALSE" \
  "subjectKeyIdentifier=none" "authorityKeyIdentifier=none"

bundle() {  # bundle NAME CERT...
  local name=$1
  shift
  local args=()
  for c in "$@"; do
    openssl x509 -inform DER -in "$c" -out "$work/$(basename "$c" .der).pem"
    args+=(-certfile "$work/$(basename "$c" .der).pem")
  done
  openssl crl2pkcs7 -nocrl "${args[@]}" -outform DER -out "$out/$name.der"
}
bundle bundle1 "$x509/rsa_ee_v3.der"
bundle bundle2 "$out/ski32.der" "$x509/rsa_ca.der"
bundle bundle5 "$x509/rsa_ee_v3.der" "$x509/rsa_ca.der" "$x509/dsa_v3.der" "$x509/p256_v3.der" \
  "$x509/k233_v3.der"
bundle bundle_ski200 "$x509/big_name.der"
bundle bundle_too_large "$x509/big_name.der" "$x509/dsa_v3.der"
bundle bundle_no_extensions "$x509/dstu_ee1.der" "$x509/rsa_ca.der"
bundle bundle_no_ski "$out/noski.der" "$x509/rsa_ca.der"
openssl crl2pkcs7 -nocrl -outform DER -out "$out/bundle_empty.der"
