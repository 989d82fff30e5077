#!/usr/bin/env bash
# Writes the OpenSSL certificate fixtures of the certificate tests into tests/data/x509: RSA,
# DSA, ECDSA P-256 and sect233k1 certificates of version 1 and 3, one with a 3000-byte Name and a
# 200-byte key identifier, and openssl_certs.txt with what `openssl x509` prints for each
# (serial, version, names one attribute a line, dates in ISO 8601, the public key info, the
# signature algorithm) and the signature value that openssl asn1parse locates, in hex.
# Run once from the repository root: scripts/gen_x509_fixtures.sh tests/data/x509
set -euo pipefail
out=${1:?output directory}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ca.ext" <<'EOF'
basicConstraints = critical, CA:TRUE, pathlen:1
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
EOF
cat >"$work/ee.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.key" 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/rsa1024.key" 2>/dev/null
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out "$work/dsa.param" 2>/dev/null
openssl genpkey -paramfile "$work/dsa.param" -out "$work/dsa.key"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve -out "$work/p256.key"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:sect233k1 -pkeyopt ec_param_enc:named_curve -out "$work/k233.key"

# Self-signed version 3 RSA CA.
openssl req -new -x509 -key "$work/rsa.key" -sha256 -days 3650 -set_serial 0x0123456789ABCDEF01 \
  -subj "/C=UA/ST=Kyiv/L=Kyiv/O=Test CA/OU=Certificates/CN=RSA Test CA" \
  -config /dev/null -extensions v3 -addext "basicConstraints=critical,CA:TRUE,pathlen:1" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -addext "subjectKeyIdentifier=hash" \
  -out "$work/rsa_ca.pem" 2>/dev/null || \
openssl req -new -x509 -key "$work/rsa.key" -sha256 -days 3650 -set_serial 0x0123456789ABCDEF01 \
  -subj "/C=UA/ST=Kyiv/L=Kyiv/O=Test CA/OU=Certificates/CN=RSA Test CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:1" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out "$work/rsa_ca.pem"

# End-entity certificates signed by it: version 3 with extensions, version 1 without.
issue() {  # issue NAME KEY SUBJECT DIGEST EXTFILE|- SERIAL
  openssl req -new -key "$work/$2" -subj "$3" -out "$work/$1.csr"
  if [ "$5" = "-" ]; then
    openssl x509 -req -in "$work/$1.csr" -CA "$work/rsa_ca.pem" -CAkey "$work/rsa.key" \
      -"$4" -days 730 -set_serial "$6" -out "$work/$1.pem" 2>/dev/null
  else
    openssl x509 -req -in "$work/$1.csr" -CA "$work/rsa_ca.pem" -CAkey "$work/rsa.key" \
      -"$4" -days 730 -set_serial "$6" -extfile "$work/$5" -out "$work/$1.pem" 2>/dev/null
  fi
}
issue rsa_ee_v3 rsa1024.key "/C=UA/O=Test/CN=RSA End Entity/emailAddress=ee@example.ua" sha256 ee.ext 1001
issue rsa_ee_v1 rsa1024.key "/C=UA/O=Test/CN=RSA Version 1" sha1 - 1002
issue dsa_v3 dsa.key "/C=UA/O=Test/CN=DSA End Entity" sha256 ee.ext 1003
issue p256_v3 p256.key "/C=UA/O=Test/CN=ECDSA P-256" sha256 ee.ext 1004
issue k233_v1 k233.key "/C=UA/O=Test/CN=ECDSA sect233k1" sha256 - 1005

