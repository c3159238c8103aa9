#!/usr/bin/env python3
"""The message-library compiler: reads a message-text source and writes the
message library, the directory member "MSGDIR" (msgdir.msg) and one message
file (<member in lower case>.msg) per file of the source.

The source (options/messages/texts.txt is the project's own) is UTF-8 text:

    # comment; blank lines are ignored
    file <MEMBER> [open] [version <n>]
        a message file, numbered 1, 2, ... in the order of the source;
        "open": opened when a language is selected and never closed for room
    set <set> <encoding> coded|plain
        the messages below belong to <set> (1-1023) of the file above, stored
        in <encoding> (an encoding identifier: 20 UTF-8, 24/25 UCS-2 big and
        little endian, 28 ASCII, 29 Latin-1, ...); "coded": a text of
        printable ASCII is stored with the compact text code when that is
        shorter than the plain text
    <number> <text>
        message <number> (1-32767) of the set; the text is the rest of the
        line after one blank, with the escapes \\\\ (a backslash), \\t, \\n and
        \\xHH (one byte of the encoded text: only in single-byte sets)

Formats (all integers big-endian, members made of 512-byte records):

- MSGDIR: 1024 int16 file numbers (per set; 0 = none), then 97 entries of
  12 bytes (member name blank-padded to 8, int16 flags, int16 version);
  entry 0 is the directory itself, version 7. 3,212 bytes, padded with
  zeros to whole records.
- message file: record 0 holds the magic 0x4D534702, the number of
  records, the number of index entries and the first 20 entries; records 1,
  2, ... hold 21 entries each. An index entry (24 bytes): int16 set, 2 zero
  bytes, int32 first record of the set's region, int32 highest message
  number, int32 encoding, 8 zero bytes. A set's region starts on a record
  of its own: (highest + 1) int32 offsets (-1: no such message; slot 0 is
  not used), then the text records, each an int16 count (negative: that
  many plain bytes; positive: that many coded bytes; 0: empty) and its
  bytes, never crossing a 512-byte record.

Usage: gen_message_library.py [--check] [source [output folder]]
With no arguments the project's source is compiled into
options/generated/messages/; --check compares instead of writing.
"""
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402
import huffman_code  # noqa: E402

SCRIPT = os.path.basename(__file__)
DEFAULT_SOURCE = os.path.join(generated_output.ROOT, "options", "messages", "texts.txt")
DEFAULT_OUTPUT = os.path.join(generated_output.ROOT, "options", "generated", "messages")
MANIFEST = "manifest.txt"

RECORD = 512
MAGIC = 0x4D534702
DIRECTORY_VERSION = 7
DIRECTORY_BYTES = 3212
SETS = 1024
FILE_ENTRIES = 97
MAX_FILES = 95
ENTRIES_RECORD0 = 20
ENTRIES_PER_RECORD = 21
ENTRY_BYTES = 24
MAX_TEXT = 510  # a text record (count and text) fits one record; a message buffer holds 510 bytes
OPEN_AT_SELECTION = 1

# Python codecs of the encodings a set may be stored in.
CODECS = {20: "utf-8", 24: "utf-16-be", 25: "utf-16-le", 26: "utf-32-be", 27: "utf-32-le",
          28: "ascii", 29: "latin-1", 62: "cp1252"}
SINGLE_BYTE = {28, 29, 62}


class SourceError(Exception):
    pass


class MessageFile:
    def __init__(self, member, number, flags, version):
        self.member = member
        self.number = number
        self.flags = flags
        self.version = version
        self.sets = {}  # set -> MessageSet


class MessageSet:
    def __init__(self, number, encoding, coded):
        self.number = number
        self.encoding = encoding
        self.coded = coded
        self.texts = {}  # message number -> encoded bytes


def unescape(text, single_byte, where):
    """The text with its escapes resolved: a list of str and raw-byte pieces."""
    pieces = []
    i = 0
    plain = []
    while i < len(text):
        ch = text[i]
        if ch != "\\":
            plain.append(ch)
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt in ("\\", "t", "n"):
            plain.append({"\\": "\\", "t": "\t", "n": "\n"}[nxt])
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
            if not single_byte:
                raise SourceError(f"{where}: \\x escapes are only allowed in single-byte sets")
            pieces.append("".join(plain))
            plain = []
            pieces.append(bytes([int(text[i + 2:i + 4], 16)]))
            i += 4
        else:
            raise SourceError(f"{where}: unknown escape \\{nxt}")
    pieces.append("".join(plain))
    return pieces


