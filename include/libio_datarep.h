// The data representation of a host: 24 bytes that say how the host lays
// out numbers and text, as member headers store it and as the services of
// destination 2 (`wzxdevq`) answer it. Defined here once; the stand-in
// module of destination 2 and library I/O both build it from this header.
//
//  byte  0  length of the descriptor (24)
//  byte  1  byte order: 1 big-endian, 2 little-endian
//  byte  2  character set: 1 ASCII, 2 EBCDIC
//  byte  4  floating-point format: 1 IEEE 754
//  byte  7  size of a short in bytes
//  byte  9  size of an int
//  byte 10  size of a long
//  byte 11  size of a long long
//  byte 12  size of a pointer
//  byte 15  high nibble: size of a float
//  byte 17  size of a double
//  byte 18  size of a size_t
//  byte 22  exponent k of the data alignment (2^k bytes)
//  byte 23  version of this layout (1)
// The other bytes are zero. `WC_UHB_mask` selects exactly the bytes above
// (with the high nibble of byte 15): two representations that agree under
// it lay data out alike.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kDataRepBytes = 24;

struct DataRep {
  uint8_t bytes[kDataRepBytes];
};
static_assert(sizeof(DataRep) == kDataRepBytes);

constexpr uint8_t kDataRepBigEndian = 1, kDataRepLittleEndian = 2;
constexpr uint8_t kDataRepAscii = 1, kDataRepEbcdic = 2;
constexpr uint8_t kDataRepIeee = 1;
constexpr int kDataRepByteOrder = 1, kDataRepCharset = 2, kDataRepFloat = 4, kDataRepAlignment = 22;

constexpr uint8_t WC_UHB_mask[kDataRepBytes] = {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF,
                                                0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xF0,
                                                0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};

// This host's representation.
inline DataRep native_data_rep() {
  DataRep r{};
  const uint16_t probe = 1;
  r.bytes[0] = kDataRepBytes;
  r.bytes[kDataRepByteOrder] = *reinterpret_cast<const uint8_t *>(&probe) ? kDataRepLittleEndian : kDataRepBigEndian;
  r.bytes[kDataRepCharset] = kDataRepAscii;
  r.bytes[kDataRepFloat] = kDataRepIeee;
  r.bytes[7] = sizeof(short);
  r.bytes[9] = sizeof(int);
  r.bytes[10] = sizeof(long);
  r.bytes[11] = sizeof(long long);
  r.bytes[12] = sizeof(void *);
  r.bytes[15] = static_cast<uint8_t>(sizeof(float) << 4);
  r.bytes[17] = sizeof(double);
  r.bytes[18] = sizeof(size_t);
  r.bytes[kDataRepAlignment] = 3;
  r.bytes[23] = 1;
  return r;
}

// Non-zero when the two representations differ in a byte the mask selects
// (a null mask compares every byte).
inline int32_t data_reps_differ(const uint8_t *a, const uint8_t *b, const uint8_t *mask) {
  for (int i = 0; i < kDataRepBytes; ++i) {
    const uint8_t m = mask ? mask[i] : 0xFF;
    if ((a[i] & m) != (b[i] & m)) return 1;
  }
  return 0;
}

// ---- Conversion between representations (the services of destination 2) ----
// A field map is a list of 32-bit words: kFieldMapStart, one word per field
// in offset order, kFieldMapEnd and a zero word. A field word holds its
// type in the first byte, a flag byte (0x40 or 0) and an element count in
// the low 16 bits; each field lies at its natural alignment in the
// representation (at most 2^k bytes, k from byte 22).
constexpr uint32_t kFieldMapStart = 0x09000000u, kFieldMapEnd = 0x0A000000u;
constexpr uint8_t kFieldBytes = 0x07, kFieldText = 0x06, kFieldFloat8 = 0x05, kFieldInt32 = 0x1B,
                  kFieldInt64 = 0x01;
// The type code `wzxinqt` is asked about for an 8-byte float.
constexpr int32_t kTypeCodeFloat8 = 0x05000000;

// The conversion control block (368 bytes, cleared before use).
struct WzxConvertBlock {
  const uint32_t *map;          // word 0
  const uint8_t *from_rep;      // word 1
  const uint8_t *to_rep;        // word 2
  uint64_t reserved3[5];
  uint64_t mode;                // word 8: 3
  const void *source;           // words 9 to 12
  int64_t source_length;
  void *target;
  int64_t target_length;
  int64_t converted_length;     // word 13: written by an execution
  uint64_t reserved14[32];
};
static_assert(sizeof(WzxConvertBlock) == 368 && offsetof(WzxConvertBlock, mode) == 64 &&
              offsetof(WzxConvertBlock, source) == 72 && offsetof(WzxConvertBlock, target_length) == 96 &&
              offsetof(WzxConvertBlock, converted_length) == 104);
constexpr uint64_t kConvertMode = 3;
// With this bit in `mode` an execution only computes the converted length
// of the source: nothing is written and the target may be null.
constexpr uint64_t kConvertLengthOnly = 0x800000;
// A field count that takes as many elements as the rest of the source
// holds: an array of the length given.
constexpr uint32_t kFieldCountRest = 0xFFFF;

// True when a representation is not given: 24 zero bytes or 24 blanks.
inline bool data_rep_unset(const uint8_t *rep) {
  bool zero = true, blank = true;
  for (int i = 0; i < kDataRepBytes; ++i) {
    zero = zero && rep[i] == 0;
    blank = blank && rep[i] == ' ';
  }
  return zero || blank;
}

// The vector-call stubs of destination 2 that library I/O calls.
extern "C" {
int32_t wzxdevq_DEST_2_2(uint8_t *representation, int32_t zero);  // this host's representation, 24 bytes
int32_t wzxopen_DEST_2_3(WzxConvertBlock *block);
int32_t wzxexec_DEST_2_4(WzxConvertBlock *block);
int32_t wzxclos_DEST_2_5(WzxConvertBlock *block);
int32_t wzxinqt_DEST_2_6(const uint8_t *rep, int32_t type, int32_t *length, int32_t *alignment);
int32_t wzxrdif_DEST_2_10(const uint8_t *a, const uint8_t *b, const uint8_t *mask);
int32_t wzxncap_DEST_2_11(const uint8_t *rep);
// With `second` nonzero: the 48-byte older form of two descriptors, the
// second at the address `second` (the remote link's short exchange vector).
int32_t wzxv829_DEST_2_12(uint8_t *old_rep, uint8_t *rep, int64_t second, int64_t);
int32_t wzxv928_DEST_2_13(const uint8_t *rep, uint8_t *old_rep, int64_t second, int64_t);
}
