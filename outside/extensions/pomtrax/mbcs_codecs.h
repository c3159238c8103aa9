// A multi-byte code page as a decoder and an encoder of the shared stream
// frame, with the reverse map (code point to code) built from its table.
//
// The stateful forms keep their state in a word the stage routine owns: the
// decoder's (shift and designations seen) goes from call to call in the
// caller's stream state, so a shift or an escape sequence before the end of
// one piece holds for the next; the encoder's starts afresh in every call
// and is brought back to the initial state at the call's end (finish), so
// every piece of output stands on its own.
#pragma once
#include "mbcs_tables.h"
#include "nls_unicode_forms.h"
#include "qkrn.h"
#include "scsu_codec.h"

// Code point to code: blocks of 256 code points over all of Unicode (block
// index 0: none mapped). An entry is the code + 1, 0 when there is none.
constexpr uint32_t kMbcsBlocks = 0x110000 >> 8;
struct MbcsReverse {
  bool trail[256];  // bytes that follow a lead byte in some two-byte code
  uint16_t block[kMbcsBlocks];
  uint32_t entries[][256];

  // The code of a code point, or -1.
  int64_t lookup(char32_t cp) const {
    if (cp > 0x10FFFF) return -1;
    uint32_t e = entries[block[cp >> 8]][cp & 0xFF];
    return e ? int64_t(e) - 1 : -1;
  }
};

MbcsReverse *build_mbcs_reverse(const MbcsTable *t, TKPool *pool);
const MbcsReverse *mbcs_reverse(const MbcsTable *t, const MbcsReverse **slot, TKPool *pool);

// The bytes of a code: its integer's significant bytes.
inline unsigned code_length(uint32_t code) {
  return code > 0xFFFFFF ? 4 : code > 0xFFFF ? 3 : code > 0xFF ? 2 : 1;
}

// GB18030's four-byte code of a code point the table does not hold as a
// shorter code, 0 when there is none.
uint32_t gb18030_four_byte_code(const MbcsTable *t, char32_t cp);

// What the codecs of a page need: its table, and the reverse maps of the
// page and (ISO-2022) of its character-set pages.
struct MbcsSide {
  const MbcsTable *table = nullptr;
  const MbcsReverse *reverse = nullptr;
  const MbcsReverse *sets[2] = {nullptr, nullptr};
};

// Code to code point. A lead byte with an undefined trail is one bad
// character of two bytes when the trail byte is a trail byte of the page,
// else of one byte (the next byte is read again on its own). Shifts and
// escape sequences answer zyn::nls::kNoCharacter.
struct MbcsDecoder {
  static constexpr unsigned kUnit = 1;
  static constexpr bool kAsciiBytes = false;
  MbcsSide side;
  uint32_t *state = nullptr;  // the stateful forms' word; never null for them
  ScsuWindows *windows = nullptr;  // the compression scheme's state; never null for it

  // A single byte or a two-byte code of a plain page's rows, the bulk of
  // any text, inline in the stream's loop; everything else (bad codes,
  // planes, the other forms) out of line.
  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    const MbcsTable *t = side.table;
    if (t->form == MbcsForm::kPlain) [[likely]] {
      const uint8_t b = p[0];
      const char16_t single = t->single[b];
      if (single < kMbcsLead) {
        cp = single;
        return 1;
      }
      if (single == kMbcsLead && avail >= 2 && !(t->plane_lead && b == t->plane_lead) && t->lead_row[b] != 0 &&
          p[1] >= 0x40) {
        const char32_t v = t->rows[(t->lead_row[b] - 1) * 192 + (p[1] - 0x40)];
        if (v != kMbcsNone) {
          cp = v;
          return 2;
        }
      }
    }
    return decode_other(p, avail, cp, bad);
  }
  unsigned decode_other(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const;
};

// Code point to code; a code point the page lacks becomes the target's
// single-byte substitution character.
struct MbcsEncoder {
  static constexpr unsigned kUnit = 1;
  static constexpr unsigned kAsciiWidth = 0;
  static void put_ascii(uint8_t *, uint8_t) {}
  MbcsSide side;
  uint8_t substitution = 0x1A;
  uint32_t *state = nullptr;  // the stateful forms' word, 0 at the start of a call

  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &bad) const;
  // The bytes that bring the output back to the initial state (room for
  // them is kept by every encode); answers how many it wrote.
  unsigned finish(uint8_t *out, size_t room) const;
};
