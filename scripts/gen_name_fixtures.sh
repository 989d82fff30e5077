#!/usr/bin/env bash
# Writes tests/data/name_fixtures.txt: Names, general names, otherName identifiers and personal
# data attributes encoded by OpenSSL (asn1parse -genconf, and one Name taken from a request made
# by openssl req), as "key = hex" lines with the source of each above it.
# Run once from the repository root: scripts/gen_name_fixtures.sh > tests/data/name_fixtures.txt
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

emit() {  # emit KEY SOURCE DERFILE
  echo "Source = $2"
  echo "$1 = $(od -An -v -tx1 "$3" | tr -d ' \n')"
  echo
}

gen() {  # gen KEY CONFIG: encode the config's "asn1" value with asn1parse -genconf
  printf '%s\n' "$2" >"$work/$1.cnf"
  openssl asn1parse -genconf "$work/$1.cnf" -out "$work/$1.der" >/dev/null
  emit "$1" "openssl asn1parse -genconf, config $1 in scripts/gen_name_fixtures.sh" "$work/$1.der"
}

echo "# Fixtures made by OpenSSL $(openssl version | cut -d' ' -f2) with scripts/gen_name_fixtures.sh."
echo "# key = DER bytes in hex; the line above each names the command that made it."
echo

# Every string type the name reader accepts, one per attribute.
gen name_string_types '
asn1=SEQUENCE:name
[name]
r1=SET:c
r2=SET:st
r3=SET:l
r4=SET:o
r5=SET:ou
r6=SET:cn
r7=SET:sn
r8=SET:mail
[c]
a=SEQUENCE:c_a
[c_a]
t=OID:countryName
v=PRINTABLESTRING:UA
[st]
a=SEQUENCE:st_a
[st_a]
t=OID:stateOrProvinceName
v=VISIBLESTRING:Kyivska
[l]
a=SEQUENCE:l_a
[l_a]
t=OID:localityName
v=IA5STRING:Kyiv
[o]
a=SEQUENCE:o_a
[o_a]
t=OID:organizationName
v=PRINTABLESTRING:Example Org
[ou]
a=SEQUENCE:ou_a
[ou_a]
t=OID:organizationalUnitName
v=FORMAT:UTF8,T61STRING:Café
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,UTF8:Тарас Шевченко
[sn]
a=SEQUENCE:sn_a
[sn_a]
t=OID:serialNumber
v=NUMERICSTRING:1234567890
[mail]
a=SEQUENCE:mail_a
[mail_a]
t=OID:emailAddress
v=IA5STRING:taras@example.ua
'

# A BMPString value: not one of the accepted string types.
gen name_bmp '
asn1=SEQUENCE:name
[name]
r1=SET:cn
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,BMPSTRING:Test
'

# Attribute types the record has no field for, between known ones; the legacy e-mail type and
# domainComponent.
gen name_unknown_types '
asn1=SEQUENCE:name
[name]
r1=SET:cn
r2=SET:unstructured
r3=SET:orgid
r4=SET:short
r5=SET:big
r6=SET:o
r7=SET:mail
r8=SET:dc
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,UTF8:Test
[unstructured]
a=SEQUENCE:unstructured_a
[unstructured_a]
t=OID:1.2.840.113549.1.9.2
v=FORMAT:UTF8,UTF8:Unstructured
[orgid]
a=SEQUENCE:orgid_a
[orgid_a]
t=OID:2.5.4.97
v=FORMAT:UTF8,UTF8:NTRUA-12345678
[short]
a=SEQUENCE:short_a
[short_a]
t=OID:1.3.6.7
v=FORMAT:UTF8,UTF8:NotALocality
[big]
a=SEQUENCE:big_a
[big_a]
t=OID:2.5.4.300
v=FORMAT:UTF8,UTF8:Beyond
[o]
a=SEQUENCE:o_a
[o_a]
t=OID:organizationName
v=FORMAT:UTF8,UTF8:Org
[mail]
a=SEQUENCE:mail_a
[mail_a]
t=OID:0.9.2342.19200300.100.1.3
v=IA5STRING:legacy@example.ua
[dc]
a=SEQUENCE:dc_a
[dc_a]
t=OID:0.9.2342.19200300.100.1.25
v=IA5STRING:example
'