# Self-signed version 1 certificates with the keys' own algorithms.
selfsign_v1() {  # selfsign_v1 NAME KEY SUBJECT DIGEST SERIAL
  openssl req -new -key "$work/$2" -subj "$3" -out "$work/$1.csr"
  openssl x509 -req -in "$work/$1.csr" -signkey "$work/$2" -"$4" -days 365 -set_serial "$5" \
    -out "$work/$1.pem" 2>/dev/null
}
selfsign_v1 dsa_v1 dsa.key "/C=UA/O=Test/CN=DSA Version 1" sha1 2001
selfsign_v1 p256_v1 p256.key "/C=UA/O=Test/CN=ECDSA P-256 Version 1" sha256 2002
# A sect233k1 version 3 certificate signed with its own key.
openssl req -new -x509 -key "$work/k233.key" -sha256 -days 365 -set_serial 2003 \
  -subj "/C=UA/O=Test/CN=ECDSA sect233k1 CA" -addext "basicConstraints=critical,CA:TRUE" \
  -out "$work/k233_v3.pem"

# A self-signed certificate with a 3000-byte Name (issuer and subject) and a 200-byte key
# identifier (subject and authority).
ou=""
for i in $(seq -w 1 50); do ou="$ou/OU=Organisational unit number $i of the long name, pad"; done
kid=$(head -c 200 /dev/zero | tr '\0' 'k' | od -An -v -tx1 | tr -d ' \n')
cat >"$work/big.ext" <<EOF
basicConstraints = critical, CA:TRUE
subjectKeyIdentifier = $kid
authorityKeyIdentifier = keyid
EOF
openssl req -new -key "$work/p256.key" -subj "/C=UA/O=Test$ou/CN=Long name" -out "$work/big.csr"
openssl x509 -req -in "$work/big.csr" -signkey "$work/p256.key" -sha256 -days 365 -set_serial 3001 \
  -extfile "$work/big.ext" -out "$work/big_name.pem" 2>/dev/null

echo "# Certificates made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_x509_fixtures.sh;"
echo "# below each file name what openssl x509 prints for it."
for c in rsa_ca rsa_ee_v3 rsa_ee_v1 dsa_v3 dsa_v1 p256_v3 p256_v1 k233_v1 k233_v3 big_name; do
  openssl x509 -in "$work/$c.pem" -outform DER -out "$out/$c.der"
  echo "file = $c.der"
  openssl x509 -in "$work/$c.pem" -noout -serial | sed 's/^serial=/serial = /'
  openssl x509 -in "$work/$c.pem" -noout -text | sed -n 's/^ *Version: \([0-9]\).*/version = \1/p'
  openssl x509 -in "$work/$c.pem" -noout -issuer -nameopt sep_multiline,utf8,sname,-esc_msb |
    sed -n 's/^ \+\([A-Za-z]*\)=\(.*\)/issuer.\1 = \2/p'
  openssl x509 -in "$work/$c.pem" -noout -subject -nameopt sep_multiline,utf8,sname,-esc_msb |
    sed -n 's/^ \+\([A-Za-z]*\)=\(.*\)/subject.\1 = \2/p'
  openssl x509 -in "$work/$c.pem" -noout -startdate -enddate -dateopt iso_8601 |
    sed 's/^notBefore=/notBefore = /; s/^notAfter=/notAfter = /'
  echo "spki = $(openssl x509 -in "$work/$c.pem" -noout -pubkey | openssl pkey -pubin -outform DER | od -An -v -tx1 | tr -d ' \n')"
  openssl x509 -in "$work/$c.pem" -noout -text -certopt ca_default,no_sigdump |
    sed -n 's/^ *Signature Algorithm: \(.*\)/sigalg = \1/p' | head -1
  # The signatureValue BIT STRING as openssl asn1parse places it (the last element at depth 1),
  # without its unused-bits byte (openssl x509 -text prints DSA and some ECDSA values as r, s).
  read -r off hl len < <(openssl asn1parse -inform DER -in "$out/$c.der" |
    sed -n 's/^ *\([0-9]*\):d=1 *hl= *\([0-9]*\) l= *\([0-9]*\) prim: BIT STRING.*/\1 \2 \3/p' | tail -1)
  echo "signature = $(tail -c +$((off + hl + 2)) "$out/$c.der" | head -c $((len - 1)) | od -An -v -tx1 | tr -d ' \n')"
  echo
done
