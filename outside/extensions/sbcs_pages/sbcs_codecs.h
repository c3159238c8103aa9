// A single-byte code page as a decoder and an encoder of the shared stream
// frame (nls_stream_frame.h).
#pragma once
#include "code_pages.h"
#include "nls_unicode_forms.h"

// Byte to code point; an undefined byte is one bad character.
struct SbcsDecoder {
  static constexpr unsigned kUnit = 1;
  static constexpr bool kAsciiBytes = false;
  const char16_t *table = nullptr;
  unsigned decode(const uint8_t *p, size_t, char32_t &cp, bool &bad) const {
    char16_t c = table[p[0]];
    if (c == kUndefined) {
      cp = zyn::nls::kReplacement, bad = true;
    } else {
      cp = c;
    }
    return 1;
  }
};

// Code point to byte; a code point the page lacks becomes the target's
// substitution byte.
struct SbcsEncoder {
  static constexpr unsigned kUnit = 1;
  static constexpr unsigned kAsciiWidth = 0;
  static void put_ascii(uint8_t *, uint8_t) {}
  const ReverseMap *map = nullptr;
  uint8_t substitution = 0x1A;
  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &bad) const {
    if (room < 1) return 0;
    int b = map->lookup(cp);
    if (b < 0) {
      b = substitution;
      bad = true;
    }
    out[0] = uint8_t(b);
    return 1;
  }
};
