// The Standard Compression Scheme for Unicode (UTS #6): its decoder, a
// plain encoder, and the decoder's state kept between calls.
#include "scsu_codec.h"

#include "nls_unicode_forms.h"

namespace {

using zyn::nls::kNoCharacter;
using zyn::nls::kReplacement;

constexpr uint32_t kStatic[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
constexpr uint32_t kDefault[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};

// Tags of single-byte mode.
constexpr uint8_t kSq0 = 0x01, kSdx = 0x0B, kSqu = 0x0E, kScu = 0x0F, kSc0 = 0x10, kSd0 = 0x18;
// Tags of Unicode mode.
constexpr uint8_t kUc0 = 0xE0, kUd0 = 0xE8, kUqu = 0xF0, kUdx = 0xF1, kUReserved = 0xF2;

unsigned scsu_bad_char(char32_t &cp, bool &bad, unsigned used) {
  cp = kReplacement, bad = true;
  return used;
}

// The offset a window-defining byte names; 0 for a reserved byte.
uint32_t window_offset(uint8_t x) {
  if (x >= 0x01 && x <= 0x67) return uint32_t(x) * 0x80;
  if (x >= 0x68 && x <= 0xA7) return uint32_t(x) * 0x80 + 0xAC00;
  switch (x) {
    case 0xF9: return 0x00C0;
    case 0xFA: return 0x0250;
    case 0xFB: return 0x0370;
    case 0xFC: return 0x0530;
    case 0xFD: return 0x3040;
    case 0xFE: return 0x30A0;
    case 0xFF: return 0xFF60;
    default: return 0;
  }
}

uint32_t extended_offset(uint16_t value) { return 0x10000 + uint32_t(value) * 0x80; }

bool is_high(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A character of dynamic window n; false for a value no character has.
bool from_window(const ScsuWindows &w, int n, uint8_t b, char32_t &cp) {
  cp = w.offset[n] + (b - 0x80);
  return zyn::nls::is_scalar(cp);
}

void define(ScsuWindows &w, int n, uint32_t offset, uint8_t code, uint16_t extended) {
  w.offset[n] = offset;
  w.code[n] = code;
  w.extended[n] = extended;
  w.active = uint8_t(n);
}

// A unit quoted or read in Unicode mode, joined with the low surrogate that
// follows a high one (`next` reads that one: its bytes, 0 when they are not
// all there yet, -1 when no low surrogate follows).
template <class Next>
unsigned unit_char(uint32_t unit, unsigned used, Next next, char32_t &cp, bool &bad) {
  if (is_low(unit)) return scsu_bad_char(cp, bad, used);
  if (!is_high(unit)) {
    cp = unit;
    return used;
  }
  uint32_t low = 0;
  int more = next(low);
  if (more == 0) return 0;
  if (more < 0) return scsu_bad_char(cp, bad, used);
  cp = 0x10000 + ((unit - 0xD800) << 10 | (low - 0xDC00));
  return used + unsigned(more);
}

}  // namespace

namespace {

// The state's 116 bits: mode (1), active window (3), then 14 bits for each
// window: 0 default, a defining byte, or 0x2000 with an extended tag's 13
// bits. They fill the transcoder's 32-bit word, its seven bytes, then the
// status word around NLS_STREAM_SUBSTITUTED (bits 0-7 and 9-31).
constexpr int kWindowBits = 14;
constexpr uint32_t kExtendedField = 0x2000;

// Fields of up to 32 bits in 128, low bits first; a field may straddle the
// two words.
struct StateBits {
  uint64_t word[2] = {};
  uint64_t get(int at, int width) const {
    const int w = at / 64, b = at % 64;
    uint64_t v = word[w] >> b;
    if (b + width > 64) v |= word[w + 1] << (64 - b);
    return v & ((uint64_t{1} << width) - 1);
  }
  void put(int at, int width, uint64_t v) {
    v &= (uint64_t{1} << width) - 1;
    const int w = at / 64, b = at % 64;
    word[w] |= v << b;
    if (b + width > 64) word[w + 1] |= v >> (64 - b);
  }
};

// The status word's bits as a run of 31: bit 8 (substituted) is skipped.
uint32_t status_run(uint32_t status) { return (status & 0xFF) | (status >> 9) << 8; }
uint32_t status_of_run(uint32_t run) { return (run & 0xFF) | (run >> 8) << 9; }

StateBits bits_of(const TranscodeStreamState *st) {
  StateBits b;
  if (!st) return b;
  b.put(0, 32, st->transcoder_state);
  for (int i = 0; i < 7; ++i) b.put(32 + 8 * i, 8, st->transcoder_words[i]);
  b.put(88, 31, status_run(st->status & NLS_STREAM_TRANSCODER_BITS));
  return b;
}

}  // namespace

void scsu_load(ScsuWindows &w, const TranscodeStreamState *st) {
  const StateBits b = bits_of(st);
  w.unicode = b.get(0, 1);
  w.active = uint8_t(b.get(1, 3));
  for (int n = 0; n < 8; ++n) {
    const auto field = uint32_t(b.get(4 + kWindowBits * n, kWindowBits));
    w.extended[n] = 0;
    if (field & kExtendedField) {
      w.code[n] = kScsuExtended;
      w.extended[n] = uint16_t(field & 0x1FFF);
      w.offset[n] = extended_offset(w.extended[n]);
    } else {
      // Only bytes that define a window are ever stored; another reads as
      // the default window.
      const uint32_t offset = window_offset(uint8_t(field));
      w.code[n] = offset ? uint8_t(field) : 0;
      w.offset[n] = offset ? offset : kDefault[n];
    }
  }
}

void scsu_store(const ScsuWindows &w, TranscodeStreamState *st) {
  if (!st) return;
  StateBits b;
  b.put(0, 1, w.unicode);
  b.put(1, 3, w.active);
  for (int n = 0; n < 8; ++n) {
    const uint32_t field = w.code[n] == kScsuExtended ? kExtendedField | (w.extended[n] & 0x1FFF) : w.code[n];
    b.put(4 + kWindowBits * n, kWindowBits, field);
  }
  st->transcoder_state = uint32_t(b.get(0, 32));
  for (int i = 0; i < 7; ++i) st->transcoder_words[i] = uint8_t(b.get(32 + 8 * i, 8));
  st->status = (st->status & ~NLS_STREAM_TRANSCODER_BITS) | status_of_run(uint32_t(b.get(88, 31)));
}

unsigned scsu_decode(ScsuWindows &w, const uint8_t *p, size_t avail, char32_t &cp, bool &bad) {
  const uint8_t b = p[0];
  if (!w.unicode) {
    if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F)) {
      cp = b;
      return 1;
    }
    if (b >= 0x80) return from_window(w, w.active, b, cp) ? 1 : scsu_bad_char(cp, bad, 1);
    if (b >= kSq0 && b <= kSq0 + 7) {
      if (avail < 2) return 0;
      const int n = b - kSq0;
      if (p[1] < 0x80) {
        cp = kStatic[n] + p[1];
        return 2;
      }
      return from_window(w, n, p[1], cp) ? 2 : scsu_bad_char(cp, bad, 2);
    }
    if (b >= kSc0 && b <= kSc0 + 7) {
      w.active = uint8_t(b - kSc0);
      cp = kNoCharacter;
      return 1;
    }
    if (b >= kSd0 && b <= kSd0 + 7) {
      if (avail < 2) return 0;
      const uint32_t offset = window_offset(p[1]);
      if (!offset) return scsu_bad_char(cp, bad, 2);
      define(w, b - kSd0, offset, p[1], 0);
      cp = kNoCharacter;
      return 2;
    }
    switch (b) {
      case kSdx: {
        if (avail < 3) return 0;
        const uint16_t value = uint16_t((p[1] & 0x1F) << 8 | p[2]);
        define(w, p[1] >> 5, extended_offset(value), kScsuExtended, value);
        cp = kNoCharacter;
        return 3;
      }
      case kSqu: {
        if (avail < 3) return 0;
        return unit_char(
            uint32_t(p[1]) << 8 | p[2], 3,
            [&](uint32_t &low) -> int {
              // The low half of a quoted pair is quoted too.
              if (avail < 4) return 0;
              if (p[3] != kSqu) return -1;
              if (avail < 6) return 0;
              low = uint32_t(p[4]) << 8 | p[5];
              return is_low(low) ? 3 : -1;
            },
            cp, bad);
      }
      case kScu:
        w.unicode = true;
        cp = kNoCharacter;
        return 1;
      default: return scsu_bad_char(cp, bad, 1);  // 0x0C, reserved
    }
  }
  if (b >= kUc0 && b <= kUc0 + 7) {
    w.active = uint8_t(b - kUc0);
    w.unicode = false;
    cp = kNoCharacter;
    return 1;
  }
  if (b >= kUd0 && b <= kUd0 + 7) {
    if (avail < 2) return 0;
    const uint32_t offset = window_offset(p[1]);
    if (!offset) return scsu_bad_char(cp, bad, 2);
    define(w, b - kUd0, offset, p[1], 0);
    w.unicode = false;
    cp = kNoCharacter;
    return 2;
  }
  if (b == kUdx) {
    if (avail < 3) return 0;
    const uint16_t value = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    define(w, p[1] >> 5, extended_offset(value), kScsuExtended, value);
    w.unicode = false;
    cp = kNoCharacter;
    return 3;
  }
  if (b == kUReserved) return scsu_bad_char(cp, bad, 1);
  // A unit, quoted or plain; the low half of a pair follows as a plain unit.
  const unsigned head = b == kUqu ? 1 : 0;
  if (avail < head + 2) return 0;
  const uint32_t unit = uint32_t(p[head]) << 8 | p[head + 1];
  return unit_char(
      unit, head + 2,
      [&](uint32_t &low) -> int {
        const size_t at = head + 2;
        if (avail < at + 1) return 0;
        if (p[at] < 0xDC || p[at] > 0xDF) return -1;
        if (avail < at + 2) return 0;
        low = uint32_t(p[at]) << 8 | p[at + 1];
        return 2;
      },
      cp, bad);
}

