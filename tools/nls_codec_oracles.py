"""Access to the code pages of glibc's iconv and of ICU, through ctypes, for
the table generators of the transcoder stand-ins (gen_nls_code_pages.py,
gen_nls_mbcs_tables.py). Used at generation time only.

A codec is named "glibc:<iconv name>" or "icu:<converter name>".
  decode(bytes) -> the code points of a complete, valid byte sequence, or
                   None when the bytes are invalid or unfinished;
  encode(cp)    -> the bytes of one code point, or None when it has none.
"""
import ctypes
import glob
import re
import sys

_SIZE_T_MAX = ctypes.c_size_t(-1).value


class Glibc:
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
        if self.to_ucs in (None, _SIZE_T_MAX) or self.from_ucs in (None, _SIZE_T_MAX):
            sys.exit(f"glibc iconv does not know {name}")

    def _run(self, cd, data):
        src = ctypes.create_string_buffer(data, len(data))
        dst = ctypes.create_string_buffer(64)
        ps, pd = ctypes.c_char_p(ctypes.addressof(src)), ctypes.c_char_p(ctypes.addressof(dst))
        ns, nd = ctypes.c_size_t(len(data)), ctypes.c_size_t(64)
        r = self.libc.iconv(cd, ctypes.byref(ps), ctypes.byref(ns), ctypes.byref(pd), ctypes.byref(nd))
        # Flush a stateful encoder, then reset the descriptor for the next call.
        if r != _SIZE_T_MAX:
            self.libc.iconv(cd, None, None, ctypes.byref(pd), ctypes.byref(nd))
        self.libc.iconv(cd, None, None, None, None)
        if r == _SIZE_T_MAX or ns.value != 0:
            return None
        return dst.raw[:64 - nd.value]

    def decode(self, data):
        out = self._run(self.to_ucs, data)
        if out is None or not out:
            return None
        return [int.from_bytes(out[i:i + 4], "big") for i in range(0, len(out), 4)]

    def encode(self, cp):
        return self._run(self.from_ucs, cp.to_bytes(4, "big"))


class Icu:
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
        old, ctx = vp(), vp()
        set_to(self.cnv, stop_to, None, ctypes.byref(old), ctypes.byref(ctx), ctypes.byref(err))
        set_from(self.cnv, stop_from, None, ctypes.byref(old), ctypes.byref(ctx), ctypes.byref(err))

    def decode(self, data):
        self.reset(self.cnv)
        buf = (ctypes.c_uint16 * 16)()
        err = ctypes.c_int(0)
        n = self.to_u(self.cnv, buf, 16, data, len(data), ctypes.byref(err))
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
        self.reset(self.cnv)
        if cp >= 0x10000:
            v = cp - 0x10000
            units = [0xD800 | v >> 10, 0xDC00 | v & 0x3FF]
        else:
            units = [cp]
        src = (ctypes.c_uint16 * len(units))(*units)
        out = ctypes.create_string_buffer(16)
        err = ctypes.c_int(0)
        n = self.from_u(self.cnv, out, 16, src, len(units), ctypes.byref(err))
        if err.value > 0 or n <= 0:
            return None
        return out.raw[:n]


def codec(codec_name):
    kind, _, name = codec_name.partition(":")
    if kind == "glibc":
        return Glibc(name)
    if kind == "icu":
        return Icu(name)
    sys.exit(f"unknown codec {codec_name!r}")
