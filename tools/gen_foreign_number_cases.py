#!/usr/bin/env python3
"""Expected foreign number forms for the utility tests, made from exact
integer arithmetic on each double's integer and power of two and the struct
module, independently of the C++ code: hexadecimal (IBM) float images of doubles, truncated; the doubles
that hexadecimal images read as, truncated to 53 bits; VAX D images; IEEE
images in both byte orders; the PC forms of the missing values.

The doubles come from a fixed seed, so the output is reproducible.
Usage: python3 tools/gen_foreign_number_cases.py [--check] [output]
"""
import os
import math
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = "gen_foreign_number_cases.py"
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "tests", "util", "generated", "foreign_number_cases.inc")
WRITER_CASES = 10000
READER_CASES = 2000
IEEE_CASES = 200


def bits_of(x):
    return struct.unpack(">Q", struct.pack(">d", x))[0]


def double_of(bits):
    return struct.unpack(">d", struct.pack(">Q", bits))[0]


def exact_parts(x):
    """(m, e) with abs(x) == m * 2**e exactly, m a positive integer (x finite, not 0)."""
    p, q = abs(x).as_integer_ratio()  # q is a power of two
    return p, 1 - q.bit_length()


def floor_log2(m, e):
    """floor(log2(m * 2**e)) for a positive integer m."""
    return m.bit_length() - 1 + e


def shifted(m, s):
    """floor(m * 2**s) for a positive integer m."""
    return m << s if s >= 0 else m >> -s


def truncate_to_double(negative, m, e):
    """The double nearest to m * 2**e toward zero, negated when `negative`
    (the value inside the normal range)."""
    top = floor_log2(m, e)
    mantissa = shifted(m, e - (top - 52))  # 53 bits, truncated
    x = math.ldexp(mantissa, top - 52)
    return -x if negative else x


def ibm_image(x):
    """(image, clamped) of the 8-byte hexadecimal float of a double."""
    if x == 0:
        return 0, False
    sign = 0x80 if x < 0 or (x == 0 and struct.pack(">d", x)[0] & 0x80) else 0
    if x != x or abs(x) == float("inf"):
        return (sign << 56) | 0x7FFFFFFFFFFFFFFF, True
    m, e = exact_parts(x)
    # 16^(E-65) <= v < 16^(E-64)
    E = floor_log2(m, e) // 4 + 65
    if E > 127:
        return (sign << 56) | 0x7FFFFFFFFFFFFFFF, True
    if E < 0:
        return (sign << 56) | 0x0010000000000000, True
    fraction = shifted(m, e + 56 - 4 * (E - 64))
    return ((sign | E) << 56) | fraction, False


def ibm_value(image):
    """The double an 8-byte normalised hexadecimal image reads as."""
    E = (image >> 56) & 0x7F
    fraction = image & 0x00FFFFFFFFFFFFFF
    return truncate_to_double(bool(image >> 63), fraction, 4 * (E - 64) - 56)


def vax_image(x):
    """(image in VAX byte order, clamped) of the D float of a double."""
    if x == 0:
        return 0, False
    negative = x < 0
    if abs(x) == float("inf"):
        big = 0xFFFFFFFFFFFFE3FF if negative else 0xFF7FFFFFFFFFE3FF
        return big, True
    m, e = exact_parts(x)
    # v = 0.1f x 2^(X-128): 2^(X-129) <= v < 2^(X-128)
    X = floor_log2(m, e) + 129
    if X > 255:
        return (0xFFFFFFFFFFFFE3FF if negative else 0xFF7FFFFFFFFFE3FF), True
    if X < 1:
        return (0x8080000000000000 if negative else 0x8000000000000000), True
    fraction = shifted(m, e + 56 - (X - 128)) - 2 ** 55  # 55 bits below the hidden one
    big_endian = (int(negative) << 63) | (X << 55) | fraction
    raw = big_endian.to_bytes(8, "big")
    swapped = bytes(raw[i ^ 1] for i in range(8))
    return int.from_bytes(swapped, "big"), False


