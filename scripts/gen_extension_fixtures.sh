#!/usr/bin/env bash
# Writes tests/data/extension_fixtures.txt: the Extensions SEQUENCE of self-signed certificates
# made by OpenSSL (openssl req -x509 -addext), as "key = hex" lines with the source above each.
# Run once from the repository root:
#   scripts/gen_extension_fixtures.sh > tests/data/extension_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"

cert() {  # cert KEY -addext ... : one certificate, its Extensions SEQUENCE emitted
  local key=$1
  shift
  openssl req -x509 -new -key "$work/key.pem" -subj "/CN=fixture $key" -days 1 \
    -config /dev/null -noenc "$@" -out "$work/$key.pem" 2>/dev/null
  # The [3] element of tbsCertificate holds the Extensions SEQUENCE: cut its content out.
  openssl x509 -in "$work/$key.pem" -outform DER -out "$work/$key.cer"
  local offset header length
  read -r offset header length < <(openssl asn1parse -inform DER -in "$work/$key.cer" |
    awk '/cont \[ 3 \]/ {split($0, f, /[:=]+| +/); o = f[2] + 0;
         match($0, /hl= *[0-9]+/); h = substr($0, RSTART + 3) + 0;
         match($0, / l= *[0-9]+/); l = substr($0, RSTART + 3) + 0; print o, h, l; exit}')
  tail -c +$((offset + header + 1)) "$work/$key.cer" | head -c "$length" >"$work/$key.der"
  echo "Source = openssl req -x509 $* (scripts/gen_extension_fixtures.sh)"
  echo "$key = $(od -An -v -tx1 "$work/$key.der" | tr -d ' \n')"
  echo
}

echo "# Fixtures made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_extension_fixtures.sh."
echo "# key = Extensions SEQUENCE in hex; the line above each names the command that made it."
echo

cert ext_ca \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" \
  -addext "nameConstraints=critical,permitted;DNS:example.ua,permitted;email:@example.ua,excluded;DNS:bad.example.ua" \
  -addext "policyConstraints=critical,requireExplicitPolicy:1,inhibitPolicyMapping:2" \
  -addext "inhibitAnyPolicy=critical,3" \
  -addext "1.2.3.4=critical,DER:05:00" \
  -addext "1.2.3.5=DER:04:01:AA"

cert ext_leaf \
  -addext "basicConstraints=CA:FALSE" \
  -addext "subjectAltName=DNS:www.example.ua,email:a@example.ua,IP:10.1.2.3" \
  -addext "extendedKeyUsage=serverAuth,clientAuth" \
  -addext "1.3.6.1.4.1.99999.1=critical,ASN1:UTF8String:unknown" \
  -addext "1.3.6.1.4.1.99999.2=critical,ASN1:NULL" \
  -addext "2.5.29.16=DER:30:00"

cert ext_policy_only \
  -addext "policyConstraints=inhibitPolicyMapping:0" \
  -addext "nameConstraints=excluded;DNS:.test,excluded;URI:http://x.test"
