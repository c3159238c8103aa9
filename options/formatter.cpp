// The supervisor's message formatter `fmt`.
//
// Directives: "%" [width] ["." precision] ["l"|"L"] letter, where a width or
// precision is decimal text (read by the decimal reader, so blanks and a sign
// are accepted) or "*" taking the low 32 bits of the next argument word.
//   %%        "%"
//   %s %S     text: the source is the first width bytes when a width is
//             given (fewer when a NUL comes first), else NUL-terminated; the
//             field is precision bytes when one is given, else the source's
//             length; blank-padded or cut
//   %b %B     the source as for %s without its trailing blanks
//   %c %C     a byte in printable form: "M-" for the high bit, "^X" below
//             32, "DEL" for 127 (always needs 5 bytes of room)
//   %d        unsigned decimal, right-aligned in width (needs >= 10 bytes)
//   %x %X     with a width: exactly that many upper-case hex digits;
//             without one: as %D
//   %D        unsigned upper-case hex, right-aligned in width (>= 10 bytes)
//   %n %N     "%n" unchanged; the line writers turn it into a new line
//   %y %Y     a three-part name; the width is a mask of the parts
//   %z %Z     "ERROR: " (width 0 or 1), "WARNING: " (2), "NOTE: " (other)
//   other     nothing
// A conversion that needs more room than is left ends the call with -1 and
// no terminator. Otherwise a NUL follows the text, and the result is -1 when
// the text used up the room, else its length. Nothing is ever written past
// out[room], nor before out.
#include <climits>
#include <cstring>

#include "options_message_vector.h"
#include "util_strings.h"

namespace zyn {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Argument words from an array; a missing word reads as 0.
class WordArgs {
 public:
  WordArgs(const uint64_t *words, int32_t count) : words_(words), left_(words && count > 0 ? count : 0) {}
  uint64_t next() {
    if (left_ == 0) return 0;
    --left_;
    return *words_++;
  }

 private:
  const uint64_t *words_;
  int32_t left_;
};

// Argument words from a variable argument list of 64-bit words.
class VaArgs {
 public:
  explicit VaArgs(va_list args) { va_copy(args_, args); }
  ~VaArgs() { va_end(args_); }
  uint64_t next() { return va_arg(args_, uint64_t); }

 private:
  va_list args_;
};

// A width or precision: whether one was written, and its value (a negative
// value has no defined meaning and counts as 0). An amount too large for the
// decimal reader can never fit the room.
struct Amount {
  bool given = false;
  bool overflowed = false;
  int64_t value = 0;
};

struct Output {
  char *out;
  int32_t at;
  int64_t left;
  void put(char c) {
    out[at++] = c;
    --left;
  }
  void put(const char *s, int64_t n) {
    if (n <= 0) return;
    memcpy(out + at, s, static_cast<size_t>(n));
    at += static_cast<int32_t>(n);
    left -= n;
  }
  void fill(char c, int64_t n) {
    if (n <= 0) return;
    memset(out + at, c, static_cast<size_t>(n));
    at += static_cast<int32_t>(n);
    left -= n;
  }
};

// Reads decimal text at format[*i] with the decimal reader; a "*" instead
// takes the next argument word.
template <class Args>
Amount read_amount(const char *format, int32_t length, int32_t *i, Args &args, bool star_allowed) {
  Amount a;
  int32_t used = 0;
  int64_t value = 0;
  // The reader finds a number only from a blank, a sign or a digit; most
  // directives have none, and skip the call.
  const char first = *i < length ? format[*i] : '\0';
  const bool may_be_number = first == ' ' || first == '+' || first == '-' || (first >= '0' && first <= '9');
  int32_t status = may_be_number ? wzrlchr(format + *i, length - *i, 1, &used, &value) : WZ_NO_DIGITS;
  if (status == 0 || status == WZ_OVERFLOW) {
    a.given = true;
    a.overflowed = status == WZ_OVERFLOW;
    a.value = status == 0 ? value : INT64_MAX;
    *i += used;
  } else if (star_allowed && *i < length && format[*i] == '*') {
    a.given = true;
    a.value = static_cast<int32_t>(static_cast<uint32_t>(args.next()));
    ++*i;
  }
  if (a.value < 0) a.value = 0;
  return a;
}

int32_t char_form(uint8_t c, char form[5]) {
  int32_t n = 0;
  if (c & 0x80) {
    form[n++] = 'M';
    form[n++] = '-';
    c &= 0x7F;
  }
  if (c < 32) {
    form[n++] = '^';
    form[n++] = static_cast<char>(c + 64);
  } else if (c == 127) {
    form[n++] = 'D';
    form[n++] = 'E';
    form[n++] = 'L';
  } else {
    form[n++] = static_cast<char>(c);
  }
  return n;
}

// Digits of an unsigned value in base 10 or 16, most significant first.
// Each base has its own loop so the compiler turns the division by a
// constant into a multiplication (base 10, two digits per step) or a shift
// (base 16); a division by a run-time base costs tens of cycles per digit.
int32_t decimal_digits(uint64_t v, char digits[20]) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char rev[20];
  int32_t end = 20;
  while (v >= 100) {
    const unsigned pair = static_cast<unsigned>(v % 100);
    v /= 100;
    rev[--end] = kPairs[2 * pair + 1];
    rev[--end] = kPairs[2 * pair];
  }
  if (v >= 10) {
    rev[--end] = kPairs[2 * v + 1];
    rev[--end] = kPairs[2 * v];
  } else {
    rev[--end] = static_cast<char>('0' + v);
  }
  const int32_t n = 20 - end;
  memcpy(digits, rev + end, static_cast<size_t>(n));
  return n;
}