# A multi-valued RDN, a repeated OU and an empty value.
gen name_multivalued '
asn1=SEQUENCE:name
[name]
r1=SET:c
r2=SET:mv
r3=SET:ou1
r4=SET:empty
r5=SET:ou2
r6=SET:o
[c]
a=SEQUENCE:c_a
[c_a]
t=OID:countryName
v=PRINTABLESTRING:UA
[mv]
a=SEQUENCE:mv_cn
b=SEQUENCE:mv_sn
[mv_cn]
t=OID:commonName
v=FORMAT:UTF8,UTF8:First
[mv_sn]
t=OID:surname
v=FORMAT:UTF8,UTF8:Second
[ou1]
a=SEQUENCE:ou1_a
[ou1_a]
t=OID:organizationalUnitName
v=FORMAT:UTF8,UTF8:Unit One
[empty]
a=SEQUENCE:empty_a
[empty_a]
t=OID:localityName
v=FORMAT:UTF8,UTF8:
[ou2]
a=SEQUENCE:ou2_a
[ou2_a]
t=OID:organizationalUnitName
v=FORMAT:UTF8,UTF8:Unit Two
[o]
a=SEQUENCE:o_a
[o_a]
t=OID:organizationName
v=FORMAT:UTF8,UTF8:Org
'

# The Name the fixed-order writer must produce for C, ST, L, O, OU, CN, SN, title, e-mail.
gen name_fixed_order '
asn1=SEQUENCE:name
[name]
r1=SET:c
r2=SET:st
r3=SET:l
r4=SET:o
r5=SET:ou
r6=SET:cn
r7=SET:sn
r8=SET:title
r9=SET:mail
[c]
a=SEQUENCE:c_a
[c_a]
t=OID:countryName
v=PRINTABLESTRING:UA
[st]
a=SEQUENCE:st_a
[st_a]
t=OID:stateOrProvinceName
v=FORMAT:UTF8,UTF8:Київська
[l]
a=SEQUENCE:l_a
[l_a]
t=OID:localityName
v=FORMAT:UTF8,UTF8:Київ
[o]
a=SEQUENCE:o_a
[o_a]
t=OID:organizationName
v=FORMAT:UTF8,UTF8:ТОВ Приклад
[ou]
a=SEQUENCE:ou_a
[ou_a]
t=OID:organizationalUnitName
v=FORMAT:UTF8,UTF8:Відділ
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,UTF8:Іван Франко
[sn]
a=SEQUENCE:sn_a
[sn_a]
t=OID:surname
v=FORMAT:UTF8,UTF8:Франко
[title]
a=SEQUENCE:title_a
[title_a]
t=OID:title
v=FORMAT:UTF8,UTF8:Директор
[mail]
a=SEQUENCE:mail_a
[mail_a]
t=OID:emailAddress
v=IA5STRING:ivan@example.ua
'

# The subject of a request made by openssl req (UTF8 strings, a multi-valued RDN, types the
# record has no field for).
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/key.pem" \
  -utf8 -multivalue-rdn -outform DER -out "$work/req.der" \
  -subj "/C=UA/ST=Львівська/L=Львів/O=Приклад/OU=ІТ+title=Адміністратор/CN=Леся Українка/UID=lesya/street=вул. Франка 1/postalCode=79000/emailAddress=lesya@example.ua" \
  2>/dev/null
# CertificationRequest { CertificationRequestInfo { version, subject, ... } }: the subject is
# the second element of the first element.
python3 - "$work/req.der" "$work/req_subject.der" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
def header(pos):
    n = data[pos + 1]
    if n < 0x80:
        return 2, n
    k = n & 0x7F
    return 2 + k, int.from_bytes(data[pos + 2:pos + 2 + k], 'big')
h, _ = header(0)            # CertificationRequest
info = h
h, _ = header(info)         # CertificationRequestInfo
version = info + h
hv, lv = header(version)
subject = version + hv + lv
hs, ls = header(subject)
open(sys.argv[2], 'wb').write(data[subject:subject + hs + ls])
EOF
emit name_openssl_req "subject of a request made by openssl req -utf8 -multivalue-rdn (see scripts/gen_name_fixtures.sh)" "$work/req_subject.der"

# GeneralNames with every text choice, IPv4 with and without mask, an IPv6 address and a
# directory name.
gen general_names_list '
asn1=SEQUENCE:names
[names]
email=IMPLICIT:1,IA5STRING:user@example.ua
dns=IMPLICIT:2,IA5STRING:www.example.ua
uri=IMPLICIT:6,IA5STRING:http://example.ua/ca.crl
ip=IMPLICIT:7,FORMAT:HEX,OCTETSTRING:C0A80107
net=IMPLICIT:7,FORMAT:HEX,OCTETSTRING:0A000000FF000000
ip6=IMPLICIT:7,FORMAT:HEX,OCTETSTRING:20010DB8000000000000000000000001
dir=EXPLICIT:4,SEQUENCE:dn
[dn]
r1=SET:c
r2=SET:cn
[c]
a=SEQUENCE:c_a
[c_a]
t=OID:countryName
v=PRINTABLESTRING:UA
[cn]
a=SEQUENCE:cn_a
[cn_a]
t=OID:commonName
v=FORMAT:UTF8,UTF8:Test
'

