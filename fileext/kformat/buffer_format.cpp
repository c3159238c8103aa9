// The kernel-text buffer formatter: printf-like directives, with positions
// 1 to 10, over 32-bit characters. A first pass parses every directive,
// refusing malformed positions before anything is written and recording
// the kind each position needs; with positions, the arguments are then read
// in position order into a fixed table, without them directive by
// directive. The output is laid down in pieces (a run of literal text,
// padding, a conversion's text), each written only when it fits whole in
// the room left; after the first piece that does not fit nothing more is
// written but the length keeps being counted.
#include <fileext_kernel_format.h>
#include <nls_locale.h>
#include <rc_kernel.h>

#include <stdarg.h>
#include <string.h>
#include <wchar.h>

#include "integer_digits.h"

namespace zyn::fileext {
namespace {

constexpr int kPositions = 10;
// Widths and precisions are capped here; larger ones cannot fit any room.
constexpr int64_t kMaxField = 0x7FFFFFFF;
// Double texts up to this length are built on the stack; longer ones (huge
// precisions) are measured first and then written in place.
constexpr int64_t kDoubleArea = 400;
// Formats up to this long are searched for positions without a library call.
constexpr int64_t kShortFormat = 48;

// The argument kinds a position can need; 64-bit integers and pointers are
// read alike.
enum ArgKind : uint8_t {
  kNoKind = 0,
  kInt32 = 1,
  kInt64 = 5,
  kPointer = 6,
  kDouble = 7,
  kLongDouble = 8,
};

bool same_slot(ArgKind a, ArgKind b) {
  auto cls = [](ArgKind k) { return k == kPointer ? kInt64 : k; };
  return cls(a) == cls(b);
}

struct Argument {
  ArgKind kind;
  union {
    uint32_t u32;
    uint64_t u64;
    double d;
    long double ld;
  };
};

enum DirectiveFlag : uint32_t {
  kMinus = 1u << 0,
  kPlus = 1u << 1,
  kSpace = 1u << 2,
  kHash = 1u << 3,
  kZero = 1u << 4,
  kHasWidth = 1u << 5,
  kHasPrecision = 1u << 6,
  kInvalid = 1u << 7,
  kWidthStar = 1u << 8,
  kPrecisionStar = 1u << 9,
};

// Length modifiers: "h", "l", "ll", "L".
enum Length : uint8_t { kNoLength, kLengthH, kLengthL, kLengthLL, kLengthCapitalL };

// One directive, from its "%" to its conversion character (or the end of
// the format). Positions are 1-10, 0 for "the next argument"; `kind` is
// what the value argument must be (kNoKind for "%%" and invalid ones).
struct Directive {
  const char32_t *start;
  const char32_t *end;
  char32_t conversion;
  uint32_t flags;
  Length length;
  ArgKind kind;
  int64_t width;
  int64_t precision;
  int value_position;
  int width_position;
  int precision_position;
};

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Decimal digits at p, saturated at kMaxField.
int64_t read_number(const char32_t *&p, const char32_t *end) {
  int64_t n = 0;
  for (; p < end && is_digit(*p); ++p) n = n >= kMaxField ? kMaxField : n * 10 + (*p - U'0');
  return n > kMaxField ? kMaxField : n;
}

// "digits$" after a "*": the position, or -1 when the digits are not
// followed by "$" or name no position 1-10; 0 when no digits follow.
int star_position(const char32_t *&p, const char32_t *end) {
  if (p >= end || !is_digit(*p)) return 0;
  const int64_t n = read_number(p, end);
  if (p >= end || *p != U'$') return -1;
  ++p;
  return n >= 1 && n <= kPositions ? static_cast<int>(n) : -1;
}

// Parses the directive at `p` (a "%"). False for a malformed position.
bool parse_directive(const char32_t *p, const char32_t *end, Directive &d) {
  d = Directive{};
  d.start = p;
  const char32_t *q = p + 1;
  // A position: digits directly followed by "$".
  const char32_t *digits = q;
  while (digits < end && is_digit(*digits)) ++digits;
  if (digits > q && digits < end && *digits == U'$') {
    const int64_t n = read_number(q, end);
    if (n < 1 || n > kPositions) return false;
    d.value_position = static_cast<int>(n);
    ++q;
  }
  for (; q < end; ++q) {
    if (*q == U'-') d.flags |= kMinus;
    else if (*q == U'+') d.flags |= kPlus;
    else if (*q == U' ') d.flags |= kSpace;
    else if (*q == U'#') d.flags |= kHash;
    else if (*q == U'0') d.flags |= kZero;
    else break;
  }
  if (q < end && *q == U'*') {
    ++q;
    d.flags |= kHasWidth | kWidthStar;
    d.width_position = star_position(q, end);
    if (d.width_position < 0) return false;
  } else if (q < end && is_digit(*q)) {
    d.flags |= kHasWidth;
    d.width = read_number(q, end);
  }
  if (q < end && *q == U'.') {
    ++q;
    d.flags |= kHasPrecision;
    if (q < end && *q == U'*') {
      ++q;
      d.flags |= kPrecisionStar;
      d.precision_position = star_position(q, end);
      if (d.precision_position < 0) return false;
    } else {
      d.precision = read_number(q, end);
    }
  }
  if (q < end && *q == U'h') {
    d.length = kLengthH;
    ++q;
  } else if (q < end && *q == U'l') {
    d.length = kLengthL;
    ++q;
    if (q < end && *q == U'l') {
      d.length = kLengthLL;
      ++q;
    }
  } else if (q < end && *q == U'L') {
    d.length = kLengthCapitalL;
    ++q;
  }
  if (q >= end) {
    // The format ends inside the directive.
    d.end = end;
    d.flags |= kInvalid;
    return true;
  }
  d.conversion = *q++;
  d.end = q;
  const bool wide_length = d.length == kLengthL || d.length == kLengthLL;
  bool valid = true;
  switch (d.conversion) {
    case U'%':
      valid = d.end - d.start == 2;
      break;
    case U'c':
    case U'C':
      valid = !wide_length;
      d.kind = kInt32;
      break;
    case U'd':
    case U'i':
    case U'o':
    case U'u':
    case U'x':
    case U'X':
      valid = d.length != kLengthH && d.length != kLengthCapitalL;
      d.kind = d.length == kLengthLL ? kInt64 : kInt32;
      break;
    case U'e':
    case U'E':
    case U'f':
    case U'g':
    case U'G':
      valid = !wide_length && d.length != kLengthH;
      d.kind = d.length == kLengthCapitalL ? kLongDouble : kDouble;
      break;
    case U'p':
    case U'P':
      valid = !wide_length && d.length != kLengthH;
      d.kind = kPointer;
      break;
    case U's':
      valid = !wide_length && d.length != kLengthCapitalL;
      d.kind = kPointer;
      break;
    case U'S':
      // The count is the precision, which must be there.
      valid = !wide_length && d.length != kLengthCapitalL && (d.flags & kHasPrecision);
      d.kind = kPointer;
      break;
    default:
      valid = false;
  }
  if (!valid) {
    d.flags |= kInvalid;
    d.kind = kNoKind;
  }
  return true;
}

// The output: pieces are written whole or not at all, and after the first
// that does not fit, none.
struct Sink {
  char32_t *out;
  int64_t room;
  int64_t used = 0;
  int64_t need = 0;
  bool full = false;