int32_t hex_digits(uint64_t v, char digits[20]) {
  char rev[20];
  int32_t end = 20;
  do {
    rev[--end] = kHexDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  const int32_t n = 20 - end;
  memcpy(digits, rev + end, static_cast<size_t>(n));
  return n;
}

// Length of a name part without its trailing blanks.
int32_t part_length(const char *s, int32_t n) {
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// "%y": the parts the mask selects, joined by ".". False when the text
// needs more room than is left.
bool three_part_name(Output &o, const ThreePartName *name, int64_t mask) {
  if (!name) return true;
  const char *parts[3] = {name->first, name->second, name->third};
  int16_t second_length;
  memcpy(&second_length, &name->second_length, sizeof second_length);
  int32_t lengths[3] = {part_length(name->first, 8),
                        part_length(name->second, second_length < 0 ? 0 : second_length > 32 ? 32 : second_length),
                        part_length(name->third, 8)};
  int chosen[3];
  int count = 0;
  switch (mask) {
    case 1: chosen[count++] = 0; break;
    case 2: chosen[count++] = 1; break;
    case 3: chosen[count++] = 0; chosen[count++] = 1; break;
    case 6: chosen[count++] = 1; chosen[count++] = 2; break;
    case 7: chosen[count++] = 0; chosen[count++] = 1; chosen[count++] = 2; break;
    default: return true;
  }
  int64_t need = count - 1;
  for (int k = 0; k < count; ++k) need += lengths[chosen[k]];
  if (need > o.left) return false;
  for (int k = 0; k < count; ++k) {
    if (k > 0) o.put('.');
    o.put(parts[chosen[k]], lengths[chosen[k]]);
  }
  return true;
}

template <class Args>
int32_t format_with(char *out, int32_t room, const char *format, int32_t length, Args &args) {
  // A negative room leaves no byte for even the terminator: nothing is written.
  if (room < 0) return 0;
  if (room == 0 || length <= 0 || !format) {
    out[0] = '\0';
    return room == 0 ? -1 : 0;
  }
  Output o{out, 0, room};
  int32_t i = 0;
  while (i < length && o.left > 0) {
    if (format[i] != '%') {
      // Literal text up to the next directive, as much as the room takes.
      const void *next = memchr(format + i, '%', static_cast<size_t>(length - i));
      int64_t run = (next ? static_cast<const char *>(next) - format : length) - i;
      if (run > o.left) run = o.left;
      o.put(format + i, run);
      i += static_cast<int32_t>(run);
      continue;
    }
    if (++i >= length) break;  // a "%" as the last byte ends the text

    const Amount width = read_amount(format, length, &i, args, true);
    Amount precision;
    if (i < length && format[i] == '.') {
      ++i;
      precision = read_amount(format, length, &i, args, false);
    }
    if (!precision.given && i < length && format[i] == '*') {
      precision.given = true;
      precision.value = static_cast<int32_t>(static_cast<uint32_t>(args.next()));
      if (precision.value < 0) precision.value = 0;
      ++i;
    }
    if (i < length && (format[i] == 'l' || format[i] == 'L')) ++i;
    if (i >= length) break;

    switch (format[i++]) {
      case '%':
        o.put('%');
        break;
      case 's':
      case 'S': {
        // A source is never read past its NUL, nor past the bytes the field
        // or the room can use, so a width longer than the text is safe.
        const char *text = reinterpret_cast<const char *>(args.next());
        // Without a precision the field is the source: one too long for the
        // decimal reader fits no room.
        if (text && width.overflowed && !precision.given) return -1;
        int64_t scan = o.left + 1;
        if (precision.given && precision.value < scan) scan = precision.value;
        if (width.given && width.value < scan) scan = width.value;
        const int64_t source = text ? static_cast<int64_t>(strnlen(text, static_cast<size_t>(scan))) : 0;
        const int64_t field = precision.given ? precision.value : source;
        if (field > o.left) return -1;
        const int64_t moved = source < field ? source : field;
        o.put(text, moved);
        o.fill(' ', field - moved);
        break;
      }
      case 'b':
      case 'B': {
        // The trailing blanks are found from the end of what the text holds,
        // never from width bytes on.
        const char *text = reinterpret_cast<const char *>(args.next());
        if (text && width.overflowed) return -1;
        int64_t n = !text ? 0
                    : width.given ? static_cast<int64_t>(strnlen(text, static_cast<size_t>(width.value)))
                                  : static_cast<int64_t>(strlen(text));
        while (n > 0 && text[n - 1] == ' ') --n;
        if (n > o.left) return -1;
        o.put(text, n);
        break;
      }
      case 'c':
      case 'C': {
        const uint64_t word = args.next();
        if (o.left < 5) return -1;
        char form[5];
        o.put(form, char_form(static_cast<uint8_t>(word), form));
        break;
      }
      case 'x':
      case 'X':
        if (width.given) {
          const uint64_t v = args.next();
          if (width.value > o.left) return -1;
          for (int64_t k = width.value - 1; k >= 0; --k) o.put(k < 16 ? kHexDigits[(v >> (4 * k)) & 15] : '0');
          break;
        }
        [[fallthrough]];
      case 'D':
      case 'd': {
        const bool hex = format[i - 1] != 'd';
        char digits[20];
        const int32_t n = hex ? hex_digits(args.next(), digits) : decimal_digits(args.next(), digits);
        const int64_t field = width.value > n ? width.value : n;
        const int64_t need = field > 10 ? field : 10;
        if (need > o.left) return -1;
        o.fill(' ', field - n);
        o.put(digits, n);
        break;
      }
      case 'n':
      case 'N':
        if (o.left < 2) return -1;
        o.put("%n", 2);
        break;
      case 'y':
      case 'Y':
        if (!three_part_name(o, reinterpret_cast<const ThreePartName *>(args.next()), width.given ? width.value : 7))
          return -1;
        break;
      case 'z':
      case 'Z': {
        const char *prefix = width.value <= 1 ? "ERROR: " : width.value == 2 ? "WARNING: " : "NOTE: ";
        const int64_t n = static_cast<int64_t>(strlen(prefix));
        if (n > o.left) return -1;
        o.put(prefix, n);
        break;
      }
      default:
        break;
    }
  }
  out[o.at] = '\0';
  return o.left == 0 ? -1 : o.at;
}

}  // namespace

int32_t fmt(char *out, int32_t room, const char *format, int32_t format_length, const uint64_t *args,
            int32_t nargs) {
  WordArgs words(args, nargs);
  return format_with(out, room, format, format_length, words);
}

int32_t vfmt(char *out, int32_t room, const char *format, int32_t format_length, va_list args) {
  VaArgs words(args);
  return format_with(out, room, format, format_length, words);
}

}  // namespace zyn
