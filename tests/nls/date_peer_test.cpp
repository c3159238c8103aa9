// Dates and times in en_US, de_DE, fr_FR and ja_JP against the C library,
// natively: random date-times from 1582 to 9999 laid out by each pattern
// of the locale's record (and one pattern of every directive that has the
// same meaning in strftime) must give strftime's text in the same locale;
// strptime must read the same fields from that text as the pattern walk;
// and every text must read back to the value it was made from.
#include <gtest/gtest.h>
#include <nls_datetime.h>
#include <nls_locale.h>
#include <rc_nls.h>

#include <clocale>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "locale_record_fixture.h"
#include "real_kernel.h"

namespace nlstest {
namespace {

std::string utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string utf32(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += static_cast<size_t>(n) + 1;
  }
  return out;
}

std::u32string entry_text(const NLSLocaleText *t) { return std::u32string(t->text, t->text + t->count); }

bool has(const std::u32string &pattern, const char32_t *directives) {
  for (size_t i = 0; i + 1 < pattern.size(); ++i)
    if (pattern[i] == U'%') {
      if (std::u32string(directives).find(pattern[i + 1]) != std::u32string::npos) return true;
      ++i;
    }
  return false;
}

struct Moment {
  int year, month, day, hour, minute, second;
  double day_number;
  double datetime() const { return day_number * 86400 + hour * 3600 + minute * 60 + second; }
};

class DatePeers : public RealKernel {
 protected:
  TKLocale *create(const std::u32string &name) { return NLSLocaleCreate(nls, name.data(), name.size()); }

