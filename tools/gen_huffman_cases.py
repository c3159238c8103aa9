#!/usr/bin/env python3
"""Generates test cases for the message-text coder
(tests/util/generated/huffman_cases.inc): random printable texts and the
bytes the message-library compiler's coder (huffman_code.encode) makes of
them, so the supervisor's `wzhuffc` is held to the compiler's bits and
`wzhuffd` to its texts.

The texts mix message-like words, every printable character, and runs of
every length around the run thresholds (2 to 300 copies), at lengths up to
the 510 bytes of a message buffer.

Usage: gen_huffman_cases.py [--check] [output]
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import huffman_code  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "tests", "util", "generated", "huffman_cases.inc")
SEED = 20261215
WORDS = ["the", "file", "cannot", "be", "opened", "%s", "%d", "ERROR:", "NOTE:", "message", "(", ")", "."]
PRINTABLE = bytes(range(0x20, 0x7F))


def random_text(rng):
    out = bytearray()
    limit = rng.choice([1, 8, 40, 120, 300, 510])
    while len(out) < limit:
        kind = rng.random()
        if kind < 0.4:
            out += rng.choice(WORDS).encode() + b" "
        elif kind < 0.75:
            out.append(rng.choice(PRINTABLE))
        else:
            out += bytes([rng.choice(PRINTABLE)]) * rng.randint(2, 300)
    return bytes(out[:rng.randint(1, limit)])


def c_string(data):
    """A C++ string literal of `data`, hex escapes closed off by splitting."""
    parts = []
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            parts.append(chr(b))
        else:
            parts.append(f'\\x{b:02X}""')
    return '"' + "".join(parts) + '"'


def render():
    rng = random.Random(SEED)
    texts = [random_text(rng) for _ in range(400)]
    # Every character alone and twice, and one text of them all.
    texts += [bytes([c]) for c in PRINTABLE] + [bytes([c]) * 2 for c in PRINTABLE] + [PRINTABLE]
    lines = generated_output.head(SCRIPT, f"tools/huffman_code.py, Python's random with seed {SEED}")
    lines += ["// Rows: a text and its coded bytes, with their lengths.",
              "static const HuffmanCase kHuffmanCases[] = {"]
    for t in texts:
        coded = huffman_code.encode(t)
        if huffman_code.decode(coded) != t:
            sys.exit(f"the coder's own decoder does not give back {t!r}")
        lines.append(f"    {{{c_string(t)}, {len(t)}, {c_string(coded)}, {len(coded)}}},")
    lines += ["};", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, DEFAULT_OUTPUT, render, SCRIPT))
