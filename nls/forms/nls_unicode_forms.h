// Decoders and encoders of the Unicode encoding forms that lxloc and the
// transcoder extensions share: UTF-8, UTF-16 and UTF-32 in either byte
// order, and UTF-EBCDIC. They are strict: a decoder answers U+FFFD (and
// says so) for every ill-formed subsequence, taking the maximal well-formed
// prefix as one bad character; overlong forms, surrogate code points and
// values above U+10FFFF never pass. Encoders are given scalar values only.
//
// Decoder contract: decode(p, avail, cp, bad) reads one character from at
// most `avail` bytes and answers the bytes it used (> 0), or 0 when the
// bytes available are a well-formed but unfinished start of a character
// (the caller decides whether that is the end of the input). It never reads
// past `avail`. A stateful form's decoder answers kNoCharacter for bytes
// that only change its state.
// Encoder contract: encode(cp, out, room, bad) writes one character and
// answers the bytes written, or 0 when they do not fit in `room`; `bad` is
// set when the character had to be replaced.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zyn::nls {

constexpr char32_t kReplacement = 0xFFFD;
// What a decoder of a stateful form answers for bytes that change its
// state (a shift, an escape sequence) and stand for no character.
constexpr char32_t kNoCharacter = 0xFFFFFFFF;
constexpr char32_t kMaxScalar = 0x10FFFF;

inline bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline bool is_scalar(char32_t c) { return c <= kMaxScalar && !is_surrogate(c); }

// UTF-EBCDIC byte to I8 byte and back (generated).
extern const uint8_t utfe_i8s[256];
extern const uint8_t i8s_utfe[256];

// ---- Byte order helpers --------------------------------------------------------
// Whole units, swapped when the wanted order is not the host's: one load or
// store each, where byte by byte would be two or four.
template <bool LE>
inline uint32_t load16(const uint8_t *p) {
  uint16_t u;
  memcpy(&u, p, sizeof u);
  if constexpr (LE != (std::endian::native == std::endian::little)) u = __builtin_bswap16(u);
  return u;
}
template <bool LE>
inline uint32_t load32(const uint8_t *p) {
  uint32_t u;
  memcpy(&u, p, sizeof u);
  if constexpr (LE != (std::endian::native == std::endian::little)) u = __builtin_bswap32(u);
  return u;
}
template <bool LE>
inline void store16(uint8_t *p, uint32_t v) {
  uint16_t u = uint16_t(v);
  if constexpr (LE != (std::endian::native == std::endian::little)) u = __builtin_bswap16(u);
  memcpy(p, &u, sizeof u);
}
template <bool LE>
inline void store32(uint8_t *p, uint32_t v) {
  if constexpr (LE != (std::endian::native == std::endian::little)) v = __builtin_bswap32(v);
  memcpy(p, &v, sizeof v);
}

// ---- UTF-8 ---------------------------------------------------------------------
struct Utf8Decoder {
  static constexpr unsigned kUnit = 1;
  static constexpr bool kAsciiBytes = true;  // bytes 0x00-0x7F are those characters

  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    uint8_t b0 = p[0];
    if (b0 < 0x80) {
      cp = b0;
      return 1;
    }
    // The common well-formed cases first, each checked completely.
    if (b0 >= 0xC2 && b0 <= 0xDF && avail >= 2 && (p[1] & 0xC0) == 0x80) {
      cp = char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F);
      return 2;
    }
    if (b0 >= 0xE1 && b0 <= 0xEC && avail >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      cp = char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      return 3;
    }
    return decode_rest(p, avail, cp, bad);
  }

  // Every other lead byte: how many continuation bytes, and the range the
  // first one must lie in (which rules out overlong forms, surrogates and
  // values above U+10FFFF).
  unsigned decode_rest(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    uint8_t b0 = p[0];
    unsigned need;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t v;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1, v = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2, v = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3, v = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      cp = kReplacement, bad = true;
      return 1;
    }
    for (unsigned i = 1; i <= need; ++i) {
      if (i >= avail) return 0;  // well-formed so far, not finished
      uint8_t b = p[i];
      if (b < lo || b > hi) {
        cp = kReplacement, bad = true;
        return i;  // the maximal well-formed prefix is one bad character
      }
      lo = 0x80, hi = 0xBF;
      v = (v << 6) | (b & 0x3F);
    }
    cp = v;
    return need + 1;
  }
};

struct Utf8Encoder {
  static constexpr unsigned kUnit = 1;
  static constexpr unsigned kAsciiWidth = 1;
  static void put_ascii(uint8_t *out, uint8_t c) { out[0] = c; }

  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &) const {
    if (cp < 0x80) {
      if (room < 1) return 0;
      out[0] = uint8_t(cp);
      return 1;
    }
    if (cp < 0x800) {
      if (room < 2) return 0;
      out[0] = uint8_t(0xC0 | (cp >> 6));
      out[1] = uint8_t(0x80 | (cp & 0x3F));
      return 2;
    }
    if (cp < 0x10000) {
      if (room < 3) return 0;
      out[0] = uint8_t(0xE0 | (cp >> 12));
      out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[2] = uint8_t(0x80 | (cp & 0x3F));
      return 3;
    }
    if (room < 4) return 0;
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
  }
};