# otherName with a PersonalID, in the form the system writes: [0] { SEQUENCE { type, value } }.
gen othername_personal '
asn1=EXPLICIT:0,SEQUENCE:other
[other]
type=OID:1.2.804.2.1.1.1.11.127.4.0
value=SEQUENCE:personal
[personal]
passno=FORMAT:UTF8,UTF8:AB123456
issuer=FORMAT:UTF8,UTF8:Київський РВ
date=GENTIME:20091231220000Z
tax=NUMERICSTRING:1234567890
'

# The same PersonalID on its own, without the tax number.
gen personal_id_no_tax '
asn1=SEQUENCE:personal
[personal]
passno=FORMAT:UTF8,UTF8:AB123456
issuer=FORMAT:UTF8,UTF8:X
date=GENTIME:20091231220000Z
'

# otherName with an EnterpriseID; the type and value inside a [0] within the SEQUENCE.
gen othername_enterprise_wrapped '
asn1=EXPLICIT:0,SEQUENCE:other
[other]
w=IMPLICIT:0,SEQUENCE:inner
[inner]
type=OID:1.2.804.2.1.1.1.11.127.4.1
value=SEQUENCE:enterprise
[enterprise]
zkpo=NUMERICSTRING:12345678
account=IMPLICIT:0,IA5STRING:26001234567890
bank=IMPLICIT:1,FORMAT:UTF8,UTF8:ПриватБанк
mfo=IMPLICIT:2,IA5STRING:305299
'

# The EnterpriseID the writer must produce for the same four texts.
gen enterprise_id '
asn1=SEQUENCE:enterprise
[enterprise]
zkpo=NUMERICSTRING:12345678
account=IMPLICIT:0,IA5STRING:26001234567890
bank=IMPLICIT:1,FORMAT:UTF8,UTF8:ПриватБанк
mfo=IMPLICIT:2,IA5STRING:305299
'

# otherName of the contact form: address, telephone and e-mail in the wrappers the reader skips.
gen othername_contact '
asn1=EXPLICIT:0,SEQUENCE:other
[other]
type=OID:1.3.6.1.4.1.19398.1.1.4.2
addr=EXPLICIT:0,FORMAT:UTF8,UTF8:вул. Хрещатик 1, Київ
rest=IMPLICIT:1,SEQUENCE:rest
[rest]
kind=INTEGER:1
tel=EXPLICIT:0,PRINTABLESTRING:+380441234567
mail=IA5STRING:info@example.ua
'

# otherName of a type no reader handles.
gen othername_unknown '
asn1=EXPLICIT:0,SEQUENCE:other
[other]
type=OID:1.2.3.4
value=FORMAT:UTF8,UTF8:whatever
'

# Personal data attributes of every kind plus one of another type.
gen personal_data '
asn1=SEQUENCE:attrs
[attrs]
a1=SEQUENCE:dob
a2=SEQUENCE:pob
a3=SEQUENCE:gender
a4=SEQUENCE:citizen
a5=SEQUENCE:resident
a6=SEQUENCE:drfo
a7=SEQUENCE:edrpou
a8=SEQUENCE:eddr
a9=SEQUENCE:other
[dob]
t=OID:1.3.6.1.5.5.7.9.1
v=SET:dob_v
[dob_v]
v=GENTIME:19800315210000Z
[pob]
t=OID:1.3.6.1.5.5.7.9.2
v=SET:pob_v
[pob_v]
v=FORMAT:UTF8,UTF8:Київ
[gender]
t=OID:1.3.6.1.5.5.7.9.3
v=SET:gender_v
[gender_v]
v=PRINTABLESTRING:M
[citizen]
t=OID:1.3.6.1.5.5.7.9.4
v=SET:citizen_v
[citizen_v]
v=PRINTABLESTRING:UA
[resident]
t=OID:1.3.6.1.5.5.7.9.5
v=SET:resident_v
[resident_v]
v=PRINTABLESTRING:PL
[drfo]
t=OID:1.2.804.2.1.1.1.11.1.4.1.1
v=SET:drfo_v
[drfo_v]
v=PRINTABLESTRING:1234567890
[edrpou]
t=OID:1.2.804.2.1.1.1.11.1.4.2.1
v=SET:edrpou_v
[edrpou_v]
v=PRINTABLESTRING:12345678
[eddr]
t=OID:1.2.804.2.1.1.1.11.1.4.3.1
v=SET:eddr_v
[eddr_v]
v=PRINTABLESTRING:19800316-12345
[other]
t=OID:1.2.3.4.5
v=SET:other_v
[other_v]
v=FORMAT:UTF8,UTF8:ignored
'

# A personal data attribute whose value is an INTEGER.
gen personal_data_integer '
asn1=SEQUENCE:attrs
[attrs]
a1=SEQUENCE:gender
[gender]
t=OID:1.3.6.1.5.5.7.9.3
v=SET:gender_v
[gender_v]
v=INTEGER:1
'
