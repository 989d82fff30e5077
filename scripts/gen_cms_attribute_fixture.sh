#!/usr/bin/env bash
# Writes tests/data/cms_attribute_fixtures.txt: the ESSCertIDv2 that OpenSSL puts into the
# signingCertificateV2 attribute of a CAdES signature (openssl cms -sign -cades; SHA-256, so the
# hash AlgorithmIdentifier is left out, with issuerSerial), beside the signer certificate's
# SHA-256, serial number and issuer common name.
# Run once from the repository root: scripts/gen_cms_attribute_fixture.sh > tests/data/cms_attribute_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$work/key.pem" -subj "/CN=ESS fixture/C=UA" \
  -set_serial 0x1234567890abcdef01 -days 1 -outform PEM -out "$work/cert.pem" 2>/dev/null
printf 'signed content' >"$work/msg.txt"
openssl cms -sign -cades -binary -in "$work/msg.txt" -signer "$work/cert.pem" -inkey "$work/key.pem" \
  -outform DER -out "$work/sig.der"
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
echo "# Made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_cms_attribute_fixture.sh."
echo "Source = the ESSCertIDv2 of the signingCertificateV2 attribute written by openssl cms -sign -cades"
python3 - "$work/sig.der" <<'PY'
import sys
b = open(sys.argv[1], "rb").read()
def header(at):
    n = b[at + 1]
    if n < 0x80:
        return 2, n
    k = n & 0x7F
    return 2 + k, int.from_bytes(b[at + 2:at + 2 + k], "big")
# id-aa-signingCertificateV2, then SET { SigningCertificateV2 { SEQUENCE OF ESSCertIDv2 } }.
oid = bytes.fromhex("060b2a864886f70d010910022f")
at = b.index(oid) + len(oid)
for _ in range(3):  # SET, SigningCertificateV2, certs
    h, _n = header(at)
    at += h
h, n = header(at)
print("ess_cert_id = " + b[at:at + h + n].hex())
PY
echo "cert_sha256 = $(openssl dgst -sha256 -binary "$work/cert.der" | od -An -v -tx1 | tr -d ' \n')"
echo "serial = $(openssl x509 -in "$work/cert.pem" -noout -serial | cut -d= -f2)"
