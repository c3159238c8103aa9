// The integer writers of the locale object: signed and unsigned integers
// of 32 and 64 bits in decimal (grouped after the locale), octal or
// hexadecimal, and addresses in hexadecimal. The digits and separators are
// built least significant first in a small stack buffer; padding of any
// width is written straight into the destination, so a large width costs
// no stack.
#include <cstring>

#include "grouping.h"
#include "number_flags.h"
#include "number_locale.h"
#include "rc_nls.h"

namespace zyn::nls {

namespace {

// Flag bits of the integer writer (number_flags.h has those both writers share).
constexpr uint32_t kLowerHex = 0x80;
constexpr uint32_t kUpperHex = 0x100;
constexpr uint32_t kOctal = 0x200;
constexpr uint32_t kHexPrefix = 0x800000;
constexpr uint32_t kOctalPrefix = 0x1000000;

constexpr int32_t kDefaultDigits = 6;

// Pointer flags.
constexpr uint32_t kPointerPrefix = 1;
constexpr uint32_t kPointerLeft = 2;

constexpr char32_t kLowerDigits[] = U"0123456789abcdef";
constexpr char32_t kUpperDigits[] = U"0123456789ABCDEF";

// Writes a text made of pieces into the destination, dropping its first
// `skip` characters (the cut of a text longer than the capacity).
class Emitter {
 public:
  Emitter(char32_t *destination, uint64_t skip) : out_(destination), skip_(skip) {}
  void repeat(char32_t c, uint64_t count) {
    uint64_t drop = count < skip_ ? count : skip_;
    skip_ -= drop;
    count -= drop;
    for (uint64_t k = 0; k < count; ++k) *out_++ = c;
  }
  void text(const char32_t *chars, uint64_t count) {
    uint64_t drop = count < skip_ ? count : skip_;
    skip_ -= drop;
    memcpy(out_, chars + drop, (count - drop) * sizeof(char32_t));
    out_ += count - drop;
  }
  // `count` characters stored last-first.
  void reversed(const char32_t *chars, uint64_t count) {
    for (uint64_t k = count; k-- > 0;) repeat(chars[k], 1);
  }

