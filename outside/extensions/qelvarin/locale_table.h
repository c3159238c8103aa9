// The locale data of the stand-in locale database, generated from the C
// library's locales (generated/locale_table.cpp): one row per locale name.
#pragma once
#include <cstdint>

namespace zyn::locale_db {

// Texts are zero-terminated kernel text of at most 60 characters; a
// missing separator or decimal point is 0.
struct LocaleData {
  const char32_t *name;  // five characters (en_US); "" for the empty name
  const char32_t *weekday[7];    // Sunday first
  const char32_t *abweekday[7];
  const char32_t *month[12];     // January first
  const char32_t *abmonth[12];
  const char32_t *date0, *date1, *date2;  // date patterns of styles 0, 1 and 2
  const char32_t *datetime;
  const char32_t *time0, *time1;          // time patterns of styles 0 and 1
  const char32_t *am, *pm;
  const char32_t *grouping;      // group sizes as text ("3;3")
  const char32_t *currency;
  char32_t decimal_point, separator;
  char32_t language[2];          // the message language
};

extern const LocaleData kLocales[];
extern const int kLocaleCount;

}  // namespace zyn::locale_db
