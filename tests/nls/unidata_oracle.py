#!/usr/bin/env python3
"""Test oracle: the record lxloc must answer for every code point of the
Basic Multilingual Plane, from Python's unicodedata.ucd_3_2_0 and Debian's
DerivedAge.txt (age 3.0 or older). One line a code point:

  <cp> <record cp> <category> <bidi> <combining> <upper> <lower> <decomp 0> <decomp 1>

all hexadecimal. Case mappings come from Python's own str.upper and
str.lower where those give one character that is in the repertoire; "-"
where they give several (special casing, which the records do not carry).
"""
import unicodedata

UCD = unicodedata.ucd_3_2_0
CATEGORIES = "Lu Ll Lt Mn Mc Me Nd Nl No Zs Zl Zp Cc Cf Cs Co Cn Lm Lo Pc Pd Ps Pe Pi Pf Po Sm Sc Sk So".split()
BIDI = "L LRE LRO R AL RLE RLO PDF EN ES ET AN CS NSM BN B S WS ON".split()
BLOCKS = [(0x3400, 0x4DB5, "Lo"), (0x4E00, 0x9FA5, "Lo"), (0xAC00, 0xD7A3, "Lo"), (0xD800, 0xDFFF, "Cs"),
          (0xE000, 0xF8FF, "Co")]


def ages():
    out = {}
    for line in open("/usr/share/unicode/DerivedAge.txt", encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        rng, age = (x.strip() for x in line.split(";"))
        lo, _, hi = rng.partition("..")
        for c in range(int(lo, 16), int(hi or lo, 16) + 1):
            out[c] = tuple(int(x) for x in age.split("."))
    return out


def main():
    age = ages()

    def known(c):
        return age.get(c, (99,)) <= (3, 0) and UCD.category(chr(c)) != "Cn"

    def block_of(c):
        for first, last, cat in BLOCKS:
            if first <= c <= last:
                return first, cat
        return None

    def mapping(c, f):
        m = f(chr(c))
        if len(m) != 1:
            return "-"
        m = ord(m)
        return "%x" % (m if m != c and (known(m)) else 0)

    lines = []
    for c in range(0x10000):
        b = block_of(c)
        if b:
            lines.append("%x %x %x 0 0 0 0 0 0" % (c, b[0], 1 << CATEGORIES.index(b[1])))
        elif c > 0xFFFD or not known(c):
            lines.append("%x ffff %x 0 0 0 0 0 0" % (c, 1 << CATEGORIES.index("Co")))
        else:
            ch = chr(c)
            d = UCD.decomposition(ch)
            parts = [int(x, 16) for x in d.split()] if d and not d.startswith("<") else []
            parts += [0] * (2 - len(parts))
            lines.append("%x %x %x %x %x %s %s %x %x" % (
                c, c, 1 << CATEGORIES.index(UCD.category(ch)), BIDI.index(UCD.bidirectional(ch)),
                UCD.combining(ch), mapping(c, str.upper), mapping(c, str.lower), parts[0], parts[1]))
    print("\n".join(lines))


main()
