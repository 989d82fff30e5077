#!/usr/bin/env bash
# Writes tests/data/access_revocation_fixtures.txt: extension values (the whole extnValue OCTET STRING)
# of access, distribution-point, qualified-statement and revocation extensions made by OpenSSL:
# a certificate from openssl req -x509, a revocation list and its entries from openssl ca
# -gencrl, an OCSP request with a nonce from openssl ocsp, and values OpenSSL's extension
# configuration cannot express (a directory name in UTF-8, qualified statements) from
# openssl asn1parse -genconf. Lines "expect.KEY = text" hold what each value must decode to.
# Run once from the repository root:
#   scripts/gen_access_revocation_fixtures.sh > tests/data/access_revocation_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints "OID CRITICAL HEX" for every Extension in a DER file (OID dotted, CRITICAL 0 or 1,
# HEX the extnValue element with its tag and length).
extensions() {
  python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()

def header(pos):
    tag, first = data[pos], data[pos + 1]
    if first < 0x80:
        return tag, 2, first
    n = first & 0x7F
    return tag, 2 + n, int.from_bytes(data[pos + 2:pos + 2 + n], 'big')

def oid_text(content):
    arcs, v = [], 0
    for b in content:
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(v)
            v = 0
    first = min(arcs[0] // 40, 2)
    return '.'.join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])

def children(pos, end):
    out = []
    while pos < end:
        tag, hl, ln = header(pos)
        out.append((pos, tag, hl, ln))
        pos += hl + ln
    return out

def walk(pos, end):
    for (p, tag, hl, ln) in children(pos, end):
        if tag == 0x30:
            kids = children(p + hl, p + hl + ln)
            if 2 <= len(kids) <= 3 and kids[0][1] == 0x06 and kids[-1][1] == 0x04:
                o = kids[0]
                oid = oid_text(data[o[0] + o[2]:o[0] + o[2] + o[3]])
                crit = 1 if len(kids) == 3 and data[kids[1][0] + 2] == 0xFF else 0
                v = kids[-1]
                print(oid, crit, data[v[0]:v[0] + v[2] + v[3]].hex())
                continue
        if tag & 0x20:
            walk(p + hl, p + hl + ln)

walk(0, len(data))
PY
}

# emit KEY OID SOURCE FILE [NTH]: the NTH (default 1) extension with that OID in FILE.
emit() {
  local hex
  hex=$(extensions "$4" | awk -v oid="$2" -v nth="${5:-1}" '$1 == oid && ++n == nth { print $3 }')
  [ -n "$hex" ] || { echo "no extension $2 in $4" >&2; exit 1; }
  echo "Source = $3"
  echo "$1 = $hex"
}

genconf() {  # genconf FILE CONFIG: DER of the config's "asn1" value
  printf '%s\n' "$2" >"$1.cnf"
  openssl asn1parse -genconf "$1.cnf" -out "$1" >/dev/null
}

echo "# Fixtures made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_access_revocation_fixtures.sh."
echo "# key = extnValue in hex (tag 04, length, content); expect.* lines are the values put in."
echo

# ---- A CA certificate with the access and distribution-point extensions ----
cat >ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Test CA
[v3]
basicConstraints = critical,CA:TRUE
crlDistributionPoints = URI:http://crl.example.ua/ca.crl
freshestCRL = URI:http://crl.example.ua/delta.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.ua/,caIssuers;URI:http://ca.example.ua/ca.crt
subjectInfoAccess = caRepository;URI:http://repo.example.ua/,1.3.6.1.5.5.7.48.3;URI:http://tsp.example.ua/
[v3two]
crlDistributionPoints = URI:http://crl.example.ua/a.crl,URI:ldap://ldap.example.ua/cn=CA%20crl
CNF
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
  -config ca.cnf -extensions v3 -days 3650 -out ca.pem 2>/dev/null
openssl x509 -in ca.pem -outform DER -out ca.der
openssl req -x509 -new -key ca.key -config ca.cnf -extensions v3two -days 3650 \
  -outform DER -out two.der 2>/dev/null
