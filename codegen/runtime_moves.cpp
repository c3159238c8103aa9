// Run-time moves, update moves, collating keys and general comparisons.
// Everything works on bytes in the stored (big-endian) order, so the
// results are the same on every target. The key of a number is the
// utility services' sortable image (wzcsdbl, wzrsdbl); character moves
// are vzmp's.
#include "runtime_moves.h"

#include <algorithm>
#include <cstring>

#include "util_foreign.h"
#include "util_strings.h"

namespace {

constexpr int32_t kNumberBytes = 8;
constexpr uint8_t kBlank = 0x20;
// A missing value is recognised by three bytes: two of this lead, then the letter byte.
constexpr uint8_t kMissingLead = 0xFF;
constexpr uint8_t kDotLetter = 0xFE;      // third byte of "."
constexpr uint8_t kSpecialLetter = 0xFF;  // third byte of "_"
// ~0x20 is 0xDF, so padding a descending character key with it equals complementing trailing
// blanks.
constexpr uint8_t kBlankKey = 0xDF;       // a complemented blank

int32_t length_of(int32_t n) { return n < 0 ? 0 : n; }
int32_t number_length(int32_t n) { return std::clamp(n, 0, kNumberBytes); }

// The number widened with zero bytes to 8.
struct Number {
  // Shortened numbers drop low-order bytes, so zeros restore them: FF FF FE becomes the full "."
  // image. A length of 0 or less leaves all zeros, the number 0.
  uint8_t bytes[kNumberBytes] = {};
  Number(const uint8_t *source, int32_t length) {
    if (length > 0) memcpy(bytes, source, static_cast<size_t>(number_length(length)));
  }
  // Needs the third byte: FF FF shortened to 2 bytes is widened with 00 there, matches neither
  // letter and is moved like any number.
  bool missing_letter(uint8_t letter) const {
    return bytes[0] == kMissingLead && bytes[1] == kMissingLead && bytes[2] == letter;
  }
};

// The first `length` bytes of the number (at most 8).
void store(const uint8_t *bytes, uint8_t *destination, int32_t length) {
  // Shortening cuts bytes without rounding. With a length above 8, the destination's bytes from
  // the ninth on keep their contents.
  if (length > 0) memcpy(destination, bytes, static_cast<size_t>(number_length(length)));
}

// The update rule of numbers: "." keeps the destination, "_" stores ".".
void update_number(const Number &n, uint8_t *destination, int32_t length) {
  if (n.missing_letter(kDotLetter)) return;
  store(n.missing_letter(kSpecialLetter) ? my_dot_miss : n.bytes, destination, length);
}

// True for a length of 0, which is why a lone "_" counts as "_" followed by blanks.
bool all_blank(const uint8_t *s, int32_t length) {
  return std::all_of(s, s + length, [](uint8_t b) { return b == kBlank; });
}

// The update rule of character data: false when the destination is kept;
// *blank_it when it is to be blanked.
bool update_characters(const uint8_t *source, int32_t length, bool *blank_it) {
  *blank_it = length > 0 && source[0] == '_' && all_blank(source + 1, length - 1);
  // "_" alone or "_  " blanks the destination, "_A" is ordinary data, and only blanks keep it.
  // Length 0 also answers false, so callers settle the empty source themselves.
  return *blank_it || !all_blank(source, length);
}

// Inverting each byte reverses unsigned byte order, which turns an ascending key into a descending
// one and back.
void complement(uint8_t *bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// The ascending key of the source's first n bytes (n at most 8) and the
// pad byte that follows it.
uint8_t ascending_key(const uint8_t *source, int32_t n, uint8_t *key) {
  memcpy(key, source, static_cast<size_t>(n));
  // The sign has to be taken before wzcsdbl rewrites the key in place. 80 00 is negative zero and
  // pads like zero with 00, while C0 08 is negative and pads with FF. Missing values have the sign
  // bit set, so they pad with FF too.
  const bool negative_zero_or_positive = !(key[0] & 0x80) || [&] {
    for (int32_t i = 1; i < n; ++i)
      if (key[i]) return false;
    return key[0] == 0x80;
  }();
  wzcsdbl(key, n);
  return negative_zero_or_positive ? 0x00 : 0xFF;
}

void fill(uint8_t *destination, int32_t from, int32_t to, uint8_t byte) {
  if (to > from) memset(destination + from, byte, static_cast<size_t>(to - from));
}

// Bytes compare unsigned. "AB" against "ABC" agrees over 2 bytes, then 'C' is above a blank in the
// second operand, giving -3; "AB" against "AB " gives 0. A tail byte below 0x20 makes the longer
// operand the smaller one.
int32_t compare_general(const uint8_t *a, int32_t la, const uint8_t *b, int32_t lb) {
  la = length_of(la);
  lb = length_of(lb);
  const int32_t common = std::min(la, lb);
  // Positions are 1-based so that a difference in the very first byte gives 1 or -1 and not 0,
  // which means equal.
  for (int32_t i = 0; i < common; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -(i + 1) : i + 1;
  for (int32_t i = common; i < la; ++i)
    if (a[i] != kBlank) return a[i] > kBlank ? i + 1 : -(i + 1);
  for (int32_t i = common; i < lb; ++i)
    if (b[i] != kBlank) return b[i] > kBlank ? -(i + 1) : i + 1;
  return 0;
}

}  // namespace

extern "C" {

// The header's extern declaration gives this const external linkage; without it the array would be
// local to this file.
const uint8_t my_dot_miss[8] = {0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0};

void vvgmvch(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  vzmp(reinterpret_cast<const char *>(source), source_length, reinterpret_cast<char *>(destination),
       destination_length);
}

void vvgmvdbl(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  store(Number(source, source_length).bytes, destination, destination_length);
}

// The length argument is ignored: 8 bytes are read whatever it says.
void vvg8to8up(const uint8_t *source, int32_t, uint8_t *destination) {
  update_number(Number(source, kNumberBytes), destination, kNumberBytes);
}

void vvgxto8up(const uint8_t *source, int32_t source_length, uint8_t *destination) {
  update_number(Number(source, source_length), destination, kNumberBytes);
}

void vvgxtoyup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  update_number(Number(source, source_length), destination, destination_length);
}

void vvgnechup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  source_length = length_of(source_length);
  bool blank_it = false;
  // An empty source skips the update rule and falls through to a move of length 0, which blanks
  // the destination. vvgeqchup differs here: it keeps the destination.
  if (source_length > 0 && !update_characters(source, source_length, &blank_it)) return;
  // Length 0 makes the move pure blank padding, so the "_" itself is not copied.
  vvgmvch(source, blank_it ? 0 : source_length, destination, destination_length);
}

void vvgeqchup(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  source_length = length_of(source_length);
  bool blank_it = false;
  if (source_length == 0 || !update_characters(source, source_length, &blank_it)) return;
  vvgmvch(source, blank_it ? 0 : source_length, destination, destination_length);
}

// The key covers only the source bytes that fit. Bytes after them, including those past the
// eighth, get the pad chosen by sign.
void vvgmvcoll(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  destination_length = length_of(destination_length);
  const int32_t n = std::min(number_length(source_length), destination_length);
  // ascending_key cannot take n of 0, so an empty source gets a key of zeros here.
  if (n == 0) return fill(destination, 0, destination_length, 0x00);
  const uint8_t pad = ascending_key(source, n, destination);
  fill(destination, n, destination_length, pad);
}

void vvgmvcolldesc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  vvgmvcoll(source, source_length, destination, destination_length);
  // The pad is complemented along with the key: trailing 00 becomes FF and the reverse, keeping
  // the whole field in descending order.
  complement(destination, length_of(destination_length));
}

