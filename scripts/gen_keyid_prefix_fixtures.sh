#!/usr/bin/env bash
# Makes RSA CA certificates whose subjectKeyIdentifier comes close to the authorityKeyIdentifier
# of tests/data/exports/rsa_ee.der without being it: the last byte changed, one byte short, one
# byte longer; and one with exactly that identifier but a key of its own. Each is self-signed
# with keyCertSign, so only the identifier comparison (or the signature, for the last one) can
# refuse rsa_ee.der. Run from the repository root after gen_export_openssl_fixtures.sh:
# scripts/gen_keyid_prefix_fixtures.sh
set -euo pipefail
out=tests/data/exports
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

aki=$(openssl x509 -inform DER -in "$out/rsa_ee.der" -noout -ext authorityKeyIdentifier |
  sed -n 2p | tr -d ' :\n')
[ ${#aki} -eq 40 ] || { echo "unexpected identifier: $aki" >&2; exit 1; }
last=$(printf '%02X' $(( 0x${aki:38:2} ^ 0x01 )))
declare -A ids=(
  [near]="${aki:0:38}$last"
  [short]="${aki:0:38}"
  [long]="${aki}00"
  [samekeyid]="$aki"
)
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/ca.key" 2>/dev/null
for name in near short long samekeyid; do
  cat > "$work/$name.cnf" <<CNF
[req]
distinguished_name = dn
[dn]
[ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = ${ids[$name]}
CNF
  openssl req -new -x509 -key "$work/ca.key" -subj "/CN=pkit rsa test CA" -config "$work/$name.cnf" \
    -extensions ext -set_serial 0x2000 -days 8000 -outform DER -out "$out/rsa_ca_keyid_$name.der"
done
echo "# Made by scripts/gen_keyid_prefix_fixtures.sh (OpenSSL $(openssl version | cut -d' ' -f2))" \
  > "$out/README.keyid.txt"
ls "$out" | grep -E '^rsa_ca_keyid_' >> "$out/README.keyid.txt"