// The encoder's state: 1 in Unicode mode. Single-byte mode keeps window 0
// with its default offset (U+0080), so Latin-1 is written as itself.
unsigned scsu_encode(uint32_t *state, char32_t cp, uint8_t *out, size_t room, bool &bad) {
  const bool unicode = *state & 1;
  if (cp < 0x80) {
    // ASCII in single-byte mode; the control bytes that are tags there
    // are quoted from static window 0.
    const bool plain = cp == 0x00 || cp == 0x09 || cp == 0x0A || cp == 0x0D || cp >= 0x20;
    const unsigned need = (unicode ? 1 : 0) + (plain ? 1 : 2);
    if (room < need) return 0;
    unsigned n = 0;
    if (unicode) out[n++] = kUc0;
    if (!plain) out[n++] = kSq0;
    out[n++] = uint8_t(cp);
    *state = 0;
    return n;
  }
  if (cp < 0x100 && !unicode) {
    if (room < 1) return 0;
    out[0] = uint8_t(cp);
    return 1;
  }
  if (!zyn::nls::is_scalar(cp)) cp = kReplacement, bad = true;
  // Unicode mode: UTF-16 units, a unit whose high byte is a tag quoted;
  // room is kept for the tag that returns to single-byte mode.
  uint32_t units[2];
  unsigned count = 1;
  if (cp > 0xFFFF) {
    units[0] = 0xD800 | (cp - 0x10000) >> 10;
    units[1] = 0xDC00 | ((cp - 0x10000) & 0x3FF);
    count = 2;
  } else {
    units[0] = cp;
  }
  unsigned need = (unicode ? 0 : 1) + 1;
  for (unsigned i = 0; i < count; ++i) need += 2 + ((units[i] >> 8) >= kUc0 && (units[i] >> 8) <= kUReserved ? 1 : 0);
  if (room < need) return 0;
  unsigned n = 0;
  if (!unicode) out[n++] = kScu;
  for (unsigned i = 0; i < count; ++i) {
    if ((units[i] >> 8) >= kUc0 && (units[i] >> 8) <= kUReserved) out[n++] = kUqu;
    out[n++] = uint8_t(units[i] >> 8);
    out[n++] = uint8_t(units[i]);
  }
  *state = 1;
  return n;
}

unsigned scsu_finish(uint32_t *state, uint8_t *out, size_t room) {
  unsigned n = 0;
  if ((*state & 1) && room >= 1) out[n++] = kUc0;
  *state = 0;
  return n;
}