src="openssl req -x509, section v3 in scripts/gen_access_revocation_fixtures.sh"
emit crldp_one 2.5.29.31 "$src" ca.der
echo "expect.crldp_one = http://crl.example.ua/ca.crl"
emit freshest_one 2.5.29.46 "$src" ca.der
echo "expect.freshest_one = http://crl.example.ua/delta.crl"
emit aia 1.3.6.1.5.5.7.1.1 "$src" ca.der
echo "expect.aia = 1.3.6.1.5.5.7.48.1 http://ocsp.example.ua/ 1.3.6.1.5.5.7.48.2 http://ca.example.ua/ca.crt"
emit sia 1.3.6.1.5.5.7.1.11 "$src" ca.der
echo "expect.sia = 1.3.6.1.5.5.7.48.5 http://repo.example.ua/ 1.3.6.1.5.5.7.48.3 http://tsp.example.ua/"
emit crldp_two 2.5.29.31 "openssl req -x509, section v3two in scripts/gen_access_revocation_fixtures.sh" two.der
echo "expect.crldp_two = http://crl.example.ua/a.crl ldap://ldap.example.ua/cn=CA%20crl"
echo

# ---- A revocation list with a CRL number and entry extensions ----
mkdir db
printf '%s\n' 80 >db/crlnumber
{
  printf 'R\t300101000000Z\t260101000000Z,keyTime,20251231120000Z\t0A\tunknown\t/CN=one\n'
  printf 'R\t300101000000Z\t260102000000Z,holdInstruction,holdInstructionCallIssuer\t0B\tunknown\t/CN=two\n'
  printf 'R\t300101000000Z\t260103000000Z,affiliationChanged\t0C\tunknown\t/CN=three\n'
  printf 'R\t300101000000Z\t260104000000Z,removeFromCRL\t0D\tunknown\t/CN=four\n'
} >db/index.txt
cat >crl.cnf <<'CNF'
[ca]
default_ca = d
[d]
database = db/index.txt
crlnumber = db/crlnumber
default_md = sha256
default_crl_days = 30
crl_extensions = crl_ext
[crl_ext]
authorityKeyIdentifier = keyid
CNF
openssl ca -gencrl -config crl.cnf -keyfile ca.key -cert ca.pem -batch \
  -crl_lastupdate 20260101000000Z -out crl.pem 2>/dev/null
openssl crl -in crl.pem -outform DER -out crl.der
src="openssl ca -gencrl, crlnumber 80 (hex) and the index in scripts/gen_access_revocation_fixtures.sh"
emit crl_number 2.5.29.20 "$src" crl.der
echo "expect.crl_number = 128"
emit reason_key_compromise 2.5.29.21 "$src" crl.der 1
echo "expect.reason_key_compromise = 1"
emit invalidity_date 2.5.29.24 "$src" crl.der
echo "expect.invalidity_date = 2025-12-31 12:00:00 UTC"
emit reason_hold 2.5.29.21 "$src" crl.der 2
echo "expect.reason_hold = 6"
emit hold_call_issuer 2.5.29.23 "$src" crl.der
echo "expect.hold_call_issuer = 1.2.840.10040.2.2"
emit reason_affiliation 2.5.29.21 "$src" crl.der 3
echo "expect.reason_affiliation = 3"
emit reason_remove 2.5.29.21 "$src" crl.der 4
echo "expect.reason_remove = 8"
# A later list with one more entry, and the delta between the two (its base is number 128).
printf 'R\t300101000000Z\t260105000000Z,superseded\t0E\tunknown\t/CN=five\n' >>db/index.txt
openssl ca -gencrl -config crl.cnf -keyfile ca.key -cert ca.pem -batch \
  -crl_lastupdate 20260102000000Z -out crl2.pem 2>/dev/null
openssl crl -in crl.pem -gendelta crl2.pem -key ca.key -outform DER -out delta.der
emit delta_indicator 2.5.29.27 "openssl crl -gendelta, the two lists of scripts/gen_access_revocation_fixtures.sh" delta.der
echo "expect.delta_indicator = 128"
echo "expect.delta_indicator.critical = $(extensions delta.der | awk '$1 == "2.5.29.27" { print $2 }')"
echo

# ---- An OCSP request with a nonce ----
openssl req -new -key ca.key -subj /CN=leaf -out leaf.csr 2>/dev/null
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x1234 -days 10 \
  -out leaf.pem 2>/dev/null
openssl ocsp -issuer ca.pem -cert leaf.pem -nonce -reqout ocsp.der >/dev/null 2>&1
nonce=$(openssl ocsp -reqin ocsp.der -req_text -noverify 2>/dev/null |
  awk '/OCSP Nonce/ { getline; gsub(/[ :]/, ""); print toupper(substr($0, 5)) }')
