// The locale list's Windows identifiers against ICU's: every row agrees
// except those whose identifier is language-only or private, and Serbian,
// which ICU names by its script.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <map>
#include <string>

#include "options_nls.h"

namespace {

TEST(LocaleListIdentifiers, AgreeWithIcu) {
  const std::map<std::string, std::pair<int32_t, uint32_t>> differing = {
      // Language-only identifiers: English 9, Spanish 10 (ICU: the locale's own).
      {"en_HK", {9, 0x3C09}}, {"en_IN", {9, 0x4009}}, {"en_SG", {9, 0x4809}}, {"es_US", {10, 0x540A}},
      // A private identifier for a locale ICU knows by its language only.
      {"pl_XX", {32789, 0x0015}},
      // Serbian of Yugoslavia (ICU: Serbian in Latin script).
      {"sr_YU", {0x081A, 0x7C1A}},
  };
  std::map<std::string, std::pair<int32_t, uint32_t>> found;
  for (int i = 0; i < kLocaleListRows; ++i) {
    const LocaleListRow &r = localelist[i];
    const std::string code(r.short_code, static_cast<size_t>(r.short_length));
    const uint32_t icu = uloc_getLCID(code.c_str());
    if (static_cast<uint32_t>(r.windows_id) != icu) found[code] = {r.windows_id, icu};
  }
  EXPECT_EQ(found, differing);
}

}  // namespace
