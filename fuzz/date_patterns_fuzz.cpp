// The date pattern engine and the pattern walk under fuzzing, on a locale
// record the input fills (names of any length, counts out of bounds) and
// patterns built from directives, "%?", blanks, literals and non-ASCII
// characters. Checked:
//  - expand writes nothing past the capacity (an exact-size block), never
//    reports more than the capacity or the 512-character work buffer, and
//    writes nothing at all on a refusal;
//  - its statuses are those it may give;
//  - a text it wrote is read by the walk with the same pattern without
//    reading past the text (an exact-size block), and the walk never
//    reports more characters used than it was given;
//  - the operations over the whole record do the same.
#include <fuzzer/FuzzedDataProvider.h>
#include <nls_datetime.h>
#include <nls_locale.h>
#include <rc_nls.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

const char32_t kAlphabet[] = U"%%%%??aAbBcCdDeEfFhHiImMnNoOpPsSuUwWyYzZQ1 /:-.\u00E4\u5E74";

void fill_text(FuzzedDataProvider &in, NLSLocaleText *t, bool pattern) {
  memset(t, 0, sizeof *t);
  size_t n = in.ConsumeIntegralInRange<size_t>(0, 60);
  for (size_t i = 0; i < n; ++i)
    t->text[i] = pattern ? kAlphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof kAlphabet / sizeof(char32_t) - 2)]
                         : in.ConsumeIntegralInRange<char32_t>(0x20, 0x3000);
  t->count = static_cast<int64_t>(n);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) t->count = in.ConsumeIntegral<int64_t>();
}

bool expand_status(TKStatus st) {
  return st == TK_OK || st == NLS_E_CONVERSION || st == NLS_E_DATE || st == NLS_S_CUT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  uint8_t *record = reinterpret_cast<uint8_t *>(blocks.zeroed(NLS_LOCALE_RECORD_BYTES));
  TKLocale locale;
  memset(&locale, 0, sizeof locale);
  locale.record = record;
  const size_t tables[][2] = {{NLS_REC_WEEKDAY, 7}, {NLS_REC_ABWEEKDAY, 7}, {NLS_REC_MONTH, 12},
                              {NLS_REC_ABMONTH, 12}, {NLS_REC_AM, 2}};
  for (auto &t : tables)
    for (size_t i = 0; i < t[1]; ++i)
      fill_text(in, reinterpret_cast<NLSLocaleText *>(record + t[0] + i * sizeof(NLSLocaleText)), false);
  for (size_t off : {NLS_REC_DATE_STYLE0, NLS_REC_DATE_STYLE1, NLS_REC_DATE_STYLE2, NLS_REC_DATETIME,
                     NLS_REC_TIME_STYLE1, NLS_REC_TIME_STYLE0})
    fill_text(in, reinterpret_cast<NLSLocaleText *>(record + off), true);

  NLSLocaleText pattern;
  fill_text(in, &pattern, true);
  int32_t datetime = in.ConsumeBool();
  double value = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                 : datetime       ? in.ConsumeFloatingPointInRange<double>(-11928470400.0, 569318630400.0)
                                  : in.ConsumeFloatingPointInRange<double>(-138061, 6589335);
  uint64_t capacity = in.ConsumeIntegralInRange<uint64_t>(0, 600);
  auto *out = reinterpret_cast<char32_t *>(blocks.zeroed(capacity * sizeof(char32_t)));
  uint64_t length = UINT64_MAX;
  TKStatus st = expand(&locale, value, datetime, &pattern, out, capacity, &length);
  REQUIRE(expand_status(st));
  if (st == TK_OK || st == NLS_S_CUT) {
    REQUIRE(length <= capacity && length <= NLS_EXPAND_BUFFER);
    auto *text = static_cast<const char32_t *>(blocks.copy(out, length * sizeof(char32_t)));
    NLSParseFields f;
    int64_t used = -1;
    if (extract(&locale, text, static_cast<int64_t>(length), 0, &pattern, &f, &used) == TK_OK)
      REQUIRE(used >= 0 && used <= static_cast<int64_t>(length));
  } else {
    REQUIRE(length == UINT64_MAX);
  }

  // The operations, on a text of the input's own.
  std::u32string own;
  while (in.remaining_bytes() > 0 && own.size() < 80)
    own += in.ConsumeBool() ? kAlphabet[in.ConsumeIntegralInRange<size_t>(0, 40)]
                            : in.ConsumeIntegralInRange<char32_t>(U'0', U'9');
  auto *text = static_cast<const char32_t *>(blocks.copy(own.data(), own.size() * sizeof(char32_t)));
  int64_t n = static_cast<int64_t>(own.size());
  int32_t m, d, y;
  int64_t used = -1;
  double v;
  for (int32_t style = 0; style < 3; ++style)
    if (NLSBufToDate(&locale, text, n, style, &m, &d, &y, &used) == TK_OK) REQUIRE(used <= n);
  if (NLSBufToDatetime(&locale, text, n, 0, &v, &used) == TK_OK) REQUIRE(used <= n);
  if (NLSBufToTime(&locale, text, n, 1, &v, &used) == TK_OK) REQUIRE(used <= n);
  char32_t buf[600];
  uint64_t got = 0;
  REQUIRE(expand_status(NLSDatetimeFormat(&locale, value, 0, buf, 600, &got)) || value != value);
  return 0;
}