emit ocsp_nonce 1.3.6.1.5.5.7.48.1.2 "openssl ocsp -nonce -reqout" ocsp.der
echo "expect.ocsp_nonce = $nonce"
echo

# ---- Values the extension configuration cannot say ----
# A distribution point whose full name holds a URI, a directory name in UTF-8 of more than 127
# bytes and another URI.
genconf cdp_dirname.der '
asn1=OCTWRAP,SEQUENCE:points
[points]
p=SEQUENCE:point
[point]
dp=IMPLICIT:0C,SEQUENCE:dpname
[dpname]
full=IMPLICIT:0C,SEQUENCE:fullname
[fullname]
a=IMPLICIT:6C,IA5STRING:http://crl.example.ua/a.crl
b=EXPLICIT:4C,SEQUENCE:dirname
c=IMPLICIT:6C,IA5STRING:ldap://ldap.example.ua/cn=CA
[dirname]
c=SET:c
o=SET:o
cn=SET:cn
[c]
a=SEQUENCE:c_a
[c_a]
t=OID:countryName
v=PRINTABLESTRING:UA
[o]
a=SEQUENCE:o_a
[o_a]
t=OID:organizationName
v=FORMAT:UTF8,UTF8:Тестова організація з довгою назвою
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,UTF8:Центр сертифікації ключів тестовий'
echo "Source = openssl asn1parse -genconf, config cdp_dirname in scripts/gen_access_revocation_fixtures.sh"
echo "crldp_dirname = $(od -An -v -tx1 cdp_dirname.der | tr -d ' \n')"
echo "expect.crldp_dirname = UA|Тестова організація з довгою назвою|Центр сертифікації ключів тестовий"
echo

# Qualified statements as other software writes them: the ETSI statements (compliance,
# retention period, secure device, PDS locations, certificate type), none of which this system
# knows, between the Ukrainian compliance statement and a limit value.
genconf qcs_etsi.der '
asn1=OCTWRAP,SEQUENCE:qcs
[qcs]
s1=SEQUENCE:etsi_compliance
s2=SEQUENCE:ua_compliance
s3=SEQUENCE:etsi_retention
s4=SEQUENCE:etsi_sscd
s5=SEQUENCE:etsi_pds
s6=SEQUENCE:etsi_type
s7=SEQUENCE:limit
[etsi_compliance]
id=OID:0.4.0.1862.1.1
[ua_compliance]
id=OID:1.2.804.2.1.1.1.2.1
[etsi_retention]
id=OID:0.4.0.1862.1.3
v=INTEGER:15
[etsi_sscd]
id=OID:0.4.0.1862.1.4
[etsi_pds]
id=OID:0.4.0.1862.1.5
v=SEQUENCE:pds_list
[pds_list]
p=SEQUENCE:pds
[pds]
url=IA5STRING:https://ca.example.ua/pds_en.pdf
lang=PRINTABLESTRING:en
[etsi_type]
id=OID:0.4.0.1862.1.6
v=SEQUENCE:types
[types]
t=OID:0.4.0.1862.1.6.1
[limit]
id=OID:0.4.0.2
v=SEQUENCE:money
[money]
cur=PRINTABLESTRING:UAH
amount=INTEGER:250
exp=INTEGER:3'
echo "Source = openssl asn1parse -genconf, config qcs_etsi in scripts/gen_access_revocation_fixtures.sh"
echo "qcs_etsi = $(od -An -v -tx1 qcs_etsi.der | tr -d ' \n')"
echo "expect.qcs_etsi = 1.2.804.2.1.1.1.2.1 UAH 250000"
echo

# The RFC 3739 compliance statement with semantics information, and the retention period.
genconf qcs_rfc3739.der '
asn1=OCTWRAP,SEQUENCE:qcs
[qcs]
s1=SEQUENCE:rfc
s2=SEQUENCE:retention
[rfc]
id=OID:1.3.6.1.5.5.7.11.2
v=SEQUENCE:semantics
[semantics]
id=OID:0.4.0.194121.1.1
[retention]
id=OID:0.4.0.3
v=INTEGER:10'
echo "Source = openssl asn1parse -genconf, config qcs_rfc3739 in scripts/gen_access_revocation_fixtures.sh"
echo "qcs_rfc3739 = $(od -An -v -tx1 qcs_rfc3739.der | tr -d ' \n')"
echo "expect.qcs_rfc3739 = 1.3.6.1.5.5.7.11.2 10"
