#!/usr/bin/env bash
# Writes tests/data/netscape_policy_fixtures.txt: Netscape certificate-type and text extension
# values, certificate policies and policy mappings made by OpenSSL's X.509v3 extension writer
# (openssl req -x509 with the sections below). key = extnValue in hex (tag 04, length,
# content); expect.* lines are the values put in.
# Run once from the repository root:
#   scripts/gen_netscape_policy_fixtures.sh > tests/data/netscape_policy_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Prints "OID CRITICAL HEX" for every Extension of a DER certificate (OID dotted, CRITICAL 0
# or 1, HEX the extnValue element with its tag and length).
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

# emit KEY OID SECTION: the extension with that OID in the certificate made from SECTION.
emit() {
  local hex
  hex=$(extensions "$3.der" | awk -v oid="$2" '$1 == oid { print $3; exit }')
  [ -n "$hex" ] || { echo "no extension $2 in $3" >&2; exit 1; }
  echo "Source = openssl req -x509, section $3 of scripts/gen_netscape_policy_fixtures.sh"
  echo "$1 = $hex"
}

long200=$(printf 'c%.0s' $(seq 1 200))
long300=$(printf 'L%.0s' $(seq 1 300))

cat >req.cnf <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = netscape and policy fixture
[client]
nsCertType = client, email
nsComment = "OpenSSL Generated Certificate"
nsBaseUrl = http://ns.example.ua/
nsRevocationUrl = revoke.cgi?
nsCaRevocationUrl = http://ns.example.ua/ca-crl.pem
nsRenewalUrl = renew.cgi?
nsCaPolicyUrl = http://ns.example.ua/policy.html
nsSslServerName = www.example.ua
certificatePolicies = 1.2.804.2.1.1.1.2.2, 2.5.29.32.0
policyMappings = 1.2.804.2.1.1.1.2.2:1.3.6.1.4.1.5.1, 1.2.3.4:1.2.3.5
[server]
nsCertType = server, objsign, sslCA, emailCA, objCA
nsComment = "$long200"
certificatePolicies = @pol1, @pol2
[pol1]
policyIdentifier = 1.2.804.2.1.1.1.2.1
CPS.1 = "http://example.ua/cps"
CPS.2 = "http://example.ua/cps2"
[pol2]
policyIdentifier = 1.3.6.1.4.1.19398.1.1.2.3
userNotice.1 = @notice
[notice]
explicitText = "Explicit notice text"
[objca]
nsCertType = objCA
nsComment = "$long300"
CNF
openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout key.pem \
  -config req.cnf -extensions client -days 1 -outform DER -out client.der 2>/dev/null
for s in server objca; do
  openssl req -x509 -new -key key.pem -config req.cnf -extensions "$s" -days 1 \
    -outform DER -out "$s.der" 2>/dev/null
done

echo "# Fixtures made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_netscape_policy_fixtures.sh."
echo "# key = extnValue in hex (tag 04, length, content); expect.* lines are the values put in."
echo
emit ns_cert_type_client 2.16.840.1.113730.1.1 client
echo "expect.ns_cert_type_client = a0"
emit ns_cert_type_server 2.16.840.1.113730.1.1 server
echo "expect.ns_cert_type_server = 57"
emit ns_cert_type_objca 2.16.840.1.113730.1.1 objca
echo "expect.ns_cert_type_objca = 01"
emit ns_comment 2.16.840.1.113730.1.13 client
echo "expect.ns_comment = OpenSSL Generated Certificate"
emit ns_comment_200 2.16.840.1.113730.1.13 server
echo "expect.ns_comment_200 = $long200"
emit ns_comment_300 2.16.840.1.113730.1.13 objca
echo "expect.ns_comment_300 = $long300"
emit ns_base_url 2.16.840.1.113730.1.2 client
echo "expect.ns_base_url = http://ns.example.ua/"
emit ns_revocation_url 2.16.840.1.113730.1.3 client
echo "expect.ns_revocation_url = revoke.cgi?"
emit ns_ca_revocation_url 2.16.840.1.113730.1.4 client
echo "expect.ns_ca_revocation_url = http://ns.example.ua/ca-crl.pem"
emit ns_renewal_url 2.16.840.1.113730.1.7 client
echo "expect.ns_renewal_url = renew.cgi?"
emit ns_ca_policy_url 2.16.840.1.113730.1.8 client
echo "expect.ns_ca_policy_url = http://ns.example.ua/policy.html"
emit ns_ssl_server_name 2.16.840.1.113730.1.12 client
echo "expect.ns_ssl_server_name = www.example.ua"
echo
emit cp_two_oids 2.5.29.32 client
echo "expect.cp_two_oids = 1.2.804.2.1.1.1.2.2 2.5.29.32.0"
emit cp_qualified 2.5.29.32 server
echo "expect.cp_qualified = 1.2.804.2.1.1.1.2.1 1.3.6.1.4.1.19398.1.1.2.3"
echo "expect.cp_qualified.cps = http://example.ua/cps http://example.ua/cps2"
echo "expect.cp_qualified.notice = Explicit notice text"
emit policy_mappings 2.5.29.33 client
echo "expect.policy_mappings = 1.2.804.2.1.1.1.2.2=1.3.6.1.4.1.5.1 1.2.3.4=1.2.3.5"
echo
# The whole Extensions SEQUENCE of the client certificate (the content of tbsCertificate's [3]).
echo "Source = openssl req -x509, section client of scripts/gen_netscape_policy_fixtures.sh"
python3 - client.der <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()

def header(pos):
    first = data[pos + 1]
    if first < 0x80:
        return 2, first
    n = first & 0x7F
    return 2 + n, int.from_bytes(data[pos + 2:pos + 2 + n], 'big')

hl, _ = header(0)             # Certificate
tbs = hl
thl, tln = header(tbs)        # tbsCertificate
pos, end = tbs + thl, tbs + thl + tln
while pos < end:
    h, n = header(pos)
    if data[pos] == 0xA3:
        print("ext_list_client = " + data[pos + h:pos + h + n].hex())
        break
    pos += h + n
PY
