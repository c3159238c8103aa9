// Peer checks of the locale data (native only): locale records filled by
// the stand-in locale database against what the C library's `locale -k`
// prints under the same locale, and the Windows locale identifiers of the
// supported locales against ICU's uloc_getLCID.
#include <gtest/gtest.h>
#include <nls_locale.h>
#include <unicode/uloc.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "locale_tables.h"
#include "process.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

std::u32string from_utf8(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += v;
    i += n;
  }
  return out;
}

// keyword -> value (quotes taken off) of `locale -k` under the locale.
std::map<std::string, std::string> locale_keywords(const std::string &locale) {
  zyntest::ProcessOptions host;
  host.emulate = false;
  host.env["LC_ALL"] = locale;
  zyntest::ProcessResult r = zyntest::run_program("/usr/bin/locale", {"-k", "LC_TIME", "LC_NUMERIC", "LC_MONETARY"}, host);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::map<std::string, std::string> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(0, eq)] = value;
  }
  return out;
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(s);
  while (std::getline(in, piece, sep)) out.push_back(piece);
  return out;
}

void replace_all(std::string &s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// A C-library pattern in the pattern language of the locale records.
std::string pattern(std::string p) {
  for (const char *flag : {"%-", "%_", "%E", "%O"}) replace_all(p, flag, "%");
  replace_all(p, "%r", "%I:%M:%S %p");
  replace_all(p, "%T", "%H:%M:%S");
  replace_all(p, "%Z", "");
  while (!p.empty() && p.back() == ' ') p.pop_back();
  return p;
}

// The date part of date_fmt: its blank-separated pieces without a time field.
std::string date_only(const std::string &p) {
  std::string out;
  std::istringstream in(p);
  for (std::string piece; in >> piece;) {
    bool time = false;
    for (const char *f : {"%H", "%M", "%S", "%Z", "%p", "%r", "%T", "%R", "%I"}) time |= piece.find(f) != std::string::npos;
    if (!time) out += (out.empty() ? "" : " ") + piece;
  }
  return out;
}

using LocalePeer = RealKernel;

TEST_F(LocalePeer, RecordsMatchTheCLibrarysLocales) {
  for (const char *name : {"en_US", "de_DE", "fr_FR", "ja_JP"}) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> k = locale_keywords(std::string(name) + ".UTF-8");
    std::u32string n(name, name + 5);
    TKLocale *l = NLSLocaleCreate(nls, n.data(), n.size());
    ASSERT_NE(l, nullptr);
    auto text = [&](size_t offset) {
      const NLSLocaleText *t = nls_record_text(l->record, offset);
      return std::u32string(t->text, t->text + t->count);
    };
    auto list = [&](const char *key, size_t offset, size_t count) {
      std::vector<std::string> values = split(k[key], ';');
      ASSERT_EQ(values.size(), count) << key;
      for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(text(offset + i * sizeof(NLSLocaleText)), from_utf8(values[i])) << key << " " << i;
    };
    list("day", NLS_REC_WEEKDAY, 7);
    list("abday", NLS_REC_ABWEEKDAY, 7);
    list("mon", NLS_REC_MONTH, 12);
    list("abmon", NLS_REC_ABMONTH, 12);
    std::vector<std::string> am_pm = split(k["am_pm"], ';');
    am_pm.resize(2);
    EXPECT_EQ(text(NLS_REC_AM), from_utf8(am_pm[0]));
    EXPECT_EQ(text(NLS_REC_PM), from_utf8(am_pm[1]));

    std::string style1 = pattern(date_only(k["date_fmt"]));
    std::string style2 = style1;
    replace_all(style2, "%a", "%A");
    replace_all(style2, "%b", "%B");
    std::string ampm = k["t_fmt_ampm"].empty() ? k["t_fmt"] : k["t_fmt_ampm"];
    EXPECT_EQ(text(NLS_REC_DATE_STYLE0), from_utf8(pattern(k["d_fmt"])));
    EXPECT_EQ(text(NLS_REC_DATE_STYLE1), from_utf8(style1));
    EXPECT_EQ(text(NLS_REC_DATE_STYLE2), from_utf8(style2));
    EXPECT_EQ(text(NLS_REC_DATETIME), from_utf8(pattern(k["d_t_fmt"])));
    EXPECT_EQ(text(NLS_REC_TIME_STYLE0), from_utf8(pattern(k["t_fmt"])));
    EXPECT_EQ(text(NLS_REC_TIME_STYLE1), from_utf8(pattern(ampm)));

    char32_t point, separator;
    memcpy(&point, l->record + NLS_REC_DECIMAL_POINT, 4);
    memcpy(&separator, l->record + NLS_REC_SEPARATOR, 4);
    EXPECT_EQ(point, from_utf8(k["decimal_point"])[0]);
    std::u32string sep = from_utf8(k["thousands_sep"]);
    EXPECT_EQ(separator, sep.empty() ? U'\0' : sep[0]);
    std::string grouping = k["grouping"];
    replace_all(grouping, "-1", "0");
    EXPECT_EQ(text(NLS_REC_GROUPING), from_utf8(grouping.empty() ? "0" : grouping));
    EXPECT_EQ(text(NLS_REC_CURRENCY), from_utf8(k["currency_symbol"]));
    NLSLocaleDestroy(l);
  }
}

// The identifiers of the supported locales agree with ICU's except in the
// rows listed: names ICU gives another identifier, or none.
TEST(LocaleIdentifiers, SupportedLocalesAgreeWithIcu) {
  const std::map<std::string, uint32_t> differing = {
      // English of Hong Kong, India and Singapore, and Spanish of the United
      // States: the table carries the language-only identifier, ICU the
      // locale's own.
      {"en_HK", 0x3C09}, {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"es_US", 0x540A},
      // Spanish of Spain: ICU gives the modern sort's identifier, the table
      // the traditional one.
      {"es_ES", 0x0C0A},
      // Names ICU knows only by their language (pl_XX) or by the
      // identifier of Serbian in Latin script (sr_YU).
      {"pl_XX", 0x0015}, {"sr_YU", 0x7C1A},
  };
  std::map<std::string, uint32_t> found;
  for (const NLSLocaleRow &row : zyn::nls::kSupportedLocales) {
    std::string name;
    for (int i = 0; i < 5; ++i) name += static_cast<char>(row.name[i]);
    uint32_t icu = uloc_getLCID(name.c_str());
    if (icu != row.lcid) found[name] = icu;
  }
  EXPECT_EQ(found, differing);
}

}  // namespace
}  // namespace nlstest
