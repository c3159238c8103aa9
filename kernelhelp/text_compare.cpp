// Exact and normalising comparison of kernel text, and trailing-blank
// stripping.
#include "kernelhelp.h"

extern "C" {

// Gives 1 for equal and 0 for different, not an ordering. Two zero lengths compare equal without
// either pointer being read.
int32_t tkzsCompare(const char32_t *first, int64_t nfirst, const char32_t *second, int64_t nsecond) {
  if (nfirst != nsecond) return 0;
  for (int64_t i = 0; i < nfirst; ++i)
    if (first[i] != second[i]) return 0;
  return 1;
}

// Both buffers are handed to tkzstlo as writable, so they must be modifiable; unequal lengths
// return before that.
int32_t tkzsCompareNorm(char32_t *first, int64_t nfirst, char32_t *second, int64_t nsecond) {
  if (nfirst != nsecond) return 0;
  tkzstlo(first, nfirst);
  tkzstlo(second, nsecond);
  return tkzsCompare(first, nfirst, second, nsecond);
}

// Only the length shrinks: "ab" plus two blanks goes from 4 to 2.
int64_t tkzsStripBlanks(const char32_t *text, int64_t n, int32_t anySpace) {
  if (!text || n <= 0) return 0;
  while (n > 0 && (anySpace ? lxlocisspace(text[n - 1]) != 0 : text[n - 1] == U' ')) --n;
  return n;
}

}  // extern "C"
