// Run-time translations that TRANS_ calls: doubles to and from the foreign
// float forms, integers between byte orders and widths with clamping, and
// characters through a 256-byte table. Every routine takes (source, source
// length, destination, destination length) and answers an int32. Host
// doubles are big-endian images, possibly shortened to their first bytes,
// on every target; a length below 0 counts as 0 and the float routines
// never read or write more than 8 bytes of a field.
#pragma once
#include <cstdint>

extern "C" {

// Bits of the representation word of a TRANS_ operand.
constexpr uint32_t kReprHost = 0x1;        // big-endian double or integer
constexpr uint32_t kReprTransport = 0x2;   // hexadecimal float, ASCII missing codes
constexpr uint32_t kReprVax = 0x4;         // VAX D float
constexpr uint32_t kReprIbm = 0x8;         // hexadecimal float, EBCDIC missing codes
constexpr uint32_t kReprSwapped = 0x20;    // little-endian double or integer
constexpr uint32_t kReprPc = 0x80;         // little-endian double, PC missing codes

// What the float writers answer when the value lay outside the foreign
// range and was clamped.
constexpr int32_t kTranslateClamped = 0x2001;

// Host doubles to foreign forms; 0 or kTranslateClamped.
int32_t vvgcidbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgctdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgcvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgcvbs(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgcvpc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgcedbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 uint32_t representation);
int32_t vmgmvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);

// Foreign forms to host doubles; all answer 0.
int32_t vvgridbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgrtdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgrvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgrvbs(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgrvpc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgredbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 uint32_t representation);

// Integers of any length: nb big- to big-endian, bs little- to little-,
// sct big- to little-, srt little- to big-endian; t signed, u unsigned.
// 0 when the value fits the destination, 1 when it got the clamp.
int32_t vvgnbint(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgnbinu(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgbsint(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgbsinu(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgsctint(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgsctinu(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgsrtint(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
int32_t vvgsrtinu(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length);
// The clamps: 32-bit limits for destinations of more than 2 bytes, 16-bit
// limits for 1 or 2 bytes (a 1- or 3-byte field takes the low bytes).
extern const int32_t vg_macint, vg_macnint;
extern const uint32_t vg_macuint;
extern const int16_t vg_macshort, vg_macnshort;
extern const uint16_t vg_macushort;

// Characters: destination byte k is table[source byte k]; a longer
// destination is filled with table[0x20]. Both answer 0.
int32_t vvgtxxltr(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                  const uint8_t *table);
int32_t vvgtxxlt(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length,
                 const uint8_t *table);

// Missing-value codes by index (1 "_", 2 ".", 3.. "A"..): the first byte of
// the EBCDIC hexadecimal form, the PC code byte; and, by the complemented
// PC byte less 45 (less 18 more from 2 on), the host code byte.
extern const uint8_t v_ibm_miss[29];
extern const uint8_t v_pcmissing[30];
extern const uint8_t v_ieeemissing[29];

}  // extern "C"
