#!/usr/bin/env bash
# Makes the RSA and ECDSA P-256 samples of the mirvane exports with OpenSSL (tests/data/exports):
# per key type a CA, an end entity, an expired end entity, a CA whose keyUsage grants only
# digitalSignature with an end entity of its own, a copy of the end entity with one signature
# byte changed, and (RSA) a current revocation list listing a revoked certificate (reason 1).
# Run from the repository root: scripts/gen_export_openssl_fixtures.sh
set -euo pipefail
out=tests/data/exports
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/ca.cnf" <<'CNF'
[ca]
default_ca = ca_section
[ca_section]
dir = .
database = index.txt
new_certs_dir = .
serial = serial
crlnumber = crlnumber
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
default_crl_days = 8000
[any]
commonName = supplied
[ca_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ds_ext]
basicConstraints = critical,CA:true
keyUsage = critical,digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ee_ext]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[crl_ext]
authorityKeyIdentifier = keyid
CNF

make_set() {  # prefix keyalg
  local p=$1 alg=$2
  local d="$work/$p"
  mkdir -p "$d"
  cp "$work/ca.cnf" "$d/"
  (
    cd "$d"
    : > index.txt; echo 1000 > serial; echo 01 > crlnumber
    key() { if [ "$alg" = rsa ]; then openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null;
            else openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; fi; }
    key ca.key; key ds.key; key ee.key; key ee2.key; key ee3.key
    openssl req -new -key ca.key -subj "/CN=pkit $p test CA" -out ca.csr
    openssl ca -batch -config ca.cnf -selfsign -keyfile ca.key -in ca.csr -extensions ca_ext \
      -startdate 20250101000000Z -enddate 20491231000000Z -out ca.pem 2>/dev/null
    issue() {  # name key subject ext start end issuer-cert issuer-key
      openssl req -new -key "$2" -subj "/CN=$3" -out "$1.csr"
      openssl ca -batch -config ca.cnf -cert "$7" -keyfile "$8" -in "$1.csr" -extensions "$4" \
        -startdate "$5" -enddate "$6" -out "$1.pem" 2>/dev/null
    }
    issue ee ee.key "pkit $p end entity" ee_ext 20250101000000Z 20491231000000Z ca.pem ca.key
    issue expired ee2.key "pkit $p expired" ee_ext 20200101000000Z 20210101000000Z ca.pem ca.key
    issue ds ds.key "pkit $p CA without keyCertSign" ds_ext 20250101000000Z 20491231000000Z ca.pem ca.key
    issue ee_by_ds ee3.key "pkit $p end entity of the weak CA" ee_ext 20250101000000Z 20491231000000Z ds.pem ds.key
    for c in ca ee expired ds ee_by_ds; do openssl x509 -in $c.pem -outform DER -out "$c.der"; done
    # One signature byte changed: the last byte of the file is inside the signature value.
    python3 -c "import sys; b=bytearray(open('ee.der','rb').read()); b[-1]^=1; open('tampered.der','wb').write(b)"
    if [ "$alg" = rsa ]; then
      openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -revoke expired.pem \
        -crl_reason keyCompromise 2>/dev/null
      openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -gencrl -crlexts crl_ext \
        -out crl.pem 2>/dev/null
      openssl crl -in crl.pem -outform DER -out crl.der
    fi
  )
  for c in ca ee expired ds ee_by_ds tampered; do cp "$d/$c.der" "$out/${p}_$c.der"; done
  if [ "$alg" = rsa ]; then cp "$d/crl.der" "$out/${p}_crl_current.der"; fi
}
make_set rsa rsa
make_set p256 ec
echo "# Made by scripts/gen_export_openssl_fixtures.sh (OpenSSL $(openssl version | cut -d' ' -f2))" > "$out/README.openssl.txt"
ls "$out" | grep -E '^(rsa|p256)_' >> "$out/README.openssl.txt"