def encode_text(text, message_set, where):
    codec = CODECS[message_set.encoding]
    out = bytearray()
    for piece in unescape(text, message_set.encoding in SINGLE_BYTE, where):
        if isinstance(piece, bytes):
            out += piece
            continue
        try:
            out += piece.encode(codec)
        except UnicodeEncodeError as e:
            raise SourceError(f"{where}: the text cannot be written in encoding {message_set.encoding}: {e}")
    if len(out) > MAX_TEXT:
        raise SourceError(f"{where}: the text is {len(out)} bytes, more than {MAX_TEXT}")
    return bytes(out)


def parse(path):
    """The files of a source, in order."""
    files = []
    members = set()
    set_owner = {}
    current_file = None
    current_set = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for lineno, raw in enumerate(lines, 1):
        where = f"{os.path.relpath(path)}:{lineno}"
        line = raw.rstrip("\r")
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        words = line.split()
        if words[0] == "file":
            m = re.fullmatch(r"file ([A-Z0-9_$#@]{1,8})((?: open| version \d+)*)", line.strip())
            if not m:
                raise SourceError(f"{where}: expected: file <MEMBER> [open] [version <n>]")
            member = m.group(1)
            if member in members or member == "MSGDIR":
                raise SourceError(f"{where}: member {member} named twice")
            if len(files) == MAX_FILES:
                raise SourceError(f"{where}: more than {MAX_FILES} message files")
            opts = m.group(2).split()
            flags = OPEN_AT_SELECTION if "open" in opts else 0
            version = int(opts[opts.index("version") + 1]) if "version" in opts else 1
            if version > 0x7FFF:
                raise SourceError(f"{where}: version out of range")
            members.add(member)
            current_file = MessageFile(member, len(files) + 1, flags, version)
            files.append(current_file)
            current_set = None
        elif words[0] == "set":
            if current_file is None:
                raise SourceError(f"{where}: a set before any file")
            if len(words) != 4 or not words[1].isdigit() or not words[2].isdigit() or words[3] not in ("coded", "plain"):
                raise SourceError(f"{where}: expected: set <set> <encoding> coded|plain")
            number, encoding = int(words[1]), int(words[2])
            if not 1 <= number < SETS:
                raise SourceError(f"{where}: set {number} is outside 1-{SETS - 1}")
            if number in set_owner:
                raise SourceError(f"{where}: set {number} is already in {set_owner[number]}")
            if encoding not in CODECS:
                raise SourceError(f"{where}: encoding {encoding} is not one the compiler can write")
            set_owner[number] = current_file.member
            current_set = MessageSet(number, encoding, words[3] == "coded")
            current_file.sets[number] = current_set
        else:
            m = re.fullmatch(r"(\d+)(?: (.*))?", line)
            if not m:
                raise SourceError(f"{where}: expected: <number> <text>")
            if current_set is None:
                raise SourceError(f"{where}: a message before any set")
            number = int(m.group(1))
            if not 1 <= number <= 0x7FFF:
                raise SourceError(f"{where}: message number {number} is outside 1-32767")
            if number in current_set.texts:
                raise SourceError(f"{where}: message {current_set.number}.{number} is defined twice")
            current_set.texts[number] = encode_text(m.group(2) or "", current_set, where)
    for f in files:
        for s in f.sets.values():
            if not s.texts:
                raise SourceError(f"set {s.number} of {f.member} holds no message")
    return files


def text_record(message_set, text):
    """The text record of one text: count and bytes."""
    if not text:
        return struct.pack(">h", 0)
    if message_set.coded and huffman_code.codable(text):
        coded = huffman_code.encode(text)
        if len(coded) < len(text):
            return struct.pack(">h", len(coded)) + coded
    return struct.pack(">h", -len(text)) + text


