#!/usr/bin/env python3
"""Writes the transcoding cases the code-page tests of the transcoder
stand-ins compare with on both targets (tests/nls/generated/code_page_cases.inc):
what glibc's iconv, ICU, Python's codecs and OpenJDK's charsets make of random and ill-formed
input, read here, natively, and committed, since the sparc64 target has
neither gconv modules nor ICU.

Cases, each a direction (0: the page to UTF-16BE, 1: UTF-16BE to the page),
the input, the expected output and how it ends (0: converted whole, 1:
converted whole with substitutions, 2: the reference stopped at an error
and the output is what it gave before it):
  single-byte pages: every byte read on its own (undefined ones as U+FFFD),
      and the characters the page reads plus random ones written (those it
      lacks as its substitution byte);
  multi-byte pages: random text of codes the reference reads, both ways,
      and random ill-formed bytes;
  ISO-2022 forms: random text of their sets written and read back.
The random choices come from fixed seeds, so the file changes only with
the libraries.

Usage: gen_nls_code_page_cases.py [--check]
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nls_codec_oracles  # noqa: E402
import generated_output  # noqa: E402
import gen_nls_encoding_table  # noqa: E402

ROOT = generated_output.ROOT
SBCS_SOURCE = os.path.join(ROOT, "outside", "extensions", "sbcs_pages", "code_pages.txt")
MBCS_SOURCE = os.path.join(ROOT, "outside", "extensions", "pomtrax", "mbcs_tables.txt")
ENCODINGS = os.path.join(ROOT, "nls", "data", "encodings.txt")
OUTPUT = os.path.join(ROOT, "tests", "nls", "generated", "code_page_cases.inc")
WHOLE, SUBSTITUTED, STOPPED = 0, 1, 2


def lines_of(path):
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [x.strip() for x in line.split("|")]


def substitution_bytes():
    """The substitution character of every row of the encoding table."""
    subst = {}
    sections = gen_nls_encoding_table.read_source(ENCODINGS)
    for fields in sections["properties"]:
        for i in gen_nls_encoding_table.row_list(fields[0]):
            subst[i] = int(fields[4], 0)
    return subst


def utf16(cps):
    out = bytearray()
    for cp in cps:
        if cp > 0xFFFF:
            v = cp - 0x10000
            out += (0xD800 | v >> 10).to_bytes(2, "big") + (0xDC00 | v & 0x3FF).to_bytes(2, "big")
        else:
            out += cp.to_bytes(2, "big")
    return bytes(out)


def sbcs_cases(rng, subst):
    cases = []
    for fields in lines_of(SBCS_SOURCE):
        ids, codec_name, changes = [int(i) for i in fields[0].split(",")], fields[1], fields[2:]
        c = nls_codec_oracles.changed(codec_name, changes)
        table = nls_codec_oracles.single_byte_table(c)
        decoded = [0xFFFD if cp is None else cp for cp in table]
        cases.append((ids[0], 0, bytes(range(256)), utf16(decoded),
                      SUBSTITUTED if None in table else WHOLE))
        cps = [cp for cp in table if cp is not None]
        cps += [rng.randrange(0x80, 0xD800) for _ in range(32)]
        out, any_substituted = bytearray(), False
        for cp in cps:
            b = c.encode(cp)
            if b is None or len(b) != 1:
                b = bytes([subst[ids[0]] & 0xFF])
                any_substituted = True
            out += b
        cases.append((ids[0], 1, utf16(cps), bytes(out), SUBSTITUTED if any_substituted else WHOLE))
    return cases


def random_code(rng, c, form):
    """A random byte sequence the codec reads as one character, or None."""
    for _ in range(50):
        pick = rng.random()
        if form == "gb18030" and pick < 0.2:
            linear = rng.randrange(0, 39420) if rng.random() < 0.7 else rng.randrange(189000, 189000 + 0x100000)
            code = bytes([0x81 + linear // 12600, 0x30 + linear // 1260 % 10, 0x81 + linear // 10 % 126,
                          0x30 + linear % 10])
        elif pick < 0.25:
            code = bytes([rng.randrange(0x20, 0x80) if form != "shift" else rng.randrange(0x40, 0x100)])
        elif form == "plain" and pick < 0.35:
            code = bytes([0x8E, rng.randrange(0xA1, 0xA8), rng.randrange(0xA1, 0xFF), rng.randrange(0xA1, 0xFF)])
            if c.decode(code) is None:
                code = bytes([0x8F, rng.randrange(0xA1, 0xFF), rng.randrange(0xA1, 0xFF)])
        else:
            code = bytes([rng.randrange(0x40, 0x100), rng.randrange(0x40, 0x100)])
            if form == "shift":
                code = b"\x0e" + code + b"\x0f"
        cps = c.decode(code)
        if cps and len(cps) == 1:
            return code
    return None


def mbcs_cases(rng, subst):
    cases = []
    for fields in lines_of(MBCS_SOURCE):
        ids, codec_name, form = [int(i) for i in fields[0].split(",")], fields[1], fields[2]
        id_ = ids[0]
        if form.startswith("iso2022") or form == "jis7":
            cases += iso2022_cases(rng, id_, codec_name, form)
            continue
        if form == "scsu":
            cases += scsu_cases(rng, id_, codec_name)
            continue
        c = nls_codec_oracles.codec(codec_name)
        for _ in range(3):
            text = b"".join(code for code in (random_code(rng, c, form) for _ in range(48)) if code)
            cps = c.decode(text)
            if not cps:
                continue
            cases.append((id_, 0, text, utf16(cps), WHOLE))
            # Written in one conversion: a stateful page shifts once per run.
            back = c.encode_text(cps)
            if back is not None:
                cases.append((id_, 1, utf16(cps), back, WHOLE))
        for _ in range(3):
            text = bytes(rng.randrange(256) for _ in range(rng.randrange(8, 40)))
            prefix, whole = decode_prefix(c, text)
            cases.append((id_, 0, text, utf16(prefix), WHOLE if whole else STOPPED))
    return cases


def decode_prefix(c, text):
    """(the code points the codec reads before its first error, whether it
    read the whole text)."""
    for end in range(len(text), 0, -1):
        cps = c.decode(text[:end])
        if cps is not None:
            return cps, end == len(text)
    return [], False


ISO_SETS = {"iso2022-jp": ("glibc:EUC-JP", [0x00A5, 0x203E]), "iso2022-kr": ("glibc:EUC-KR", []),
            "iso2022-cn-gb": ("glibc:EUC-CN", []), "iso2022-cn-cns": ("glibc:EUC-TW", []),
            "jis7": ("glibc:EUC-JP", [0x00A5, 0x203E] + list(range(0xFF61, 0xFFA0)))}


def iso2022_cases(rng, id_, codec_name, form):
    base_name, extra = ISO_SETS[form]
    base = nls_codec_oracles.codec(base_name)
    # The reference writes the form; the CNS form is written by no library
    # here, so only its reading is compared (through glibc's ISO-2022-CN).
    writer = None if form == "iso2022-cn-cns" else nls_codec_oracles.codec(codec_name)
    reader = nls_codec_oracles.codec(codec_name)
    chars = [ord(x) for x in "\nABCxyz019 ,.~"] + extra
    while len(chars) < 400:
        lead, trail = rng.randrange(0xA1, 0xFF), rng.randrange(0xA1, 0xFF)
        cps = base.decode(bytes([lead, trail]))
        if cps and len(cps) == 1:
            chars.append(cps[0])
        if form == "iso2022-cn-cns" and rng.random() < 0.3:
            cps = base.decode(bytes([0x8E, 0xA2, rng.randrange(0xA1, 0xFF), rng.randrange(0xA1, 0xFF)]))
            if cps and len(cps) == 1 and cps[0] <= 0xFFFF:
                chars.append(cps[0])
    cases = []
    if writer is None:
        # The CNS form read: CNS 11643 plane 1 behind its designation and
        # shift-out, plane 2 by single shifts, as RFC 1922 writes them.
        for _ in range(3):
            written = bytearray(b"\x1b$)G\x1b$*H")
            for _ in range(40):
                pick = rng.random()
                if pick < 0.3:
                    written += bytes([rng.choice(b"ABCxyz019 ,.")])
                else:
                    plane2 = pick >= 0.8
                    while True:
                        pair = bytes([rng.randrange(0xA1, 0xFF), rng.randrange(0xA1, 0xFF)])
                        if base.decode((b"\x8e\xa2" if plane2 else b"") + pair):
                            break
                    gl = bytes(b & 0x7F for b in pair)
                    written += (b"\x1bN" + gl) if plane2 else (b"\x0e" + gl + b"\x0f")
            cps, whole = decode_prefix(reader, bytes(written))
            cases.append((id_, 0, bytes(written), utf16(cps), WHOLE if whole else STOPPED))
    for _ in range(3):
        text = [rng.choice(chars) for _ in range(60)]
        if writer is not None:
            written = writer.encode_text(text)
            if written is None:
                continue
            # ICU's JIS-7 writes line ends in the Roman set, where this
            # system's writer returns to ASCII: only its reading is compared.
            if form != "jis7":
                cases.append((id_, 1, utf16(text), written, WHOLE))
            if reader.decode(written) == text:
                cases.append((id_, 0, written, utf16(text), WHOLE))
    return cases


# Characters of many scripts, and beyond the BMP, for the compression scheme.
SCSU_CHARS = [ord(c) for c in "\nAbc 019~\t"] + [0xE9, 0xFF, 0x100, 0x3B1, 0x416, 0x5D0, 0x627, 0x915, 0x3042, 0x30AB,
                                                 0x4E00, 0x9F8D, 0xAC00, 0xFF21, 0x1F600, 0x20000]


def scsu_cases(rng, id_, codec_name):
    """Text ICU compresses, read back; random bytes read up to ICU's first
    error. (What the stand-in writes is its own choice of modes: it is read
    back by ICU in the native tests.)"""
    c = nls_codec_oracles.codec(codec_name)
    cases = []
    for _ in range(3):
        text = []
        while len(text) < 120:
            base = rng.choice(SCSU_CHARS)
            for k in range(rng.randrange(1, 10)):
                text.append(base + k % 16 if 0x7F < base < 0xD800 and rng.random() < 0.5 else base)
        written = c.encode_text(text)
        if written is not None and c.decode(written) == text:
            cases.append((id_, 0, written, utf16(text), WHOLE))
    for _ in range(3):
        data = bytes(rng.randrange(256) for _ in range(rng.randrange(8, 40)))
        prefix, whole = decode_prefix(c, data)
        cases.append((id_, 0, data, utf16(prefix), WHOLE if whole else STOPPED))
    return cases


def hex_of(data):
    return data.hex().upper()


def main():
    check, _ = generated_output.split_check(sys.argv)
    rng = random.Random(20261215)
    subst = substitution_bytes()
    cases = sbcs_cases(rng, subst) + mbcs_cases(rng, subst)
    lines = generated_output.head("gen_nls_code_page_cases.py", "the transcoder stand-ins' page lists, glibc's iconv, "
                                  "ICU, Python's codecs and OpenJDK's charsets",
                                  [generated_output.glibc_version(), generated_output.icu_version(),
                                   "Python " + sys.version.split()[0], nls_codec_oracles.java_version()])
    lines.append("// {id, direction (0 read, 1 write), input, output, end (0 whole, 1 substituted, 2 stopped)}")
    for id_, direction, source, expected, end in cases:
        lines.append(f'{{{id_}, {direction}, "{hex_of(source)}", "{hex_of(expected)}", {end}}},')
    return generated_output.finish(OUTPUT, "\n".join(lines) + "\n", check, "gen_nls_code_page_cases.py")


if __name__ == "__main__":
    sys.exit(nls_codec_oracles.run_generator(main))
