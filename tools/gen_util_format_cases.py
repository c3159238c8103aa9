#!/usr/bin/env python3
"""Generates the expected values of the digit routines and the numeric
informat tests (tests/util/generated/format_cases.inc), made by Python:

- the exact decimal digits of the integer part and of 40 fraction places of
  doubles, from decimal.Decimal(x), which is the exact value of a double;
- decimal texts with the double that Python's correctly rounded float()
  reads (what strtod gives), and whether the informat must match it
  exactly (at most 15 digits, power of ten within +-22);
- binary128 products and quotients of integers and the powers of ten,
  rounded to nearest even from the exact rationals, as the bits both
  processors must produce.

The cases come from a fixed seed, so the output is the same on every run.

Usage: gen_util_format_cases.py [--check] [output]
"""
import decimal
import fractions
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "tests", "util", "generated", "format_cases.inc")
PLACES = 40


def bits(x):
    return struct.unpack(">Q", struct.pack(">d", x))[0]


def digit_cases(rng):
    values = [0.0, 0.99, 1.0, 1e20, 0.125, 2.0 ** 32, 2.0 ** 32 - 1, 2.0 ** 53 + 2, 2.0 ** 64, 2.0 ** 64 - 2048,
              1.7976931348623157e308, 0.1, 1 / 3, 2.0 ** -128, 2.0 ** -128 * 1.5, 123456.789, -98765.4321,
              5e-324, 4503599627370495.5, 1e22, 1e23, 9.999999999999999e307]
    for _ in range(300):
        values.append(struct.unpack(">d", struct.pack(">Q", rng.getrandbits(63)))[0])
    for _ in range(300):
        values.append(rng.uniform(-1e6, 1e6))
    for _ in range(100):
        values.append(rng.uniform(0, 1) * 2.0 ** rng.randint(-130, 1023))
    out = []
    for v in values:
        if v != v or v in (float("inf"), float("-inf")):
            continue
        exact = abs(decimal.Decimal(v))
        integer = int(exact)
        frac = exact - integer
        if abs(v) < 2.0 ** -128:
            frac_digits = "0" * PLACES
        else:
            frac_digits = str(int(frac * (decimal.Decimal(10) ** PLACES))).rjust(PLACES, "0")
        int_digits = str(integer) if integer else ""
        out.append(f'    {{0x{bits(v):016x}u, "{int_digits}", "{frac_digits}"}},')
    return out


def text_cases(rng):
    out = []
    fixed = ["1", "0.1", "123.456", "9007199254740993", "1e22", "1e23", "123456789012345e-22", "2.2250738585072014e-308",
             "1.7976931348623157e308", "4.9406564584124654e-300", "0.000000000000000000000000000001",
             "3.141592653589793238462643383279", "1e300", "8.98846567431158e307", "5e-324e0"]
    for t in fixed:
        try:
            v = float(t)
        except ValueError:
            continue
        out.append((t, v))
    for _ in range(400):
        digits = rng.randint(1, 15)
        m = rng.randint(10 ** (digits - 1), 10 ** digits - 1)
        e = rng.randint(-22, 22)
        out.append((f"{m}e{e}", float(f"{m}e{e}")))
    for _ in range(400):
        digits = rng.randint(1, 30)
        m = rng.randint(10 ** (digits - 1), 10 ** digits - 1)
        e = rng.randint(-300, 280)
        t = f"{m}E{e}"
        v = float(t)
        if v == 0 or v == float("inf") or abs(v) < 2.2250738585072014e-308:
            continue
        out.append((t, v))
    for _ in range(200):
        s = str(rng.uniform(-1e10, 1e10))
        out.append((s, float(s)))
    rows = []
    for t, v in out:
        mantissa = t.lower().split("e")[0].lstrip("+-")
        significant = mantissa.replace(".", "").lstrip("0")
        point = mantissa.find(".")
        power = int(t.lower().split("e")[1]) if "e" in t.lower() else 0
        if point >= 0:
            power -= len(mantissa) - point - 1
        exact = len(significant) <= 15 and -22 <= power <= 22
        rows.append(f'    {{"{t}", 0x{bits(v):016x}u, {"true" if exact else "false"}}},')
    return rows


def round_quad(r):
    """(high, low) of the binary128 value nearest to the positive rational r."""
    e = r.numerator.bit_length() - r.denominator.bit_length()
    while fractions.Fraction(2) ** e > r:
        e -= 1
    while fractions.Fraction(2) ** (e + 1) <= r:
        e += 1
    scaled = r / fractions.Fraction(2) ** (e - 112)
    q = scaled.numerator // scaled.denominator
    rest = scaled - q
    if rest > fractions.Fraction(1, 2) or (rest == fractions.Fraction(1, 2) and q & 1):
        q += 1
        if q == 1 << 113:
            q >>= 1
            e += 1
    hi = ((e + 16383) << 48) | ((q >> 64) & ((1 << 48) - 1))
    return hi, q & ((1 << 64) - 1)


def quad_value(hi, lo):
    e = (hi >> 48) - 16383
    q = (1 << 112) | ((hi & ((1 << 48) - 1)) << 64) | lo
    return fractions.Fraction(q) * fractions.Fraction(2) ** (e - 112)


def quad_cases(rng):
    rows = []
    for _ in range(120):
        m = rng.randint(1, 10 ** 15 - 1)
        k = rng.randint(0, 308)
        power = quad_value(*round_quad(fractions.Fraction(10) ** k))
        hi, lo = round_quad(m * power)
        rows.append(f"    {{{m}u, {k}, false, 0x{hi:016x}u, 0x{lo:016x}u}},")
        hi, lo = round_quad(m / power)
        rows.append(f"    {{{m}u, {k}, true, 0x{hi:016x}u, 0x{lo:016x}u}},")
    return rows


def main(argv):
    check, rest = generated_output.split_check(argv)
    output = rest[0] if rest else DEFAULT_OUTPUT
    decimal.getcontext().prec = 2000
    rng = random.Random(20261215)
    lines = generated_output.head(SCRIPT, "Python's decimal, fractions and float() with a fixed seed")
    lines += ["// Doubles with the digits of their integer part and of 40 fraction places.",
              "constexpr DigitCase kDigitCases[] = {"]
    lines += digit_cases(rng)
    lines += ["};", "", "// Texts with the double float() reads and whether the informat must match it exactly.",
              "constexpr TextCase kTextCases[] = {"]
    lines += text_cases(rng)
    lines += ["};", "", "// m x 10^k (or m / 10^k) in binary128, as (high, low) image halves.",
              "constexpr QuadCase kQuadCases[] = {"]
    lines += quad_cases(rng)
    lines += ["};", ""]
    return generated_output.finish(output, "\n".join(lines), check, SCRIPT)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