MISSING_LETTERS = " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def pc_missing(index):
    """(host image, PC bytes) of missing value `index` (1 "_", 2 ".", 3.. "A"..):
    the host image has 0xFFFF and the code byte 0x100 - index on top; the PC
    form is the little-endian double whose third most significant byte is the
    complement of the letter's ASCII code ("_" taking that of "-")."""
    letter = MISSING_LETTERS[index]
    host = 0xFFFF000000000000 | ((0x100 - index) << 40)
    code = ~ord("-" if letter == "_" else letter) & 0xFF
    return host, struct.pack("<Q", 0xFFFF000000000000 | (code << 40))


def random_doubles(rng):
    special = [1.0, -118.625, 0.1, 2.0 ** 252, -(2.0 ** 252), 2.0 ** 251, 2.0 ** -260, 2.0 ** -261, -(2.0 ** -261),
               5e-324, -5e-324, 2.2250738585072014e-308, float("inf"), float("-inf"), 1.7976931348623157e308,
               2.0 ** 127, 2.0 ** 126, 2.0 ** -128, 2.0 ** -129, -(2.0 ** 127), 0.5, -0.5, 15.999999999999998]
    out = list(special)
    while len(out) < WRITER_CASES:
        kind = rng.random()
        if kind < 0.7:
            biased = rng.randint(1023 - 270, 1023 + 260)
        elif kind < 0.95:
            biased = rng.randint(1, 2046)
        else:
            biased = 0  # subnormal
        bits = (rng.getrandbits(1) << 63) | (biased << 52) | rng.getrandbits(52)
        out.append(double_of(bits))
    return out


def random_ibm_images(rng):
    out = []
    while len(out) < READER_CASES:
        first = rng.randint(1, 15)
        image = (rng.getrandbits(8) << 56) | (first << 52) | rng.getrandbits(52)
        out.append(image)
    return out


def render():
    rng = random.Random(20261215)
    lines = generated_output.head(SCRIPT, "Python's integer arithmetic and struct module, seed 20261215")
    lines += [
        "// Rows of the writers: the double's image, its 8-byte hexadecimal float and",
        "// VAX D images, and status bits (1: the hexadecimal form is clamped, 2: the",
        "// VAX form is clamped).",
        "static const ForeignWriterCase kForeignWriterCases[] = {",
    ]
    doubles = random_doubles(rng)
    for x in doubles:
        ibm, ibm_clamped = ibm_image(x)
        vax, vax_clamped = vax_image(x)
        flags = int(ibm_clamped) | 2 * int(vax_clamped)
        lines.append(f"    {{0x{bits_of(x):016X}u, 0x{ibm:016X}u, 0x{vax:016X}u, {flags}}},")
    lines += [
        "};",
        "",
        "// Rows of the IEEE stored form: the bytes struct packs a double into, big-",
        "// and little-endian, as text.",
        "static const IeeeCase kIeeeCases[] = {",
    ]
    for x in doubles[:IEEE_CASES]:
        big = struct.pack(">d", x).hex().upper()
        little = struct.pack("<d", x).hex().upper()
        lines.append(f'    {{0x{bits_of(x):016X}u, "{big}", "{little}"}},')
    lines += [
        "};",
        "",
        "// Rows of the PC form of each missing value: the host image, its bytes and",
        "// the PC bytes, as text.",
        "static const IeeeCase kPcMissingCases[] = {",
    ]
    for index in range(1, len(MISSING_LETTERS)):
        host, pc = pc_missing(index)
        lines.append(f'    {{0x{host:016X}u, "{host:016X}", "{pc.hex().upper()}"}},')
    lines += [
        "};",
        "",
        "// Rows of the hexadecimal reader: a normalised image and the double it reads as.",
        "static const ForeignReaderCase kHexReaderCases[] = {",
    ]
    for image in random_ibm_images(rng):
        lines.append(f"    {{0x{image:016X}u, 0x{bits_of(ibm_value(image)):016X}u}},")
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, DEFAULT_OUTPUT, render, SCRIPT))
