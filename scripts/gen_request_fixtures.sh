#!/usr/bin/env bash
# Writes the OpenSSL request fixtures of the request tests into tests/data/request: PKCS#10
# requests made by `openssl req` with RSA (SHA-256, with a challenge password and an extension
# request, and SHA-1 with a Cyrillic subject), ECDSA P-256 (SHA-256) and ECDSA sect283k1
# (SHA-256), and openssl_requests.txt with, for each, the signature algorithm OID and the
# SubjectPublicKeyInfo in hex as `openssl req -pubkey` prints it; and the two ECDSA test keys
# as unencrypted PKCS#8 PrivateKeyInfo (p256_key.der, k283_key.der), for signing tests.
# Run once from the repository root: scripts/gen_request_fixtures.sh tests/data/request
set -euo pipefail
out=${1:?output directory}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/req.cnf" <<'EOF'
[req]
distinguished_name = dn
attributes = attrs
req_extensions = ext
prompt = no
utf8 = yes
string_mask = utf8only
[dn]
C = UA
O = Test Org
CN = Request Test
[attrs]
challengePassword = abc
[ext]
keyUsage = critical, digitalSignature, nonRepudiation
subjectAltName = email:req@example.ua
EOF

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.pem" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve -out "$work/p256.pem"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:sect283k1 -pkeyopt ec_param_enc:named_curve -out "$work/k283.pem"

openssl pkcs8 -topk8 -nocrypt -in "$work/p256.pem" -outform DER -out "$out/p256_key.der"
openssl pkcs8 -topk8 -nocrypt -in "$work/k283.pem" -outform DER -out "$out/k283_key.der"

openssl req -new -config "$work/req.cnf" -key "$work/rsa.pem" -sha256 -outform DER -out "$out/rsa_sha256.der"
openssl req -new -key "$work/rsa.pem" -sha1 -utf8 -subj "/C=UA/L=Київ/CN=Тарас Шевченко" -outform DER -out "$out/rsa_sha1.der"
openssl req -new -config "$work/req.cnf" -key "$work/p256.pem" -sha256 -outform DER -out "$out/ecdsa_p256.der"
openssl req -new -config "$work/req.cnf" -key "$work/k283.pem" -sha256 -outform DER -out "$out/ecdsa_k283.der"

{
  echo "# file, signature algorithm OID, SubjectPublicKeyInfo (hex), as openssl reports them"
  for f in rsa_sha256 rsa_sha1 ecdsa_p256 ecdsa_k283; do
    openssl req -inform DER -in "$out/$f.der" -verify -noout 2>&1 | grep -q 'verify OK'
    alg=$(openssl req -inform DER -in "$out/$f.der" -text -noout | grep 'Signature Algorithm' | head -1 | awk '{print $3}')
    case $alg in
      sha256WithRSAEncryption) oid=1.2.840.113549.1.1.11 ;;
      sha1WithRSAEncryption) oid=1.2.840.113549.1.1.5 ;;
      ecdsa-with-SHA256) oid=1.2.840.10045.4.3.2 ;;
      *) echo "unexpected $alg" >&2; exit 1 ;;
    esac
    spki=$(openssl req -inform DER -in "$out/$f.der" -pubkey -noout | openssl pkey -pubin -outform DER | xxd -p | tr -d '\n')
    echo "$f.der $oid $spki"
  done
} >"$out/openssl_requests.txt"
