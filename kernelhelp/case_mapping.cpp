// Case mapping of kernel characters through the generated block index,
// delta tables and pair tables, and caseless comparison built on it.
// Characters from 0x10000 on never change case here.
#include "kernelhelp.h"
#include "unicode_tables.h"

namespace zyn::kernelhelp {
namespace {

char32_t map_case(char32_t ch, const int8_t *deltas, const TKZCasePair *pairs) {
  if (ch >= 0x10000) return ch;
  int16_t base = caseBlockIndex[ch / kCaseBlockSize];
  if (base < 0) return ch;
  int8_t delta = deltas[base + ch % kCaseBlockSize];
  if (delta != kCasePairDelta) return static_cast<char32_t>(static_cast<int32_t>(ch) + delta);
  for (const TKZCasePair *p = pairs; p->ch != 0; ++p)
    if (p->ch == ch) return p->mapped;
  return ch;
}

}  // namespace
}  // namespace zyn::kernelhelp

using namespace zyn::kernelhelp;

extern "C" {

char32_t tkzLowerChar(char32_t ch) { return map_case(ch, lowerCaseDeltas, lowerCasePairs); }

char32_t tkzUpperChar(char32_t ch) { return map_case(ch, upperCaseDeltas, upperCasePairs); }

void tkzstlo(char32_t *text, int64_t n) {
  if (!text) return;
  for (int64_t i = 0; i < n; ++i) text[i] = tkzLowerChar(text[i]);
}

void tkzstup(char32_t *text, int64_t n) {
  if (!text) return;
  for (int64_t i = 0; i < n; ++i) text[i] = tkzUpperChar(text[i]);
}

int32_t tkzseqn(const char32_t *first, int64_t nfirst, const char32_t *second, int64_t nsecond) {
  if (nfirst != nsecond) return 0;
  for (int64_t i = 0; i < nfirst; ++i)
    if (first[i] != second[i] && tkzLowerChar(first[i]) != tkzLowerChar(second[i])) return 0;
  return 1;
}

}  // extern "C"
