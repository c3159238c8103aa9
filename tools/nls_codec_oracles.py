"""Access to the code pages of glibc's iconv and of ICU, through ctypes, and
of Python's codecs, for the table generators (gen_nls_code_pages.py,
gen_nls_mbcs_tables.py, gen_transcoding_pages.py). Used at generation time
only.

A codec is named "glibc:<iconv name>", "icu:<converter name>",
"python:<codec name>", "java:<charset name>" (a single-byte charset of
OpenJDK 17's runtime, read through tools/java_charset_table.java) or
"zyn1047" (the system's own mainframe Latin-1 page).
  decode(bytes) -> the code points of a complete, valid byte sequence, or
                   None when the bytes are invalid or unfinished;
  encode(cp)    -> the bytes of one code point, or None when it has none.
  encode_each(cps) -> encode(cp) of every code point of a list (None also
                   where a code point writes as no byte), in a few calls of
                   the codec over whole buffers (see encode_each below).

A single-byte page may be a codec with changes ("<codec> | <change>..." in
the page lists): see `changed` below.
"""
import codecs as python_codecs
import ctypes
import glob
import os
import re
import struct
import subprocess
import sys

_SIZE_T_MAX = ctypes.c_size_t(-1).value


class ByBuffers:
    """encode_each over whole buffers (see encode_each below), for the
    codecs that write a text with their own encode_ignoring."""

    def encode_each(self, cps):
        return encode_each(self, cps)


class Glibc(ByBuffers):
    def __init__(self, name):
        self.name = name
        self.libc = libc = ctypes.CDLL(None, use_errno=True)
        libc.iconv_open.restype = ctypes.c_void_p
        libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        libc.iconv.restype = ctypes.c_size_t
        libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                               ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
        self.to_ucs = libc.iconv_open(b"UCS-4BE", name.encode())
        self.from_ucs = libc.iconv_open(name.encode(), b"UCS-4BE")
        # The same conversion, leaving out what it cannot write.
        self.from_ucs_ignoring = libc.iconv_open(name.encode() + b"//IGNORE", b"UCS-4BE")
        if _SIZE_T_MAX in (self.to_ucs, self.from_ucs, self.from_ucs_ignoring) or \
                None in (self.to_ucs, self.from_ucs, self.from_ucs_ignoring):
            sys.exit(f"glibc iconv does not know {name}")

    def _run(self, cd, data, ignoring=False):
        """The converted bytes, or None when a character has none. With
        `ignoring` (a //IGNORE descriptor) the characters that have none are
        left out: such a conversion reports EILSEQ once it has gone on past
        them, so it is called again until all is read."""
        room = 8 * len(data) + 64
        src = ctypes.create_string_buffer(data, len(data))
        dst = ctypes.create_string_buffer(room)
        ps, pd = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_char_p(ctypes.addressof(dst))
        ns, nd = ctypes.c_size_t(len(data)), ctypes.c_size_t(room)
        while True:
            before = ns.value
            r = self.libc.iconv(cd, ctypes.byref(ps), ctypes.byref(ns), ctypes.byref(pd), ctypes.byref(nd))
            if not ignoring or not ns.value or (r == _SIZE_T_MAX and ns.value == before):
                break
        done = ns.value == 0 and (ignoring or r != _SIZE_T_MAX)
        # Flush a stateful encoder, then reset the descriptor for the next call.
        if done:
            self.libc.iconv(cd, None, None, ctypes.byref(pd), ctypes.byref(nd))
        self.libc.iconv(cd, None, None, None, None)
        return dst.raw[:room - nd.value] if done else None

    def decode(self, data):
        out = self._run(self.to_ucs, data)
        if out is None or not out:
            return None
        return [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]

    def encode(self, cp):
        return self._run(self.from_ucs, cp.to_bytes(4, "big"))

    def encode_text(self, cps):
        """The bytes of a whole text, written in one conversion; None when a
        character has none."""
        return self._run(self.from_ucs, b"".join(cp.to_bytes(4, "big") for cp in cps))

    def encode_ignoring(self, cps):
        """The bytes of a whole text less the characters that have none."""
        return self._run(self.from_ucs_ignoring, struct.pack(f">{len(cps)}I", *cps), ignoring=True)


