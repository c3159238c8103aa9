#!/usr/bin/env python3
"""Reads message libraries back with a reader of its own and compares every
text with its source: the project's committed library, a library compiled
from a fixture that reaches the corners of the format (an index over three
records, offset tables over several records, texts that must move to the
next record, UCS-2 and Latin-1 sets, empty and escaped texts), and the
compiler's refusals of bad sources.

The reader shares nothing with the compiler but the table of the text code:
its bit reader, record walking and source parsing are its own.

Usage: message_library_test.py <repository root>
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
COMPILER = os.path.join(ROOT, "tools", "gen_message_library.py")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import huffman_code  # noqa: E402  (the code table only)

CODECS = {24: "utf-16-be", 25: "utf-16-le", 28: "ascii", 29: "latin-1", 20: "utf-8"}


# ---- the reader -----------------------------------------------------------

def code_table():
    """{bit string: character}, with "ESC" for the escape."""
    table = {bits: ord(ch) for ch, bits in huffman_code.SHORT_CODES.items()}
    for value, ch in huffman_code.NINE_BIT_VALUES.items():
        table["000" + format(value, "06b")] = ord(ch)
    table["000" + format(31, "06b")] = "ESC"
    return table


CODE = code_table()


def expand(coded):
    bits = "".join(format(b, "08b") for b in coded)
    out = bytearray()
    pos, repeat, pending = 0, 1, ""
    last_one = bits.rfind("1")
    # The code after the last one bit may end in zeros of the padding.
    while pos <= last_one or pending:
        pending += bits[pos] if pos < len(bits) else "0"
        pos += 1
        if pending not in CODE:
            if len(pending) > 9:
                raise AssertionError(f"no code begins {pending}")
            continue
        ch = CODE[pending]
        pending = ""
        if ch == "ESC":
            repeat = int(bits[pos:pos + 8], 2) + 1
            pos += 8
            continue
        out += bytes([ch]) * repeat
        repeat = 1
    return bytes(out)


def be(fmt, data, at):
    return struct.unpack_from(">" + fmt, data, at)


def read_directory(data):
    assert len(data) >= 3212 and len(data) % 512 == 0, len(data)
    files = be("1024h", data, 0)
    entries = []
    for i in range(97):
        at = 2048 + 12 * i
        name = data[at:at + 8].decode("ascii")
        flags, version = be("hh", data, at + 8)
        entries.append((name, flags, version))
    assert entries[0] == ("MSGDIR  ", 0, 7), entries[0]
    return files, entries


def read_message_file(data):
    """{set: (encoding, {number: (text bytes, coded?)})}."""
    assert len(data) % 512 == 0 and len(data) >= 512
    assert be("I", data, 0)[0] == 0x4D534702
    count = be("i", data, 8)[0]
    sets = {}
    for i in range(count):
        record, slot = (0, i) if i < 20 else (1 + (i - 20) // 21, (i - 20) % 21)
        at = record * 512 + (12 if record == 0 else 0) + 24 * slot
        assert at + 24 <= (record + 1) * 512
        set_no, = be("h", data, at)
        first, highest, encoding = be("iii", data, at + 4)
        assert set_no not in sets
        texts = {}
        region = first * 512
        for n in range(1, highest + 1):
            offset, = be("i", data, region + 512 * (n // 128) + 4 * (n % 128))
            if offset == -1:
                continue
            p = region + 4 * (highest + 1) + offset
            count_c, = be("h", data, p)
            size = abs(count_c)
            assert p // 512 == (p + 2 + size - 1) // 512 or size == 0, f"set {set_no} message {n} crosses a record"
            body = data[p + 2:p + 2 + size]
            texts[n] = (expand(body) if count_c > 0 else body, count_c > 0)
        sets[set_no] = (encoding, texts)
    return sets


def read_library(folder):
    """{set: (file member, flags, encoding, {number: (text, coded)})}."""
    with open(os.path.join(folder, "msgdir.msg"), "rb") as f:
        files, entries = read_directory(f.read())
    out = {}
    for number in sorted(set(files) - {0}):
        name, flags, _ = entries[number]
        with open(os.path.join(folder, name.rstrip().lower() + ".msg"), "rb") as f:
            content = read_message_file(f.read())
        for set_no, (encoding, texts) in content.items():
            assert files[set_no] == number, f"set {set_no} is in {name} but mapped to file {files[set_no]}"
            out[set_no] = (name.rstrip(), flags, encoding, texts)
    mapped = {s for s in range(1024) if files[s]}
    assert mapped == set(out), f"sets mapped without an index entry: {sorted(mapped - set(out))}"
    return out


# ---- the source, parsed apart from the compiler -----------------------------

def read_source(path):
    """{set: (file member, open?, encoding, {number: text bytes})}."""
    out = {}
    member = opened = None
    current = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            head, _, rest = line.partition(" ")
            if head == "file":
                words = rest.split()
                member, opened = words[0], "open" in words[1:]
            elif head == "set":
                s, enc, _ = rest.split()
                current = (int(s), int(enc))
                out[int(s)] = (member, opened, int(enc), {})
            else:
                text = rest.replace("\\\\", "\0").replace("\\t", "\t").replace("\\n", "\n")
                raw = bytearray()
                i = 0
                while i < len(text):
                    if text.startswith("\\x", i):
                        raw += bytes([int(text[i + 2:i + 4], 16)])
                        i += 4
                    else:
                        raw += text[i].replace("\0", "\\").encode(CODECS[current[1]])
                        i += 1
                out[current[0]][3][int(head)] = bytes(raw)
    return out


class LibraryCase(unittest.TestCase):
    def assert_same(self, folder, source):
        library = read_library(folder)
        expected = read_source(source)
        self.assertEqual(sorted(library), sorted(expected))
        for set_no, (member, opened, encoding, texts) in expected.items():
            got_member, flags, got_encoding, got_texts = library[set_no]
            self.assertEqual((got_member, flags & 1, got_encoding), (member, int(opened), encoding), f"set {set_no}")
            self.assertEqual({n: t for n, (t, _) in got_texts.items()}, texts, f"set {set_no}")
        return library


class ProjectLibrary(LibraryCase):
    def test_every_text_reads_back(self):
        library = self.assert_same(os.path.join(ROOT, "options", "generated", "messages"),
                                   os.path.join(ROOT, "options", "messages", "texts.txt"))
        # The supervisor's longer texts are coded; the UCS-2 sets are stored plain.
        self.assertTrue(all(coded for text, coded in library[14][3].values() if len(text) >= 12))
        self.assertFalse(any(coded for _, coded in library[9][3].values()))
        self.assertEqual(library[1][3][3][0], b"Not enough storage is available to complete the request.")
        self.assertEqual(library[14][3][25][0], b"UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS")


def fixture_source():
    lines = ["# fixture", "file FIRST open version 3"]
    # 45 sets: the index fills record 0 (20) and record 1 (21) and reaches record 2.
    for s in range(100, 145):
        lines.append(f"set {s} 29 coded")
        lines.append(f"1 Set {s} says hello.")
        lines.append(f"{s - 90} {'Run' + '.' * (s - 95)}")
    lines += ["set 2 29 coded",
              # Highest 300: the offset table covers three records.
              "1 first", "127 just before the second offset record", "128 the second offset record",
              "200 message two hundred", "300 the last one",
              "5",  # an empty text
              "6 back\\\\slash, tab\\t, byte \\xFF and caf\u00e9",
              "7 QQ",  # codable, but no shorter coded: stored plain
              ]
    # Long texts: each must start in a record of its own.
    for n in range(10, 20):
        lines.append(f"{n} " + ("The quick brown fox jumps over the lazy dog " * 11)[:400 + n])
    lines += ["file SECOND", "set 3 24 plain", "1 caf\u00e9 \u20ac", "2 ASCII only",
              "set 4 25 coded", "1 little-endian \u00fc", "set 1023 28 plain", "9 top set"]
    return "\n".join(lines) + "\n"


def compile_source(text, folder):
    src = os.path.join(folder, "source.txt")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    out = os.path.join(folder, "lib")
    run = subprocess.run([sys.executable, COMPILER, src, out], capture_output=True, text=True)
    return run, src, out


class FixtureLibrary(LibraryCase):
    def test_corners_of_the_format(self):
        with tempfile.TemporaryDirectory() as tmp:
            run, src, out = compile_source(fixture_source(), tmp)
            self.assertEqual(run.returncode, 0, run.stderr)
            library = self.assert_same(out, src)
            with open(os.path.join(out, "first.msg"), "rb") as f:
                data = f.read()
            self.assertEqual(be("i", data, 8)[0], 46)
            # The set region after three index records starts at record 3.
            self.assertEqual(be("i", data, 12 + 4)[0], 3)
            self.assertEqual(library[2][3][7], (b"QQ", False))
            self.assertEqual(library[2][3][5], (b"", False))
            self.assertTrue(library[2][3][1][1])
            self.assertEqual(library[2][3][6][0], b"back\\slash, tab\t, byte \xff and caf\xe9")
            self.assertEqual(library[3][3][1][0], "caf\u00e9 \u20ac".encode("utf-16-be"))
            self.assertEqual(library[4][3][1], ("little-endian \u00fc".encode("utf-16-le"), False))
            with open(os.path.join(out, "msgdir.msg"), "rb") as f:
                _, entries = read_directory(f.read())
            self.assertEqual(entries[1], ("FIRST   ", 1, 3))
            self.assertEqual(entries[2], ("SECOND  ", 0, 1))
            self.assertEqual(entries[3], ("        ", 0, 0))
            # Check mode agrees with what was just written, and sees a change.
            check = subprocess.run([sys.executable, COMPILER, "--check", src, out], capture_output=True)
            self.assertEqual(check.returncode, 0)
            with open(os.path.join(out, "second.msg"), "r+b") as f:
                f.seek(600)
                f.write(b"\x01")
            check = subprocess.run([sys.executable, COMPILER, "--check", src, out], capture_output=True)
            self.assertEqual(check.returncode, 1)

    def test_bad_sources_are_refused(self):
        rows = [
            ("file A\nset 0 29 coded\n1 x\n", "outside 1-1023"),
            ("file A\nset 1024 29 coded\n1 x\n", "outside 1-1023"),
            ("file A\nset 1 29 coded\n0 x\n", "outside 1-32767"),
            ("file A\nset 1 29 coded\n1 x\n1 y\n", "defined twice"),
            ("file A\nset 1 29 coded\n1 " + "x" * 511 + "\n", "more than 510"),
            ("file A\nset 1 24 plain\n1 " + "x" * 256 + "\n", "more than 510"),
            ("file A\nset 1 29 coded\n1 \u20ac\n", "cannot be written"),
            ("file A\nset 1 24 plain\n1 \\x41\n", "single-byte"),
            ("file A\nset 1 29 coded\n1 \\q\n", "unknown escape"),
            ("file A\nset 1 77 coded\n1 x\n", "encoding 77"),
            ("file A\n1 x\n", "before any set"),
            ("set 1 29 coded\n", "before any file"),
            ("file A\nset 1 29 coded\n1 x\nfile B\nset 1 29 coded\n1 y\n", "already in A"),
            ("file A\nfile A\n", "named twice"),
            ("file MSGDIR\n", "named twice"),
            ("file toolongname\n", "expected: file"),
            ("file A\nset 1 29 coded\n", "holds no message"),
            ("".join(f"file F{i}\nset {i + 1} 29 coded\n1 x\n" for i in range(96)), "more than 95"),
        ]
        for text, message in rows:
            with self.subTest(message=message, text=text[:40]), tempfile.TemporaryDirectory() as tmp:
                run, _, out = compile_source(text, tmp)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