// ---- UTF-16 ----------------------------------------------------------------------
template <bool LE>
struct Utf16Decoder {
  static constexpr unsigned kUnit = 2;
  static constexpr bool kAsciiBytes = false;

  // A high surrogate followed by anything but a low surrogate is one bad
  // character of 2 bytes: the unit after it is read again on its own.
  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    if (avail < 2) return 0;
    uint32_t u = load16<LE>(p);
    if (u < 0xD800 || u > 0xDFFF) {
      cp = u;
      return 2;
    }
    if (u >= 0xDC00) {
      cp = kReplacement, bad = true;
      return 2;
    }
    if (avail < 4) return 0;
    uint32_t w = load16<LE>(p + 2);
    if (w < 0xDC00 || w > 0xDFFF) {
      cp = kReplacement, bad = true;
      return 2;
    }
    cp = 0x10000 + (((u & 0x3FF) << 10) | (w & 0x3FF));
    return 4;
  }
};

template <bool LE>
struct Utf16Encoder {
  static constexpr unsigned kUnit = 2;
  static constexpr unsigned kAsciiWidth = 2;
  static void put_ascii(uint8_t *out, uint8_t c) { store16<LE>(out, c); }

  // A character outside the BMP needs room for both units of its pair; it
  // is never split or replaced for want of room.
  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &) const {
    if (cp < 0x10000) {
      if (room < 2) return 0;
      store16<LE>(out, cp);
      return 2;
    }
    if (room < 4) return 0;
    char32_t v = cp - 0x10000;
    store16<LE>(out, 0xD800 | (v >> 10));
    store16<LE>(out + 2, 0xDC00 | (v & 0x3FF));
    return 4;
  }
};

// ---- UTF-32 ----------------------------------------------------------------------
template <bool LE>
struct Utf32Decoder {
  static constexpr unsigned kUnit = 4;
  static constexpr bool kAsciiBytes = false;

  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    if (avail < 4) return 0;
    uint32_t u = load32<LE>(p);
    if (!is_scalar(u)) {
      cp = kReplacement, bad = true;
    } else {
      cp = u;
    }
    return 4;
  }
};

template <bool LE>
struct Utf32Encoder {
  static constexpr unsigned kUnit = 4;
  static constexpr unsigned kAsciiWidth = 4;
  static void put_ascii(uint8_t *out, uint8_t c) { store32<LE>(out, c); }

  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &) const {
    if (room < 4) return 0;
    store32<LE>(out, cp);
    return 4;
  }
};

// ---- UTF-EBCDIC --------------------------------------------------------------------
// An I8 sequence is a lead byte and n trailing bytes 101xxxxx carrying five
// bits each. Leads: 0x00-0x9F a character of its own, 110xxxxx n = 1,
// 1110xxxx n = 2, 11110xxx n = 3, 1111100x n = 4.
struct UtfeDecoder {
  static constexpr unsigned kUnit = 1;
  static constexpr bool kAsciiBytes = false;

  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    uint8_t lead = utfe_i8s[p[0]];
    if (lead < 0xA0) {
      cp = lead;
      return 1;
    }
    unsigned need;
    char32_t v;
    if (lead >= 0xC0 && lead <= 0xDF) {
      need = 1, v = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, v = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      need = 3, v = lead & 0x07;
    } else if (lead == 0xF8 || lead == 0xF9) {
      need = 4, v = lead & 0x01;
    } else {  // a trailing byte, or no lead at all
      cp = kReplacement, bad = true;
      return 1;
    }
    for (unsigned i = 1; i <= need; ++i) {
      if (i >= avail) return 0;
      uint8_t t = utfe_i8s[p[i]];
      if ((t & 0xE0) != 0xA0) {
        cp = kReplacement, bad = true;
        return i;
      }
      v = (v << 5) | (t & 0x1F);
    }
    // Shortest form only, scalar values only.
    static constexpr char32_t kMin[] = {0, 0xA0, 0x400, 0x4000, 0x40000};
    if (v < kMin[need] || !is_scalar(v)) {
      cp = kReplacement, bad = true;
    } else {
      cp = v;
    }
    return need + 1;
  }
};

struct UtfeEncoder {
  static constexpr unsigned kUnit = 1;
  static constexpr unsigned kAsciiWidth = 0;
  static void put_ascii(uint8_t *, uint8_t) {}

  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &) const {
    unsigned n;
    uint8_t lead;
    if (cp < 0xA0) {
      if (room < 1) return 0;
      out[0] = i8s_utfe[cp];
      return 1;
    }
    if (cp < 0x400) {
      n = 1, lead = 0xC0;
    } else if (cp < 0x4000) {
      n = 2, lead = 0xE0;
    } else if (cp < 0x40000) {
      n = 3, lead = 0xF0;
    } else {
      n = 4, lead = 0xF8;
    }
    if (room < n + 1) return 0;
    for (unsigned i = n; i >= 1; --i) {
      out[i] = i8s_utfe[0xA0 | (cp & 0x1F)];
      cp >>= 5;
    }
    out[0] = i8s_utfe[lead | cp];
    return n + 1;
  }
};

}  // namespace zyn::nls