 private:
  char32_t *out_;
  uint64_t skip_;
};

void clear(char32_t *destination, uint64_t capacity) {
  if (capacity) memset(destination, 0, capacity * sizeof(char32_t));
}

// The digits of m in the base, least significant first; a constant base
// lets the compiler divide by multiplying.
template <unsigned base>
int digits_reversed(uint64_t m, const char32_t *table, char32_t *out) {
  int n = 0;
  if constexpr (base == 10) {
    // Four digits per 64-bit division, split in 32 bits into two pairs.
    while (m >= 10000) {
      uint32_t r = static_cast<uint32_t>(m % 10000);
      m /= 10000;
      uint32_t lo = r % 100, hi = r / 100;
      out[n++] = U'0' + lo % 10;
      out[n++] = U'0' + lo / 10;
      out[n++] = U'0' + hi % 10;
      out[n++] = U'0' + hi / 10;
    }
    uint32_t small = static_cast<uint32_t>(m);
    while (small >= 10) {
      out[n++] = U'0' + small % 10;
      small /= 10;
    }
    out[n++] = U'0' + small;
    return n;
  }
  do {
    out[n++] = table[m % base];
    m /= base;
  } while (m);
  return n;
}

// "00" ... "99" as pairs of characters.
struct DigitPairs {
  char32_t pair[100][2];
  constexpr DigitPairs() : pair{} {
    for (int k = 0; k < 100; ++k) {
      pair[k][0] = static_cast<char32_t>(U'0' + k / 10);
      pair[k][1] = static_cast<char32_t>(U'0' + k % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// The number of decimal digits of m ("0" has one).
int decimal_length(uint64_t m) {
  static constexpr uint64_t kPowers[20] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000,
                                           100000000000000000,
                                           1000000000000000000,
                                           10000000000000000000u};
  // The bit length times log10(2) is the count or one short of it.
  int estimate = ((64 - __builtin_clzll(m | 1)) * 1233) >> 12;
  int n = estimate + (m >= kPowers[estimate] ? 1 : 0);
  return n ? n : 1;
}

void put_pair(char32_t *at, uint32_t k) { memcpy(at, kDigitPairs.pair[k], sizeof kDigitPairs.pair[0]); }

// The decimal digits of m, ending just before `end`: eight at a time split
// off in one 64-bit division and laid out in independent 32-bit steps,
// then two at a time.
void put_decimal(uint64_t m, char32_t *end) {
  while (m >= 100000000) {
    uint32_t low = static_cast<uint32_t>(m % 100000000);
    m /= 100000000;
    uint32_t high4 = low / 10000, low4 = low % 10000;
    end -= 8;
    put_pair(end, high4 / 100);
    put_pair(end + 2, high4 % 100);
    put_pair(end + 4, low4 / 100);
    put_pair(end + 6, low4 % 100);
  }
  uint32_t small = static_cast<uint32_t>(m);
  while (small >= 100) {
    end -= 2;
    put_pair(end, small % 100);
    small /= 100;
  }
  if (small >= 10)
    put_pair(end - 2, small);
  else
    end[-1] = static_cast<char32_t>(U'0' + small);
}

struct IntegerRequest {
  uint64_t magnitude;
  bool negative;
  bool is_signed;
};

// The common request: a plain decimal integer, no width or least digit
// count beyond one character, no sign or grouping flags, and room for the
// text. False when the request is any other; format_integer then does it.
bool plain_decimal(IntegerRequest v, int32_t width, int32_t digits, uint32_t flags, char32_t *destination,
                   uint64_t capacity, uint64_t *length) {
  const uint32_t other_bases = v.is_signed ? 0 : kLowerHex | kUpperHex | kOctal;
  if (static_cast<uint32_t>(digits) > 1 || (digits == 0 && v.magnitude == 0) || width < -1 || width > 1 ||
      (flags & (kGroupDigits | kPlusSign | kBlankSign | other_bases)))
    return false;
  const uint64_t n = static_cast<uint64_t>(decimal_length(v.magnitude));
  const uint64_t total = n + (v.negative ? 1 : 0);
  if (total > capacity) return false;
  destination[0] = U'-';
  char32_t *end = destination + total;
  put_decimal(v.magnitude, end);
  *length = total;
  clear(end, capacity - total);
  return true;
}

TKStatus format_integer(TKLocale *locale, IntegerRequest v, int32_t width_arg, int32_t digits_arg, uint32_t flags,
                        char32_t *destination, uint64_t capacity, uint64_t *length) {
  if (plain_decimal(v, width_arg, digits_arg, flags, destination, capacity, length)) [[likely]] return TK_OK;
  const int64_t digits = digits_arg < 0 ? kDefaultDigits : digits_arg;
  const int64_t width = width_arg < 0 ? -static_cast<int64_t>(width_arg) : width_arg;
  if (capacity < static_cast<uint64_t>(width > digits ? width : digits)) return NLS_S_CUT;
  if (v.magnitude == 0 && digits == 0) {
    clear(destination, capacity);
    *length = 0;
    return TK_OK;
  }

  unsigned base = 10;
  const char32_t *table = kLowerDigits;
  if (!v.is_signed) {
    if (flags & kLowerHex) {
      base = 16;
    } else if (flags & kUpperHex) {
      base = 16;
      table = kUpperDigits;
    } else if (flags & kOctal) {
      base = 8;
    }
  }

  // Digits and separators, least significant first: at most 22 octal
  // digits, and a separator before each but the first. Plain decimal
  // digits, the common case, are only counted here and written straight
  // into the destination below.
  char32_t core[48];
  int n = 0;
  int produced = 0;
  bool direct = false;
  GroupSizes sizes;
  sizes.count = 0;
  if ((flags & kGroupDigits) && base == 10) sizes = integer_group_sizes(locale);
  if (sizes.count > 0 && sizes.size[0] > 0) {
    Grouper grouper(sizes);
    const char32_t separator = grouping_separator(locale);
    uint64_t m = v.magnitude;
    do {
      if (grouper.separator_before_digit()) core[n++] = separator;
      core[n++] = table[m % 10];
      ++produced;
      m /= 10;
    } while (m);
  } else {
    switch (base) {
      case 16: n = digits_reversed<16>(v.magnitude, table, core); break;
      case 8: n = digits_reversed<8>(v.magnitude, table, core); break;
      default:
        n = decimal_length(v.magnitude);
        direct = true;
        break;
    }
    produced = n;
  }

  const uint64_t pad = digits > produced ? static_cast<uint64_t>(digits - produced) : 0;
  char32_t sign = 0;
  if (v.is_signed) {
    if (v.negative)
      sign = U'-';
    else if (flags & kPlusSign)
      sign = U'+';
    else if (flags & kBlankSign)
      sign = kBlank;
  }
  const char32_t *prefix = U"";
  uint64_t prefix_length = 0;
  if (!v.is_signed && base == 16 && (flags & kHexPrefix)) {
    prefix = table == kUpperDigits ? U"0X" : U"0x";
    prefix_length = 2;
  }

  // Zero fill leaves exactly the room of the sign or the "0x" prefix, so
  // the text fills the width.
  uint64_t fill = 0;
  uint64_t body = static_cast<uint64_t>(n) + pad;
  if ((flags & kZeroFill) && !(flags & kLeftJustify) && width > 0 && digits == 0) {
    uint64_t target = static_cast<uint64_t>(width) - (sign ? 1 : 0) - prefix_length;
    if (static_cast<int64_t>(target) > 0 && body < target) fill = target - body;
  }
  // The octal "0" marks every octal text that does not already start
  // with a zero.
  bool octal_zero = !v.is_signed && base == 8 && (flags & kOctalPrefix) && fill == 0 && pad == 0 &&
                    core[n - 1] != U'0';
  if (octal_zero) {
    prefix = U"0";
    prefix_length = 1;
  }

  uint64_t text = (sign ? 1 : 0) + prefix_length + fill + body;
  uint64_t blanks = static_cast<uint64_t>(width) > text ? static_cast<uint64_t>(width) - text : 0;
  uint64_t total = text + blanks;
  *length = total;
  bool left = flags & kLeftJustify;
  if (total <= capacity) {
    // The common case: the text in order, the rest of the capacity cleared.
    char32_t *o = destination;
    if (!left)
      for (uint64_t k = 0; k < blanks; ++k) *o++ = kBlank;
    if (sign) *o++ = sign;
    for (uint64_t k = 0; k < prefix_length; ++k) *o++ = prefix[k];
    for (uint64_t k = 0; k < fill + pad; ++k) *o++ = U'0';
    if (direct) {
      put_decimal(v.magnitude, o + n);
      o += n;
    } else {
      for (int k = n; k-- > 0;) *o++ = core[k];
    }
    if (left)
      for (uint64_t k = 0; k < blanks; ++k) *o++ = kBlank;
    clear(o, capacity - total);
    return TK_OK;
  }
  if (direct) digits_reversed<10>(v.magnitude, table, core);
  clear(destination, capacity);
  Emitter out(destination, total - capacity);
  if (!left) out.repeat(kBlank, blanks);
  if (sign) out.repeat(sign, 1);
  out.text(prefix, prefix_length);
  out.repeat(U'0', fill + pad);
  out.reversed(core, static_cast<uint64_t>(n));
  if (left) out.repeat(kBlank, blanks);
  return NLS_S_CUT;
}

TKStatus format_signed(TKLocale *locale, int64_t value, int32_t width, int32_t digits, uint32_t flags,
                       char32_t *destination, uint64_t capacity, uint64_t *length) {
  // The magnitude of the most negative value is its own bits, unsigned.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return format_integer(locale, {magnitude, value < 0, true}, width, digits, flags, destination, capacity, length);
}

TKStatus format_unsigned(TKLocale *locale, uint64_t value, int32_t width, int32_t digits, uint32_t flags,
                         char32_t *destination, uint64_t capacity, uint64_t *length) {
  return format_integer(locale, {value, false, false}, width, digits, flags, destination, capacity, length);
}

}  // namespace

}  // namespace zyn::nls

extern "C" {

TKStatus NLSIntfastFormat(TKLocale *locale, int32_t value, int32_t width, int32_t digits, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length) {
  return zyn::nls::format_signed(locale, value, width, digits, flags, destination, capacity, length);
}

TKStatus NLSIntmaxFormat(TKLocale *locale, int64_t value, int32_t width, int32_t digits, uint32_t flags,
                         char32_t *destination, uint64_t capacity, uint64_t *length) {
  return zyn::nls::format_signed(locale, value, width, digits, flags, destination, capacity, length);
}

TKStatus NLSUintfastFormat(TKLocale *locale, uint32_t value, int32_t width, int32_t digits, uint32_t flags,
                           char32_t *destination, uint64_t capacity, uint64_t *length) {
  return zyn::nls::format_unsigned(locale, value, width, digits, flags, destination, capacity, length);
}

TKStatus NLSUintmaxFormat(TKLocale *locale, uint64_t value, int32_t width, int32_t digits, uint32_t flags,
                          char32_t *destination, uint64_t capacity, uint64_t *length) {
  return zyn::nls::format_unsigned(locale, value, width, digits, flags, destination, capacity, length);
}

// All 64 bits of the address in upper-case hexadecimal; "NIL" for a null
// pointer only.
TKStatus NLSPointerFormat(TKLocale *, const void *value, int32_t width, uint32_t flags, char32_t *destination,
                          uint64_t capacity, uint64_t *length) {
  using namespace zyn::nls;
  char32_t text[20];
  uint64_t n = 0;
  uint64_t address = reinterpret_cast<uintptr_t>(value);
  uint64_t w = width < 0 ? -static_cast<int64_t>(width) : width;
  if (address == 0) {
    memcpy(text, U"NIL", 3 * sizeof(char32_t));
    n = 3;
    w = 0;
  } else {
    char32_t digits[16];
    int k = 0;
    for (; address; address >>= 4) digits[k++] = kUpperDigits[address & 0xF];
    if (flags & kPointerPrefix) {
      text[n++] = U'0';
      text[n++] = U'x';
    }
    while (k) text[n++] = digits[--k];
  }
  uint64_t blanks = w > n ? w - n : 0;
  uint64_t total = n + blanks;
  clear(destination, capacity);
  *length = total;
  // A text longer than the capacity keeps its first characters.
  char32_t *out = destination;
  uint64_t room = capacity;
  auto put = [&](char32_t c) {
    if (room) {
      *out++ = c;
      --room;
    }
  };
  bool left = flags & kPointerLeft;
  if (!left)
    for (uint64_t k = 0; k < blanks && room; ++k) put(kBlank);
  for (uint64_t k = 0; k < n; ++k) put(text[k]);
  if (left)
    for (uint64_t k = 0; k < blanks && room; ++k) put(kBlank);
  return total > capacity ? NLS_S_CUT : TK_OK;
}

}  // extern "C"