  // Where to write a piece of n characters, or null when it must not be
  // written (it is counted either way).
  char32_t *piece(int64_t n) {
    need += n;
    if (full || n == 0) return nullptr;
    if (n > room - used) {
      full = true;
      return nullptr;
    }
    char32_t *p = out + used;
    used += n;
    return p;
  }
  void fill(char32_t c, int64_t n) {
    if (char32_t *p = piece(n))
      for (int64_t i = 0; i < n; ++i) p[i] = c;
  }
  // Where the next piece would go and the room it has, or null once full.
  char32_t *tail(int64_t *left) const {
    *left = room - used;
    return full ? nullptr : out + used;
  }
  // A piece of n characters the caller wrote at tail() itself.
  void wrote(int64_t n) {
    used += n;
    need += n;
  }
  void copy(const char32_t *text, int64_t n) {
    if (char32_t *p = piece(n)) {
      // Literal runs between directives are short: a call costs more.
      if (n <= 16) {
        for (int64_t i = 0; i < n; ++i) p[i] = text[i];
      } else {
        memcpy(p, text, static_cast<size_t>(n) * sizeof(char32_t));
      }
    }
  }
};

void fill_chars(char32_t *&p, char32_t c, int64_t n) {
  for (int64_t i = 0; i < n; ++i) *p++ = c;
}

void copy_chars(char32_t *&p, const char32_t *from, int64_t n) {
  for (int64_t i = 0; i < n; ++i) *p++ = from[i];
}

// Where the arguments come from: the list in order, or the table filled
// from it by position.
struct ArgumentSource {
  va_list *list;
  bool positional;
  Argument table[kPositions];
  int read;  // table entries read, positions 1..read