def set_region(message_set):
    """The bytes of a set's region, a whole number of records."""
    highest = max(message_set.texts)
    offsets = [-1] * (highest + 1)
    area = bytearray()
    for number in sorted(message_set.texts):
        record = text_record(message_set, message_set.texts[number])
        start = 4 * (highest + 1) + len(area)
        if start % RECORD + len(record) > RECORD:
            area += bytes(RECORD - start % RECORD)
        offsets[number] = len(area)
        area += record
    region = struct.pack(f">{highest + 1}i", *offsets) + area
    return region + bytes(-len(region) % RECORD), highest


def message_file(mfile):
    """The bytes of one message file."""
    sets = sorted(mfile.sets.values(), key=lambda s: s.number)
    count = len(sets)
    index_records = 1 + max(0, -(-(count - ENTRIES_RECORD0) // ENTRIES_PER_RECORD))
    regions = []
    next_record = index_records
    entries = []
    for s in sets:
        region, highest = set_region(s)
        entries.append(struct.pack(">hHiii8x", s.number, 0, next_record, highest, s.encoding))
        regions.append(region)
        next_record += len(region) // RECORD
    head = bytearray(struct.pack(">iii", MAGIC, next_record, count))
    head += b"".join(entries[:ENTRIES_RECORD0])
    head += bytes(RECORD - len(head))
    rest = entries[ENTRIES_RECORD0:]
    for i in range(0, len(rest), ENTRIES_PER_RECORD):
        chunk = b"".join(rest[i:i + ENTRIES_PER_RECORD])
        head += chunk + bytes(RECORD - len(chunk))
    assert len(head) == index_records * RECORD
    return bytes(head) + b"".join(regions)


def directory(files):
    """The bytes of MSGDIR."""
    numbers = [0] * SETS
    for f in files:
        for s in f.sets:
            numbers[s] = f.number
    out = bytearray(struct.pack(f">{SETS}h", *numbers))
    entries = [(b"MSGDIR", 0, DIRECTORY_VERSION)] + [(f.member.encode(), f.flags, f.version) for f in files]
    entries += [(b"", 0, 0)] * (FILE_ENTRIES - len(entries))
    for name, flags, version in entries:
        out += name.ljust(8, b" ") + struct.pack(">hh", flags, version)
    assert len(out) == DIRECTORY_BYTES
    return bytes(out) + bytes(-len(out) % RECORD)


def library(source):
    """{file name: bytes} of the library compiled from `source`."""
    files = parse(source)
    out = {"msgdir.msg": directory(files)}
    for f in files:
        out[f.member.lower() + ".msg"] = message_file(f)
    return out


def manifest(source, members):
    lines = [f"# Regenerate: python3 tools/{SCRIPT}",
             f"# Made from {os.path.relpath(source, generated_output.ROOT)}; do not edit.",
             "# The message library: member file, size in bytes."]
    lines += [f"{name} {len(data)}" for name, data in sorted(members.items())]
    return "\n".join(lines) + "\n"


def main(argv):
    check, rest = generated_output.split_check(argv)
    source = rest[0] if rest else DEFAULT_SOURCE
    output = rest[1] if len(rest) > 1 else DEFAULT_OUTPUT
    try:
        members = library(source)
    except SourceError as e:
        print(f"{SCRIPT}: {e}", file=sys.stderr)
        return 2
    members[MANIFEST] = manifest(source, members).encode()
    if check:
        stale = []
        present = {n for n in os.listdir(output) if n.endswith(".msg")} if os.path.isdir(output) else set()
        for name in sorted(present | set(members)):
            path = os.path.join(output, name)
            try:
                with open(path, "rb") as f:
                    committed = f.read()
            except OSError:
                committed = None
            if committed != members.get(name):
                stale.append(name)
        if stale:
            print(f"{os.path.relpath(output, generated_output.ROOT)}: {', '.join(stale)} not what the compiler makes; "
                  f"regenerate with: python3 tools/{SCRIPT}")
            return 1
        return 0
    os.makedirs(output, exist_ok=True)
    # Members of a library made earlier that this source no longer has.
    for name in os.listdir(output):
        if name not in members and name.endswith(".msg"):
            os.remove(os.path.join(output, name))
    for name, data in members.items():
        with open(os.path.join(output, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
