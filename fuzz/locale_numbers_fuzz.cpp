// The locale object's number writers and readers under fuzzing: a number
// written in the locale's notation (decimal point, grouping separator and
// grouping entry from the input) is read back. The texts are exact-size
// blocks. Checked:
//  - an integer written in decimal, grouped or not, signed, padded or
//    zero-filled, reads back as the same integer; an unsigned one written
//    in hexadecimal reads back with the hexadecimal reader;
//  - a double written in fixed or exponent layout reads back as strtod
//    reads the same text in C notation (to the bit up to 28 significant
//    digits, else within one unit), and lies within half a unit of the
//    last written decimal of the value written;
//  - readers on the input's own text never report more characters used
//    than they were given (none for a negative length).
#include <fuzzer/FuzzedDataProvider.h>
#include <nls_locale.h>
#include <rc_nls.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_buffers.h"
#include "fuzz_numbers.h"

namespace {

#define REQUIRE(c)     \
  do {                 \
    if (!(c)) abort(); \
  } while (0)

// Flag bits of the writers (the locale object's contract).
constexpr uint32_t kFixed = 0x2, kExponentLower = 0x10, kExponentUpper = 0x20;
constexpr uint32_t kUpperHex = 0x100, kLowerHex = 0x80;
constexpr uint32_t kPlusSign = 0x10000, kGroupDigits = 0x20000, kLeftJustify = 0x40000, kZeroFill = 0x80000,
                   kBlankSign = 0x200000;
constexpr uint32_t kReadHex = 0x1;

// Points and separators a locale may use; the two always differ.
const char32_t kMarks[] = {U'.', U',', U'\'', U' ', U'\u00A0', U'\u2019', U'\u066B', U'\u066C'};

struct Locale {
  uint8_t *record;
  TKLocale object;
  char32_t point, separator;
};

void set_text(uint8_t *record, size_t offset, const std::u32string &text) {
  NLSLocaleText t{};
  t.count = static_cast<int64_t>(text.size());
  memcpy(t.text, text.data(), text.size() * sizeof(char32_t));
  memcpy(record + offset, &t, sizeof t);
}

void make_locale(FuzzedDataProvider &in, zynfuzz::Blocks &blocks, Locale &l) {
  l.record = reinterpret_cast<uint8_t *>(blocks.zeroed(NLS_LOCALE_RECORD_BYTES));
  memset(&l.object, 0, sizeof l.object);
  l.object.record = l.record;
  const size_t marks = sizeof kMarks / sizeof kMarks[0];
  const size_t p = in.ConsumeIntegralInRange<size_t>(0, marks - 1);
  const size_t s = (p + in.ConsumeIntegralInRange<size_t>(1, marks - 1)) % marks;
  l.point = kMarks[p];
  l.separator = kMarks[s];
  if (l.point == U' ') l.point = U'.';  // a blank ends a number: never a point
  if (l.separator == l.point) l.separator = U',';
  memcpy(l.record + NLS_REC_DECIMAL_POINT, &l.point, sizeof l.point);
  memcpy(l.record + NLS_REC_SEPARATOR, &l.separator, sizeof l.separator);
  std::u32string grouping;
  const size_t groups = in.ConsumeIntegralInRange<size_t>(0, 4);
  for (size_t i = 0; i < groups; ++i) {
    if (i) grouping += U';';
    grouping += static_cast<char32_t>(U'0' + in.ConsumeIntegralInRange(0, 9));
  }
  set_text(l.record, NLS_REC_GROUPING, grouping);
}

// The text in C notation: blanks and separators dropped, the point a ".".
std::string c_notation(const Locale &l, const char32_t *text, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) {
    const char32_t c = text[i];
    if (c == U' ' || c == l.separator) continue;
    if (c == l.point) {
      out += '.';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '?';
    }
  }
  return out;
}

uint32_t integer_flags(FuzzedDataProvider &in) {
  uint32_t flags = 0;
  for (uint32_t f : {kPlusSign, kGroupDigits, kLeftJustify, kZeroFill, kBlankSign})
    if (in.ConsumeBool()) flags |= f;
  return flags;
}

void integers(FuzzedDataProvider &in, zynfuzz::Blocks &blocks, Locale &l) {
  const int64_t value = in.ConsumeIntegral<int64_t>();
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(0, 40);
  const int32_t digits = in.ConsumeIntegralInRange<int32_t>(0, 25);
  const uint32_t flags = integer_flags(in);
  const bool hex = in.ConsumeBool();
  char32_t buffer[128];
  uint64_t length = 0;
  TKStatus st = hex ? NLSUintmaxFormat(&l.object, static_cast<uint64_t>(value), width, digits,
                                       (flags & ~kGroupDigits) | (in.ConsumeBool() ? kUpperHex : kLowerHex),
                                       buffer, 128, &length)
                    : NLSIntmaxFormat(&l.object, value, width, digits, flags, buffer, 128, &length);
  REQUIRE(st == TK_OK);
  REQUIRE(length <= 128);
  const auto *text = static_cast<const char32_t *>(blocks.copy(buffer, length * sizeof(char32_t)));
  int64_t used = -1;
  if (hex) {
    uint64_t back = 0;
    REQUIRE(NLSBufToUintmax(&l.object, text, static_cast<int64_t>(length), kReadHex, &back, &used) == TK_OK);
    REQUIRE(back == static_cast<uint64_t>(value));
  } else {
    int64_t back = 0;
    REQUIRE(NLSBufToIntmax(&l.object, text, static_cast<int64_t>(length), 0, &back, &used) == TK_OK);
    REQUIRE(back == value);
    if (value >= INT32_MIN && value <= INT32_MAX) {
      int32_t small = 0;
      REQUIRE(NLSBufToIntfast(&l.object, text, static_cast<int64_t>(length), 0, &small, &used) == TK_OK);
      REQUIRE(small == value);
    }
  }
  REQUIRE(used >= 0 && used <= static_cast<int64_t>(length));
}

