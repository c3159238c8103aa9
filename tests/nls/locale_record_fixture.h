// A locale object for unit tests of the date formatter and reader: only
// its record is read, so the record is filled here with English names and
// whatever patterns a test sets, without a kernel or a locale database.
#pragma once
#include <nls_locale.h>

#include <cstring>
#include <string>
#include <vector>

namespace nlstest {

class RecordLocale {
 public:
  RecordLocale() : record_(NLS_LOCALE_RECORD_BYTES, 0) {
    memset(&locale_, 0, sizeof locale_);
    locale_.record = record_.data();
    const char32_t *days[] = {U"Sunday", U"Monday", U"Tuesday", U"Wednesday", U"Thursday", U"Friday", U"Saturday"};
    const char32_t *months[] = {U"January", U"February", U"March",     U"April",   U"May",      U"June",
                                U"July",    U"August",   U"September", U"October", U"November", U"December"};
    for (int i = 0; i < 7; ++i) {
      set(NLS_REC_WEEKDAY, i, days[i]);
      set(NLS_REC_ABWEEKDAY, i, std::u32string(days[i]).substr(0, 3));
    }
    for (int i = 0; i < 12; ++i) {
      set(NLS_REC_MONTH, i, months[i]);
      set(NLS_REC_ABMONTH, i, std::u32string(months[i]).substr(0, 3));
    }
    set(NLS_REC_AM, 0, U"AM");
    set(NLS_REC_PM, 0, U"PM");
  }
  RecordLocale(const RecordLocale &) = delete;
  RecordLocale &operator=(const RecordLocale &) = delete;

  // The text entry `index` of the table at `offset`.
  void set(size_t offset, int index, const std::u32string &text) {
    NLSLocaleText *t = entry(offset, index);
    memset(t, 0, sizeof *t);
    t->count = static_cast<int64_t>(text.size() > 60 ? 60 : text.size());
    memcpy(t->text, text.data(), static_cast<size_t>(t->count) * sizeof(char32_t));
  }
  NLSLocaleText *entry(size_t offset, int index = 0) {
    return reinterpret_cast<NLSLocaleText *>(record_.data() + offset + index * sizeof(NLSLocaleText));
  }
  TKLocale *get() { return &locale_; }

 private:
  TKLocale locale_;
  std::vector<uint8_t> record_;
};

// A pattern as a text entry of its own.
inline NLSLocaleText pattern_text(const std::u32string &p) {
  NLSLocaleText t;
  memset(&t, 0, sizeof t);
  t.count = static_cast<int64_t>(p.size());
  memcpy(t.text, p.data(), p.size() * sizeof(char32_t));
  return t;
}

// Kernel text shown as UTF-8 in test messages (ASCII kept, others as \u).
inline std::string show(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char b[16];
      snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(c));
      out += b;
    }
  }
  return out;
}

}  // namespace nlstest
