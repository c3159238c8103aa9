// Character classes of kernel characters over the generated range tables.
// The tables are sorted and disjoint, so a binary search for the first
// range that ends at or after the character finds the only candidate; it
// answers exactly what a scan from the first range to the last would, in
// about nine steps instead of up to four hundred.
#include "kernelhelp.h"
#include "unicode_tables.h"

namespace {

int32_t in_ranges(char32_t ch, const zyn::kernelhelp::TKZRange *ranges, uint32_t count) {
  uint32_t c = static_cast<uint32_t>(ch);
  uint32_t lo = 0, hi = count;  // the candidate lies in [lo, hi)
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (ranges[mid].last < c) lo = mid + 1;
    else hi = mid;
  }
  return lo < count && ranges[lo].first <= c ? 1 : 0;
}

}  // namespace

using namespace zyn::kernelhelp;

extern "C" {

int32_t lxlocisdigit(char32_t ch) { return in_ranges(ch, digitRanges, digitRangesCount); }
int32_t lxlocisspace(char32_t ch) { return in_ranges(ch, spaceRanges, spaceRangesCount); }
int32_t lxlocislower(char32_t ch) { return in_ranges(ch, lowerRanges, lowerRangesCount); }
int32_t lxlocisupper(char32_t ch) { return in_ranges(ch, upperRanges, upperRangesCount); }
int32_t lxlocisalpha(char32_t ch) { return in_ranges(ch, alphaRanges, alphaRangesCount); }
int32_t lxlocisprint(char32_t ch) { return in_ranges(ch, printRanges, printRangesCount); }
int32_t lxlocisalnum(char32_t ch) { return lxlocisalpha(ch) || lxlocisdigit(ch); }

}  // extern "C"
