#!/usr/bin/env python3
"""Generates outside/extensions/qelvarin/generated/locale_table.cpp: the
locale data the stand-in locale database fills locale records from.

Source: the C library's own locales (glibc, Debian package locales-all),
read with newlocale and nl_langinfo_l through ctypes; nothing is fetched.
The table is committed because the sparc64 target cannot read the host's
locale archive (its format follows the byte order).

Which locales: the supported locale names of lxloc that glibc knows as
"<name>.UTF-8", plus the empty name, which gets the "C" locale.

What each row holds, all as kernel text:
  - full and abbreviated weekday names (Sunday first) and month names;
  - AM and PM texts;
  - decimal point and grouping separator (their first character, 0 when
    empty), the grouping as text (sizes joined by ";", CHAR_MAX as 0,
    "0" for no grouping) and the currency symbol (currency_symbol);
  - the message language: the name's language, "en" for the empty name;
  - six patterns in lxloc's pattern language:
      date style 0   d_fmt
      date style 1   date_fmt without its time fields (abbreviated names)
      date style 2   date style 1 with full names
      date-time      d_t_fmt
      time style 0   t_fmt
      time style 1   t_fmt_ampm, or t_fmt where a locale has none
    Conversions: %x, %X and %c become the locale's d_fmt, t_fmt and
    d_t_fmt, %r becomes %I:%M:%S %p, %T %H:%M:%S, %R %H:%M, %D
    %m/%d/%y, %F %Y-%m-%d, %h %b, %k %H, %l %I, %P %p; %Z and %z give
    nothing; padding flags and the E and O modifiers are dropped; trailing
    blanks go.

Usage: gen_qelvarin_locales.py [--output FILE] [--check]
  --check compares the generated text with FILE and exits 1 when it differs.
"""

import argparse
import ctypes
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generated_output  # noqa: E402

SUPPORTED = ("ar_AE ar_BH ar_DZ ar_EG ar_JO ar_KW ar_LB ar_MA ar_OM ar_QA ar_SA ar_TN be_BY bg_BG cs_CZ da_DK "
             "de_AT de_CH de_DE de_LI de_LU el_GR en_AU en_CA en_GB en_HK en_IE en_IN en_JM en_NZ en_SG en_US "
             "en_ZA es_AR es_BO es_CL es_CO es_CR es_DO es_EC es_ES es_GT es_HN es_MX es_NI es_PA es_PE es_PR "
             "es_PY es_SV es_US es_UY es_VE et_EE fi_FI fr_BE fr_CA fr_CH fr_FR fr_LU he_IL hr_HR hu_HU is_IS "
             "it_CH it_IT ja_JP ko_KR lt_LT lv_LV nl_BE nl_NL no_NO pl_PL pl_XX pt_BR pt_PT ro_RO ru_RU sk_SK "
             "sl_SI sr_YU sv_SE th_TH tr_TR uk_UA vi_VN zh_CN zh_HK zh_MO zh_SG zh_TW").split()

# glibc's locale categories and nl_item numbers (category << 16 | index).
LC_NUMERIC, LC_TIME, LC_MONETARY = 1, 2, 4
MASK = (1 << 0) | (1 << LC_NUMERIC) | (1 << LC_TIME) | (1 << LC_MONETARY)
ABDAY_1, DAY_1, ABMON_1, MON_1 = 0x20000, 0x20007, 0x2000E, 0x2001A
AM_STR, PM_STR, D_T_FMT, D_FMT, T_FMT, T_FMT_AMPM = 0x20026, 0x20027, 0x20028, 0x20029, 0x2002A, 0x2002B
DATE_FMT = 0x2006C
RADIXCHAR, THOUSEP, GROUPING = 0x10000, 0x10001, 0x10002
CURRENCY_SYMBOL = 0x40001
MAX_TEXT = 60

SIMPLE = set("aAbBdeHIjmMpSuwyY%")
EXPAND = {"r": "%I:%M:%S %p", "T": "%H:%M:%S", "R": "%H:%M", "D": "%m/%d/%y", "F": "%Y-%m-%d",
          "h": "%b", "k": "%H", "l": "%I", "P": "%p", "Z": "", "z": "", "n": " ", "t": " "}
TIME_FIELDS = set("HIklMSpPrRTZz")


class Libc:
    def __init__(self):
        self.c = ctypes.CDLL("libc.so.6")
        self.c.newlocale.restype = ctypes.c_void_p
        self.c.newlocale.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p]
        self.c.nl_langinfo_l.restype = ctypes.c_char_p
        self.c.nl_langinfo_l.argtypes = [ctypes.c_int, ctypes.c_void_p]
        self.c.freelocale.argtypes = [ctypes.c_void_p]

    def open(self, name):
        return self.c.newlocale(MASK, name.encode(), None)

    def raw(self, loc, item):
        return self.c.nl_langinfo_l(item, loc)

    def text(self, loc, item):
        return self.raw(loc, item).decode("utf-8")


def tokens(pattern):
    """Splits a strftime pattern into (text) and ('%', conversion) pieces."""
    out, i = [], 0
    while i < len(pattern):
        ch = pattern[i]
        if ch != "%":
            out.append(ch)
            i += 1
            continue
        i += 1
        while i < len(pattern) and pattern[i] in "-_0^#":
            i += 1
        if i < len(pattern) and pattern[i] in "EO":
            i += 1
        if i >= len(pattern):
            raise SystemExit("gen_qelvarin_locales: %r ends in a %%" % pattern)
        out.append(("%", pattern[i]))
        i += 1
    return out


