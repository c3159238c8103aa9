// The encoding table's IANA and Java names and the locale list's Windows
// locale ids against ICU's alias and locale data. The rows where the table
// and ICU differ are listed here, each with what ICU says.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <map>
#include <set>
#include <string>

#include "locale_tables.h"
#include "util_transcoding.h"

namespace {

// ICU's converter for a name in a standard's alias list, "" when the list
// lacks it.
std::string icu_converter(const std::string &name, const char *standard) {
  UErrorCode e = U_ZERO_ERROR;
  const char *c = ucnv_getCanonicalName(name.c_str(), standard, &e);
  return U_SUCCESS(e) && c ? c : "";
}

std::string field(const char *text, int32_t length) { return std::string(text, static_cast<size_t>(length)); }

TEST(EncodingNamesIcu, IanaAndJavaNamesAreIcuAliasesOfOneConverter) {
  // Names ICU's IANA or Java list lacks, and rows whose two names ICU gives
  // to different converters.
  // ICU files the Macintosh pages under their own names, not these IANA
  // ones, and lacks "MS932" as a Java name; row 141's IANA name KSC_5601
  // and Java name windows-949 are two converters to ICU.
  const std::set<std::string> kUnknownToIcu = {
      "IANA x-mac-arabic", "IANA x-mac-centraleurroman", "IANA x-mac-cyrillic", "IANA x-mac-greek",
      "IANA x-mac-hebrew", "IANA x-mac-iceland",         "IANA x-mac-thai",     "IANA x-mac-turkish",
      "JAVA MS932"};
  const std::set<int32_t> kSplitRows = {141};
  std::set<std::string> unknown;
  std::set<int32_t> split;
  for (int32_t id = 0; id < 207; ++id) {
    const EncodingDescriptor &d = wztx_einfo[id];
    const std::string iana = field(d.iana_name, d.iana_name_length), java = field(d.java_name, d.java_name_length);
    const std::string by_iana = iana.empty() ? "" : icu_converter(iana, "IANA");
    const std::string by_java = java.empty() ? "" : icu_converter(java, "JAVA");
    if (!iana.empty() && by_iana.empty()) unknown.insert("IANA " + iana);
    if (!java.empty() && by_java.empty()) unknown.insert("JAVA " + java);
    if (!by_iana.empty() && !by_java.empty() && by_iana != by_java) split.insert(id);
  }
  EXPECT_EQ(unknown, kUnknownToIcu);
  EXPECT_EQ(split, kSplitRows);
}

TEST(EncodingNamesIcu, WindowsLocaleIdsAreIcus) {
  // The list gives the language alone (9 English, 10 Spanish) where Windows
  // had no id of its own, and a custom id for pl_XX.
  // sr_YU and es_ES keep the older ids (Serbian Latin of Yugoslavia, the
  // traditional sort of Spain) where ICU gives the current ones.
  const std::set<int32_t> kNotIcus = {9, 10, 32789};
  const std::map<std::string, int32_t> kIcuSays = {{"sr_YU", 31770}, {"es_ES", 3082}};
  for (const zyn::xlat::LocaleName &n : zyn::xlat::localelist) {
    const std::string code(n.short_code, static_cast<size_t>(n.short_length));
    if (kNotIcus.count(n.windows_locale)) continue;
    const auto other = kIcuSays.find(code);
    const int32_t expected = other == kIcuSays.end() ? n.windows_locale : other->second;
    EXPECT_EQ(static_cast<int32_t>(uloc_getLCID(code.c_str())), expected) << code;
  }
}

}  // namespace
