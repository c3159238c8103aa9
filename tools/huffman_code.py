"""The fixed prefix code of message texts, and its coder.

One table, shared by the generator of the supervisor's code tables
(gen_huffman_tables.py) and by the message-library compiler
(gen_message_library.py), so the two cannot drift apart. The coder here is
written independently of util/huffman_text.cpp; the test cases made by
gen_huffman_cases.py hold the two to the same bits.

The code: every character 0x20-0x7E has one code, written most significant
bit first. Codes of 3 to 7 bits are given as bit strings; the 9-bit codes
all begin with three zero bits and are given by their value 1-62 (the low
six bits). Value 31 is the escape that starts a run; 0 and 63 are unused so
that a stream of zero bits never decodes to a character.
"""

SHORT_CODES = {
    " ": "101",
    "i": "0010", "a": "0101", "t": "0111", "e": "1101",
    "d": "00111", "R": "01000", "l": "01100", "%": "10000",
    "s": "11001", "r": "11100", "n": "11110", "o": "11111",
    "T": "001100", "p": "010010", "O": "010011", "f": "011011",
    "b": "100010", ".": "100011", "E": "100101", "u": "100110",
    "c": "110000", "h": "110001", "m": "111011",
    "w": "0011010", "C": "0011011", "y": "0110100", "I": "0110101",
    "S": "1001000", "g": "1001001", "A": "1001110", "v": "1001111",
    "N": "1110100", ":": "1110101",
}

NINE_BIT_VALUES = {
    1: "H", 2: "0", 3: "G", 4: "Y", 5: "#", 6: ",", 7: "3", 8: "5",
    9: "j", 10: ";", 11: "J", 12: "F", 13: "'", 14: "X", 15: "9", 16: "=",
    17: "U", 18: "q", 19: "B", 20: "+", 21: "K", 22: ">", 23: "`", 24: "$",
    25: "&", 26: "]", 27: "@", 28: "!", 29: "}", 30: "~",
    32: "^", 33: "{", 34: "?", 35: "7", 36: "2", 37: "-", 38: "L", 39: "M",
    40: "z", 41: "D", 42: "8", 43: "1", 44: "/", 45: ")", 46: "(", 47: "k",
    48: "6", 49: "V", 50: "W", 51: "P", 52: "*", 53: "_", 54: "|", 55: '"',
    56: "4", 57: "Q", 58: "<", 59: "\\", 60: "[", 61: "Z", 62: "x",
}

ESCAPE_VALUE = 31
ESCAPE_BITS = 9
COUNT_BITS = 8
# A run is coded when the further copies would cost more bits than this.
RUN_THRESHOLD = 17
MAX_FURTHER = 255  # a run is at most 256 characters


def codes():
    """{character code 0x20-0x7E: (code value, length in bits)}, checked."""
    table = {}
    for ch, bits in SHORT_CODES.items():
        table[ord(ch)] = (int(bits, 2), len(bits))
    for value, ch in NINE_BIT_VALUES.items():
        if ord(ch) in table:
            raise SystemExit(f"character {ch!r} has two codes")
        table[ord(ch)] = (value, 9)
    if sorted(table) != list(range(0x20, 0x7F)):
        raise SystemExit("the code does not cover exactly 0x20-0x7E")
    # Prefix-free: no short code begins with 000 (that prefix is the 9-bit
    # codes'), and no code is a prefix of another.
    strings = {c: format(v, f"0{n}b") for c, (v, n) in table.items()}
    for c, s in strings.items():
        if len(s) < 9 and s.startswith("000"):
            raise SystemExit(f"the code of {chr(c)!r} begins with three zero bits")
        for d, t in strings.items():
            if c != d and t.startswith(s):
                raise SystemExit(f"the code of {chr(c)!r} is a prefix of that of {chr(d)!r}")
    return table


CODES = codes()


def codable(text):
    """True when every byte of `text` (bytes) has a code."""
    return all(b in CODES for b in text)


def encode(text):
    """The coded bytes of `text` (bytes of printable ASCII)."""
    acc = 0
    nbits = 0
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c not in CODES:
            raise ValueError(f"byte 0x{c:02X} at {i} has no code")
        value, length = CODES[c]
        k = 0
        while k < MAX_FURTHER and i + 1 + k < n and text[i + 1 + k] == c:
            k += 1
        if k * length > RUN_THRESHOLD:
            acc = (acc << ESCAPE_BITS) | ESCAPE_VALUE
            acc = (acc << COUNT_BITS) | k
            nbits += ESCAPE_BITS + COUNT_BITS
            i += k + 1
        else:
            i += 1
        acc = (acc << length) | value
        nbits += length
    pad = -nbits % 8
    acc <<= pad
    nbits += pad
    return acc.to_bytes(nbits // 8, "big") if nbits else b""


def decode(data):
    """The text of coded `data` (bytes); zero bits at the end are padding."""
    by_code = {(v, n): c for c, (v, n) in CODES.items()}
    bits = "".join(format(b, "08b") for b in data).rstrip("0")
    out = bytearray()
    pos = 0
    repeat = 1
    while pos < len(bits):
        for n in (3, 4, 5, 6, 7):
            piece = bits[pos:pos + n].ljust(n, "0")
            if (int(piece, 2), n) in by_code and not piece.startswith("000"):
                out.extend(bytes([by_code[(int(piece, 2), n)]]) * repeat)
                repeat = 1
                pos += n
                break
        else:
            value = int(bits[pos:pos + 9].ljust(9, "0"), 2) & 0x3F
            pos += 9
            if value == ESCAPE_VALUE:
                repeat = int(bits[pos:pos + 8].ljust(8, "0"), 2) + 1
                pos += 8
                continue
            out.extend(bytes([by_code.get((value, 9), 0)]) * repeat)
            repeat = 1
    return bytes(out)
