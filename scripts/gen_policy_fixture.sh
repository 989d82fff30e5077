#!/usr/bin/env bash
# Writes tests/data/policy_fixtures.txt: certificatePolicies made by OpenSSL's X.509v3 extension
# writer (openssl req -x509 with a certificatePolicies section: a CPS URI and a user notice with
# organisation, notice numbers and explicit text), and the first PolicyInformation cut from it.
# Run once from the repository root: scripts/gen_policy_fixture.sh > tests/data/policy_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/req.cnf" <<'CNF'
[req]
distinguished_name = dn
x509_extensions = ext
prompt = no
[dn]
CN = policy fixture
[ext]
certificatePolicies = ia5org,@pol1,1.2.804.2.1.1.1.2.2
[pol1]
policyIdentifier = 1.2.804.2.1.1.1.2.1
CPS.1 = "http://example.org/cps"
userNotice.1 = @notice
[notice]
explicitText = "UTF8:Політика для перевірки"
organization = "Example Org"
noticeNumbers = 1, 2, 300
CNF
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -config "$work/req.cnf" \
  -days 1 -outform DER -out "$work/cert.der" 2>/dev/null
# The extension value: the OCTET STRING after the certificatePolicies OID (2.5.29.32).
off=$(openssl asn1parse -inform DER -in "$work/cert.der" |
  awk '/X509v3 Certificate Policies/ {getline; sub(/:.*/, ""); print $1; exit}')
openssl asn1parse -inform DER -in "$work/cert.der" -strparse "$off" -noout -out "$work/policies.der"
hex=$(od -An -v -tx1 "$work/policies.der" | tr -d ' \n')
echo "# Made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_policy_fixture.sh."
echo "Source = certificatePolicies extension value of a certificate made by openssl req -x509"
echo "policies = $hex"
# The first PolicyInformation: the first element inside the outer SEQUENCE.
python3 - "$hex" <<'PY'
import sys
b = bytes.fromhex(sys.argv[1])
def header(at):
    n = b[at + 1]
    if n < 0x80:
        return 2, n
    k = n & 0x7F
    return 2 + k, int.from_bytes(b[at + 2:at + 2 + k], "big")
h, _ = header(0)
h2, n2 = header(h)
print("Source = the first PolicyInformation of that extension value")
print("policy_information = " + b[h:h + h2 + n2].hex())
PY