  // Random moments of 1582-9999 (fixed seed), with the range ends.
  static std::vector<Moment> moments() {
    std::mt19937_64 rng(20011105);
    std::vector<Moment> out;
    int32_t work[NLS_CALENDAR_WORDS];
    memcpy(work, NLSFMT_Global_Values, sizeof work);
    auto add = [&](int y, int m, int d, int hh, int mm, int ss) {
      double day = NLSmdy(m, d, y, work);
      if (day == day) out.push_back({y, m, d, hh, mm, ss, day});
    };
    add(1582, 1, 1, 0, 0, 0);
    add(9999, 12, 31, 23, 59, 59);
    add(2000, 2, 29, 12, 0, 0);
    add(1999, 12, 31, 0, 30, 0);
    while (out.size() < 400)
      add(static_cast<int>(1582 + rng() % 8418), static_cast<int>(1 + rng() % 12), static_cast<int>(1 + rng() % 31),
          static_cast<int>(rng() % 24), static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
    return out;
  }
};

TEST_F(DatePeers, FormatAndReadAgainstStrftimeAndStrptime) {
  const char *names[] = {"en_US", "de_DE", "fr_FR", "ja_JP"};
  for (const char *name : names) {
    locale_t probe = newlocale(LC_ALL_MASK, (std::string(name) + ".UTF-8").c_str(), nullptr);
    if (!probe)
      GTEST_SKIP() << "the C library has no locale " << name
                   << ".UTF-8: install the Debian package locales-all (tools/setup-debian.sh)";
    freelocale(probe);
  }
  std::vector<Moment> all = moments();
  for (const char *name : names) {
    locale_t c_locale = newlocale(LC_ALL_MASK, (std::string(name) + ".UTF-8").c_str(), nullptr);
    std::u32string uname(name, name + strlen(name));
    TKLocale *l = create(uname);
    ASSERT_NE(l, nullptr) << name;
    struct Pattern {
      std::u32string text;
      bool datetime;
    };
    std::vector<Pattern> patterns = {
        {U"%a|%A|%b|%B|%d|%e|%m|%Y|%H|%I|%M|%S|%p|%w|%u|%%", true},
    };
    for (size_t off : {NLS_REC_DATE_STYLE0, NLS_REC_DATE_STYLE1, NLS_REC_DATE_STYLE2})
      patterns.push_back({entry_text(nls_record_text(l->record, off)), false});
    for (size_t off : {NLS_REC_DATETIME, NLS_REC_TIME_STYLE0, NLS_REC_TIME_STYLE1})
      patterns.push_back({entry_text(nls_record_text(l->record, off)), true});
    int failures = 0;
    auto fail = [&](const std::string &what) {
      if (++failures <= 8) ADD_FAILURE() << name << ": " << what;
    };
    for (const Pattern &p : patterns) {
      // Directives whose meaning differs from strftime's (%y writes four
      // digits here) stay out of the comparison.
      if (has(p.text, U"yoOCFNDEWUZ?") || p.text.empty()) continue;
      NLSLocaleText pattern = pattern_text(p.text);
      std::string c_pattern = utf8(p.text);
      bool has_hour = has(p.text, U"H") || (has(p.text, U"I") && has(p.text, U"p"));
      for (const Moment &m : all) {
        double value = p.datetime ? m.datetime() : m.day_number;
        char32_t buf[600];
        uint64_t n = 0;
        ASSERT_EQ(expand(l, value, p.datetime, &pattern, buf, 600, &n), TK_OK) << show(p.text);
        std::u32string ours(buf, n);

        struct tm tm;
        memset(&tm, 0, sizeof tm);
        tm.tm_year = m.year - 1900;
        tm.tm_mon = m.month - 1;
        tm.tm_mday = m.day;
        tm.tm_hour = p.datetime ? m.hour : 0;
        tm.tm_min = p.datetime ? m.minute : 0;
        tm.tm_sec = p.datetime ? m.second : 0;
        tm.tm_wday = static_cast<int>(NLSwekday(m.day_number)) - 1;  // checked against Python elsewhere
        char cbuf[1024];
        size_t cn = strftime_l(cbuf, sizeof cbuf, c_pattern.c_str(), &tm, c_locale);
        std::u32string theirs = utf32(std::string(cbuf, cn));
        while (!theirs.empty() && theirs.back() == U' ') theirs.pop_back();
        if (ours != theirs) {
          fail(show(p.text) + ": " + show(ours) + " but strftime " + show(theirs));
          continue;
        }
        if (has(p.text, U"%")) continue;  // literal percent signs: read by the pattern table below

        NLSParseFields f;
        int64_t used = -1;
        TKStatus st = extract(l, ours.data(), static_cast<int64_t>(ours.size()), 0, &pattern, &f, &used);
        if (st != TK_OK || used != static_cast<int64_t>(ours.size())) {
          fail(show(p.text) + ": " + show(ours) + " does not read back (" + std::to_string(st) + ")");
          continue;
        }
        // Back to the value it was made from.
        bool back = (!has(p.text, U"Yy") || f.year == m.year) && (!has(p.text, U"mbB") || f.month == m.month) &&
                    (!has(p.text, U"de") || f.day == m.day) && (!has_hour || f.hour == m.hour) &&
                    (!has(p.text, U"M") || f.minute == m.minute) && (!has(p.text, U"S") || f.second == m.second);
        if (!back) fail(show(ours) + " reads back as another moment");

        struct tm c_tm;
        memset(&c_tm, 0, sizeof c_tm);
        std::string text8 = utf8(ours);
        const char *end = strptime_l(text8.c_str(), c_pattern.c_str(), &c_tm, c_locale);
        if (!end) {
          fail(show(ours) + ": strptime cannot read it with " + show(p.text));
          continue;
        }
        bool same = (!has(p.text, U"Y") || c_tm.tm_year + 1900 == f.year) &&
                    (!has(p.text, U"mbB") || c_tm.tm_mon + 1 == f.month) &&
                    (!has(p.text, U"de") || c_tm.tm_mday == f.day) && (!has_hour || c_tm.tm_hour == f.hour) &&
                    (!has(p.text, U"M") || c_tm.tm_min == f.minute) && (!has(p.text, U"S") || c_tm.tm_sec == f.second);
        if (!same) fail(show(ours) + ": strptime reads other fields");
      }
    }
    // The record's own date-time pattern through the operations.
    for (const Moment &m : all) {
      char32_t buf[200];
      uint64_t n = 0;
      ASSERT_EQ(l->NLSDatetimeFormat(l, m.datetime(), 0, buf, 200, &n), TK_OK);
      double back = -1;
      int64_t used = 0;
      if (l->NLSBufToDatetime(l, buf, static_cast<int64_t>(n), 0, &back, &used) != TK_OK || back != m.datetime())
        fail(show(std::u32string(buf, n)) + " does not read back as its date-time");
    }
    EXPECT_EQ(failures, 0) << name;
    EXPECT_EQ(l->release(l), TK_OK);
    freelocale(c_locale);
  }
}

}  // namespace
}  // namespace nlstest