  // The next argument of `kind` from the list, into `a`. Only the member
  // the kind uses is stored: copying the whole record (a long double wide)
  // right after storing part of it stalls the processor.
  void next(ArgKind kind, Argument &a) {
    a.kind = kind;
    switch (kind) {
      case kInt32: a.u32 = va_arg(*list, uint32_t); break;
      case kInt64: a.u64 = va_arg(*list, uint64_t); break;
      case kPointer: a.u64 = reinterpret_cast<uintptr_t>(va_arg(*list, void *)); break;
      case kDouble: a.d = va_arg(*list, double); break;
      case kLongDouble: a.ld = va_arg(*list, long double); break;
      case kNoKind: break;
    }
  }
  // The argument for a directive: by position (false when the position was
  // not read or holds another kind) or the next one.
  bool take(int position, ArgKind kind, Argument &a) {
    if (!positional) {
      next(kind, a);
      return true;
    }
    if (position < 1 || position > read || !same_slot(table[position - 1].kind, kind)) return false;
    const Argument &t = table[position - 1];
    a.kind = t.kind;
    switch (t.kind) {
      case kInt32: a.u32 = t.u32; break;
      case kInt64:
      case kPointer: a.u64 = t.u64; break;
      case kDouble: a.d = t.d; break;
      case kLongDouble: a.ld = t.ld; break;
      case kNoKind: break;
    }
    return true;
  }
};

char32_t decimal_point_of(TKLocale *locale) {
  if (!locale || !locale->record) return U'.';
  char32_t c;
  memcpy(&c, locale->record + NLS_REC_DECIMAL_POINT, sizeof c);
  return c;
}

bool is_missing(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return (bits >> 48) == 0xFFFF;
}

// Length of text up to its first 0, within `limit` when one is given.
template <typename T>
int64_t bounded_length(const T *text, bool limited, int64_t limit) {
  if (!text) return 0;
  int64_t n = 0;
  if (limited) {
    while (n < limit && text[n] != 0) ++n;
  } else {
    while (text[n] != 0) ++n;
  }
  return n;
}

class Formatter {
 public:
  Formatter(Sink &sink, char32_t point) : sink_(sink), point_(point) {}

  void invalid(const Directive &d) {
    const int64_t n = d.end - d.start;
    if (char32_t *p = sink_.piece(n + 4)) {
      *p++ = U'<';
      *p++ = U'<';
      memcpy(p, d.start, static_cast<size_t>(n) * sizeof(char32_t));
      p += n;
      *p++ = U'>';
      *p = U'>';
    }
  }

  // The sign, zeros from the "0" flag, the prefix, zeros to the precision, then
  // the body: the text of one conversion, padded to the width.
  void number(const Directive &d, int64_t width, const char32_t *sign, int64_t sign_length,
              const char32_t *prefix, int64_t prefix_length, int64_t precision_zeros, const char32_t *body,
              int64_t body_length) {
    const int64_t text = sign_length + prefix_length + precision_zeros + body_length;
    const int64_t pad = width > text ? width - text : 0;
    const bool left = d.flags & kMinus;
    const bool zeros = !left && (d.flags & kZero);
    if (!left && !zeros) sink_.fill(U' ', pad);
    const int64_t zero_pad = zeros ? pad : 0;
    if (char32_t *p = sink_.piece(text + zero_pad)) {
      copy_chars(p, sign, sign_length);
      fill_chars(p, U'0', zero_pad);
      copy_chars(p, prefix, prefix_length);
      fill_chars(p, U'0', precision_zeros);
      copy_chars(p, body, body_length);
    }
    if (left) sink_.fill(U' ', pad);
  }

