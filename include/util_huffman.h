// The compact coding of message texts: one fixed prefix code for the
// printable ASCII characters (3 to 9 bits, most significant bit first) and
// an escape for runs of one character. The message-file reader expands coded
// records with `wzhuffd`; the library compiler in tools/ codes them with the
// same code (tools/huffman_code.py, from which the tables are generated).
// Both routines are pure: no state, no allocation.
#pragma once
#include <cstdint>
#include "rc_messages.h"
#include "rc_util.h"

extern "C" {

constexpr int kWtblSlotWzhuffc = 300;
constexpr int kWtblSlotWzhuffd = 301;

// Codes `length` bytes of `text` into `output`, which holds at least
// ceil(9 * length / 8) bytes, and stores the number of bytes written in
// *output_length. Returns 0, or WZ_INVALID_CHARACTER for a byte without a
// code (a control character, 0x7F or above); *output_length is then not set.
// A length whose coded size might not fit an int32 is refused with
// WZ_DOES_NOT_FIT before anything is read; a negative length codes nothing.
int32_t wzhuffc(const char *text, int32_t length, char *output, int32_t *output_length);

// Expands `input_length` coded bytes into `output`. On entry *output_length
// is the room the output area has; on return it is the number of characters
// written. A stream that would expand past the room stops there, the area
// full, with WK_TEXT_DOES_NOT_FIT. A corrupt stream is no failure: it yields
// whatever its bits decode to (the two unassigned 9-bit values give byte 0).
// Zero bits at the end of the input are padding; a negative length or room
// is taken as 0.
int32_t wzhuffd(const char *input, int32_t input_length, char *output, int32_t *output_length);

}  // extern "C"

namespace zyn::util {

struct HuffmanCode {
  uint16_t code;    // right-aligned
  uint16_t length;  // bits; 0: the character has no code
};
static_assert(sizeof(HuffmanCode) == 4);

// The escape, as the encoder writes it: 9 bits of value 31, then the count
// of further copies in 8 bits, then the character's code.
constexpr HuffmanCode kHuffmanEscape = {31, 9};
constexpr int kHuffmanCountBits = 8;
// The decoder's tables call the escape 0x7F.
constexpr uint8_t kHuffmanEscapeChar = 0x7F;

extern const HuffmanCode lookup[128];  // per character: its code
extern const uint8_t lens[128];        // per character: its code length (9 for 0x7F, the escape)
extern const uint8_t look1[128];       // per 7-bit prefix: the character of 3-7 bits, 0 for a 9-bit code
extern const uint8_t look2[64];        // per 9-bit code value: the character, 0x7F escape, 0 unassigned
// look1 and look2 in one: per next nine bits of the stream, length << 8 | character.
extern const uint16_t decode9[512];

}  // namespace zyn::util
