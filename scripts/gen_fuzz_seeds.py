#!/usr/bin/env python3
"""Writes the starting seeds of every fuzz target into fuzz/corpus/<target>/seed-*.

    python3 scripts/gen_fuzz_seeds.py          # then: scripts/fuzz.sh --update-corpus 120
    python3 scripts/gen_fuzz_seeds.py structures   # only the certificate, extension, key
                                                   # container and CMS targets

Each seed is a valid input the reader accepts (taken from the fixtures in tests/data and the
shapes the writers produce), prefixed with the control bytes the harness expects (see each
fuzz/<target>_fuzz.cpp). scripts/fuzz.sh --update-corpus grows the corpus from these and keeps
only a minimal set that covers the same features.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "tests", "data")


def length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def integer(v):
    body = v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big")
    if body[0] & 0x80:
        body = b"\x00" + body
    return tlv(0x02, body)


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytearray([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        groups = [a & 0x7F]
        a >>= 7
        while a:
            groups.append(0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(reversed(groups))
    return tlv(0x06, bytes(out))


# ---- GF(2^m) for point compression ----

def gf_mul(a, b, poly, m):
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if (a >> m) & 1:
            a ^= poly
    return r


def gf_inv(a, poly, m):
    # a^(2^m - 2)
    r, e = 1, (1 << m) - 2
    while e:
        if e & 1:
            r = gf_mul(r, a, poly, m)
        a = gf_mul(a, a, poly, m)
        e >>= 1
    return r


def gf_trace(a, poly, m):
    t, x = 0, a
    for _ in range(m):
        t ^= x
        x = gf_mul(x, x, poly, m)
    return t & 1


def compress(x, y, poly, m):
    if x == 0:
        return 0
    return (x & ~1) | gf_trace(gf_mul(y, gf_inv(x, poly, m), poly, m), poly, m)


class Curve:
    def __init__(self, m, k, j, l, a, b, gx, gy, n):
        self.m, self.k, self.j, self.l = m, k, j, l
        self.a, self.b, self.gx, self.gy, self.n = a, b, gx, gy, n
        self.poly = (1 << m) | (1 << k) | (1 << j if j else 0) | (1 << l if l else 0) | 1

    def octets(self, v, little=False):
        body = v.to_bytes((self.m + 7) // 8, "big")
        return tlv(0x04, body[::-1] if little else body)

    def binary_field(self):
        if self.j == 0:
            return tlv(0x30, integer(self.m) + integer(self.k))
        return tlv(0x30, integer(self.m) +
                   tlv(0x30, integer(self.k) + integer(self.j) + integer(self.l)))

    def ec_binary(self, little=False, base_point=True):
        body = (self.binary_field() + integer(self.a) + self.octets(self.b, little) +
                integer(self.n))
        if base_point:
            body += self.octets(compress(self.gx, self.gy, self.poly, self.m), little)
        return tlv(0x30, body)

    def signature(self, r, s):
        half = (self.n.bit_length() + 7) // 8
        return r.to_bytes(half, "little") + s.to_bytes(half, "little")


def peer_curves():
    curves, signs = {}, []
    with open(os.path.join(DATA, "binary_peer_vectors.txt")) as f:
        for line in f:
            p = line.split()
            if p and p[0] == "curve":
                m, k1, k2, k3, a = (int(v) for v in p[2:7])
                b, gx, gy, n = (int(v, 16) for v in p[7:11])
                curves[p[1]] = Curve(m, k1, k2, k3, a, b, gx, gy, n)
            elif p and p[0] == "sign":
                signs.append(p)
    return curves, signs


def named_curves():
    out = []
    text = open(os.path.join(DATA, "binary_named_curves.txt")).read()
    for block in re.split(r"\n(?=\[)", text):
        vals = dict(re.findall(r"^(\w+)\s*=\s*(.+)$", block, re.M))
        if "n" not in vals:
            continue
        exps = [int(e) for e in re.findall(r"t\^(\d+)", vals["field"])]
        m, middle = exps[0], sorted(exps[1:])
        k, j, l = (middle + [0, 0])[:3] if len(middle) == 1 else middle
        out.append(Curve(m, k, j, l, int(vals["a"], 16), int(vals["b"], 16),
                         int(vals["Gx"], 16), int(vals["Gy"], 16), int(vals["n"], 16)))
    return out


def name_fixtures():
    out = {}
    for line in open(os.path.join(DATA, "name_fixtures.txt")):
        m = re.match(r"^(\w+) = ([0-9a-f]+)$", line.strip())
        if m:
            out[m.group(1)] = bytes.fromhex(m.group(2))
    return out


def example():
    vals = {}
    for line in open(os.path.join(DATA, "dstu4145_example.txt")):
        m = re.match(r"^(\w+) = ([0-9A-Fa-f]+)$", line.strip())
        if m:
            vals[m.group(1)] = m.group(2)
    return vals


def seeds():
    names = name_fixtures()
    curves, signs = peer_curves()
    out = {t: [] for t in ("der_primitives", "names", "rdn", "general_names", "key_encoding",
                           "pbkdf_params", "dstu_signature")}

    prim = out["der_primitives"]
    for v in (0, 127, 128, 255, 0xFFFFFFFF, (1 << 200) - 1):
        prim.append(b"\x00\x00" + integer(v))
        prim.append(b"\x01\x00" + integer(v & 0xFFFFFFFF))
    prim.append(b"\x00\x00" + tlv(0x02, b"\x7f" * 300))
    for tag, text in ((0x13, b"ABC"), (0x0C, "Київ".encode()), (0x16, b"a@b.ua"),
                      (0x0C, b"a" * 200)):
        prim.append(b"\x02\x00" + tlv(tag, text))
    prim.append(b"\x03\x00" + tlv(0x17, b"491231235959Z"))
    prim.append(b"\x03\x00" + tlv(0x18, b"20500101000000Z"))
    prim.append(b"\x04\x00" + tlv(0x30, tlv(0x17, b"240101000000Z") + tlv(0x18, b"20500101000000Z")))
    for text in ("1.2.840.113549.1.1.1", "2.5.29.14", "1.2.804.2.1.1.1.1.3.1.1.2.6"):
        prim.append(b"\x05\x00" + oid(text))
    prim.append(b"\x05\x00" + bytes.fromhex("0603558001"))  # an arc with a leading 0x80
    for content in (b"\x00", b"\x07\x80", b"\x08\x00", b"\x00" + b"\xaa" * 200):
        prim.append(b"\x06\x00" + tlv(0x03, content))
    # The length reader: a selector of 7 mod 8 whose high bits are limits, a byte for the long
    # forms, the ceiling byte, then a length field.
    for selector, forms, field in ((0x47, 0, b"\x05abcde"), (0x47, 2, b"\x82\x01\x00"),
                                   (0x07, 4, b"\x84\x00\x00\x01\x00"), (0x27, 4, b"\x80\x00"),
                                   (0x57, 2, b"\x83abc")):
        prim.append(bytes([selector, forms, 0]) + field)

    for key in ("name_string_types", "name_bmp", "name_unknown_types", "name_multivalued",
                "name_fixed_order", "name_openssl_req"):
        out["names"].append(b"\x00" + names[key])
        # The first RDN of each name.
        dn = names[key]
        at = 2 if dn[1] < 0x80 else 2 + (dn[1] & 0x7F)
        rdn_len = dn[at + 1]
        out["rdn"].append(b"\x00" + dn[at:at + 2 + rdn_len])
    for key in ("personal_data", "personal_data_integer"):
        out["names"].append(b"\x01" + names[key])

    gn = out["general_names"]
    gn.append(b"\x00" + names["general_names_list"])
    gn.append(b"\x00" + tlv(0x30, tlv(0xA4, names["name_bmp"])))
    for piece in (tlv(0x81, b"ab@example.ua"), tlv(0x82, b"a.ua"), tlv(0x87, bytes([192, 168, 1, 1])),
                  tlv(0xA4, names["name_bmp"])):
        gn.append(b"\x01" + piece)
    for key in ("othername_personal", "othername_enterprise_wrapped", "othername_contact",
                "othername_unknown"):
        gn.append(b"\x01" + names[key])
        gn.append(b"\x02" + names[key])
    for key in ("personal_id_no_tax", "enterprise_id"):
        gn.append(b"\x03" + names[key])

    ke = out["key_encoding"]
    c6 = curves["dstu6"]
    ex = example()
    c0 = curves["dstu0"]
    excurve = Curve(163, 3, 6, 7, 1, int(ex["b"], 16), int(ex["px"], 16), int(ex["py"], 16),
                    int(ex["n"], 16))
    qx, qy = int(ex["qx"], 16), int(ex["qy"], 16)
    pub = excurve.octets(compress(qx, qy, excurve.poly, 163))
    key_oid_be = oid("1.2.804.2.1.1.1.1.3.1.1.1.1")
    key_oid_le = oid("1.2.804.2.1.1.1.1.3.1.1")
    alg_explicit = tlv(0x30, key_oid_be + tlv(0x30, excurve.ec_binary()))
    spki = tlv(0x30, alg_explicit + tlv(0x03, b"\x00" + pub))
    ke.append(b"\x00" + spki)
    alg_named = tlv(0x30, key_oid_be + tlv(0x30, oid("1.2.804.2.1.1.1.1.3.1.1.2.6") +
                                           tlv(0x04, bytes(range(64)))))
    ke.append(b"\x00" + tlv(0x30, alg_named + tlv(0x03, b"\x00" + pub)))
    ke.append(b"\x01" + tlv(0x30, integer(0) + alg_named + tlv(0x04, integer(12345678901234567))))
    ke.append(b"\x02" + c6.ec_binary())
    ke.append(b"\x02" + c0.ec_binary(base_point=False))
    ke.append(b"\x03" + c6.ec_binary(little=True))
    ke.append(b"\x03" + excurve.ec_binary(little=True))
    for named in ("1.2.804.2.1.1.1.1.3.1.1.2.6", "1.3.132.0.38", "1.2.840.10045.3.1.7"):
        ke.append(b"\x04" + tlv(0x30, key_oid_le + tlv(0x30, oid(named))))
        ke.append(b"\x04" + tlv(0x30, oid("1.2.840.10045.2.1") + oid(named)))
    ke.append(b"\x04" + tlv(0x30, key_oid_le + b"\x05\x00"))
    ke.append(b"\x05" + c6.binary_field())
    ke.append(b"\x05" + c0.binary_field())
    ke.append(b"\x06" + c0.octets(compress(c0.gx, c0.gy, c0.poly, c0.m)))

    salt = tlv(0x04, bytes(range(32)))
    prf = tlv(0x30, oid("1.2.804.2.1.1.1.1.1.2") + b"\x05\x00")
    pbkdf2 = oid("1.2.840.113549.1.5.12")
    for params in (salt + integer(10000) + prf, salt + integer(10000) + integer(32) + prf,
                   tlv(0x04, b"") + integer(1)):
        out["pbkdf_params"].append(b"\x00" + tlv(0x30, pbkdf2 + tlv(0x30, params)))

    sig = out["dstu_signature"]
    ecb = excurve.ec_binary()
    digest = bytes.fromhex(ex["digest"])
    sig.append(b"\x01" + len(ecb).to_bytes(2, "big") + ecb + bytes([len(pub)]) + pub +
               bytes([len(digest)]) + digest + bytes.fromhex(ex["signature"]))
    for p in signs:
        index = int(p[1][4:])
        c = curves[p[1]]
        qx, qy = int(p[3], 16), int(p[4], 16)
        q = c.octets(compress(qx, qy, c.poly, c.m))
        digest = bytes.fromhex(p[5])
        signature = c.signature(int(p[7], 16), int(p[8], 16))
        tail = bytes([len(q)]) + q + bytes([len(digest)]) + digest + signature
        sig.append(bytes([index << 2]) + tail)
        if index in (0, 6):
            for little in (False, True):
                e = c.ec_binary(little)
                sig.append(bytes([1 | (2 if little else 0)]) + len(e).to_bytes(2, "big") + e + tail)
    for c in named_curves()[:2]:
        e = c.ec_binary()
        sig.append(b"\x01" + len(e).to_bytes(2, "big") + e)
    return out


def der_files(folder, pattern=r"\.der$"):
    d = os.path.join(DATA, folder)
    if not os.path.isdir(d):
        return []
    return [open(os.path.join(d, f), "rb").read()
            for f in sorted(os.listdir(d)) if re.search(pattern, f)]


def hex_values(name, key_pattern):
    out = []
    for line in open(os.path.join(DATA, name), encoding="utf-8"):
        m = re.match(r"^(\S+) = ([0-9a-fA-F]+)$", line.strip())
        if m and re.search(key_pattern, m.group(1)):
            out.append(bytes.fromhex(m.group(2)))
    return out


def structure_seeds():
    """Certificates, extension lists, key containers, CMS, CRLs, requests and PFX files from the
    committed fixtures."""
    out = {}
    certs = der_files("x509")
    out["certificate"] = [b"\x00" + c for c in certs]
    lists = []
    for c in certs:
        # The [3] extension list of a version 3 certificate: its Extensions SEQUENCE.
        i = c.find(b"\xa3")
        while i > 0:
            n = c[i + 1]
            start = i + 2 + (n - 0x80 if n & 0x80 else 0)
            if start < len(c) and c[start] == 0x30:
                lists.append(b"\x00" + c[start:])
                break
            i = c.find(b"\xa3", i + 1)
    out["extensions"] = lists[:12]
    containers = hex_values("pkcs8_container.txt", r"^blob$") + hex_values("pkcs8_ours.txt", r"container") + \
        hex_values("pkcs8_peer.txt", r"container|blob")
    out["pkcs8"] = containers[:12]
    cms = der_files("cms") + der_files("pkcs12", r"^bundle")
    out["cms"] = [b"\x00" + c for c in cms]
    out["crl"] = [b"\x00" + c for c in der_files("crl", r"\.crl$") +
                  der_files("exports", r"crl")]
    out["request"] = [b"\x00" + c for c in der_files("request", r"^(rsa|ecdsa|export_request)")]
    out["pfx"] = [b"\x00" + c for c in der_files("pkcs12", r"\.(p12|pfx)$")]
    out["rsa_key"] = rsa_key_seeds()
    return out


def rsa_key_seeds():
    """The 512- and 1024-bit OpenSSL keys: each PrivateKeyInfo (control byte 0), and each
    SubjectPublicKeyInfo with its SHA-1 signature (control byte 1, then the key's length)."""
    seeds, block = [], {}
    for line in open(os.path.join(DATA, "rsa_openssl.txt"), encoding="utf-8"):
        m = re.match(r"^(\w+) = ?(\S*)$", line.strip())
        if m:
            block[m.group(1)] = m.group(2)
        elif not line.strip() and block:
            key = bytes.fromhex(block.get("Key", ""))
            if block.get("Digest") == "sha1" and block.get("Sig") and len(key) < 700:
                spki = bytes.fromhex(block["Spki"])
                seeds.append(b"\x00" + key)
                seeds.append(b"\x01" + len(spki).to_bytes(2, "big") + spki +
                             bytes.fromhex(block["Sig"]))
            block = {}
    return seeds


def main():
    all_seeds = structure_seeds()
    if sys.argv[1:] != ["structures"]:
        all_seeds.update(seeds())
    for target, items in all_seeds.items():
        d = os.path.join(ROOT, "fuzz", "corpus", target)
        os.makedirs(d, exist_ok=True)
        for i, item in enumerate(items):
            with open(os.path.join(d, "seed-%02d" % i), "wb") as f:
                f.write(item)
        print(target, len(items), "seeds", file=sys.stderr)


if __name__ == "__main__":
    main()