def convert(pattern, own=None):
    """The pattern in lxloc's pattern language; `own` maps %x, %X and %c to
    the locale's own date, time and date-time patterns."""
    out = []
    for t in tokens(pattern):
        if isinstance(t, str):
            out.append(t)
        elif t[1] in EXPAND:
            out.append(EXPAND[t[1]])
        elif own and t[1] in own:
            out.append(convert(own[t[1]]))
        elif t[1] in SIMPLE:
            out.append("%" + t[1])
        else:
            raise SystemExit("gen_qelvarin_locales: no conversion for %%%s in %r" % (t[1], pattern))
    return "".join(out).rstrip()


def date_only(pattern):
    """The pattern without its blank-separated pieces that hold a time field."""
    kept = [piece for piece in pattern.split()
            if not any(isinstance(t, tuple) and t[1] in TIME_FIELDS for t in tokens(piece))]
    return " ".join(kept)


def grouping(raw):
    sizes = []
    for b in raw:
        if b == 127:
            sizes.append(0)
            break
        sizes.append(b)
    return ";".join(str(s) for s in sizes) if sizes else "0"


def first_char(s):
    return s[0] if s else "\0"


def row(libc, name):
    loc = libc.open((name + ".UTF-8") if name else "C")
    if not loc:
        return None
    t = lambda item: libc.text(loc, item)
    own = {"x": t(D_FMT), "X": t(T_FMT), "c": t(D_T_FMT)}
    style1 = date_only(t(DATE_FMT))
    full = "".join(("%A" if x == ("%", "a") else "%B" if x in (("%", "b"), ("%", "h")) else
                    x if isinstance(x, str) else "%" + x[1]) for x in tokens(style1))
    r = {
        "name": name,
        "weekday": [t(DAY_1 + i) for i in range(7)],
        "abweekday": [t(ABDAY_1 + i) for i in range(7)],
        "month": [t(MON_1 + i) for i in range(12)],
        "abmonth": [t(ABMON_1 + i) for i in range(12)],
        "date0": convert(t(D_FMT), own),
        "date1": convert(style1, own),
        "date2": convert(full, own),
        "datetime": convert(t(D_T_FMT), own),
        "time0": convert(t(T_FMT), own),
        "time1": convert(t(T_FMT_AMPM) or t(T_FMT), own),
        "am": t(AM_STR),
        "pm": t(PM_STR),
        "grouping": grouping(libc.raw(loc, GROUPING)),
        "currency": t(CURRENCY_SYMBOL),
        "decimal_point": first_char(t(RADIXCHAR)),
        "separator": first_char(t(THOUSEP)),
        "language": name[:2] if name else "en",
    }
    libc.c.freelocale(loc)
    return r


def literal(s):
    if len(s) > MAX_TEXT:
        raise SystemExit("gen_qelvarin_locales: text longer than %d characters: %r" % (MAX_TEXT, s))
    out = []
    for ch in s:
        c = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        else:
            out.append(("\\u%04X" if c < 0x10000 else "\\U%08X") % c)
    return 'U"' + "".join(out) + '"'


def char_literal(ch):
    return "U'\\0'" if ch == "\0" else literal(ch).replace('U"', "U'", 1)[:-1] + "'"


def render():
    libc = Libc()
    rows, unknown = [], []
    for name in [""] + SUPPORTED:
        r = row(libc, name)
        if r is None:
            unknown.append(name)
        else:
            rows.append(r)
    out = generated_output.head("gen_qelvarin_locales.py",
                                "the C library's locales (newlocale, nl_langinfo_l)",
                                [generated_output.glibc_version(),
                                 generated_output.debian_package_version("locales-all")])
    out += ["//",
           "// Locale data of the stand-in locale database: one row per supported locale name that glibc",
           "// knows, the first for the empty name (glibc's C locale). Not known to glibc, so not here: %s." %
           " ".join(unknown),
           "",
           '#include "locale_table.h"',
           "",
           "namespace zyn::locale_db {",
           "",
           "extern const LocaleData kLocales[%d] = {" % len(rows)]
    for r in rows:
        out.append("    {")
        out.append("        %s," % literal(r["name"]))
        for key in ("weekday", "abweekday", "month", "abmonth"):
            out.append("        {%s}," % ", ".join(literal(x) for x in r[key]))
        for key in ("date0", "date1", "date2", "datetime", "time0", "time1", "am", "pm", "grouping", "currency"):
            out.append("        %s," % literal(r[key]))
        out.append("        %s, %s, {%s, %s}," % (char_literal(r["decimal_point"]), char_literal(r["separator"]),
                                                  char_literal(r["language"][0]), char_literal(r["language"][1])))
        out.append("    },")
    out += ["};", "", "extern const int kLocaleCount = %d;" % len(rows), "", "}  // namespace zyn::locale_db"]
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", default=os.path.join(here, "..", "outside", "extensions", "qelvarin",
                                                         "generated", "locale_table.cpp"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    return generated_output.finish(args.output, render(), args.check, "gen_qelvarin_locales.py")


if __name__ == "__main__":
    sys.exit(main())
