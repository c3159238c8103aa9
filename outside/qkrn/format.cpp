// The kernel's message format language on kernel text: "%" flags width
// precision length conversion, with conversions c C d i u o x X p P s S.
// Floating conversions and positional arguments are not supported: such a
// directive is written between "<<" and ">>" and takes no argument. Output
// is cut to the capacity, with no terminator.
#include "kernel.h"

#include <string.h>

namespace zyn::qkrn {

namespace {

// Output cursor: stores the characters that fit. Nothing past the
// capacity is looked at or counted, so padding and sources never cost more
// than the output can hold.
struct Out {
  char32_t *buf;
  uint64_t cap;
  uint64_t n;
  void put(char32_t c) {
    if (n < cap) buf[n++] = c;
  }
  void put(const char32_t *s, uint64_t len) {
    for (uint64_t i = 0; i < len && n < cap; ++i) buf[n++] = s[i];
  }
  void fill(char32_t c, uint64_t count) {
    for (uint64_t i = 0; i < count && n < cap; ++i) buf[n++] = c;
  }
};

struct Directive {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  bool has_width = false, has_precision = false;
  uint64_t width = 0;
  int64_t precision = -1;
  int length = 0;  // 0 none, 1 h, 2 l, 3 ll, 4 L
  char32_t conv = 0;
};

inline bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Writes text of len characters padded to the width.
void padded(Out &o, const Directive &d, const char32_t *text, uint64_t len) {
  uint64_t pad = d.has_width && d.width > len ? d.width - len : 0;
  if (!d.minus) o.fill(U' ', pad);
  o.put(text, len);
  if (d.minus) o.fill(U' ', pad);
}

// Writes an integer: sign, "0"/"0x" prefix, the precision's zeros and the
// digits, padded to the width (under the "0" flag with zeros after the sign,
// before the prefix). Nothing is built in a buffer, so a large precision costs no
// more than the output holds.
void integer(Out &o, const Directive &d, uint64_t magnitude, bool negative) {
  unsigned base = d.conv == U'o' ? 8 : (d.conv == U'x' || d.conv == U'X' || d.conv == U'p' || d.conv == U'P') ? 16 : 10;
  const char *digits = (d.conv == U'X' || d.conv == U'P') ? "0123456789ABCDEF" : "0123456789abcdef";
  char32_t rev[64];
  int r = 0;
  for (uint64_t v = magnitude; v; v /= base) rev[r++] = static_cast<char32_t>(digits[v % base]);
  int64_t minimum = d.has_precision ? d.precision : 1;
  char32_t sign = negative ? U'-' : d.plus ? U'+' : d.space ? U' ' : 0;
  if (d.conv == U'u' || d.conv == U'o' || d.conv == U'x' || d.conv == U'X' || d.conv == U'p' || d.conv == U'P')
    sign = 0;
  const char32_t *prefix = U"";
  if (d.hash && magnitude > 0) {
    if (d.conv == U'o') prefix = U"0";
    if (d.conv == U'x' || d.conv == U'p') prefix = U"0x";
    if (d.conv == U'X' || d.conv == U'P') prefix = U"0X";
  }
  uint64_t plen = 0;
  while (prefix[plen]) ++plen;
  uint64_t zeros = r < minimum ? static_cast<uint64_t>(minimum - r) : 0;
  if (d.conv == U'o' && plen && zeros) plen = 0;  // the precision's zero already leads
  uint64_t total = (sign ? 1 : 0) + plen + zeros + static_cast<uint64_t>(r);
  uint64_t pad = d.has_width && d.width > total ? d.width - total : 0;
  bool zero_pad = d.zero && !d.minus && !d.has_precision;
  if (!d.minus && !zero_pad) o.fill(U' ', pad);
  if (sign) o.put(sign);
  if (zero_pad) o.fill(U'0', pad);
  o.put(prefix, plen);
  o.fill(U'0', zeros);
  for (int i = r; i-- > 0;) o.put(rev[i]);
  if (d.minus) o.fill(U' ', pad);
}

void invalid(Out &o, const char32_t *from, const char32_t *to) {
  o.put(U"<<", 2);
  o.put(from, static_cast<uint64_t>(to - from));
  o.put(U">>", 2);
}

}  // namespace

TKStatus format_text(const char32_t *fmt, uint64_t len, va_list *args, char32_t *out, uint64_t cap,
                     uint64_t *outlen) {
  Out o{out, out ? cap : 0, 0};
  const char32_t *p = fmt, *end = fmt ? fmt + len : fmt;
  while (p < end) {
    if (*p != U'%') {
      o.put(*p++);
      continue;
    }
    const char32_t *start = p++;
    if (p == end) {
      o.put(U'%');
      break;
    }
    if (*p == U'%') {
      o.put(U'%');
      ++p;
      continue;
    }
    Directive d;
    bool bad = false, positional = false;
    // Position: digits followed by "$".
    const char32_t *q = p;
    uint64_t num = 0;
    while (q < end && digit(*q)) num = num * 10 + static_cast<uint64_t>(*q++ - U'0');
    if (q < end && *q == U'$' && q > p) {
      if (num < 1 || num > 10) return TK_E_NOOBJECT;
      positional = true;
      p = q + 1;
    }
    for (; p < end; ++p) {
      if (*p == U'-') d.minus = true;
      else if (*p == U'+') d.plus = true;
      else if (*p == U' ') d.space = true;
      else if (*p == U'#') d.hash = true;
      else if (*p == U'0') d.zero = true;
      else break;
    }
    bool star_width = false, star_precision = false;
    if (p < end && *p == U'*') {
      ++p;
      const char32_t *s = p;
      while (p < end && digit(*p)) ++p;
      if (p > s) {
        if (p == end || *p != U'$') return TK_E_NOOBJECT;
        ++p;
        positional = true;
      }
      star_width = true;
      d.has_width = true;
    } else {
      while (p < end && digit(*p)) {
        d.has_width = true;
        d.width = d.width * 10 + static_cast<uint64_t>(*p++ - U'0');
        if (d.width > 100000) d.width = 100000;
      }
    }
    if (p < end && *p == U'.') {
      ++p;
      d.has_precision = true;
      d.precision = 0;
      if (p < end && *p == U'*') {
        ++p;
        const char32_t *s = p;
        while (p < end && digit(*p)) ++p;
        if (p > s) {
          if (p == end || *p != U'$') return TK_E_NOOBJECT;
          ++p;
          positional = true;
        }
        star_precision = true;
      } else {
        while (p < end && digit(*p)) {
          d.precision = d.precision * 10 + (*p++ - U'0');
          if (d.precision > 100000) d.precision = 100000;
        }
      }
    }
    if (p < end && *p == U'h') { d.length = 1; ++p; }
    else if (p < end && *p == U'l') {
      ++p;
      d.length = 2;
      if (p < end && *p == U'l') { d.length = 3; ++p; }
    } else if (p < end && *p == U'L') { d.length = 4; ++p; }
    if (p == end) {
      invalid(o, start, p);
      break;
    }
    d.conv = *p++;
    switch (d.conv) {
      case U'c': case U'C': case U'd': case U'i': case U'u': case U'o': case U'x': case U'X':
      case U'p': case U'P': case U's': case U'S':
        break;
      default:
        bad = true;  // floating conversions and anything unknown
    }
    bool integer_conv = d.conv == U'd' || d.conv == U'i' || d.conv == U'u' || d.conv == U'o' || d.conv == U'x' ||
                        d.conv == U'X';
    if (d.length == 4 || (d.length == 1 && (d.conv == U'p' || d.conv == U'P'))) bad = true;
    if (d.length >= 2 && !integer_conv) bad = true;  // "l" and "ll" size integers only
    if (d.conv == U'S' && !d.has_precision) bad = true;
    if (bad || positional || !args) {
      invalid(o, start, p);
      continue;
    }
    if (star_width) {
      // Widened before the sign is taken off: -INT_MIN does not fit an int.
      int64_t w = va_arg(*args, int);
      if (w < 0) {
        d.minus = true;
        w = -w;
      }
      d.width = static_cast<uint64_t>(w > 100000 ? 100000 : w);
    }
    if (star_precision) {
      int pr = va_arg(*args, int);
      if (pr >= 0) {
        d.precision = pr > 100000 ? 100000 : pr;
      } else if (d.conv == U'S') {
        // "%S" reads past NULs, so only a precision bounds it: a negative
        // one reads nothing rather than everything.
        d.precision = 0;
      } else {
        d.has_precision = false;
        d.precision = -1;
      }
    }
    if (d.minus) d.zero = false;
    if (d.plus) d.space = false;
    switch (d.conv) {
      case U'c':
      case U'C': {
        char32_t c = static_cast<char32_t>(va_arg(*args, int));
        padded(o, d, &c, 1);
        break;
      }
      case U'd':
      case U'i': {
        int64_t v = d.length >= 2 ? va_arg(*args, int64_t) : va_arg(*args, int);
        if (d.length == 1) v = static_cast<short>(v);
        uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        integer(o, d, mag, v < 0);
        break;
      }
      case U'u': case U'o': case U'x': case U'X': {
        uint64_t v = d.length >= 2 ? va_arg(*args, uint64_t) : va_arg(*args, unsigned);
        if (d.length == 1) v = static_cast<unsigned short>(v);
        integer(o, d, v, false);
        break;
      }
      case U'p': case U'P':
        integer(o, d, reinterpret_cast<uintptr_t>(va_arg(*args, void *)), false);
        break;
      case U's':
      case U'S': {
        uint64_t limit = d.has_precision ? static_cast<uint64_t>(d.precision) : UINT64_MAX;
        if (d.length == 1) {
          const char *s = va_arg(*args, const char *);
          uint64_t n = 0;
          if (s) while (n < limit && (d.conv == U'S' || s[n])) ++n;
          uint64_t pad = d.has_width && d.width > n ? d.width - n : 0;
          if (!d.minus) o.fill(U' ', pad);
          for (uint64_t i = 0; i < n; ++i) o.put(static_cast<unsigned char>(s[i]));
          if (d.minus) o.fill(U' ', pad);
        } else {
          const char32_t *s = va_arg(*args, const char32_t *);
          uint64_t n = 0;
          if (s) while (n < limit && (d.conv == U'S' || s[n])) ++n;
          uint64_t pad = d.has_width && d.width > n ? d.width - n : 0;
          if (!d.minus) o.fill(U' ', pad);
          if (s) o.put(s, n);
          if (d.minus) o.fill(U' ', pad);
        }
        break;
      }
    }
  }
  if (outlen) *outlen = o.n;
  return TK_OK;
}

}  // namespace zyn::qkrn
