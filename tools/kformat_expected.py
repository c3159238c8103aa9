#!/usr/bin/env python3
"""Expected results for the kernel-side double formatting tests, from
Python's decimal module (exact binary-to-decimal values, ROUND_HALF_UP).

Written at build time into the test's build folder:
    kformat_expected.py OUTPUT

Lines (fields separated by one blank):
    D <bits> <integer digits or -> <fraction digits or ->
        the exact digits of |x| (the fraction without trailing zeros);
    F <bits> <directive> <text>
        the formatter's text for one double directive (no field padding).
<bits> is the double's 64-bit pattern in hexadecimal.
"""
import decimal
import random
import struct
import sys

D = decimal.Decimal
# Every value here is exact: no rounding but the one asked for.
decimal.getcontext().prec = 2000


def bits_of(x):
    return struct.unpack('>Q', struct.pack('>d', x))[0]


def double_of(bits):
    return struct.unpack('>d', struct.pack('>Q', bits))[0]


def exact_parts(bits):
    exp = (bits >> 52) & 0x7FF
    mant = bits & ((1 << 52) - 1)
    if exp == 0x7FF:
        # Infinities and NaNs: their bits read as (2^52 + m) * 2^972.
        return str((mant | (1 << 52)) << 972), '-'
    text = format(D(double_of(bits)).copy_abs(), 'f')
    whole, _, frac = text.partition('.')
    frac = frac.rstrip('0')
    return ('-' if whole == '0' else whole), (frac or '-')


def digit_values(rng):
    values = []
    # Any finite bit pattern: most are huge or tiny.
    while len(values) < 4000:
        b = rng.getrandbits(64)
        if (b >> 52) & 0x7FF != 0x7FF:
            values.append(b)
    # Magnitudes a formatter meets: binary exponents -70 to 80.
    for _ in range(3000):
        e = rng.randint(1023 - 70, 1023 + 80)
        values.append((rng.getrandbits(1) << 63) | (e << 52) | rng.getrandbits(52))
    # Decimal-looking values, whose fractions are long binary expansions.
    for _ in range(3000):
        x = rng.randint(0, 10**rng.randint(1, 17)) / 10**rng.randint(0, 20)
        values.append(bits_of(x))
    special = [0.0, -0.0, 0.5, 1.0, 0.1, 0.001, 1000.0, 1e22, 1e23, 2.0**53, 2.0**53 + 2, 2.0**63,
               2.0**64, 2.0**64 + 4096, 2.0**1023, 1.7976931348623157e308, 2.0**-60, 2.0**-61,
               3 * 2.0**-62, 2.0**-8, 2.0**-9, 1 - 2.0**-53, 2.2250738585072014e-308,
               1e-300, 123456789.000001]
    values += [bits_of(v) for v in special]
    # Subnormals: the smallest, the largest and a few between.
    values += [1, 2, 3, (1 << 52) - 1, 1 << 51, 0x000DEADBEEF12345]
    values += [rng.getrandbits(52) for _ in range(20)]
    # Infinities and NaNs (not missing values) as numbers.
    values += [0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000000, 0x7FFFFFFFFFFFFFFF]
    return values


def round_half_up(value, exponent):
    return value.quantize(D(1).scaleb(exponent), rounding=decimal.ROUND_HALF_UP)


def fixed(value, precision, alternate):
    text = format(round_half_up(value.copy_abs(), -precision), 'f')
    if alternate and precision == 0:
        text += '.'
    return text


def scientific(value, precision, alternate, upper):
    value = value.copy_abs()
    if value == 0:
        digits, exponent = '0' * (precision + 1), 0
    else:
        exponent = value.adjusted()
        rounded = round_half_up(value, exponent - precision)
        if rounded.adjusted() != exponent:  # carried into a new digit
            exponent += 1
            rounded = round_half_up(value, exponent - precision)
        digits = str(rounded.scaleb(precision - exponent).to_integral_exact())
    text = digits[0]
    if precision or alternate:
        text += '.' + digits[1:]
    sign = '-' if exponent < 0 else '+'
    text += ('E' if upper else 'e') + sign + '%02d' % abs(exponent)
    return text


def format_cases(rng):
    """Exact ties (binary fractions that end in a 5 at the rounding place)
    and carries, where half-up and the C library's ties-to-even differ."""
    cases = []
    ties = [0.125, 0.375, 2.5, 0.5, 1.5, 9.5, 99.5, 999.5, 0.0625, 1.0625, 0.03125, 5e-1, 2.675,
            1.005, 4.35, 0.9999995, 999999.5, 1e15 + 0.5, 2.0**-10, 3 * 2.0**-20]
    for _ in range(300):
        k = rng.randint(1, 30)
        ties.append(rng.randint(1, 2**k) * 2.0**-k * rng.choice([1, 10, 1000]))
    for x in ties:
        v = D(x)
        for p in range(0, 12):
            cases.append((x, '%%.%df' % p, fixed(v, p, False)))
            cases.append((x, '%%.%de' % p, scientific(v, p, False, False)))
        cases.append((x, '%#.0f', fixed(v, 0, True)))
        cases.append((x, '%#.0E', scientific(v, 0, True, True)))
    # The fixed form of numbers whose rounded digits fit one 64-bit word
    # (up to 18 places) and of some just past it: every magnitude from
    # 10^-22 to 10^21, all precisions to 19.
    for _ in range(240):
        x = rng.random() * 10.0 ** rng.randint(-22, 21)
        v = D(x)
        for p in range(0, 20):
            cases.append((x, '%%.%df' % p, fixed(v, p, False)))
    return cases


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(20261214)
    lines = []
    for b in digit_values(rng):
        whole, frac = exact_parts(b)
        lines.append('D %016X %s %s' % (b, whole, frac))
    for x, directive, text in format_cases(rng):
        lines.append('F %016X %s %s' % (bits_of(x), directive, text))
    with open(sys.argv[1], 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
