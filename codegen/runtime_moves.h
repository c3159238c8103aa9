// Run-time routines that generated code calls for what its move and
// comparison emitters do not inline: blank-padded character moves, moves
// of shortened numbers, update moves, collating keys and the general
// character comparisons. Numbers are big-endian IEEE doubles, possibly
// shortened to their first 1 to 8 bytes, on every target.
#pragma once
#include <cstdint>

extern "C" {

// Moves (source, source length, destination, destination length). A
// negative length counts as 0; numbers never read or write beyond 8 bytes.
void vvgmvch(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgmvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
// Update moves: a source holding the ordinary missing value leaves the
// destination alone; the special one "_" stores the ordinary one.
void vvg8to8up(const uint8_t *source, int32_t unused, uint8_t *destination);
void vvgxto8up(const uint8_t *source, int32_t source_length, uint8_t *destination);
void vvgxtoyup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
// Character update moves: an all-blank source leaves the destination
// alone, "_" and blanks blank it.
void vvgnechup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgeqchup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);

// Collating keys: ascending and descending keys of numbers, back to numbers,
// and descending keys of character data.
void vvgmvcoll(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgmvcolldesc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgmvdecoll(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgmvdecolldesc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
void vvgmvcollarea(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);

// General comparisons: 0 when equal, else +-p with p the 1-based position
// of the first difference, the sign that of first minus second; the rest
// of the longer operand is compared with blanks.
int32_t vvgcgeq(const uint8_t *first, int32_t length, const uint8_t *second);
int32_t vvgcg1gt(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length);
int32_t vvgcg2gt(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length);
int32_t vvgcgunk(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length);

// The ordinary missing value's bytes.
extern const uint8_t my_dot_miss[8];

}  // extern "C"