class Icu(ByBuffers):
    _lib = None

    @classmethod
    def lib(cls):
        if cls._lib is None:
            paths = [p for p in sorted(glob.glob("/usr/lib/*/libicuuc.so.[0-9]*")) if re.search(r"\.so\.\d+$", p)]
            if not paths:
                sys.exit("ICU (libicuuc) is not installed")
            cls.version = paths[-1].rsplit(".", 1)[1]
            cls._lib = ctypes.CDLL(paths[-1])
        return cls._lib

    def _fn(self, name, restype, argtypes):
        f = getattr(self.lib(), f"{name}_{self.version}")
        f.restype, f.argtypes = restype, argtypes
        return f

    def __init__(self, name):
        self.name = name
        lib = self.lib()
        err = ctypes.c_int(0)
        self.open = self._fn("ucnv_open", ctypes.c_void_p, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)])
        self.cnv = self.open(name.encode(), ctypes.byref(err))
        if not self.cnv or err.value > 0:
            sys.exit(f"ICU does not know {name}")
        vp = ctypes.c_void_p
        self.reset = self._fn("ucnv_reset", None, [vp])
        self.to_u = self._fn("ucnv_toUChars", ctypes.c_int32,
                             [vp, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int32,
                              ctypes.POINTER(ctypes.c_int)])
        self.from_u = self._fn("ucnv_fromUChars", ctypes.c_int32,
                               [vp, ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32,
                                ctypes.POINTER(ctypes.c_int)])
        set_to = self._fn("ucnv_setToUCallBack", None, [vp, vp, vp, ctypes.POINTER(vp), ctypes.POINTER(vp),
                                                         ctypes.POINTER(ctypes.c_int)])
        set_from = self._fn("ucnv_setFromUCallBack", None, [vp, vp, vp, ctypes.POINTER(vp), ctypes.POINTER(vp),
                                                             ctypes.POINTER(ctypes.c_int)])
        stop_to = ctypes.cast(getattr(lib, f"UCNV_TO_U_CALLBACK_STOP_{self.version}"), vp)
        stop_from = ctypes.cast(getattr(lib, f"UCNV_FROM_U_CALLBACK_STOP_{self.version}"), vp)
        skip_from = ctypes.cast(getattr(lib, f"UCNV_FROM_U_CALLBACK_SKIP_{self.version}"), vp)
        old, ctx = vp(), vp()
        set_to(self.cnv, stop_to, None, ctypes.byref(old), ctypes.byref(ctx), ctypes.byref(err))
        set_from(self.cnv, stop_from, None, ctypes.byref(old), ctypes.byref(ctx), ctypes.byref(err))
        # The same converter, leaving out what it cannot write.
        self.skipping = self.open(name.encode(), ctypes.byref(err))
        if not self.skipping or err.value > 0:
            sys.exit(f"ICU does not know {name}")
        set_from(self.skipping, skip_from, None, ctypes.byref(old), ctypes.byref(ctx), ctypes.byref(err))

    def decode(self, data):
        self.reset(self.cnv)
        room = 2 * len(data) + 16
        buf = (ctypes.c_uint16 * room)()
        err = ctypes.c_int(0)
        n = self.to_u(self.cnv, buf, room, data, len(data), ctypes.byref(err))
        if err.value > 0 or n <= 0:
            return None
        units = list(buf[:n])
        cps, i = [], 0
        while i < len(units):
            u = units[i]
            if 0xD800 <= u < 0xDC00 and i + 1 < len(units):
                cps.append(0x10000 + ((u & 0x3FF) << 10 | (units[i + 1] & 0x3FF)))
                i += 2
            else:
                cps.append(u)
                i += 1
        return cps

    def encode(self, cp):
        return self.encode_text([cp])

    def encode_text(self, cps, cnv=None):
        """The bytes of a whole text, written in one conversion; None when a
        character has none."""
        cnv = cnv or self.cnv
        self.reset(cnv)
        units = []
        for cp in cps:
            if cp >= 0x10000:
                v = cp - 0x10000
                units += [0xD800 | v >> 10, 0xDC00 | v & 0x3FF]
            else:
                units.append(cp)
        src = (ctypes.c_uint16 * len(units))(*units)
        room = 8 * len(units) + 16
        out = ctypes.create_string_buffer(room)
        err = ctypes.c_int(0)
        n = self.from_u(cnv, out, room, src, len(units), ctypes.byref(err))
        if err.value > 0 or n < 0 or (n == 0 and cnv == self.cnv):
            return None
        return out.raw[:n]

    def encode_ignoring(self, cps):
        """The bytes of a whole text less the characters that have none."""
        return self.encode_text(cps, self.skipping)


