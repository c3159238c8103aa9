// The decoders and encoders of the multi-byte code pages, by form: plain
// pages (with EUC planes), GB18030's four-byte codes, EBCDIC pages with
// shift-out and shift-in, and the ISO-2022 forms of RFC 1468 (Japanese),
// RFC 1557 (Korean) and RFC 1922 (Chinese) over the EUC pages' character
// sets.
#include <algorithm>

#include "mbcs_codecs.h"

namespace {

using zyn::nls::kNoCharacter;
using zyn::nls::kReplacement;

constexpr uint8_t kSo = 0x0E, kSi = 0x0F, kEsc = 0x1B;
constexpr uint32_t kGbFourByteBmp = 39420;   // linear indexes of the BMP's four-byte codes
constexpr uint32_t kGbFirstSupplementary = 189000;  // linear index of 0x90308130, U+10000
constexpr unsigned kCnsPlanes = 16;  // EUC-TW's plane bytes 0xA1-0xB0

// ---- State words ----------------------------------------------------------------------
// Shift pages and ISO-2022-KR: shifted out. ISO-2022-KR's encoder also
// remembers that this call wrote the designation header.
constexpr uint32_t kShiftedOut = 0x1;
constexpr uint32_t kHeaderWritten = 0x2;
// ISO-2022-JP: the set invoked in G0. JIS-7 also: katakana shifted out.
enum JpSet : uint32_t { kAscii = 0, kRoman = 1, kJis0208 = 2, kJis0212 = 3, kKana = 4 };
constexpr uint32_t kJpSetMask = 0x7;
constexpr uint32_t kKanaShiftedOut = 0x8;
// JIS X 0201 katakana: GL bytes 0x21-0x5F are U+FF61-U+FF9F.
constexpr char32_t kKanaFirst = 0xFF61, kKanaLast = 0xFF9F;
constexpr uint8_t kKanaLastByte = 0x5F;
// ISO-2022-CN: the set designated to G1 (invoked by shift-out), and whether
// CNS 11643 plane 2 is designated to G2 (taken by the single shift ESC N).
constexpr uint32_t kCnG1Shift = 4, kCnG1Mask = 0x3u << kCnG1Shift;
enum CnSet : uint32_t { kCnNone = 0, kCnGb = 1, kCnCns1 = 2 };
constexpr uint32_t kCnG2Cns2 = 0x100;

unsigned bad_char(char32_t &cp, bool &bad, unsigned used) {
  cp = kReplacement, bad = true;
  return used;
}

bool in_94(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool in_94_high(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// A two-byte code of a page's rows: the code point, kMbcsNone for none.
char32_t row_code_point(const MbcsTable *t, uint8_t lead, uint8_t trail) {
  uint16_t row = t->lead_row[lead];
  if (row == 0 || trail < 0x40) return kMbcsNone;
  return t->rows[(row - 1) * 192 + (trail - 0x40)];
}

char32_t plane_code_point(const MbcsTable *t, uint32_t plane, uint8_t t1, uint8_t t2) {
  if (plane >= t->plane_count || !in_94_high(t1) || !in_94_high(t2)) return kMbcsNone;
  return t->planes[plane * 94 * 94 + (t1 - 0xA1) * 94 + (t2 - 0xA1)];
}

// GB18030's four-byte code of a linear index of the BMP: the run holding it.
char32_t gb_bmp_code_point(const MbcsTable *t, uint32_t linear) {
  const uint32_t *runs = t->four_runs;
  uint32_t lo = 0, hi = t->four_run_count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (runs[3 * mid] + runs[3 * mid + 2] <= linear)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < t->four_run_count && runs[3 * lo] <= linear) return runs[3 * lo + 1] + (linear - runs[3 * lo]);
  return kMbcsNone;
}

uint32_t gb_linear(const uint8_t *p) {
  return (uint32_t(p[0] - 0x81) * 10 + (p[1] - 0x30)) * 1260 + uint32_t(p[2] - 0x81) * 10 + (p[3] - 0x30);
}

uint32_t gb_code(uint32_t linear) {
  uint32_t b4 = linear % 10, b3 = linear / 10 % 126, b2 = linear / 1260 % 10, b1 = linear / 12600;
  return (0x81 + b1) << 24 | (0x30 + b2) << 16 | (0x81 + b3) << 8 | (0x30 + b4);
}

// ---- Decoding -----------------------------------------------------------------------
unsigned decode_planes(const MbcsTable *t, const uint8_t *p, size_t avail, char32_t &cp, bool &bad) {
  if (avail < 2) return 0;
  if (t->plane_first == 0) {
    // EUC-JP: SS3, then two bytes.
    if (!in_94_high(p[1])) return bad_char(cp, bad, 1);
    if (avail < 3) return 0;
    if (!in_94_high(p[2])) return bad_char(cp, bad, 2);
    char32_t v = plane_code_point(t, 0, p[1], p[2]);
    if (v == kMbcsNone) return bad_char(cp, bad, 3);
    cp = v;
    return 3;
  }
  // EUC-TW: SS2, the plane (one of CNS 11643's sixteen), then two bytes. A
  // code of a plane the page leaves empty is one bad character of four
  // bytes, like any other code it does not define: its last two bytes are
  // never read again as a character of their own.
  if (p[1] < t->plane_first || p[1] >= t->plane_first + kCnsPlanes) return bad_char(cp, bad, 1);
  if (avail < 3) return 0;
  if (!in_94_high(p[2])) return bad_char(cp, bad, 2);
  if (avail < 4) return 0;
  if (!in_94_high(p[3])) return bad_char(cp, bad, 3);
  char32_t v = plane_code_point(t, p[1] - t->plane_first, p[2], p[3]);
  if (v == kMbcsNone) return bad_char(cp, bad, 4);
  cp = v;
  return 4;
}

// A four-byte code broken by its third or fourth byte is one bad character
// of its first byte only, as GB18030 readers resume (ICU's, the WHATWG
// decoder's): the second byte is an ASCII digit that is read again on its
// own, never dropped with the lead.
unsigned decode_gb_four(const MbcsTable *t, const uint8_t *p, size_t avail, char32_t &cp, bool &bad) {
  if (avail < 3) return 0;
  if (p[2] < 0x81 || p[2] > 0xFE) return bad_char(cp, bad, 1);
  if (avail < 4) return 0;
  if (p[3] < 0x30 || p[3] > 0x39) return bad_char(cp, bad, 1);
  uint32_t linear = gb_linear(p);
  char32_t v = kMbcsNone;
  if (linear < kGbFourByteBmp)
    v = gb_bmp_code_point(t, linear);
  else if (linear >= kGbFirstSupplementary && linear - kGbFirstSupplementary <= 0x10FFFF - 0x10000)
    v = 0x10000 + (linear - kGbFirstSupplementary);
  if (v == kMbcsNone) return bad_char(cp, bad, 4);
  cp = v;
  return 4;
}

unsigned decode_plain(const MbcsSide &s, const uint8_t *p, size_t avail, char32_t &cp, bool &bad) {
  const MbcsTable *t = s.table;
  uint8_t b = p[0];
  char16_t single = t->single[b];
  if (single < kMbcsLead) {
    cp = single;
    return 1;
  }
  if (single == kMbcsUndefined) return bad_char(cp, bad, 1);
  if (t->plane_lead && b == t->plane_lead) return decode_planes(t, p, avail, cp, bad);
  if (avail < 2) return 0;
  uint8_t t1 = p[1];
  if (t->form == MbcsForm::kGb18030 && t1 >= 0x30 && t1 <= 0x39) return decode_gb_four(t, p, avail, cp, bad);
  if (t->lead_row[b] == 0 || t1 < 0x40) return bad_char(cp, bad, 1);
  char32_t v = row_code_point(t, b, t1);
  if (v == kMbcsNone) return bad_char(cp, bad, s.reverse && s.reverse->trail[t1] ? 2 : 1);
  cp = v;
  return 2;
}

unsigned decode_shift(const MbcsSide &s, uint32_t *state, const uint8_t *p, size_t avail, char32_t &cp,
                      bool &bad) {
  const MbcsTable *t = s.table;
  uint8_t b = p[0];
  if (b == kSo || b == kSi) {
    *state = b == kSo ? (*state | kShiftedOut) : (*state & ~kShiftedOut);
    cp = kNoCharacter;
    return 1;
  }
  if (!(*state & kShiftedOut)) {
    char16_t v = t->single[b];
    if (v >= kMbcsLead) return bad_char(cp, bad, 1);
    cp = v;
    return 1;
  }
  if (avail < 2) return 0;
  if (p[1] == kSo || p[1] == kSi) return bad_char(cp, bad, 1);
  char32_t v = row_code_point(t, b, p[1]);
  if (v == kMbcsNone) return bad_char(cp, bad, 2);
  cp = v;
  return 2;
}

// An escape sequence of the ISO-2022 forms: its length and what it does,
// 0 when the bytes are a well-formed start of one, -1 when no sequence
// begins here.
struct Escape {
  int length;
  int what;
};
enum EscapeWhat { kToAscii, kToRoman, kToJis0208, kToJis0212, kToKana, kKoreanHeader, kToGb, kToCns1, kToCns2, kSingleShift2 };

Escape read_escape(const uint8_t *p, size_t avail, MbcsForm form) {
  struct Known {
    const char *bytes;
    int what;
  };
  static const Known kJapanese[] = {{"\x1B(B", kToAscii},    {"\x1B(J", kToRoman},     {"\x1B$@", kToJis0208},
                                    {"\x1B$B", kToJis0208},  {"\x1B$(D", kToJis0212},  {"\x1B$(B", kToJis0208},
                                    {"\x1B$(@", kToJis0208}, {"\x1B(I", kToKana}};
  static const Known kKorean[] = {{"\x1B$)C", kKoreanHeader}};
  static const Known kChinese[] = {{"\x1B$)A", kToGb}, {"\x1B$)G", kToCns1}, {"\x1B$*H", kToCns2}, {"\x1BN", kSingleShift2}};
  const Known *table = kJapanese;
  // ESC ( I, the last, is JIS-7's only.
  size_t count = sizeof kJapanese / sizeof kJapanese[0] - (form == MbcsForm::kJis7 ? 0 : 1);
  if (form == MbcsForm::kIso2022Kr) {
    table = kKorean, count = 1;
  } else if (!is_japanese_2022(form)) {
    table = kChinese, count = sizeof kChinese / sizeof kChinese[0];
  }
  bool prefix = false;
  for (size_t i = 0; i < count; ++i) {
    const char *k = table[i].bytes;
    size_t n = 0;
    while (k[n]) ++n;
    size_t m = 0;
    while (m < n && m < avail && uint8_t(k[m]) == p[m]) ++m;
    if (m == n) return {int(n), table[i].what};
    if (m == avail) prefix = true;
  }
  return {prefix ? 0 : -1, 0};
}

// A 94 x 94 character of an EUC page's two-byte rows, addressed by its GL bytes.
char32_t gl_pair(const MbcsTable *t, uint8_t b1, uint8_t b2) { return row_code_point(t, b1 | 0x80, b2 | 0x80); }

unsigned decode_iso2022(const MbcsSide &s, uint32_t *state, const uint8_t *p, size_t avail, char32_t &cp,
                        bool &bad) {
  const MbcsTable *t = s.table;
  const MbcsForm form = t->form;
  uint8_t b = p[0];
  if (b == kEsc) {
    Escape e = read_escape(p, avail, form);
    if (e.length == 0) return 0;
    if (e.length < 0) {
      // No sequence the form knows: the escape is a control like the others.
      cp = kEsc;
      return 1;
    }
    switch (e.what) {
      case kToAscii: *state = (*state & ~kJpSetMask) | kAscii; break;
      case kToRoman: *state = (*state & ~kJpSetMask) | kRoman; break;
      case kToJis0208: *state = (*state & ~kJpSetMask) | kJis0208; break;
      case kToJis0212: *state = (*state & ~kJpSetMask) | kJis0212; break;
      case kToKana: *state = (*state & ~kJpSetMask) | kKana; break;
      case kKoreanHeader: break;
      case kToGb: *state = (*state & ~kCnG1Mask) | (kCnGb << kCnG1Shift); break;
      case kToCns1: *state = (*state & ~kCnG1Mask) | (kCnCns1 << kCnG1Shift); break;
      case kToCns2: *state |= kCnG2Cns2; break;
      case kSingleShift2: {
        // ESC N and two bytes: one character of the set in G2.
        if (!(*state & kCnG2Cns2)) return bad_char(cp, bad, 2);
        if (avail < 3) return 0;
        if (!in_94(p[2])) return bad_char(cp, bad, 2);
        if (avail < 4) return 0;
        if (!in_94(p[3])) return bad_char(cp, bad, 3);
        char32_t v = plane_code_point(t->sets[1], 1, p[2] | 0x80, p[3] | 0x80);
        if (v == kMbcsNone) return bad_char(cp, bad, 4);
        cp = v;
        return 4;
      }
    }
    cp = kNoCharacter;
    return unsigned(e.length);
  }
  const bool chinese = form == MbcsForm::kIso2022CnGb || form == MbcsForm::kIso2022CnCns;
  if (form == MbcsForm::kJis7 && (b == kSo || b == kSi)) {
    *state = b == kSo ? (*state | kKanaShiftedOut) : (*state & ~kKanaShiftedOut);
    cp = kNoCharacter;
    return 1;
  }
  if (!is_japanese_2022(form) && (b == kSo || b == kSi)) {
    // A shift-out before any designation takes GB 2312, as glibc reads it.
    if (b == kSo && chinese && !(*state & kCnG1Mask)) *state |= kCnGb << kCnG1Shift;
    *state = b == kSo ? (*state | kShiftedOut) : (*state & ~kShiftedOut);
    cp = kNoCharacter;
    return 1;
  }
  if (b >= 0x80) return bad_char(cp, bad, 1);
  if (b < 0x21 || b == 0x7F) {
    // Controls are themselves in every set; a line end ends the Chinese
    // designations.
    if (chinese && b == 0x0A) *state = 0;
    cp = b;
    return 1;
  }
  const MbcsTable *set = nullptr;
  if (is_japanese_2022(form)) {
    const uint32_t g0 = (*state & kKanaShiftedOut) ? kKana : *state & kJpSetMask;
    switch (g0) {
      case kKana:
        if (b > kKanaLastByte) return bad_char(cp, bad, 1);
        cp = kKanaFirst + (b - 0x21);
        return 1;
      case kRoman: cp = b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b; return 1;
      case kJis0208: set = t->sets[0]; break;
      case kJis0212: {
        if (avail < 2) return 0;
        if (!in_94(p[1])) return bad_char(cp, bad, 1);
        char32_t v = plane_code_point(t->sets[0], 0, p[0] | 0x80, p[1] | 0x80);
        if (v == kMbcsNone) return bad_char(cp, bad, 2);
        cp = v;
        return 2;
      }
      default: cp = b; return 1;
    }
  } else if (!(*state & kShiftedOut)) {
    cp = b;
    return 1;
  } else if (form == MbcsForm::kIso2022Kr) {
    set = t->sets[0];
  } else {
    set = ((*state & kCnG1Mask) >> kCnG1Shift) == kCnGb ? t->sets[0] : t->sets[1];
  }
  if (avail < 2) return 0;
  if (!in_94(p[1])) return bad_char(cp, bad, 1);
  char32_t v = gl_pair(set, p[0], p[1]);
  if (v == kMbcsNone) return bad_char(cp, bad, 2);
  cp = v;
  return 2;
}

// ---- Encoding -----------------------------------------------------------------------
// Shift-out, shift-in and ESC have no place as characters in an ISO-2022
// form: written as themselves they would shift or begin an escape sequence
// and change how the rest reads, so they are substituted.
bool shift_control(char32_t cp) { return cp == kSo || cp == kSi || cp == kEsc; }

unsigned put_code(uint32_t code, uint8_t *out, size_t room) {
  unsigned n = code_length(code);
  if (room < n) return 0;
  for (unsigned i = 0; i < n; ++i) out[i] = uint8_t(code >> (8 * (n - 1 - i)));
  return n;
}

unsigned put_bytes(uint8_t *out, const char *bytes, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = uint8_t(bytes[i]);
  return n;
}

// A GL pair of an EUC page's 94 x 94 codes (A1A1-FEFE), 0 for another code.
uint32_t gl_code(int64_t code) {
  if (code < 0xA1A1 || code > 0xFEFE || !in_94_high(uint8_t(code >> 8)) || !in_94_high(uint8_t(code))) return 0;
  return uint32_t(code) & 0x7F7F;
}

unsigned encode_plain(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  int64_t code = e.side.reverse->lookup(cp);
  if (code < 0 && e.side.table->form == MbcsForm::kGb18030) {
    uint32_t four = gb18030_four_byte_code(e.side.table, cp);
    if (four) code = four;
  }
  if (code < 0) {
    if (room < 1) return 0;
    out[0] = e.substitution;
    bad = true;
    return 1;
  }
  return put_code(uint32_t(code), out, room);
}

unsigned encode_shift(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  int64_t code = e.side.reverse->lookup(cp);
  const bool shifted = *e.state & kShiftedOut;
  if (code > 0xFF) {
    // Shift-out when needed, the pair, and room kept for the shift-in.
    if (room < (shifted ? 0u : 1u) + 2 + 1) return 0;
    unsigned n = 0;
    if (!shifted) out[n++] = kSo;
    *e.state |= kShiftedOut;
    return n + put_code(uint32_t(code), out + n, 2);
  }
  uint8_t byte = code < 0 ? e.substitution : uint8_t(code);
  if (room < (shifted ? 1u : 0u) + 1) return 0;
  unsigned n = 0;
  if (shifted) out[n++] = kSi;
  *e.state &= ~kShiftedOut;
  out[n++] = byte;
  bad |= code < 0;
  return n;
}

unsigned encode_japanese(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  const uint32_t set = *e.state & kJpSetMask;
  uint32_t want;
  uint32_t code;
  if (cp < 0x80 && !shift_control(cp)) {
    // ASCII goes on in the Roman set where that set writes it; a line end
    // is always written in ASCII.
    bool roman_ok = set == kRoman && cp != 0x5C && cp != 0x7E && cp != 0x0A && cp != 0x0D;
    want = roman_ok ? kRoman : kAscii;
    code = cp;
  } else if (cp == 0xA5 || cp == 0x203E) {
    want = kRoman;
    code = cp == 0xA5 ? 0x5C : 0x7E;
  } else if ((code = gl_code(e.side.sets[0]->lookup(cp))) != 0) {
    want = kJis0208;
  } else {
    want = set == kRoman ? kRoman : kAscii;
    code = e.substitution;
    bad = true;
  }
  const unsigned escape = want == set ? 0 : want == kJis0208 ? 3 : 3;
  const unsigned width = want == kJis0208 ? 2 : 1;
  const unsigned reset = want == kAscii ? 0 : 3;
  if (room < escape + width + reset) return 0;
  unsigned n = 0;
  if (escape) n += put_bytes(out, want == kJis0208 ? "\x1B$B" : want == kRoman ? "\x1B(J" : "\x1B(B", 3);
  *e.state = (*e.state & ~kJpSetMask) | want;
  return n + put_code(code, out + n, width);
}

// JIS-7: half-width katakana behind shift-out (with room kept for the
// shift-in), everything else as ISO-2022-JP writes it, after a shift-in.
unsigned encode_jis7(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  const bool shifted = *e.state & kKanaShiftedOut;
  if (cp >= kKanaFirst && cp <= kKanaLast) {
    const unsigned reset = (*e.state & kJpSetMask) == kAscii ? 0 : 3;
    if (room < (shifted ? 0u : 1u) + 1 + 1 + reset) return 0;
    unsigned n = 0;
    if (!shifted) out[n++] = kSo;
    *e.state |= kKanaShiftedOut;
    out[n++] = uint8_t(cp - kKanaFirst + 0x21);
    return n;
  }
  if (!shifted) return encode_japanese(e, cp, out, room, bad);
  if (room < 1) return 0;
  *e.state &= ~kKanaShiftedOut;
  const unsigned n = encode_japanese(e, cp, out + 1, room - 1, bad);
  if (n == 0) {
    *e.state |= kKanaShiftedOut;
    return 0;
  }
  out[0] = kSi;
  return n + 1;
}

unsigned encode_korean(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  const unsigned header = (*e.state & kHeaderWritten) ? 0 : 4;
  const bool shifted = *e.state & kShiftedOut;
  const bool plain = cp < 0x80 && !shift_control(cp);
  uint32_t code = cp < 0x80 ? 0 : gl_code(e.side.sets[0]->lookup(cp));
  if (code) {
    if (room < header + (shifted ? 0u : 1u) + 2 + 1) return 0;
  } else if (room < header + (shifted ? 1u : 0u) + 1) {
    return 0;
  }
  unsigned n = header ? put_bytes(out, "\x1B$)C", 4) : 0;
  *e.state |= kHeaderWritten;
  if (code) {
    if (!shifted) out[n++] = kSo;
    *e.state |= kShiftedOut;
    return n + put_code(code, out + n, 2);
  }
  if (shifted) out[n++] = kSi;
  *e.state &= ~kShiftedOut;
  bad |= !plain;
  out[n++] = plain ? uint8_t(cp) : e.substitution;
  return n;
}

unsigned encode_chinese(const MbcsEncoder &e, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  const bool shifted = *e.state & kShiftedOut;
  const uint32_t g1 = (*e.state & kCnG1Mask) >> kCnG1Shift;
  uint32_t code = 0, want = kCnNone;
  bool plane2 = false;
  if (cp >= 0x80) {
    if (e.side.table->form == MbcsForm::kIso2022CnGb) {
      code = gl_code(e.side.sets[0]->lookup(cp));
      want = kCnGb;
    } else {
      int64_t c = e.side.sets[1]->lookup(cp);
      if ((c >> 16) == 0x8EA2) {
        code = gl_code(c & 0xFFFF);
        plane2 = true;
      } else {
        code = gl_code(c);
        want = kCnCns1;
      }
    }
  }
  if (code && plane2) {
    // The single shift: CNS 11643 plane 2 through G2, one character at a time.
    const unsigned designate = (*e.state & kCnG2Cns2) ? 0 : 4;
    if (room < designate + 2 + 2 + (shifted ? 1u : 0u)) return 0;
    unsigned n = designate ? put_bytes(out, "\x1B$*H", 4) : 0;
    *e.state |= kCnG2Cns2;
    n += put_bytes(out + n, "\x1BN", 2);
    return n + put_code(code, out + n, 2);
  }
  if (code) {
    const unsigned designate = g1 == want ? 0 : 4;
    if (room < designate + (shifted ? 0u : 1u) + 2 + 1) return 0;
    unsigned n = designate ? put_bytes(out, want == kCnGb ? "\x1B$)A" : "\x1B$)G", 4) : 0;
    if (!shifted) out[n++] = kSo;
    *e.state = (*e.state & ~kCnG1Mask) | (want << kCnG1Shift) | kShiftedOut;
    return n + put_code(code, out + n, 2);
  }
  if (room < (shifted ? 1u : 0u) + 1) return 0;
  unsigned n = 0;
  if (shifted) out[n++] = kSi;
  *e.state &= ~kShiftedOut;
  const bool plain = cp < 0x80 && !shift_control(cp);
  bad |= !plain;
  out[n++] = plain ? uint8_t(cp) : e.substitution;
  // A line end ends the designations: the next line designates again.
  if (cp == 0x0A) *e.state = 0;
  return n;
}

}  // namespace

uint32_t gb18030_four_byte_code(const MbcsTable *t, char32_t cp) {
  if (cp >= 0x10000 && cp <= 0x10FFFF) return gb_code(kGbFirstSupplementary + (cp - 0x10000));
  // The BMP's four-byte codes are in the reverse map; a code point of a run
  // is found here only for a table without one.
  for (uint32_t r = 0; r < t->four_run_count; ++r) {
    const uint32_t *run = t->four_runs + 3 * r;
    if (cp >= run[1] && cp < run[1] + run[2]) return gb_code(run[0] + (cp - run[1]));
  }
  return 0;
}

unsigned MbcsDecoder::decode_other(MbcsSide side, uint32_t *state, ScsuWindows *windows, const uint8_t *p,
                                   size_t avail, char32_t &cp, bool &bad) {
  switch (side.table->form) {
    case MbcsForm::kPlain:
    case MbcsForm::kGb18030: return decode_plain(side, p, avail, cp, bad);
    case MbcsForm::kShift: return decode_shift(side, state, p, avail, cp, bad);
    case MbcsForm::kScsu: return scsu_decode(*windows, p, avail, cp, bad);
    default: return decode_iso2022(side, state, p, avail, cp, bad);
  }
}

unsigned MbcsEncoder::encode(char32_t cp, uint8_t *out, size_t room, bool &bad) const {
  switch (side.table->form) {
    case MbcsForm::kPlain:
    case MbcsForm::kGb18030: return encode_plain(*this, cp, out, room, bad);
    case MbcsForm::kShift: return encode_shift(*this, cp, out, room, bad);
    case MbcsForm::kScsu: return scsu_encode(state, cp, out, room, bad);
    case MbcsForm::kIso2022Jp: return encode_japanese(*this, cp, out, room, bad);
    case MbcsForm::kJis7: return encode_jis7(*this, cp, out, room, bad);
    case MbcsForm::kIso2022Kr: return encode_korean(*this, cp, out, room, bad);
    default: return encode_chinese(*this, cp, out, room, bad);
  }
}

unsigned MbcsEncoder::finish(uint8_t *out, size_t room) const {
  if (!state) return 0;
  if (side.table->form == MbcsForm::kScsu) return scsu_finish(state, out, room);
  unsigned n = 0;
  switch (side.table->form) {
    case MbcsForm::kJis7:
    case MbcsForm::kIso2022Jp:
      if ((*state & kKanaShiftedOut) && room >= 1) out[n++] = kSi;
      if ((*state & kJpSetMask) != kAscii && room >= n + 3) n += put_bytes(out + n, "\x1B(B", 3);
      break;
    case MbcsForm::kShift:
    case MbcsForm::kIso2022Kr:
    case MbcsForm::kIso2022CnGb:
    case MbcsForm::kIso2022CnCns:
      if ((*state & kShiftedOut) && room >= 1) out[n++] = kSi;
      break;
    default: break;
  }
  *state = 0;
  return n;
}
