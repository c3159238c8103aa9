// Doubles in kernel text in the "e", "f" and "g" forms: the exact digits
// of the two generators, rounded half up on the first digit dropped (so
// "%.2f" of 0.125 is 0.13, unlike the C library's ties to even), with the
// caller's decimal point. Missing values are written by name (".", ".B").
// The sign is the formatter's business; this writes the magnitude only.
#include <fileext_kernel_format.h>
#include <rc_kernel.h>

#include <string.h>

#include "double_digits.h"
#include "integer_digits.h"

namespace zyn::fileext {
namespace {

// A double has at most 1074 fraction digits and 767 significant ones, so
// every digit past this many is a zero and is written without storing it.
constexpr int kMaxStoredFraction = 1100;
constexpr int kDefaultPrecision = 6;

// The digits of one conversion, kept until the length is known: digits[0]
// is room for a carry out of the first digit, the number itself starts at
// digits[first].
struct DigitRun {
  char32_t digits[1 + kMaxIntegerDigits + kMaxStoredFraction + 1];
  int first = 1;
  int count = 0;  // stored digits from `first` on

  void push(int digit) { digits[first + count++] = U'0' + static_cast<char32_t>(digit); }
  // Adds one at the last stored digit; true when the carry ran out of the
  // first digit, which then turns "99" into "100" (one digit more).
  bool round_up() {
    for (int i = first + count - 1; i >= first; --i) {
      if (digits[i] != U'9') {
        ++digits[i];
        return false;
      }
      digits[i] = U'0';
    }
    digits[--first] = U'1';
    ++count;
    return true;
  }
};

// Missing values: the top 16 bits are ones; the next byte is the negated
// index of the name's letter in " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ". An index
// that names nothing is shown as the ordinary missing value.
bool missing_name(double x, char32_t *letter) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  if ((bits >> 48) != 0xFFFF) return false;
  static const char kLetters[] = " _.ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const unsigned index = 0x100u - static_cast<unsigned>((bits >> 40) & 0xFF);
  *letter = index == 1 || (index >= 3 && index <= 28) ? static_cast<char32_t>(kLetters[index]) : 0;
  return true;
}

// 10^k for k = 0 ... 19.
constexpr uint64_t kPowersOfTen[20] = {1u,
                                       10u,
                                       100u,
                                       1000u,
                                       10000u,
                                       100000u,
                                       1000000u,
                                       10000000u,
                                       100000000u,
                                       1000000000u,
                                       10000000000u,
                                       100000000000u,
                                       1000000000000u,
                                       10000000000000u,
                                       100000000000000u,
                                       1000000000000000u,
                                       10000000000000000u,
                                       100000000000000000u,
                                       1000000000000000000u,
                                       10000000000000000000u};

// |x| with `places` fraction digits, rounded, as one integer, when |x| x
// 10^(places + 1) stays below 2^64: that product, truncated, is one
// multiplication of the significand and a shift (m < 2^53 and 10^19 < 2^64
// keep it inside 128 bits), and its last digit is the first one dropped.
// The same digits as the generators give, with the same rounding (half up
// on the first digit dropped); false for any other number.
bool fixed_in_a_word(double x, int64_t places, uint64_t *kept) {
  if (places < 0 || places > 18) return false;
  const DoubleParts d = split_double(x);
  if (d.exponent > 0 || d.significand == 0) return false;
  const unsigned __int128 product = static_cast<unsigned __int128>(d.significand) * kPowersOfTen[places + 1];
  const int shift = -d.exponent;
  const unsigned __int128 scaled = shift >= 128 ? 0 : product >> shift;
  if (scaled >> 64) return false;
  const uint64_t n = static_cast<uint64_t>(scaled);
  *kept = n / 10 + (n % 10 >= 5 ? 1 : 0);
  return true;
}

// How many digits the fixed form of `kept` has: at least one before the
// point, so places + 1 at the least.
int fixed_digit_count(uint64_t kept, int64_t places) {
  int digits = 1;
  while (digits < 20 && kept >= kPowersOfTen[digits]) ++digits;
  return digits > places ? digits : static_cast<int>(places) + 1;
}

// Writes the `count` low digits of v backwards, ending just before `end`,
// two at a time.
void digits_backwards(uint64_t v, int count, char32_t *end) {
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  for (; count >= 2; count -= 2) {
    const uint64_t rest = v / 100;
    const unsigned pair = static_cast<unsigned>(v - rest * 100) * 2;
    *--end = static_cast<char32_t>(kPairs[pair + 1]);
    *--end = static_cast<char32_t>(kPairs[pair]);
    v = rest;
  }
  if (count) *--end = U'0' + static_cast<char32_t>(v % 10);
}

bool fixed_digits_in_a_word(double x, int64_t places, DigitRun &run, int64_t *integer_length) {
  uint64_t kept;
  if (!fixed_in_a_word(x, places, &kept)) return false;
  const int count = fixed_digit_count(kept, places);
  digits_backwards(kept, count, run.digits + run.first + count);
  run.count = count;
  *integer_length = count - places;
  return true;
}

// The digits of |x| in the fixed form with `places` fraction digits,
// rounded; `integer_length` receives how many of them precede the point.
void fixed_digits(double x, int64_t places, DigitRun &run, int64_t *integer_length) {
  if (fixed_digits_in_a_word(x, places, run, integer_length)) return;
  char32_t *area = run.digits + 1;
  const int n = integer_digits(x, area);
  // integer_digits writes at the end of its area: move them to the front.
  if (n == 0) {
    area[0] = U'0';
    run.count = 1;
  } else {
    const char32_t *from = area + kMaxIntegerDigits - n;
    for (int i = 0; i < n; ++i) area[i] = from[i];
    run.count = n;
  }
  FractionDigits fraction(x);
  const int64_t stored = places < kMaxStoredFraction ? places : kMaxStoredFraction;
  int digit = 0;
  for (int64_t i = 0; i < stored; ++i) run.push((digit = fraction.next()) < 0 ? 0 : digit);
  const int next = places == stored ? fraction.next() : -1;  // past the store: a zero
  const bool carried = next >= 5 && run.round_up();
  *integer_length = (n == 0 ? 1 : n) + (carried ? 1 : 0);
}

// The first `significant` digits of |x| (at most the store, the rest are
// zeros), rounded; returns the decimal exponent of the first digit.
int64_t scientific_digits(double x, int64_t significant, DigitRun &run) {
  const int64_t stored = significant < kMaxStoredFraction ? significant : kMaxStoredFraction;
  char32_t integer[kMaxIntegerDigits];
  const int n = integer_digits(x, integer);
  FractionDigits fraction(x);
  int64_t exponent = 0;
  int next = -1;  // the first digit dropped
  if (n > 0) {
    const char32_t *digits = integer + kMaxIntegerDigits - n;
    exponent = n - 1;
    int64_t i = 0;
    for (; i < stored && i < n; ++i) run.push(static_cast<int>(digits[i] - U'0'));
    if (i < n) {
      next = i == significant ? static_cast<int>(digits[i] - U'0') : -1;
    } else {
      int digit;
      for (; i < stored; ++i) run.push((digit = fraction.next()) < 0 ? 0 : digit);
      if (stored == significant) next = fraction.next();
    }
  } else if (!fraction.empty()) {
    exponent = -(fraction.skip_zeros() + 1);
    int digit;
    for (int64_t i = 0; i < stored; ++i) run.push((digit = fraction.next()) < 0 ? 0 : digit);
    if (stored == significant) next = fraction.next();
  } else {
    for (int64_t i = 0; i < stored; ++i) run.push(0);
  }
  if (next >= 5 && run.round_up()) {
    // "9.99" became "10.00": one digit too many, one more in the exponent.
    --run.count;
    ++exponent;
  }
  return exponent;
}

// The written text, laid out before a character is written so that the
// room is checked once: the digits before the point, the point, the
// digits after it (those past the store are zeros) and the exponent.
struct Layout {
  const char32_t *whole;
  int64_t whole_length;
  bool point;
  const char32_t *fraction;
  int64_t fraction_stored;
  int64_t fraction_length;
  char32_t exponent_text[6];
  int exponent_length;