class Python(ByBuffers):
    def __init__(self, name):
        self.name = name
        python_codecs.lookup(name)

    def decode(self, data):
        try:
            return [ord(c) for c in python_codecs.decode(data, self.name)] or None
        except UnicodeDecodeError:
            return None

    def encode(self, cp):
        try:
            return python_codecs.encode(chr(cp), self.name)
        except (UnicodeEncodeError, ValueError):
            return None

    def encode_ignoring(self, cps):
        """The bytes of a whole text less the characters that have none."""
        try:
            return python_codecs.encode("".join(map(chr, cps)), self.name, "ignore")
        except ValueError:
            return None


# The system's own mainframe Latin-1 page: bytes 00-63 are U+0000-U+0063,
# 64 is U+00B7, 65-80 are U+0064-U+007F, 81-9F are U+0080-U+009E, A0-FE the
# list below (each U+00xx) and FF is U+009F.
ZYN1047_HIGH = bytes.fromhex(
    "F7A0E2E4E0E1E3E5E7F1E9EAEBE8EDEEEFECDFC2C4C0C1C3C5C7D1F8C9CACBC8CDCECFCCD8ABBBF0FDFEB1B0AABAE6B8C6A4B5A1"
    "BFD0A2DEAEACA3A5A9A7B6BCBDBEDDA8AFA6B4D7ADF4D6F6F2F3F5B9FBFCF9FAFFB2D4D2D3D5B3DBDCD9DA")


class Table:
    """A single-byte page given as the code point of every byte (None:
    undefined); it writes every code point as the first byte that reads it."""

    def __init__(self, name, table):
        self.name = name
        self.table = table
        self.back = {}
        for b, cp in enumerate(table):
            if cp is not None:
                self.back.setdefault(cp, b)

    def decode(self, data):
        return [self.table[data[0]]] if len(data) == 1 and self.table[data[0]] is not None else None

    def encode(self, cp):
        b = self.back.get(cp)
        return None if b is None else bytes([b])

    def encode_each(self, cps):
        return [self.encode(cp) for cp in cps]


def encode_each(c, cps):
    """c.encode(cp) of every code point of a list, for a codec that is back
    in its first state after the separator (one with no state between
    characters, or an EBCDIC page that shifts in before a single-byte
    character), through c.encode_ignoring: the text written is each
    code point followed by a separator, a character the codec writes as one
    byte S, so that what a code point writes lies between two S. Where the
    output holds exactly as many S as the text has separators, every S is a
    separator and the cut is exact; a stretch where a code point itself
    writes S is halved until it is, down to single code points asked one by
    one. An empty result is None, as from encode."""
    sep = None
    for cp in range(0x80):
        out = c.encode(cp)
        if out is not None and len(out) == 1:
            sep = (cp, out[0])
            break
    if sep is None:
        return [c.encode(cp) for cp in cps]
    result = [None] * len(cps)

    def solve(lo, hi):
        if hi - lo <= 2:
            for i in range(lo, hi):
                result[i] = c.encode(cps[i])
            return
        text = [sep[0]] * (2 * (hi - lo))
        text[0::2] = cps[lo:hi]
        out = c.encode_ignoring(text)
        parts = out.split(bytes([sep[1]])) if out is not None else []
        if len(parts) != hi - lo + 1 or parts[-1]:
            mid = (lo + hi) // 2
            solve(lo, mid)
            solve(mid, hi)
            return
        for i, part in enumerate(parts[:-1]):
            result[lo + i] = part or None

    step = 4096
    for lo in range(0, len(cps), step):
        solve(lo, min(lo + step, len(cps)))
    return result


class JavaMissing(Exception):
    """No Java runtime here to read a java: codec from."""


class Java:
    """A single-byte charset of the Java runtime, read whole at once: what
    each byte reads as and how each code point of the BMP is written."""

    def __init__(self, name):
        self.name = name
        tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "java_charset_table.java")
        try:
            # A short run: the first tier of the compiler alone and the
            # serial collector start and end it sooner.
            out = subprocess.run(["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC", tool, name],
                                 capture_output=True, text=True, check=True).stdout
        except (OSError, subprocess.CalledProcessError) as e:
            raise JavaMissing(f"the Java runtime cannot read {name}: {e}") from e
        self.bytes_read, self.written = {}, {}
        for line in out.splitlines():
            kind, key, *rest = line.split()
            if kind == "d" and rest != ["-"]:
                self.bytes_read[int(key, 16)] = [int(x, 16) for x in rest]
            elif kind == "e":
                self.written[int(key, 16)] = bytes.fromhex(rest[0])

    def decode(self, data):
        return self.bytes_read.get(data[0]) if len(data) == 1 else None

    def encode(self, cp):
        return self.written.get(cp)

    def encode_each(self, cps):
        return [self.encode(cp) for cp in cps]


