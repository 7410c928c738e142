#!/usr/bin/env python3
"""Writes codec_vectors.txt: inputs with the outputs of Python's base64,
binascii, quopri and csv modules, for the differential tests of the codecs.

    python3 strings/testdata/make_codec_vectors.py > strings/testdata/codec_vectors.txt

Each line: kind, input and outputs, tab-separated, each one in hex.
Only cases where our codecs and Python's are meant to agree are written.
"""
import base64
import binascii
import csv
import io
import quopri
import random
import sys

rng = random.Random(16)


def hx(b):
    return b.hex()


def emit(kind, data, *outs):
    print("\t".join([kind, hx(data)] + [hx(o) for o in outs]))


def random_bytes(n):
    return bytes(rng.randrange(256) for _ in range(n))


lengths = list(range(0, 41)) + [rng.randrange(41, 400) for _ in range(6)]
for n in lengths:
    data = random_bytes(n)
    std = base64.b64encode(data)
    url = base64.urlsafe_b64encode(data)
    emit("b64", data, std)
    emit("b64_nopad", data, std.rstrip(b"="))
    emit("b64url", data, url)
    emit("b64url_nopad", data, url.rstrip(b"="))
    emit("b32", data, base64.b32encode(data))
    emit("b32hex", data, base64.b32hexencode(data))
    emit("hex", data, binascii.hexlify(data))

# Quoted-printable: Python's encoder output decodes to the data again.
texty = b"abc xyz=\t\r\n.:_-\x00\x7f\xc3\xa9\xff"
for n in list(range(0, 20)) + [rng.randrange(20, 200) for _ in range(10)]:
    for alphabet in (None, texty):
        data = random_bytes(n) if alphabet is None else bytes(
            rng.choice(alphabet) for _ in range(n))
        for quotetabs in (False, True):
            enc = quopri.encodestring(data, quotetabs=quotetabs)
            if quopri.decodestring(enc) == data:  # not when it rewrites line ends
                emit("qp", enc, data)
# Hand-made quoted-printable text: lower-case hex and CR LF soft breaks.
for enc in [b"a=3d=3Db", b"soft=\nbreak", b"soft=\r\nbreak", b"=c3=a9=C3=A9", b"x=\n"]:
    emit("qp", enc, binascii.a2b_qp(enc))
# Q encoding (header form): short texts without line breaks.
for n in range(0, 40):
    data = bytes(rng.choice(b"ab _=?\t\xc3\xa9") for _ in range(n))
    enc = binascii.b2a_qp(data, header=True)
    assert b"=\n" not in enc
    assert binascii.a2b_qp(enc, header=True) == data
    emit("qenc", enc, data)

# CSV lines: fields with no whitespace at their edges and nothing after a
# closing quote, which both parsers read alike.
field_chars = 'ab,"x y'
for _ in range(300):
    fields = []
    for _ in range(rng.randrange(1, 6)):
        f = "".join(rng.choice(field_chars) for _ in range(rng.randrange(0, 7)))
        fields.append(f.strip(" "))
    out = io.StringIO()
    csv.writer(out, lineterminator="").writerow(fields)
    line = out.getvalue()
    if not line:
        continue
    parsed = next(csv.reader([line]))
    assert parsed == fields
    emit("csv", line.encode(), *[f.encode() for f in parsed])
for line in ['x,"a""b",y', 'a,b,', '"",x', '""""",a",z', '"a,b",,"c"""', ',', 'one']:
    emit("csv", line.encode(), *[f.encode() for f in next(csv.reader([line]))])