  int64_t length() const { return whole_length + (point ? 1 : 0) + fraction_length + exponent_length; }
};

void strip_trailing_zeros(Layout &l) {
  if (l.fraction_length > l.fraction_stored) l.fraction_length = l.fraction_stored;
  while (l.fraction_length > 0 && l.fraction[l.fraction_length - 1] == U'0') --l.fraction_length;
  l.fraction_stored = l.fraction_length;
}

void set_exponent(Layout &l, int64_t exponent, bool upper) {
  char32_t *e = l.exponent_text;
  int k = 0;
  e[k++] = upper ? U'E' : U'e';
  e[k++] = exponent < 0 ? U'-' : U'+';
  const int64_t magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude >= 100) e[k++] = U'0' + static_cast<char32_t>(magnitude / 100);
  e[k++] = U'0' + static_cast<char32_t>(magnitude / 10 % 10);
  e[k++] = U'0' + static_cast<char32_t>(magnitude % 10);
  l.exponent_length = k;
}

void layout_fixed(double x, int64_t places, bool alternate, DigitRun &run, Layout &l) {
  int64_t whole = 0;
  fixed_digits(x, places, run, &whole);
  l.whole = run.digits + run.first;
  l.whole_length = whole;
  l.fraction = l.whole + whole;
  l.fraction_stored = run.count - whole;
  l.fraction_length = places;
  l.point = places > 0 || alternate;
  l.exponent_length = 0;
}