def java_version():
    """The runtime the java: codecs come from, for a generated file's head."""
    try:
        out = subprocess.run(["java", "-version"], capture_output=True, text=True)
    except OSError as e:
        raise JavaMissing(f"no Java runtime: {e}") from e
    m = re.search(r'version "([^"]+)"', out.stderr)
    return "OpenJDK " + (m.group(1) if m else "(version unknown)")


def run_generator(main):
    """The exit status of a generator whose pages include java: codecs: on a
    machine without the Java runtime a check is skipped (77, as for other
    library versions) and a generation fails."""
    try:
        return main()
    except JavaMissing as e:
        print(e)
        return 77 if "--check" in sys.argv else 1


def zyn1047():
    t = list(range(0x64)) + [0xB7] + list(range(0x64, 0x80)) + list(range(0x80, 0x9F)) + list(ZYN1047_HIGH) + [0x9F]
    assert len(t) == 256
    return Table("zyn1047", t)


def codec(codec_name):
    kind, _, name = codec_name.partition(":")
    if kind == "glibc":
        return Glibc(name)
    if kind == "icu":
        return Icu(name)
    if kind == "python":
        return Python(name)
    if kind == "java":
        return Java(name)
    if codec_name == "zyn1047":
        return zyn1047()
    sys.exit(f"unknown codec {codec_name!r}")


# ---- Single-byte pages with changes --------------------------------------------
# Changes a page list may state after the codec:
#   open      exchange 0x15 and 0x25 (the open-system EBCDIC variants: 0x15
#             line feed, 0x25 next line);
#   XX=YYYY   byte XX decodes to U+YYYY;
#   ascii     bytes 0x00-0x9F decode to themselves, 0xA0-0xFF are undefined;
#   latin9    the Latin-1 characters ISO 8859-15 replaces (U+00A4, A6, A8,
#             B4, B8, BC, BD, BE) become the ISO 8859-15 characters of the
#             same position, read from glibc's ISO-8859-15: EBCDIC 924 is to
#             ISO 8859-15 what EBCDIC 1047 is to ISO 8859-1, byte for byte;
#   no-from   (the supervisor's pages) the page has no from-Unicode table.
LATIN9_POSITIONS = (0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE)


def single_byte_table(c):
    """The code point of every byte of a codec (None: undefined, or more or
    other than one BMP character)."""
    table = []
    for b in range(256):
        cps = c.decode(bytes([b]))
        table.append(cps[0] if cps and len(cps) == 1 and cps[0] < 0xFFFF else None)
    return table


def apply_changes(table, changes):
    """The table with the changes applied (those the table knows)."""
    table = list(table)
    for change in changes:
        if change == "open":
            table[0x15], table[0x25] = table[0x25], table[0x15]
        elif change == "ascii":
            table = list(range(0xA0)) + [None] * 0x60
        elif change == "latin9":
            latin9_page = codec("glibc:ISO-8859-15")
            swap = {p: latin9_page.decode(bytes([p]))[0] for p in LATIN9_POSITIONS}
            table = [swap.get(cp, cp) for cp in table]
        elif change == "no-from":
            pass
        else:
            b, cp = change.split("=")
            table[int(b, 16)] = int(cp, 16)
    return table


class Changed:
    """A codec with changes: it decodes by the changed table and writes what
    the table reads back to its first byte; any other code point as the
    codec writes it, unless the changes gave that byte another character."""

    def __init__(self, base, changes):
        self.name = base.name
        self.base = base
        self.table = apply_changes(single_byte_table(base), changes)
        original = single_byte_table(base)
        self.redefined = {b for b in range(256) if self.table[b] != original[b]}
        self.inverse = Table(self.name, self.table)

    def decode(self, data):
        return self.inverse.decode(data)

    def encode(self, cp):
        out = self.inverse.encode(cp)
        if out is not None:
            return out
        return self._from_base(self.base.encode(cp))

    def _from_base(self, out):
        if out is None or len(out) != 1 or out[0] in self.redefined:
            return None
        return out

    def encode_each(self, cps):
        outs = [self.inverse.encode(cp) for cp in cps]
        rest = [i for i, out in enumerate(outs) if out is None]
        for i, out in zip(rest, self.base.encode_each([cps[i] for i in rest])):
            outs[i] = self._from_base(out)
        return outs


def changed(codec_name, changes):
    """The codec of a page-list line: the codec itself, or with its changes."""
    c = codec(codec_name)
    return Changed(c, [x for x in changes if x != "no-from"]) if [x for x in changes if x != "no-from"] else c
