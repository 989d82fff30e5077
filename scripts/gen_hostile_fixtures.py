#!/usr/bin/env python3
"""Writes tests/data/hostile_inputs.txt: hostile inputs to the integer, curve-parameter,
SubjectPublicKeyInfo and PBKDF2 readers, each with the refusal it must meet (read by
tests/pubkey/hostile_inputs_test.cpp).

    python3 scripts/gen_hostile_fixtures.py

Built from the default curve 6 of tests/data/binary_peer_vectors.txt; the reducible-polynomial
curve is made here.
"""
import os
import random
import sys

sys.dont_write_bytecode = True
import gen_fuzz_seeds as s  # noqa: E402

ROOT = s.ROOT
OUT = os.path.join(ROOT, "tests", "data", "hostile_inputs.txt")


def irreducible(f, m):
    """Ben-Or: gcd(t^(2^i) - t, f) = 1 for every i <= m/2."""
    def gcd(a, b):
        while b:
            while a and a.bit_length() >= b.bit_length():
                a ^= b << (a.bit_length() - b.bit_length())
            a, b = b, a
        return a
    x = 2
    for _ in range(m // 2):
        x = s.gf_mul(x, x, f, m)
        if gcd(x ^ 2, f) != 1:
            return False
    return True


def next_prime(n):
    def probable_prime(p):
        d, r = p - 1, 0
        while d % 2 == 0:
            d, r = d // 2, r + 1
        for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
            x = pow(a, d, p)
            if x in (1, p - 1):
                continue
            for _ in range(r - 1):
                x = x * x % p
                if x == p - 1:
                    break
            else:
                return False
        return True
    p = n + 2
    while not probable_prime(p):
        p += 2
    return p


def reducible_curve():
    """A curve record over the first t^163 + t^k + 1 that has a factor. Its base point is given
    as x = 0, which every curve decompresses (to the point of order 2), so the reader accepts
    the record and only the check can refuse it."""
    m = 163
    k = next(k for k in range(1, m) if not irreducible((1 << m) | (1 << k) | 1, m))
    b = random.Random(12).getrandbits(m) | 1
    return s.Curve(m, k, 0, 0, 1, b, 0, 0, 0x400000000000000000002BEC12BE2262D39BCF14D), k


def main():
    curves, _ = s.peer_curves()
    c6 = curves["dstu6"]
    good = c6.ec_binary()
    field, a = c6.binary_field(), s.integer(c6.a)
    b = c6.octets(c6.b)
    gpt = c6.octets(s.compress(c6.gx, c6.gy, c6.poly, c6.m))
    n_der = s.integer(c6.n)

    def ecb(field=field, a=a, b=b, n=n_der, g=gpt):
        return s.tlv(0x30, field + a + b + n + g)

    rows = []

    def row(reader, expect, data, why):
        rows.append("# %s\n%s | %s | %s" % (why, reader, expect, data.hex()))

    # ---- the shared INTEGER rule ----
    row("big", "-1", bytes.fromhex("0283000002") + b"\x12\x34",
        "0x83 form: its length bytes must never become digits")
    row("big", "-1", bytes.fromhex("028400000002") + b"\x12\x34", "0x84 form")
    row("big", "-1", bytes.fromhex("02801234") + b"\x00\x00", "indefinite length")
    row("big", "-1", bytes.fromhex("0200"), "no content")
    row("big", "-1", bytes.fromhex("0205010203"), "content past the input")
    row("big", "0", bytes.fromhex("0201ff"), "the primitive reads a magnitude: 255")
    row("ubig", "negative", bytes.fromhex("0201ff"), "an unsigned field: -1 is refused")
    row("ubig", "negative", bytes.fromhex("02818080") + bytes(127), "negative, 0x81 form")
    row("ubig", "length-form", bytes.fromhex("02830001 2c".replace(" ", "")) + b"\x01" * 300,
        "more than 255 bytes in the 0x83 form")
    row("u32", "7", bytes.fromhex("020501ffffffff"), "five bytes without the pad: beyond 32 bits")
    row("u32", "7", bytes.fromhex("0200"), "no content")
    row("u32", "7", bytes.fromhex("02810105"), "long form in a 32-bit INTEGER")

    # ---- BinaryField ----
    row("field", "2", s.tlv(0x30, s.integer(163) + bytes.fromhex("0201ff")),
        "a negative middle exponent (-1 read as 255 before)")
    row("field", "2", s.tlv(0x30, bytes.fromhex("0201ff") + s.integer(3)), "a negative degree")
    row("field", "2", s.tlv(0x30, bytes.fromhex("020280ff") + s.integer(3)),
        "a negative two-byte degree")

    # ---- ECBinary ----
    long_n = bytes.fromhex("0283000101") + b"\x00" + c6.n.to_bytes(256, "big")
    row("ecbinary", "-1", ecb(n=long_n),
        "order with a 0x83 length over 255 bytes (read as a 131-byte value before)")
    row("ecbinary", "-1", ecb(n=bytes.fromhex("0201ff")), "order -1 (read as 255 before)")
    row("ecbinary", "-1", ecb(n=bytes.fromhex("0221") + b"\x80" + c6.n.to_bytes(32, "big")),
        "a negative order of full size")
    row("ecbinary", "-1", ecb(a=bytes.fromhex("0201ff")), "a = -1")
    row("ecbinary", "-1", ecb(a=bytes.fromhex("02020001")), "a of two content bytes")
    row("ecbinary", "2", ecb(field=s.tlv(0x30, s.integer(257) + bytes.fromhex("0201ff"))),
        "a negative exponent in the field")
    row("ecbinary", "1", ecb(b=bytes.fromhex("0483000021") + c6.b.to_bytes(33, "big")),
        "b in a length form the field-element reader does not take")
    row("ecbinary", "0", good, "curve 6 as written")
    row("ecbinary-le", "0", c6.ec_binary(little=True), "curve 6, little-endian form")

    # ---- no base point: the record's previous one must not survive ----
    body = field + a + b + n_der
    row("basepoint", "zeroed", s.tlv(0x30, body), "nothing after n")
    row("basepoint", "zeroed", s.tlv(0x30, body + b"\x05\x00"), "NULL")
    row("basepoint", "zeroed", s.tlv(0x30, body + s.integer(5)), "another element after n")

    # ---- explicit parameters used for verification ----
    row("curve", "ok", good, "a default curve")
    rc, k = reducible_curve()
    row("curve", "reducible", rc.ec_binary(), "t^163 + t^%d + 1 has a factor" % k)
    assert irreducible(c6.poly, c6.m)
    row("curve", "base-point-order", ecb(g=c6.octets(0)), "base point of order 2 (x = 0)")
    row("curve", "order-out-of-range", ecb(n=s.integer(2), g=c6.octets(0)),
        "base point of order 2 with n = 2")
    row("curve", "order-not-prime", ecb(n=s.integer(2 * c6.n)), "n = 2 x the order")
    row("curve", "base-point-order", ecb(n=s.integer(next_prime(c6.n))),
        "n the next prime above the order")
    row("curve", "no-base-point", s.tlv(0x30, body + b"\x05\x00"), "no base point")
    nist = s.named_curves()
    for c in nist:
        row("curve", "ok", c.ec_binary(), "FIPS 186-4 curve of degree %d, a = %d" % (c.m, c.a))

    # ---- SubjectPublicKeyInfo: the BIT STRING's unused-bits count ----
    alg = s.tlv(0x30, s.oid("1.2.804.2.1.1.1.1.3.1.1.1.1") +
                s.tlv(0x30, s.oid("1.2.804.2.1.1.1.1.3.1.1.2.6")))

    def spki(unused):
        return s.tlv(0x30, alg + s.tlv(0x03, bytes([unused]) + gpt))

    row("spki", "0", spki(0), "a DSTU 4145 key on curve 6")
    row("spki", "0", spki(7), "seven unused bits, the most a BIT STRING has")
    row("spki", "-1", spki(8), "eight unused bits: a whole byte that is not there")
    row("spki", "-1", spki(0xFF), "an unused-bits count of 255")
    row("spki", "-1", s.tlv(0x30, alg + s.tlv(0x03, b"")), "no unused-bits byte")

    # ---- PBKDF2 parameters ----
    salt = s.tlv(0x04, bytes(range(8)))
    prf = s.tlv(0x30, s.oid("1.2.804.2.1.1.1.1.1.2") + b"\x05\x00")

    def pbkdf2(count_der):
        return s.tlv(0x30, s.oid("1.2.840.113549.1.5.12") + s.tlv(0x30, salt + count_der + prf))

    row("pbkdf2", "PBKDF2 iteration count 10000000 is above the limit of 1000000",
        pbkdf2(s.integer(10000000)), "15 s of CPU per derivation")
    row("pbkdf2", "PBKDF2 iteration count 4294967295 is above the limit of 1000000",
        pbkdf2(s.integer(0xFFFFFFFF)), "the largest 32-bit count")
    row("pbkdf2", "PBKDF2 iteration count 1000001 is above the limit of 1000000",
        pbkdf2(s.integer(1000001)), "one above the limit")
    row("pbkdf2", "ok 1000000", pbkdf2(s.integer(1000000)), "the limit itself")
    row("pbkdf2", "malformed PBKDF2 parameters", pbkdf2(bytes.fromhex("0201ff")),
        "a negative count")
    row("pbkdf2", "malformed PBKDF2 parameters", pbkdf2(bytes.fromhex("0200")), "an empty count")

    with open(OUT, "w") as f:
        f.write("# Hostile inputs and the refusal each must meet: reader | expected | DER hex.\n")
        f.write("# Generated by scripts/gen_hostile_fixtures.py (python3 "
                "scripts/gen_hostile_fixtures.py).\n")
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
