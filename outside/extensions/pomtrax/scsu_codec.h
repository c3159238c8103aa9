// The Standard Compression Scheme for Unicode (UTS #6) as a multi-byte form
// of the transcoder stand-in: a decoder of the whole scheme, and a plain
// encoder (ASCII and Latin-1 in single-byte mode with window 0, everything
// else in Unicode mode) whose output any reader of the scheme reads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "nls.h"

// The decoder's state: the mode, the active window and the eight dynamic
// windows, each by the byte that defined it or, defined by the extended tag
// (SDX, UDX: beyond the BMP), by that tag's 13 bits. Between calls it lives
// in the stream state: the transcoder's words and the status bits other
// than NLS_STREAM_SUBSTITUTED (scsu_load, scsu_store), so that a stream in
// pieces reads as the whole does.
struct ScsuWindows {
  bool unicode = false;
  uint8_t active = 0;
  uint32_t offset[8];
  uint8_t code[8];        // 0 default, the defining byte, or kScsuExtended
  uint16_t extended[8];   // the extended tag's 13 bits, for kScsuExtended
};
constexpr uint8_t kScsuExtended = 0xA8;

void scsu_load(ScsuWindows &w, const TranscodeStreamState *st);
void scsu_store(const ScsuWindows &w, TranscodeStreamState *st);
// Decoder and encoder contracts of the stream frame (nls_unicode_forms.h).
unsigned scsu_decode(ScsuWindows &w, const uint8_t *p, size_t avail, char32_t &cp, bool &bad);
unsigned scsu_encode(uint32_t *state, char32_t cp, uint8_t *out, size_t room, bool &bad);
unsigned scsu_finish(uint32_t *state, uint8_t *out, size_t room);
