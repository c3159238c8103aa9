#!/usr/bin/env python3
"""Expected checksums of the memory watch for the task-manager tests, made
independently of the C++ code with the struct module: the sum, modulo 2^64,
of a region's 32-bit big-endian words, where a partial word at either end
counts with the region's bytes at the top and zeros below.

The regions lie in one 64-byte buffer of fixed pseudo-random bytes that the
test places at a 16-byte boundary, so an offset's remainder modulo 4 is the
address's. Every start offset from 0 to 11 is taken with the lengths 1 to 3
(the unaligned short regions), 4 to 9, and a few long ones.
Usage: python3 tools/gen_watch_checksum_cases.py [--check] [output]
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SCRIPT = "gen_watch_checksum_cases.py"
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "tests", "tasks", "generated", "watch_checksum_cases.inc")
BUFFER_BYTES = 64
LENGTHS = list(range(1, 10)) + [15, 31, 45, 52]


def checksum(buffer, start, length):
    """Words from the aligned word containing `start`: bytes outside the
    region are zeroed, then the word is shifted so the region's first byte
    is at the top, as the watch defines it."""
    total = 0
    end = start + length
    at = start
    while at < end:
        word_start = at - at % 4
        chunk_end = min(end, word_start + 4)
        padded = bytes(buffer[at:chunk_end]).ljust(4, b"\0")
        total += struct.unpack(">I", padded)[0]
        at = chunk_end
    return total % (1 << 64)


def render():
    rng = random.Random(110)
    buffer = bytes(rng.randrange(256) for _ in range(BUFFER_BYTES))
    lines = generated_output.head(SCRIPT, "the struct module") + [
        "// The buffer the regions lie in, placed at a 16-byte boundary.",
        "alignas(16) static const unsigned char kWatchBuffer[" + str(BUFFER_BYTES) + "] = {",
    ]
    for row in range(0, BUFFER_BYTES, 16):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in buffer[row:row + 16]))
    lines += [
        "};",
        "",
        "// Rows: start offset in the buffer, length in bytes, checksum.",
        "static const WatchChecksumCase kWatchChecksumCases[] = {",
    ]
    for start in range(12):
        for length in LENGTHS:
            if start + length <= BUFFER_BYTES:
                lines.append(f"    {{{start}, {length}, 0x{checksum(buffer, start, length):016X}u}},")
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(generated_output.main(sys.argv, DEFAULT_OUTPUT, render, SCRIPT))