void layout_scientific(double x, int64_t places, bool alternate, bool upper, DigitRun &run, Layout &l) {
  const int64_t exponent = scientific_digits(x, places + 1, run);
  l.whole = run.digits + run.first;
  l.whole_length = 1;
  l.fraction = l.whole + 1;
  l.fraction_stored = run.count - 1;
  l.fraction_length = places;
  l.point = places > 0 || alternate;
  set_exponent(l, exponent, upper);
}

}  // namespace
}  // namespace zyn::fileext

extern "C" {

rc_t skzfDouble(double x, char32_t conversion, char32_t decimal_point, int32_t upper, int32_t precision,
                int32_t alternate, char32_t *out, int64_t room, int64_t *written) {
  using namespace zyn::fileext;
  if (written) *written = 0;
  char32_t letter = 0;
  if (missing_name(x, &letter)) {
    const int64_t need = letter ? 2 : 1;
    if (written) *written = need;
    if (!out || room < need) return TK_E_ROOM;
    out[0] = U'.';
    if (letter) out[1] = letter;
    return 0;
  }
  if (conversion == U'E' || conversion == U'G') {
    upper = 1;
    conversion = conversion == U'E' ? U'e' : U'g';
  }
  const int64_t p = precision < 0 ? kDefaultPrecision : precision;
  uint64_t kept;
  if (conversion == U'f' && fixed_in_a_word(x, p, &kept)) {
    // The common fixed text, written straight out.
    const int count = fixed_digit_count(kept, p);
    const bool point = p > 0 || alternate;
    const int64_t need = count + (point ? 1 : 0);
    if (written) *written = need;
    if (!out || room < need) return TK_E_ROOM;
    char32_t *end = out + need;
    if (p > 0) {
      digits_backwards(kept % kPowersOfTen[p], static_cast<int>(p), end);
      end -= p;
    }
    if (point) *--end = decimal_point;
    digits_backwards(kept / kPowersOfTen[p], count - static_cast<int>(p), end);
    return 0;
  }
  DigitRun run;
  Layout l;
  if (conversion == U'e') {
    layout_scientific(x, p, alternate, upper, run, l);
  } else if (conversion == U'g') {
    // P significant digits (0 counts as 1): the fixed form while the
    // integer part has fewer than P + 1 digits, or while a fraction below 1
    // has at most 3 leading zeros; else the scientific form.
    const int64_t significant = p == 0 ? 1 : p;
    char32_t scratch[kMaxIntegerDigits];
    const int64_t h = integer_digits(x, scratch);
    if (h > 0) {
      if (h - 1 < significant)
        layout_fixed(x, significant - h, alternate, run, l);
      else
        layout_scientific(x, significant - 1, alternate, upper, run, l);
    } else {
      FractionDigits probe(x);
      if (probe.empty()) {
        layout_fixed(x, significant - 1, alternate, run, l);  // zero: "0", as the C library has it
      } else {
        const int64_t zeros = probe.skip_zeros();
        if (zeros > 3)
          layout_scientific(x, significant - 1, alternate, upper, run, l);
        else
          layout_fixed(x, zeros + significant, alternate, run, l);
      }
    }
    if (!alternate) {
      strip_trailing_zeros(l);
      l.point = l.fraction_length > 0;
    }
  } else {
    layout_fixed(x, p, alternate, run, l);
  }

  const int64_t need = l.length();
  if (written) *written = need;
  if (!out || room < need) return TK_E_ROOM;
  // Texts are mostly short: plain loops beat calls.
  char32_t *o = out;
  for (int64_t i = 0; i < l.whole_length; ++i) *o++ = l.whole[i];
  if (l.point) *o++ = decimal_point;
  const int64_t stored = l.fraction_stored < l.fraction_length ? l.fraction_stored : l.fraction_length;
  for (int64_t i = 0; i < stored; ++i) *o++ = l.fraction[i];
  for (int64_t i = stored; i < l.fraction_length; ++i) *o++ = U'0';
  for (int i = 0; i < l.exponent_length; ++i) *o++ = l.exponent_text[i];
  return 0;
}

rc_t skzflDouble(long double x, char32_t conversion, char32_t decimal_point, int32_t upper, int32_t precision,
                 int32_t alternate, char32_t *out, int64_t room, int64_t *written) {
  return skzfDouble(static_cast<double>(x), conversion, decimal_point, upper, precision, alternate, out, room,
                    written);
}

}  // extern "C"
