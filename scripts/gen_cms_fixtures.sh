#!/usr/bin/env bash
# Makes the CMS samples of tests/data/cms with OpenSSL: certificate bundles (crl2pkcs7 -nocrl
# over 1, 2 and 5 certificates of tests/data/x509), and SignedData from `openssl cms -sign` by an
# RSA and an ECDSA P-256 signer: attached and detached, definite length and streamed
# (indefinite length), with the default signed attributes; the signers' certificates and keys
# (unencrypted PrivateKeyInfo) for SignedData written by the tests.
# Run from the repository root: scripts/gen_cms_fixtures.sh
set -euo pipefail
out=tests/data/cms
x509=tests/data/x509
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pem() { openssl x509 -inform DER -in "$x509/$1.der"; }
pem rsa_ca > "$work/one.pem"
{ pem rsa_ca; pem p256_v3; } > "$work/two.pem"
{ pem rsa_ca; pem rsa_ee_v3; pem rsa_ee_v1; pem p256_v3; pem k233_v3; } > "$work/five.pem"
for n in one two five; do
  openssl crl2pkcs7 -nocrl -certfile "$work/$n.pem" -outform DER -out "$out/bundle_$n.der"
done
printf 'pkit CMS fixture content\n' > "$out/content.txt"
for alg in rsa p256; do
  if [ $alg = rsa ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$alg.key" -subj "/CN=pkit CMS RSA signer" \
      -days 3650 -out "$work/$alg.pem" 2>/dev/null
  else
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/$alg.key" \
      -subj "/CN=pkit CMS P-256 signer" -days 3650 -out "$work/$alg.pem" 2>/dev/null
  fi
  openssl x509 -in "$work/$alg.pem" -outform DER -out "$out/${alg}_signer.der"
  openssl pkcs8 -topk8 -nocrypt -in "$work/$alg.key" -outform DER -out "$out/${alg}_signer_key.der"
  base="openssl cms -sign -binary -in $out/content.txt -signer $work/$alg.pem -inkey $work/$alg.key -outform DER"
  $base -nodetach -out "$out/${alg}_attached.der"
  $base -out "$out/${alg}_detached.der"
  $base -nodetach -stream -out "$out/${alg}_streamed.der"
done
echo "# Made by scripts/gen_cms_fixtures.sh (OpenSSL $(openssl version | cut -d' ' -f2))" > "$out/README.txt"
ls "$out" | grep -v README >> "$out/README.txt"
