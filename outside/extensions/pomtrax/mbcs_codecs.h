// A multi-byte code page as a decoder and an encoder of the shared stream
// frame, with the reverse map (code point to code) built from its table.
#pragma once
#include "mbcs_tables.h"
#include "nls_unicode_forms.h"
#include "qkrn.h"

// Code point to code: 256 blocks of 256 code points (block index 0: none
// mapped). An entry is (bytes << 24) | code, 0 when there is none.
struct MbcsReverse {
  bool trail[256];          // bytes that follow a lead byte in some code
  uint16_t block[256];
  uint32_t entries[][256];

  uint32_t lookup(char32_t cp) const { return cp > 0xFFFF ? 0 : entries[block[cp >> 8]][cp & 0xFF]; }
};

MbcsReverse *build_mbcs_reverse(const MbcsTable *t, TKPool *pool);
const MbcsReverse *mbcs_reverse(const MbcsTable *t, const MbcsReverse **slot, TKPool *pool);

// Code to code point. A lead byte with an undefined trail is one bad
// character of two bytes when the trail byte is a trail byte of the page,
// else of one byte (the next byte is read again on its own).
struct MbcsDecoder {
  static constexpr unsigned kUnit = 1;
  static constexpr bool kAsciiBytes = false;
  const MbcsTable *t = nullptr;
  const MbcsReverse *r = nullptr;

  unsigned bad_char(char32_t &cp, bool &bad, unsigned used) const {
    cp = zyn::nls::kReplacement, bad = true;
    return used;
  }

  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    uint8_t b = p[0];
    char16_t s = t->single[b];
    if (s < kMbcsLead) {
      cp = s;
      return 1;
    }
    if (s == kMbcsUndefined) return bad_char(cp, bad, 1);
    if (avail < 2) return 0;
    uint8_t t1 = p[1];
    if (b == 0x8F && t->three) {
      if (t1 < 0xA1 || t1 > 0xFE) return bad_char(cp, bad, 1);
      if (avail < 3) return 0;
      uint8_t t2 = p[2];
      if (t2 < 0xA1 || t2 > 0xFE) return bad_char(cp, bad, 2);
      char16_t v = t->three[(t1 - 0xA1) * 94 + (t2 - 0xA1)];
      if (v == kMbcsUndefined) return bad_char(cp, bad, 3);
      cp = v;
      return 3;
    }
    uint16_t row = t->lead_row[b];
    if (t1 < 0x40 || row == 0) return bad_char(cp, bad, 1);
    char16_t v = t->rows[(row - 1) * 192 + (t1 - 0x40)];
    if (v == kMbcsUndefined) return bad_char(cp, bad, r->trail[t1] ? 2 : 1);
    cp = v;
    return 2;
  }
};

// Code point to code; a code point the page lacks becomes the target's
// single-byte substitution character.
struct MbcsEncoder {
  static constexpr unsigned kUnit = 1;
  static constexpr unsigned kAsciiWidth = 0;
  static void put_ascii(uint8_t *, uint8_t) {}
  const MbcsReverse *r = nullptr;
  uint8_t substitution = 0x1A;

  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &bad) const {
    uint32_t e = r->lookup(cp);
    if (e == 0) {
      if (room < 1) return 0;
      out[0] = substitution;
      bad = true;
      return 1;
    }
    unsigned n = e >> 24;
    if (room < n) return 0;
    for (unsigned i = 0; i < n; ++i) out[i] = uint8_t(e >> (8 * (n - 1 - i)));
    return n;
  }
};
