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

// A character of dynamic window n; false for a lost window or a value no
// character has.
bool from_window(const ScsuWindows &w, int n, uint8_t b, char32_t &cp) {
  if (w.code[n] == kScsuLost) return false;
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

void scsu_load(ScsuWindows &w, const TranscodeStreamState *st) {
  const uint32_t s = st ? st->transcoder_state : 0;
  w.unicode = s & 1;
  w.active = uint8_t(s >> 1 & 7);
  const bool slot = s >> 4 & 1;
  const int slot_window = int(s >> 5 & 7);
  const uint16_t slot_value = uint16_t(s >> 8 & 0x1FFF);
  for (int n = 0; n < 8; ++n) {
    uint8_t code = n < 7 ? (st ? st->transcoder_words[n] : 0) : uint8_t(s >> 21);
    w.code[n] = code;
    w.extended[n] = 0;
    if (code == 0) {
      w.offset[n] = kDefault[n];
    } else if (code == kScsuExtended && slot && slot_window == n) {
      w.offset[n] = extended_offset(slot_value);
      w.extended[n] = slot_value;
    } else if (code == kScsuExtended || code == kScsuLost) {
      w.code[n] = kScsuLost;
      w.offset[n] = 0;
    } else {
      w.offset[n] = window_offset(code);
    }
  }
}

void scsu_store(const ScsuWindows &w, TranscodeStreamState *st) {
  if (!st) return;
  // One window defined by an extended tag keeps its offset: the active one
  // when it is such a window, else the lowest.
  int slot = -1;
  if (w.code[w.active] == kScsuExtended) slot = w.active;
  for (int n = 0; n < 8 && slot < 0; ++n)
    if (w.code[n] == kScsuExtended) slot = n;
  uint32_t s = uint32_t(w.unicode) | uint32_t(w.active) << 1;
  if (slot >= 0) s |= 1u << 4 | uint32_t(slot) << 5 | uint32_t(w.extended[slot] & 0x1FFF) << 8;
  for (int n = 0; n < 8; ++n) {
    uint8_t code = w.code[n];
    if (code == kScsuExtended && n != slot) code = kScsuLost;
    if (n < 7)
      st->transcoder_words[n] = code;
    else
      s |= uint32_t(code) << 21;
  }
  st->transcoder_state = s;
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