void vvgmvdecoll(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  destination_length = length_of(destination_length);
  const int32_t n = std::min(number_length(source_length), destination_length);
  if (n > 0) {
    memcpy(destination, source, static_cast<size_t>(n));
    wzrsdbl(destination, n);
  }
  // Here the padding is zero for either sign, since these are the low-order bytes of a number
  // again and no longer of a key.
  fill(destination, n, destination_length, 0x00);
}

// Complementing first recovers the ascending key, which vvgmvdecoll then decodes. The local copy
// leaves the source unchanged, and n of at most 8 keeps within it.
void vvgmvdecolldesc(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  uint8_t key[kNumberBytes];
  const int32_t n = number_length(source_length);
  memcpy(key, source, static_cast<size_t>(n));
  complement(key, n);
  vvgmvdecoll(key, n, destination, destination_length);
}

// Character keys have no 8-byte limit. "A" into 3 bytes gives BE DF DF, the same key as "A" with
// two blanks.
void vvgmvcollarea(const uint8_t *source, int32_t source_length, uint8_t *destination, int32_t destination_length) {
  destination_length = length_of(destination_length);
  const int32_t n = std::min(length_of(source_length), destination_length);
  if (n > 0) memcpy(destination, source, static_cast<size_t>(n));
  complement(destination, n);
  fill(destination, n, destination_length, kBlankKey);
}

int32_t vvgcgeq(const uint8_t *first, int32_t length, const uint8_t *second) {
  return compare_general(first, length, second, length);
}
int32_t vvgcg1gt(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length) {
  return compare_general(first, first_length, second, second_length);
}
// The operands are not swapped: the sign is that of first minus second, as in vvgcg1gt and
// vvgcgunk.
int32_t vvgcg2gt(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length) {
  return compare_general(first, first_length, second, second_length);
}
int32_t vvgcgunk(const uint8_t *first, int32_t first_length, const uint8_t *second, int32_t second_length) {
  return compare_general(first, first_length, second, second_length);
}

}  // extern "C"
