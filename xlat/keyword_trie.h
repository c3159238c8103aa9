// The encoding keyword trie in bytes: the double array with tails that
// tools/gen_nls_keyword_trie.py builds from nls/data/encoding_keywords.txt
// (lxloc keeps the same cells with 32-bit characters).
#pragma once
#include <cstdint>

namespace zyn::xlat {

// An inner cell s has base(s) > 0 and children at base(s) + byte whose check
// is s; a negative base -t is a leaf whose rest of key is tail[t...], ended
// by a zero byte. `value` is the code of a key ending at the cell, 0 none.
struct TrieCell {
  int32_t check;
  int32_t base;
  int32_t value;
  int32_t spare;
};

struct ByteTrie {
  int32_t cells;  // cell 1 is the root, cell 0 unused
  const uint8_t *tail;
  const TrieCell *da;
  int32_t tail_length;
};

// Values 1-206 are encoding ids, 208-215 the group keywords.
extern const ByteTrie ceikeyDA;

// The value of an upper-cased key of `length` bytes, 0 when it is absent.
int32_t dalookup(const uint8_t *key, int64_t length, const ByteTrie *trie);

}  // namespace zyn::xlat