  void integer(const Directive &d, const Argument &a, int64_t width, bool has_precision, int64_t precision) {
    const char32_t c = d.conversion;
    const bool is_signed = c == U'd' || c == U'i';
    const bool wide = d.kind == kInt64 || d.kind == kPointer;
    uint64_t magnitude = wide ? a.u64 : a.u32;
    bool negative = false;
    if (is_signed) {
      const int64_t v = wide ? static_cast<int64_t>(a.u64) : static_cast<int32_t>(a.u32);
      negative = v < 0;
      magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    }
    const int base = c == U'o' ? 8 : (c == U'x' || c == U'X' || c == U'p' || c == U'P') ? 16 : 10;
    const bool upper = c == U'X' || c == U'P';
    char32_t area[kMaxUnsignedDigits];
    char32_t *end = area + kMaxUnsignedDigits;
    int64_t n = unsigned_digits(magnitude, base, upper, end);
    if (has_precision && precision == 0 && magnitude == 0) n = 0;
    char32_t sign[1] = {0};
    int64_t sign_length = 0;
    if (negative) sign[sign_length++] = U'-';
    else if (is_signed && (d.flags & kPlus)) sign[sign_length++] = U'+';
    else if (is_signed && (d.flags & kSpace)) sign[sign_length++] = U' ';
    int64_t zeros = has_precision && precision > n ? precision - n : 0;
    char32_t prefix[2] = {0, 0};
    int64_t prefix_length = 0;
    if ((d.flags & kHash) && magnitude != 0) {
      if (base == 8) {
        if (zeros == 0) zeros = 1;  // the leading 0 of the octal form
      } else if (base == 16) {
        prefix[0] = U'0';
        prefix[1] = upper ? U'X' : U'x';
        prefix_length = 2;
      }
    }
    number(d, width, sign, sign_length, prefix, prefix_length, zeros, end - n, n);
  }

  void floating(const Directive &d, const Argument &a, int64_t width, bool has_precision, int64_t precision) {
    const double x = d.kind == kLongDouble ? static_cast<double>(a.ld) : a.d;
    const bool missing = is_missing(x);
    char32_t sign[1] = {0};
    int64_t sign_length = 0;
    if (!missing) {
      if (__builtin_signbit(x)) sign[sign_length++] = U'-';
      else if (d.flags & kPlus) sign[sign_length++] = U'+';
      else if (d.flags & kSpace) sign[sign_length++] = U' ';
    }
    const int32_t p = has_precision ? static_cast<int32_t>(precision) : 6;
    const bool upper = d.conversion == U'E' || d.conversion == U'G';
    const bool alternate = d.flags & kHash;
    int64_t length = 0;
    int64_t free_room = 0;
    char32_t *o = sink_.tail(&free_room);
    if (width == 0 && o && free_room > sign_length) {
      // Nothing to pad: the text goes straight to the output when it fits.
      if (skzfDouble(x, d.conversion, point_, upper, p, alternate, o + sign_length, free_room - sign_length,
                     &length) == 0) {
        copy_chars(o, sign, sign_length);
        sink_.wrote(sign_length + length);
        return;
      }
    }
    char32_t area[kDoubleArea];
    const rc_t rc = skzfDouble(x, d.conversion, point_, upper, p, alternate, area, kDoubleArea, &length);
    Directive plain = d;
    if (missing) plain.flags &= ~kZero;  // a name, not a number: blanks around it
    if (rc == 0) {
      number(plain, width, sign, sign_length, nullptr, 0, 0, area, length);
      return;
    }
    // Too long for the stack: measured above, written in place when it
    // fits (the padding and sign in front of it are laid down the same way).
    const int64_t text = sign_length + length;
    const int64_t pad = width > text ? width - text : 0;
    const bool left = plain.flags & kMinus;
    const bool zeros = !left && (plain.flags & kZero);
    if (!left && !zeros) sink_.fill(U' ', pad);
    const int64_t zero_pad = zeros ? pad : 0;
    if ((o = sink_.piece(text + zero_pad))) {
      copy_chars(o, sign, sign_length);
      fill_chars(o, U'0', zero_pad);
      skzfDouble(x, d.conversion, point_, upper, p, alternate, o, length, nullptr);
    }
    if (left) sink_.fill(U' ', pad);
  }

