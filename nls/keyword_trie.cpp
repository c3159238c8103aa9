// Lookup in the encoding keyword trie (a double array with tails).
#include "keyword_trie.h"

int32_t dalookup(const char32_t *key, int64_t length, const DoubleArray *trie) {
  if (!key || length <= 0 || !trie || trie->cells < 2) return 0;
  const DACell *da = trie->da;
  int32_t s = 1;
  if (da[s].base < 0) return 0;
  for (int64_t i = 0; i < length; ++i) {
    if (da[s].base < 0) {
      // The rest of the key must equal the cell's tail suffix and end with it.
      int64_t t = -static_cast<int64_t>(da[s].base);
      int64_t rest = length - i;
      for (int64_t j = 0; j < rest; ++j) {
        if (t + j >= trie->tail_length) return 0;
        char32_t c = trie->tail[t + j];
        if (c == 0 || c != key[i + j]) return 0;  // suffix ended early or differs
      }
      if (t + rest >= trie->tail_length || trie->tail[t + rest] != 0) return 0;
      return da[s].value;
    }
    int64_t t = static_cast<int64_t>(da[s].base) + static_cast<int64_t>(key[i]);
    if (t < 1 || t >= trie->cells || da[t].check != s) return 0;
    s = static_cast<int32_t>(t);
  }
  if (da[s].base >= 0) return da[s].value;
  int64_t t = -static_cast<int64_t>(da[s].base);
  return (t < trie->tail_length && trie->tail[t] == 0) ? da[s].value : 0;
}
