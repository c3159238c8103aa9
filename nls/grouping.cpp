// Group sizes from a locale's grouping entry, in the two readings lxloc's
// number writers make of it (see grouping.h), and grs2int.
#include "grouping.h"

#include "number_locale.h"

extern "C" int32_t grs2int(const char32_t *text, int64_t index) {
  char32_t c = text[index];
  if (c >= U'0' && c <= U'9') return static_cast<int32_t>(c - U'0');
  return c == U'-' ? -1 : -2;
}

namespace zyn::nls {

GroupSizes integer_group_sizes(const TKLocale *locale) {
  GroupSizes s{};
  int64_t n;
  const char32_t *text = grouping_text(locale, &n);
  for (int64_t i = 0; i < n; ++i) {
    int32_t v = grs2int(text, i);
    if (v == -1) {
      // The list ends here and the grouping with it: the last size does
      // not repeat.
      if (s.count > 0) s.size[s.count++] = 0;
      break;
    }
    if (v >= 0) s.size[s.count++] = v;
  }
  return s;
}

GroupSizes double_group_sizes(TKLocale *locale) {
  GroupSizes s{};
  int64_t n;
  const char32_t *text = grouping_text(locale, &n);
  int64_t at = 0;
  while (at < n && s.count < 60) {
    int32_t v = 0;
    int64_t used = 0;
    NLSBufToIntfast(locale, text + at, n - at, 0, &v, &used);
    if (used == 0) break;
    s.size[s.count++] = v;
    if (at + used >= n) break;
    at += used + 1;  // the character the number stopped at
  }
  if (s.count == 0) {
    s.size[0] = 3;
    s.count = 1;
  }
  return s;
}

}  // namespace zyn::nls
