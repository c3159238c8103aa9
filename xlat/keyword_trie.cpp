// Lookup in the byte form of the encoding keyword trie: one cell per key
// byte, then at most the rest of the key against a leaf's tail.
#include "keyword_trie.h"

namespace zyn::xlat {

int32_t dalookup(const uint8_t *key, int64_t length, const ByteTrie *trie) {
  if (!key || length <= 0 || !trie || trie->cells < 2) return 0;
  const TrieCell *da = trie->da;
  auto tail_ends_with = [trie](int64_t t, const uint8_t *rest, int64_t n) {
    for (int64_t j = 0; j < n; ++j)
      if (t + j >= trie->tail_length || trie->tail[t + j] == 0 || trie->tail[t + j] != rest[j]) return false;
    return t + n < trie->tail_length && trie->tail[t + n] == 0;
  };
  int32_t s = 1;
  if (da[s].base < 0) return 0;
  for (int64_t i = 0; i < length; ++i) {
    const int64_t t = static_cast<int64_t>(da[s].base) + key[i];
    if (t < 1 || t >= trie->cells || da[t].check != s) return 0;
    s = static_cast<int32_t>(t);
    if (da[s].base < 0) return tail_ends_with(-static_cast<int64_t>(da[s].base), key + i + 1, length - i - 1) ? da[s].value : 0;
  }
  return da[s].value;
}

}  // namespace zyn::xlat
