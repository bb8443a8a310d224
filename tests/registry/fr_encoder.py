#!/usr/bin/env python3
"""An independent encoder of the compiled registry form "FR", written from the form's tables.

Usage: fr_encoder.py SEED COUNT OUTDIR
Writes OUTDIR/tree<i>.fr (the image of a random key tree) and OUTDIR/tree<i>.dump (the tree as
sorted text lines) for i in 0 .. COUNT-1.

Image: the tag 46 52, then the value block (size item: count; int64 item: time, void for 0; per
value: string item name, small-enum item type, data item) and the subkey block (size item: count;
per subkey: string item name, blob item holding the subkey's own image). Items are one type byte
and a little-endian payload; zero, false and empty data are the single void byte 0.

Dump lines, one per key and value, sorted:
  K <path>                       path: the names from the top, each hex, joined by "/"
  V <path> <name> <type> <data>  name hex; data by type: text and blobs hex, dword and qword
                                 unsigned decimal, float8 the 8 bytes hex, bool 0 or 1, string
                                 set the members hex joined by ",", none "-"
"""
import random
import struct
import sys

VOID, INT32, INT64, DOUBLE, TRUE, STRING, BLOB = 0, 3, 5, 7, 9, 10, 12
SIZE, SMALL_ENUM = 132, 138


def run(type_code, data):
    return bytes([type_code]) + struct.pack('<I', len(data)) + data if data else bytes([VOID])


def size_item(n):
    return bytes([SIZE]) + struct.pack('<I', n)


def fold(name):
    # Names compare with the ASCII letters folded to lower case.
    return name.lower()


def rand_name(rng, taken):
    while True:
        n = bytes(rng.choice(b'abcXYZ019_ .~') for _ in range(rng.randint(0, 6)))
        if fold(n) not in taken:
            taken.add(fold(n))
            return n


def rand_text(rng):
    return bytes(rng.choice(b'hello world\t\\=;[]"%$()') for _ in range(rng.randint(0, 12)))


def rand_value(rng):
    t = rng.randint(0, 8)
    zero = rng.random() < 0.25
    if t == 0:
        return t, None
    if t in (1, 2):
        return t, b'' if zero else rand_text(rng)
    if t == 3:
        return t, b'' if zero else bytes(rng.randrange(256) for _ in range(rng.randint(1, 20)))
    if t == 4:
        return t, 0 if zero else rng.randrange(1, 1 << 32)
    if t == 5:
        return t, 0 if zero else rng.randrange(1, 1 << 64)
    if t == 6:
        return t, [] if zero else [rand_text(rng).replace(b'\0', b'') for _ in range(rng.randint(1, 4))]
    if t == 7:
        return t, 0.0 if zero else rng.choice([1.5, -2.25, 1e300, -1e-300, 3.0e-310, rng.uniform(-1e6, 1e6)])
    return t, not zero


def data_item(t, v):
    if t == 0:
        return b''
    if t in (1, 2):
        return run(STRING, v)
    if t == 3:
        return run(BLOB, v)
    if t == 4:
        return bytes([INT32]) + struct.pack('<I', v) if v else bytes([VOID])
    if t == 5:
        return bytes([INT64]) + struct.pack('<Q', v) if v else bytes([VOID])
    if t == 6:
        return run(BLOB, b''.join(m + b'\0' for m in v))
    if t == 7:
        return bytes([DOUBLE]) + struct.pack('<d', v) if v != 0.0 else bytes([VOID])
    return bytes([TRUE]) if v else bytes([VOID])


def dump_data(t, v):
    if t == 0:
        return '-'
    if t in (1, 2, 3):
        return v.hex() or '-'
    if t in (4, 5):
        return str(v)
    if t == 6:
        return ','.join(m.hex() for m in v) or '-'
    if t == 7:
        return struct.pack('<d', v if v != 0.0 else 0.0).hex()
    return '1' if v else '0'


def rand_key(rng, depth):
    taken = set()
    values = [(rand_name(rng, taken), *rand_value(rng)) for _ in range(rng.randint(0, 5))]
    taken = set()
    subkeys = []
    if depth < 4:
        subkeys = [(rand_name(rng, taken), rand_key(rng, depth + 1)) for _ in range(rng.randint(0, 3))]
    time = 0 if rng.random() < 0.3 else rng.randrange(1, 1 << 62)
    return {'time': time, 'values': values, 'subkeys': subkeys}


def encode(key):
    out = b'FR' + size_item(len(key['values']))
    out += bytes([INT64]) + struct.pack('<q', key['time']) if key['time'] else bytes([VOID])
    for name, t, v in sorted(key['values'], key=lambda e: fold(e[0])):
        out += run(STRING, name) + bytes([SMALL_ENUM, t]) + data_item(t, v)
    out += size_item(len(key['subkeys']))
    for name, sub in sorted(key['subkeys'], key=lambda e: fold(e[0])):
        out += run(STRING, name) + run(BLOB, encode(sub))
    return out


def dump(key, path, lines):
    lines.append('K ' + path)
    for name, t, v in key['values']:
        lines.append('V %s %s %d %s' % (path, name.hex() or '-', t, dump_data(t, v)))
    for name, sub in key['subkeys']:
        dump(sub, path + '/' + (name.hex() or '-'), lines)


def main():
    seed, count, outdir = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    for i in range(count):
        key = rand_key(rng, 0)
        with open('%s/tree%d.fr' % (outdir, i), 'wb') as f:
            f.write(encode(key))
        lines = []
        dump(key, '', lines)
        with open('%s/tree%d.dump' % (outdir, i), 'w') as f:
            f.write('\n'.join(sorted(lines)) + '\n')


main()