  void text(const Directive &d, const Argument &a, int64_t width, bool has_precision, int64_t precision) {
    const bool native = d.length == kLengthH;
    const void *pointer = reinterpret_cast<const void *>(static_cast<uintptr_t>(a.u64));
    int64_t n;
    if (d.conversion == U'S') n = pointer ? precision : 0;
    else if (native) n = bounded_length(static_cast<const char *>(pointer), has_precision, precision);
    else n = bounded_length(static_cast<const char32_t *>(pointer), has_precision, precision);
    const int64_t pad = width > n ? width - n : 0;
    const bool left = d.flags & kMinus;
    if (!left) sink_.fill(d.flags & kZero ? U'0' : U' ', pad);
    if (char32_t *o = sink_.piece(n)) {
      if (native) skzfString(static_cast<const char *>(pointer), n, o, n, nullptr);
      else skzfTKString(static_cast<const char32_t *>(pointer), n, o, n, nullptr);
    }
    if (left) sink_.fill(U' ', pad);
  }

  void character(const Directive &d, const Argument &a, int64_t width) {
    const char32_t c = a.u32;
    number(d, width, nullptr, 0, nullptr, 0, 0, &c, 1);
  }

 private:
  Sink &sink_;
  char32_t point_;
};

// Formats one valid directive; false when an argument it needs was not
// read (positional mode), which makes it invalid.
bool format_directive(Formatter &f, const Directive &d, ArgumentSource &args) {
  if (d.conversion == U'%') {
    static const char32_t percent = U'%';
    f.number(d, 0, nullptr, 0, nullptr, 0, 0, &percent, 1);
    return true;
  }
  Directive dir = d;
  int64_t width = d.width;
  int64_t precision = d.precision;
  bool has_precision = d.flags & kHasPrecision;
  Argument a;
  if (d.flags & kWidthStar) {
    if (!args.take(d.width_position, kInt32, a)) return false;
    const int32_t w = static_cast<int32_t>(a.u32);
    if (w < 0) dir.flags |= kMinus;
    width = w < 0 ? -static_cast<int64_t>(w) : w;
  }
  if (d.flags & kPrecisionStar) {
    if (!args.take(d.precision_position, kInt32, a)) return false;
    const int32_t p = static_cast<int32_t>(a.u32);
    has_precision = p >= 0;
    precision = p >= 0 ? p : 0;
  }
  if (dir.flags & kMinus) dir.flags &= ~kZero;
  if (dir.flags & kPlus) dir.flags &= ~kSpace;
  if (!args.take(d.value_position, d.kind, a)) return false;
  // A "*" precision that came out negative leaves "S" without its count.
  if (d.conversion == U'S' && !has_precision) return false;
  switch (d.conversion) {
    case U'c':
    case U'C': f.character(dir, a, width); break;
    case U's':
    case U'S': f.text(dir, a, width, has_precision, precision); break;
    case U'e':
    case U'E':
    case U'f':
    case U'g':
    case U'G': f.floating(dir, a, width, has_precision, precision); break;
    default: f.integer(dir, a, width, has_precision, precision); break;
  }
  return true;
}

// Arguments of a directive as the first pass sees them.
void record_kind(Argument *table, int position, ArgKind kind) {
  // The first directive to name a position fixes its kind; a later one that
  // wants another kind is written as invalid.
  if (position >= 1 && table[position - 1].kind == kNoKind) table[position - 1].kind = kind;
}

// The formatter over the caller's argument list itself, which it reads on.
rc_t format_buffer(TKLocale *locale, const char32_t *format, int64_t format_length, char32_t *out, int64_t room,
                   int64_t *length, va_list *arguments) {
  if (length) *length = 0;
  // A format without "$" and without a "*" followed by a digit (the usual
  // kind) can be neither positional nor malformed and is taken in order
  // without a first pass. For a long format the C library's wide-character
  // searches do the looking: kernel text and wchar_t are both 32-bit code
  // units here.
  static_assert(sizeof(wchar_t) == sizeof(char32_t));
  if (!format || format_length < 0) format_length = 0;
  else if (format_length == 0) format_length = static_cast<int64_t>(wcslen(reinterpret_cast<const wchar_t *>(format)));
  const char32_t *end = format + format_length;
  bool marked = false;
  if (format_length <= kShortFormat) {
    // A short format is looked at directly: the calls cost more.
    for (const char32_t *q = format; q < end && !marked; ++q)
      marked = *q == U'$' || (*q == U'*' && q + 1 < end && is_digit(q[1]));
  } else {
    const wchar_t *wide = reinterpret_cast<const wchar_t *>(format);
    const size_t units = static_cast<size_t>(format_length);
    marked = wmemchr(wide, L'$', units) != nullptr;
    for (const wchar_t *star = wmemchr(wide, L'*', units); star && !marked;
         star = wmemchr(star + 1, L'*', units - static_cast<size_t>(star + 1 - wide)))
      marked = star + 1 < wide + units && is_digit(static_cast<char32_t>(star[1]));
  }

  // First pass: malformed positions, the style of argument use and the
  // kinds the positions need.
  ArgumentSource args;
  args.positional = false;
  args.read = 0;
  bool sequential = false;
  if (marked) {
    for (Argument &a : args.table) a.kind = kNoKind;
    for (const char32_t *p = format; p < end; ++p) {
      if (*p != U'%') continue;
      Directive d;
      if (!parse_directive(p, end, d)) return TK_E_NOOBJECT;
      p = d.end - 1;
      if (d.flags & kInvalid) continue;
      auto use = [&](bool star_or_value, int position, ArgKind kind) {
        if (!star_or_value) return;
        if (position) {
          args.positional = true;
          record_kind(args.table, position, kind);
        } else {
          sequential = true;
        }
      };
      use(d.flags & kWidthStar, d.width_position, kInt32);
      use(d.flags & kPrecisionStar, d.precision_position, kInt32);
      use(d.kind != kNoKind, d.value_position, d.kind);
    }
  }
  // One style per format: positions and "the next argument" together
  // cannot say which argument is which.
  if (args.positional && sequential) return TK_E_NOOBJECT;

  args.list = arguments;
  if (args.positional) {
    while (args.read < kPositions && args.table[args.read].kind != kNoKind) {
      args.next(args.table[args.read].kind, args.table[args.read]);
      ++args.read;
    }
  }

  Sink sink{out, out ? (room > 0 ? room : 0) : 0};
  Formatter f(sink, decimal_point_of(locale));
  const char32_t *p = format;
  while (p < end) {
    if (!sink.full && sink.room - sink.used >= end - p) {
      // The rest of the format fits: the literal run is copied as it is
      // found.
      char32_t *o = sink.out + sink.used;
      const char32_t *literal = p;
      while (p < end && *p != U'%') *o++ = *p++;
      sink.used += p - literal;
      sink.need += p - literal;
    } else {
      const char32_t *literal = p;
      while (p < end && *p != U'%') ++p;
      sink.copy(literal, p - literal);
    }
    if (p >= end) break;
    Directive d;
    parse_directive(p, end, d);
    if ((d.flags & kInvalid) || !format_directive(f, d, args)) f.invalid(d);
    p = d.end;
  }
  if (length) *length = sink.need;
  return sink.full ? TK_E_ROOM : 0;
}

}  // namespace
}  // namespace zyn::fileext

extern "C" {

rc_t tkzFormatBuffV(TKLocale *locale, const char32_t *format, int64_t format_length, char32_t *out, int64_t room,
                    int64_t *length, va_list arguments) {
  va_list list;
  va_copy(list, arguments);
  const rc_t rc = zyn::fileext::format_buffer(locale, format, format_length, out, room, length, &list);
  va_end(list);
  return rc;
}

rc_t tkzFormatBuff(TKLocale *locale, const char32_t *format, int64_t format_length, char32_t *out, int64_t room,
                   int64_t *length, ...) {
  // Read in place: a copy of the list just made would wait on its stores.
  va_list arguments;
  va_start(arguments, length);
  const rc_t rc = zyn::fileext::format_buffer(locale, format, format_length, out, room, length, &arguments);
  va_end(arguments);
  return rc;
}

}  // extern "C"
