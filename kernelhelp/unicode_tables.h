// The generated case-mapping and character-class tables (unicode_tables.cpp,
// written by tools/gen_unicode_tables.py) as the helper routines see them.
#pragma once
#include <cstdint>

namespace zyn::kernelhelp {

// A closed range of code points, first <= last. Tables of ranges are sorted
// and disjoint; a character belongs to the class when some range holds it.
struct TKZRange {
  uint32_t first;
  uint32_t last;
};
static_assert(sizeof(TKZRange) == 8);

// One entry of a case pair table: a mapping whose distance does not fit the
// signed-byte deltas. A table ends with an entry whose character is 0.
struct TKZCasePair {
  uint32_t ch;
  uint32_t mapped;
};
static_assert(sizeof(TKZCasePair) == 8);

// Characters per case block, blocks indexed (characters below 0x10000 only),
// and the delta that sends a character to its pair table.
inline constexpr uint32_t kCaseBlockSize = 128;
inline constexpr uint32_t kCaseIndexEntries = 512;
inline constexpr uint32_t kCaseBlocks = 19;
inline constexpr int8_t kCasePairDelta = -128;

// Index of 512 entries, one per block of 128 characters: -1 when no
// character of the block changes case, else the offset of the block's 128
// deltas in both delta tables.
extern const int16_t caseBlockIndex[kCaseIndexEntries];
// Per character of a mapped block: mapped = character + delta; 0 leaves it
// unchanged; kCasePairDelta means "look in the pair table".
extern const int8_t lowerCaseDeltas[kCaseBlocks * kCaseBlockSize];
extern const int8_t upperCaseDeltas[kCaseBlocks * kCaseBlockSize];
// 19 and 20 pairs, each table ended by a zero character.
extern const TKZCasePair lowerCasePairs[20];
extern const TKZCasePair upperCasePairs[21];

// The character classes as one mask per code point, in two levels: the
// index has one entry per block of kClassBlockSize code points, the offset
// in classBlockMasks of the block's masks (equal blocks are stored once). The
// masks are built from the range tables below; a test compares the two on
// every code point.
inline constexpr uint32_t kClassBlockSize = 256;
inline constexpr uint32_t kClassIndexEntries = 0x110000 / kClassBlockSize;
enum : uint8_t {
  kClassDigit = 0x01,
  kClassSpace = 0x02,
  kClassLower = 0x04,
  kClassUpper = 0x08,
  kClassAlpha = 0x10,
  kClassPrint = 0x20,
};
extern const uint16_t classBlockIndex[kClassIndexEntries];
extern const uint8_t classBlockMasks[];

// The class ranges the masks are built from: sorted, disjoint.
extern const TKZRange digitRanges[];
extern const uint32_t digitRangesCount;
extern const TKZRange spaceRanges[];
extern const uint32_t spaceRangesCount;
extern const TKZRange lowerRanges[];
extern const uint32_t lowerRangesCount;
extern const TKZRange upperRanges[];
extern const uint32_t upperRangesCount;
extern const TKZRange alphaRanges[];
extern const uint32_t alphaRangesCount;
extern const TKZRange printRanges[];
extern const uint32_t printRangesCount;

}  // namespace zyn::kernelhelp
