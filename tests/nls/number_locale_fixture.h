// A locale object for the number readers and writers: only the locale data
// record's decimal point, grouping separator, grouping entry and currency
// symbol are filled, which is all those operations read.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "nls_locale.h"

namespace zyn::nls::test {

class NumberLocale {
 public:
  NumberLocale(char32_t point, char32_t separator, std::u32string grouping = U"3", std::u32string currency = U"$")
      : record_(NLS_LOCALE_RECORD_BYTES, 0) {
    memset(&locale_, 0, sizeof locale_);
    locale_.record = record_.data();
    memcpy(record_.data() + NLS_REC_DECIMAL_POINT, &point, sizeof point);
    memcpy(record_.data() + NLS_REC_SEPARATOR, &separator, sizeof separator);
    set_text(NLS_REC_GROUPING, grouping);
    set_text(NLS_REC_CURRENCY, currency);
  }
  void set_text(size_t offset, const std::u32string &text) {
    NLSLocaleText t{};
    t.count = static_cast<int64_t>(text.size());
    memcpy(t.text, text.data(), text.size() * sizeof(char32_t));
    memcpy(record_.data() + offset, &t, sizeof t);
  }
  void set_grouping(const std::u32string &g) { set_text(NLS_REC_GROUPING, g); }
  TKLocale *get() { return &locale_; }

 private:
  std::vector<uint8_t> record_;
  TKLocale locale_;
};

// Kernel text from ASCII.
inline std::u32string kt(const std::string &s) { return std::u32string(s.begin(), s.end()); }
inline std::string ascii(const char32_t *p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += p[i] < 0x80 ? static_cast<char>(p[i]) : '?';
  return s;
}

}  // namespace zyn::nls::test
