// Character classes of kernel characters: linear scans of the generated
// range tables, first range to last.
#include "kernelhelp.h"
#include "unicode_tables.h"

namespace {

int32_t in_ranges(char32_t ch, const kernelhelp::TKZRange *ranges, uint32_t count) {
  uint32_t c = static_cast<uint32_t>(ch);
  for (uint32_t i = 0; i < count; ++i)
    if (c >= ranges[i].first && c <= ranges[i].last) return 1;
  return 0;
}

}  // namespace

using namespace kernelhelp;

extern "C" {

int32_t lxlocisdigit(char32_t ch) { return in_ranges(ch, digitRanges, digitRangesCount); }
int32_t lxlocisspace(char32_t ch) { return in_ranges(ch, spaceRanges, spaceRangesCount); }
int32_t lxlocislower(char32_t ch) { return in_ranges(ch, lowerRanges, lowerRangesCount); }
int32_t lxlocisupper(char32_t ch) { return in_ranges(ch, upperRanges, upperRangesCount); }
int32_t lxlocisalpha(char32_t ch) { return in_ranges(ch, alphaRanges, alphaRangesCount); }
int32_t lxlocisprint(char32_t ch) { return in_ranges(ch, printRanges, printRangesCount); }
int32_t lxlocisalnum(char32_t ch) { return lxlocisalpha(ch) || lxlocisdigit(ch); }

}  // extern "C"
