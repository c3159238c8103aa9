#!/usr/bin/env python3
"""Expected texts for the differential tests of lxloc's double writer, from
Python's decimal module: the exact value of each double rounded half up
(ROUND_HALF_UP), in the fixed and the exponent layouts.

Written at build time into the test's build folder:
    nls_number_expected.py OUTPUT [COUNT]

Lines (fields separated by one blank):
    <bits> <decimals> <fixed text> <fixed tie> <exponent text> <exponent tie>
<bits> is the double's 64-bit pattern in hexadecimal; a tie field is 1 when
the exact value lies exactly halfway at the rounding position (where the C
library's printf rounds to even instead).
"""
import decimal
import random
import struct
import sys

D = decimal.Decimal
decimal.getcontext().prec = 2000


def double_of(bits):
    return struct.unpack('>d', struct.pack('>Q', bits))[0]


def fixed(x, d):
    v = abs(D(x))
    step = D(10) ** -d
    q = v.quantize(step, rounding=decimal.ROUND_HALF_UP)
    tie = (v / step) % 1 == D('0.5')
    return ('-' if x < 0 else '') + format(q, 'f'), tie


def exponent(x, d):
    v = abs(D(x))
    if v == 0:
        return ('-' if x < 0 else '') + format(D(0).quantize(D(10) ** -d), 'f') + 'e+00', False
    e = v.adjusted()
    m = v.scaleb(-e)
    step = D(10) ** -d
    tie = (m / step) % 1 == D('0.5')
    q = m.quantize(step, rounding=decimal.ROUND_HALF_UP)
    if q >= 10:
        e += 1
        q = (q / 10).quantize(step, rounding=decimal.ROUND_HALF_UP)
    exp = ('-' if e < 0 else '+') + format(abs(e), '02d')
    return ('-' if x < 0 else '') + format(q, 'f') + 'e' + exp, tie


def samples(count):
    rng = random.Random(46)
    out = []
    while len(out) < count:
        kind = len(out) % 4
        if kind == 0:
            bits = rng.getrandbits(64)          # any finite double
        elif kind == 1:
            x = rng.uniform(-1e6, 1e6)          # everyday magnitudes
            bits = struct.unpack('>Q', struct.pack('>d', x))[0]
        elif kind == 2:
            # decimals of a few places: close to the ties that matter
            x = rng.randrange(-10 ** 9, 10 ** 9) / 10 ** rng.randrange(0, 8)
            bits = struct.unpack('>Q', struct.pack('>d', x))[0]
        else:
            x = rng.uniform(0, 1) * 10.0 ** rng.randrange(-30, 30)
            bits = struct.unpack('>Q', struct.pack('>d', x))[0]
        if (bits >> 52) & 0x7FF == 0x7FF:
            continue
        out.append(bits)
    return out


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rng = random.Random(4646)
    lines = []
    for bits in samples(count):
        x = double_of(bits)
        d = rng.randrange(0, 21)
        f, ft = fixed(x, d)
        e, et = exponent(x, d)
        lines.append(f"{bits:016x} {d} {f} {int(ft)} {e} {int(et)}")
    with open(path, 'w') as fh:
        fh.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