double some_double(FuzzedDataProvider &in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: return in.ConsumeFloatingPoint<double>();
    case 1: return static_cast<double>(in.ConsumeIntegral<int32_t>()) / 1024.0;
    default: return std::ldexp(in.ConsumeFloatingPointInRange<double>(-1.0, 1.0), in.ConsumeIntegralInRange(-80, 80));
  }
}

void doubles(FuzzedDataProvider &in, zynfuzz::Blocks &blocks, Locale &l) {
  const double value = some_double(in);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(0, 40);
  const int32_t decimals = in.ConsumeIntegralInRange<int32_t>(0, 20);
  const bool exponent = in.ConsumeBool();
  uint32_t flags = integer_flags(in) | (exponent ? (in.ConsumeBool() ? kExponentUpper : kExponentLower) : kFixed);
  if (exponent) flags &= ~kGroupDigits;
  // With a blank separator a blank after the number reads as a separator
  // with no digit after it, which the reader refuses: no padding after.
  if (l.separator == U' ') flags &= ~kLeftJustify;
  char32_t buffer[512];
  uint64_t length = 0;
  if (std::isnan(value) || NLSDoubleFormat(&l.object, value, width, decimals, flags, buffer, 512, &length) != TK_OK)
    return;
  const auto *text = static_cast<const char32_t *>(blocks.copy(buffer, length * sizeof(char32_t)));
  double back = 0;
  int64_t used = -1;
  const TKStatus st = NLSBufToDouble(&l.object, text, static_cast<int64_t>(length), &back, &used);
  REQUIRE(used >= 0 && used <= static_cast<int64_t>(length));
  const std::string c = c_notation(l, text, length);
  const double want = strtod(c.c_str(), nullptr);
  if (std::fabs(want) >= 1e308) {
    REQUIRE(st == NLS_E_RANGE);
    return;
  }
  REQUIRE(st == TK_OK);
  size_t significant = 0;
  bool leading = true;
  for (char ch : c) {
    if (ch == 'e' || ch == 'E') break;
    if (ch < '0' || ch > '9' || (leading && ch == '0')) continue;
    leading = false;
    ++significant;
  }
  if (significant <= 28)
    REQUIRE(back == want || (back == 0 && want == 0));
  else
    REQUIRE(zynfuzz::ulps(back, want) <= 1);
  if (!exponent && decimals <= 15 && std::fabs(value) < 0x1p52) {
    const double half_unit = 0.5 * std::pow(10.0, -decimals);
    REQUIRE(std::fabs(back - value) <= half_unit * (1 + 0x1p-40) + 0x1p-50 * (std::fabs(value) + 1));
  }
}

// The readers on a text of the input's own, from characters that matter.
void own_text(FuzzedDataProvider &in, zynfuzz::Blocks &blocks, Locale &l) {
  const char32_t alphabet[] = {U'0', U'1', U'5', U'9', U'-', U'+', U'e', U'E', U' ', U'x', U'a', U'F', U'\0',
                               l.point, l.separator};
  std::u32string t;
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, 80);
  for (size_t i = 0; i < n; ++i) t += alphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof alphabet / sizeof alphabet[0] - 1)];
  const auto *text = static_cast<const char32_t *>(blocks.copy(t.data(), t.size() * sizeof(char32_t)));
  const auto len = static_cast<int64_t>(t.size());
  const int64_t given = in.ConsumeBool() ? len : in.ConsumeIntegralInRange<int64_t>(-3, len);
  const int64_t room = given > 0 ? given : 0;  // a negative length is used as none
  int64_t used = -1;
  double d;
  int64_t i64;
  uint64_t u64;
  int32_t i32;
  uint32_t u32;
  if (NLSBufToDouble(&l.object, text, given, &d, &used) != NLS_E_NEGATIVE_LENGTH) REQUIRE(used >= 0 && used <= room);
  used = -1;
  if (NLSBufToIntmax(&l.object, text, given, 0, &i64, &used) != NLS_E_NEGATIVE_LENGTH) REQUIRE(used >= 0 && used <= room);
  used = -1;
  if (NLSBufToUintmax(&l.object, text, given, kReadHex, &u64, &used) != NLS_E_NEGATIVE_LENGTH)
    REQUIRE(used >= 0 && used <= room);
  used = -1;
  if (NLSBufToIntfast(&l.object, text, given, 0, &i32, &used) != NLS_E_NEGATIVE_LENGTH) REQUIRE(used >= 0 && used <= room);
  used = -1;
  if (NLSBufToUintfast(&l.object, text, given, 0, &u32, &used) != NLS_E_NEGATIVE_LENGTH)
    REQUIRE(used >= 0 && used <= room);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  zynfuzz::Blocks blocks;
  Locale l;
  make_locale(in, blocks, l);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: integers(in, blocks, l); break;
    case 1: doubles(in, blocks, l); break;
    default: own_text(in, blocks, l); break;
  }
  return 0;
}
