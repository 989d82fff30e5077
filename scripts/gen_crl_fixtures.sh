#!/usr/bin/env bash
# Writes the OpenSSL revocation-list fixtures into tests/data/crl: an RSA CA and a P-256 CA
# (certificates and PKCS#8 keys, for lists signed here as well), and lists made by
# `openssl ca -gencrl` from a hand-written index, so that serials, dates and reasons are known:
#   rsa_v2.crl     v2, SHA-256, CRL number, entries ordered by serial with dates out of order,
#                  reasons 0-6 and 8 (as reasonCode only: OpenSSL's list writer leaves out hold
#                  instructions and compromise times), one entry without a reason, UTCTime
#                  thisUpdate and GeneralizedTime nextUpdate (2051)
#   rsa_v1.crl     v1 (no version, no extensions), SHA-1, entries without reasons
#   rsa_empty.crl  v2 without entries
#   ec_v2.crl      the entries of rsa_v2.crl signed by the P-256 CA (ecdsa-with-SHA256)
# Run once from the repository root: scripts/gen_crl_fixtures.sh tests/data/crl
set -euo pipefail
out=${1:?output directory}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.key" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve \
  -out "$work/ec.key"
for k in rsa ec; do
  openssl req -new -x509 -key "$work/$k.key" -sha256 -days 7300 -set_serial 0x77 \
    -subj "/C=UA/O=Test CRL Issuer/CN=$k CRL Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash" -addext "subjectAltName=email:ca@example.ua" \
    -outform DER -out "$out/${k}_ca.der"
  openssl pkcs8 -topk8 -nocrypt -in "$work/$k.key" -outform DER -out "$out/${k}_ca_key.der"
  openssl x509 -inform DER -in "$out/${k}_ca.der" -out "$work/${k}_ca.pem"
done

subj="/C=UA/O=Test/CN=Revoked"
exp=300101000000Z
# status, expiry, revocation date[,reason[,detail]], serial, file, subject (tab-separated)
{
  printf 'R\t%s\t250301000000Z,keyCompromise\t1001\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250110000000Z\t1002\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250501000000Z,unspecified\t1003\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250201000000Z,CACompromise\t1004\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250401000000Z,affiliationChanged\t1005\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250120000000Z,superseded\t1006\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250601000000Z,cessationOfOperation\t1007\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250210000000Z,certificateHold,holdInstructionCallIssuer\t1008\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250410000000Z,removeFromCRL\t100A\tunknown\t%s\n' $exp "$subj"
  printf 'V\t%s\t\t100B\tunknown\t%s\n' $exp "$subj"
} >"$work/index_v2.txt"
{
  printf 'R\t%s\t250301000000Z\t2001\tunknown\t%s\n' $exp "$subj"
  printf 'R\t%s\t250110000000Z\t2002\tunknown\t%s\n' $exp "$subj"
} >"$work/index_v1.txt"
: >"$work/index_empty.txt"

conf() {  # conf INDEX [crlnumber]
  cat <<CNF
[ca]
default_ca = test
[test]
database = $work/$1
default_md = sha256
policy = anything
$( [ -n "${2:-}" ] && printf 'crlnumber = %s\ncrl_extensions = crlext\n' "$work/$2" )
[anything]
commonName = supplied
[crlext]
authorityKeyIdentifier = keyid
CNF
}
gencrl() {  # gencrl NAME CA INDEX MD NEXTUPDATE [crlnumber]
  if [ -n "${6:-}" ]; then echo 05 >"$work/$6"; fi
  conf "$3" "${6:-}" >"$work/$1.cnf"
  openssl ca -gencrl -batch -config "$work/$1.cnf" -cert "$work/$2_ca.pem" -keyfile "$work/$2.key" \
    -md "$4" -crl_lastupdate 250701000000Z -crl_nextupdate "$5" -out "$work/$1.pem" 2>/dev/null
  openssl crl -in "$work/$1.pem" -outform DER -out "$out/$1.crl"
}
gencrl rsa_v2 rsa index_v2.txt sha256 20510101000000Z crlnumber
gencrl rsa_v1 rsa index_v1.txt sha1 260101000000Z
gencrl rsa_empty rsa index_empty.txt sha256 260101000000Z crlnumber
gencrl ec_v2 ec index_v2.txt sha256 20510101000000Z crlnumber
for f in rsa_v2 rsa_v1 rsa_empty ec_v2; do
  ca=rsa; [ $f = ec_v2 ] && ca=ec
  openssl crl -inform DER -in "$out/$f.crl" -noout -CAfile "$work/${ca}_ca.pem" 2>&1 | grep -q "verify OK"
done
