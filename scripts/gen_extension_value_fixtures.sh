#!/usr/bin/env bash
# Writes tests/data/extension_value_fixtures.txt: key identifier, key usage, alternative name,
# directory attribute and registry code extensions made by OpenSSL (openssl req / x509 with the
# extension sections below), as "key = hex" lines holding each extension's extnValue OCTET
# STRING (tag and length included) cut out of the certificates, the source above each.
# Run once from the repository root:
#   scripts/gen_extension_value_fixtures.sh > tests/data/extension_value_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ext.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
C = UA
O = Example CA
CN = Example Root

[ca]
subjectKeyIdentifier = hash
keyUsage = critical, keyCertSign, cRLSign
basicConstraints = critical, CA:true

[leaf]
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
keyUsage = critical, digitalSignature, nonRepudiation, keyAgreement
extendedKeyUsage = clientAuth, emailProtection, 1.2.804.2.1.1.1.3.9
subjectAltName = email:user@example.ua, DNS:host.example.ua, URI:http://example.ua/a, IP:192.168.1.10, dirName:alt_dn
issuerAltName = email:ca@example.ua, DNS:ca.example.ua
2.5.29.9 = ASN1:SEQUENCE:sda
1.2.804.2.1.1.1.11.1.4.1.1 = ASN1:PRINTABLESTRING:1234567890
1.2.804.2.1.1.1.11.1.4.2.1 = ASN1:PRINTABLESTRING:12345678

[keyid_only]
authorityKeyIdentifier = keyid:always
keyUsage = digitalSignature
extendedKeyUsage = serverAuth

[decipher]
keyUsage = keyAgreement, decipherOnly

[encipher]
keyUsage = keyAgreement, encipherOnly

[all_usages]
keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, keyCertSign, cRLSign, encipherOnly, decipherOnly

[alt_dn]
C = UA
O = Example Org
CN = Alt Name

[sda]
a1 = SEQUENCE:sda_drfo
a2 = SEQUENCE:sda_edrpou
a3 = SEQUENCE:sda_eddr
a4 = SEQUENCE:sda_gender
[sda_drfo]
t = OID:1.2.804.2.1.1.1.11.1.4.1.1
v = SET:sda_drfo_v
[sda_drfo_v]
v = PRINTABLESTRING:1234567890
[sda_edrpou]
t = OID:1.2.804.2.1.1.1.11.1.4.2.1
v = SET:sda_edrpou_v
[sda_edrpou_v]
v = PRINTABLESTRING:12345678
[sda_eddr]
t = OID:1.2.804.2.1.1.1.11.1.4.3.1
v = SET:sda_eddr_v
[sda_eddr_v]
v = PRINTABLESTRING:19800316-12345
[sda_gender]
t = OID:1.3.6.1.5.5.7.9.3
v = SET:sda_gender_v
[sda_gender_v]
v = PRINTABLESTRING:M
CNF

openssl ecparam -name prime256v1 -genkey -noout -out "$work/ca.key" 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -out "$work/leaf.key" 2>/dev/null
openssl req -new -x509 -config "$work/ext.cnf" -extensions ca -key "$work/ca.key" \
  -set_serial 0x1234ABCD -days 3650 -outform DER -out "$work/ca.der"
openssl req -new -config "$work/ext.cnf" -key "$work/leaf.key" -subj "/C=UA/CN=Leaf" \
  -out "$work/leaf.csr"
for section in leaf keyid_only decipher encipher all_usages; do
  openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.der" -CAform DER -CAkey "$work/ca.key" \
    -set_serial 7 -days 365 -extfile "$work/ext.cnf" -extensions "$section" -outform DER \
    -out "$work/$section.der" 2>/dev/null
done

echo "# Extensions made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_extension_value_fixtures.sh."
echo "# key = the extnValue OCTET STRING in hex; the line above each names the certificate and section."
echo "# The issuer of every certificate but ca is ca: C=UA, O=Example CA, CN=Example Root, serial 1234ABCD."
echo

# Cuts every extension out of a certificate: prints "oid hex-of-extnValue" lines.
python3 - "$work" <<'PY'
import sys

def read(b, i):
    tag = b[i]; n = b[i + 1]; i += 2
    if n & 0x80:
        k = n & 0x7F; n = int.from_bytes(b[i:i + k], 'big'); i += k
    return tag, i, n  # tag, content start, content length

def children(b, start, length):
    i = start
    while i < start + length:
        tag, c, n = read(b, i)
        yield tag, i, c, n
        i = c + n

def oid_text(v):
    arcs, x = [], 0
    for byte in v:
        x = (x << 7) | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(x); x = 0
    first = min(arcs[0] // 40, 2)
    return '.'.join(map(str, [first, arcs[0] - 40 * first] + arcs[1:]))

names = {'2.5.29.14': 'ski', '2.5.29.35': 'aki', '2.5.29.15': 'ku', '2.5.29.37': 'eku',
         '2.5.29.17': 'san', '2.5.29.18': 'ian', '2.5.29.9': 'sda',
         '1.2.804.2.1.1.1.11.1.4.1.1': 'drfo', '1.2.804.2.1.1.1.11.1.4.2.1': 'edrpou'}
work = sys.argv[1]
seen = set()  # x509 -req adds the default key identifiers to every section: print them once
for cert in ['ca', 'leaf', 'keyid_only', 'decipher', 'encipher', 'all_usages']:
    b = open(f'{work}/{cert}.der', 'rb').read()
    _, c, n = read(b, 0)
    tbs = next(children(b, c, n))
    for tag, at, cc, cn in children(b, tbs[2], tbs[3]):
        if tag != 0xA3:
            continue
        _, ec, en = read(b, cc)
        for _, eat, ecc, ecn in children(b, ec, en):
            parts = list(children(b, ecc, ecn))
            oid = oid_text(b[parts[0][2]:parts[0][2] + parts[0][3]])
            value = parts[-1]
            hexed = b[value[1]:value[2] + value[3]].hex()
            if oid not in names or (oid, hexed) in seen:
                continue
            seen.add((oid, hexed))
            print(f'Source = openssl x509/req, certificate {cert}, section {cert} of scripts/gen_extension_value_fixtures.sh, extension {oid}')
            print(f'{cert}_{names[oid]} = {hexed}')
            print()
PY
