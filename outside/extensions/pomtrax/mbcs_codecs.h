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
  // What the inline steps read of a plain page, kept beside the table so
  // that the loop holds it in registers (the output it writes could alias
  // the table as far as the compiler knows).
  const uint32_t *byte;
  const char32_t *pair;
  const uint8_t *lead_flag;
  bool plain;

  MbcsDecoder(const MbcsSide &s, uint32_t *st = nullptr, ScsuWindows *w = nullptr)
      : side(s),
        state(st),
        windows(w),
        byte(s.table->byte),
        pair(s.table->pair),
        lead_flag(s.table->lead_flag),
        plain(s.table->form == MbcsForm::kPlain) {}

  // A single byte or a two-byte code of a plain page's rows, the bulk of
  // any text, inline in the stream's loop; everything else (bad codes,
  // planes, the other forms) out of line.
  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    if (plain) [[likely]] {
      const uint32_t e = byte[p[0]];
      const char16_t one = char16_t(e);
      if (one < kMbcsLead) {
        cp = one;
        return 1;
      }
      if (avail >= 2) {
        const char32_t v = pair[(e >> 16) + p[1]];
        if (v != kMbcsNone) {
          cp = v;
          return 2;
        }
      }
    }
    // Through values and temporaries, so that neither this decoder nor the
    // loop's own cp and bad ever have their address taken: they stay in
    // registers.
    char32_t other_cp = 0;
    bool other_bad = false;
    const unsigned used = decode_other(side, state, windows, p, avail, other_cp, other_bad);
    cp = other_cp;
    bad |= other_bad;
    return used;
  }
  static unsigned decode_other(MbcsSide side, uint32_t *state, ScsuWindows *windows, const uint8_t *p, size_t avail,
                               char32_t &cp, bool &bad);

  // The characters of a plain page's 64 bytes at once, for the stream's
  // loop (zyn::nls::BlockDecoder): every character that starts in in[0, 64)
  // goes to emit, in order; answers the bytes they took (65 when a code
  // that starts at in[63] takes in[64]), or 0 when the block holds anything
  // but single bytes and two-byte codes of the rows (what was emitted then
  // stands for nothing and the caller takes it back). Character by
  // character, whether a byte leads a code is a coin toss in mixed text
  // that the processor guesses wrong half the time; here the places of the
  // characters come first, from bit masks, and nothing branches on the
  // text.
  template <class Emit>
  [[gnu::always_inline]] size_t decode_block(const uint8_t *in, Emit &&emit) const {
    if (!plain) return 0;
    uint64_t lead = 0;
    for (unsigned k = 0; k < 64; k += 8) {
      const uint8_t *at = in + k;
      const uint64_t eight = uint64_t(lead_flag[at[0]]) | uint64_t(lead_flag[at[1]]) << 1 |
                             uint64_t(lead_flag[at[2]]) << 2 | uint64_t(lead_flag[at[3]]) << 3 |
                             uint64_t(lead_flag[at[4]]) << 4 | uint64_t(lead_flag[at[5]]) << 5 |
                             uint64_t(lead_flag[at[6]]) << 6 | uint64_t(lead_flag[at[7]]) << 7;
      lead |= eight << k;
    }
    // A lead byte takes the next byte, whatever it is; a run of bytes that
    // could lead pairs up from its start, so its bytes at odd distances from
    // the start are trail bytes (and the byte after an odd-length run). The
    // run starts of odd parity, added to the runs, carry through each run
    // and flip the parity mask where a run starts on an even place.
    constexpr uint64_t kEven = 0x5555555555555555ull;
    const uint64_t follows = lead << 1;
    const uint64_t odd_starts = lead & ~kEven & ~follows;
    uint64_t sum;
    const bool carry = __builtin_add_overflow(odd_starts, lead, &sum);
    const uint64_t trail = (kEven ^ (sum << 1)) & follows;
    uint32_t bad = 0;
    for (uint64_t m = ~trail; m; m &= m - 1) {
      const size_t k = static_cast<size_t>(__builtin_ctzll(m));
      const uint32_t e = byte[in[k]];
      const uint32_t one = e & 0xFFFF;
      const uint32_t two = pair[(e >> 16) + in[k + 1]];
      const uint32_t take_two = 0u - (uint32_t(lead >> k) & 1);
      const uint32_t cp = (two & take_two) | (one & ~take_two);
      // No character: kMbcsUndefined (a single byte) or kMbcsNone (a pair);
      // the encoder is given a harmless 0 in its place.
      const uint32_t none = ((cp + 1) & ~0x10000u) == 0;
      bad |= none;
      emit(char32_t(cp & (none - 1)));
    }
    return bad ? 0 : 64 + carry;
  }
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
