// The encoding keyword trie: a static double array with tails, built offline
// by tools/gen_nls_keyword_trie.py from nls/data/encoding_keywords.txt.
#pragma once
#include <cstdint>

// One cell. An inner node s has base(s) > 0 and children at base(s) + c
// whose check is s. A cell with a negative base -t holds the rest of its one
// key at tail[t...], ended by a zero character. `value` is the id stored for
// a key ending at the cell (0 when none).
struct DACell {
  int32_t check;
  int32_t base;
  int32_t value;
  int32_t spare;
};

// The trie record. Cell 1 is the root; cell 0 is never used.
struct DoubleArray {
  int32_t cells;            // number of cells in `da`
  const char32_t *tail;     // zero-terminated suffixes
  const DACell *da;
  int32_t tail_length;      // characters in `tail`
};

// The keyword set of the encoding names: values 1-206 are encoding ids,
// 208-215 the group keywords (SYSTEM, EBCDIC, ISO, ...).
extern const DoubleArray ceikeyDA;

// The value stored for the key (kernel text of `length` characters, already
// upper-cased), or 0 when the key is absent. Visits one cell per character,
// allocates nothing and takes no lock.
int32_t dalookup(const char32_t *key, int64_t length, const DoubleArray *trie);
