// The reader of registry seeds (QKRN_REGISTRY and QKRN_REGISTRY_FILE): how
// the text splits into entries and what one entry says. It touches no
// kernel state, so the registry applies what it reads and the fuzz target
// reads anything.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace zyn::qkrn {

constexpr size_t kSeedKeyMax = 256;    // characters of a key
constexpr size_t kSeedTextMax = 4096;  // characters of a type-4 value

// One entry: "key=3:value", "key=4:text" or "-key".
struct SeedEntry {
  bool remove = false;
  char32_t key[kSeedKeyMax];
  uint64_t keylen = 0;
  uint32_t type = 0;        // TK_REG_INT or TK_REG_TEXT
  int64_t value = 0;        // type 3
  char32_t *text = nullptr; // the caller's kSeedTextMax characters; a type-4 value is decoded into it
  uint64_t textlen = 0;
};

// Reads one entry [s, s+n) (blanks already trimmed). False when it is
// malformed: no "=", an empty or over-long key, a type other than 3 or 4,
// a number that is not whole (see parse_seed_integer), text that is not
// UTF-8 or is too long, or a NUL byte anywhere.
bool parse_seed_entry(const char *s, size_t n, SeedEntry *out);

// A whole type-3 value: an optional "-" and decimal digits within the 64-bit
// range, or "0x" and one to sixteen hexadecimal digits (the bit pattern).
bool parse_seed_integer(const char *s, size_t n, int64_t *out);

// Decodes UTF-8 [s, s+n) into out (cap characters); -1 when the text is not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF
// included) or does not fit.
int64_t seed_utf8_decode(const char *s, size_t n, char32_t *out, size_t cap);

// The next entry of text[0, len) from *at on, entries separated by sep:
// [*a, *b) without leading and trailing blanks, tabs and CRs; empty entries
// and, when comments is set, those starting with "#" are skipped. False
// when none is left.
bool next_seed_entry(const char *text, size_t len, char sep, bool comments, size_t *at, size_t *a, size_t *b);

}  // namespace zyn::qkrn
