// Moves, edits and lengths on counted strings: field moves with blank
// padding or a terminator, concatenation, deletion of a byte set,
// justification inside a field, quote removal and trailing-byte stripping.
#include <cstdarg>
#include <cstring>

#include "util_strings.h"

namespace {

// A target length: a non-negative field length to blank-pad, or the
// complement of a capacity whose output is NUL-terminated.
struct TargetField {
  int32_t capacity;
  bool terminated;
  explicit TargetField(int32_t length)
      : capacity(length >= 0 ? length : ~length), terminated(length < 0) {}
  // Pads the field after `used` bytes, or writes the terminator there.
  void finish(char *target, int32_t used) const {
    if (terminated)
      target[used] = '\0';
    else if (capacity > used)
      memset(target + used, ' ', static_cast<size_t>(capacity - used));
  }
};

// Appends `count` (address, length) pieces with an optional separator byte
// between them into target[0, capacity); stops when the capacity is full.
int32_t concatenate(char *target, int32_t capacity, int32_t separator, int32_t count, va_list pieces) {
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    const char *piece = va_arg(pieces, const char *);
    int32_t length = va_arg(pieces, int32_t);
    if (i > 0 && separator >= 0) {
      if (at >= capacity) break;
      target[at++] = static_cast<char>(separator);
      if (at >= capacity) break;
    }
    if (!piece || length <= 0) continue;
    int32_t room = capacity - at;
    int32_t n = length < room ? length : room;
    memcpy(target + at, piece, static_cast<size_t>(n));
    at += n;
    if (n < length) break;
  }
  return at;
}

int32_t strip_trailing(const char *s, int32_t length, char byte) {
  if (!s) return 0;
  while (length > 0 && s[length - 1] == byte) --length;
  return length > 0 ? length : 0;
}

}  // namespace

extern "C" {

int32_t wzstmov(const char *source, int32_t slen, char *target, int32_t tlen) {
  TargetField field(tlen);
  int32_t n = source && slen > 0 ? (slen < field.capacity ? slen : field.capacity) : 0;
  if (n > 0) memmove(target, source, static_cast<size_t>(n));
  field.finish(target, n);
  return n;
}

int32_t vzmp(const char *source, int32_t slen, char *target, int32_t tlen) {
  if (tlen <= 0) return 0;
  int32_t n = source && slen > 0 ? (slen < tlen ? slen : tlen) : 0;
  if (n > 0) memmove(target, source, static_cast<size_t>(n));
  if (tlen > n) memset(target + n, ' ', static_cast<size_t>(tlen - n));
  return n;
}

int32_t wzstcat(char *target, int32_t tlen, int32_t separator, int32_t count, ...) {
  TargetField field(tlen);
  va_list pieces;
  va_start(pieces, count);
  int32_t written = concatenate(target, field.capacity, separator, count, pieces);
  va_end(pieces);
  field.finish(target, written);
  return written;
}

int32_t wzbcat(char *target, int32_t capacity, int32_t separator, int32_t count, ...) {
  va_list pieces;
  va_start(pieces, count);
  int32_t written = concatenate(target, capacity > 0 ? capacity : 0, separator, count, pieces);
  va_end(pieces);
  return written;
}

// A negative length means `s` is NUL-terminated and stays so; a negative
// set length means the set is NUL-terminated.
int32_t wzstdel(char *s, int32_t length, const char *set, int32_t setlen) {
  if (!s) return 0;
  const bool terminated = length < 0;
  if (terminated) length = static_cast<int32_t>(strnlen(s, INT32_MAX));
  bool member[256] = {};
  if (set) {
    if (setlen < 0) setlen = static_cast<int32_t>(strnlen(set, INT32_MAX));
    for (int32_t i = 0; i < setlen; ++i) member[static_cast<uint8_t>(set[i])] = true;
  }
  int32_t out = 0;
  for (int32_t i = 0; i < length; ++i)
    if (!member[static_cast<uint8_t>(s[i])]) s[out++] = s[i];
  if (terminated)
    s[out] = '\0';
  else if (length > out)
    memset(s + out, ' ', static_cast<size_t>(length - out));
  return out;
}

// Moves the text between the leading and trailing blanks of the field to
// the left (L), right (R) or centre (C; an odd blank goes to the right).
int32_t wzstjls(char *s, int32_t length, int32_t mode, int32_t *textlen, int32_t *offset) {
  int32_t start = 0, end = s && length > 0 ? length : 0;
  while (start < end && s[start] == ' ') ++start;
  while (end > start && s[end - 1] == ' ') --end;
  const int32_t n = end - start;
  int32_t to = start;
  if (n > 0) {
    switch (mode) {
      case 'L': case 'l': to = 0; break;
      case 'R': case 'r': to = length - n; break;
      case 'C': case 'c': to = (length - n) / 2; break;
      default: break;
    }
    if (to != start) {
      memmove(s + to, s + start, static_cast<size_t>(n));
      if (to > 0) memset(s, ' ', static_cast<size_t>(to));
      if (length > to + n) memset(s + to + n, ' ', static_cast<size_t>(length - to - n));
    }
  } else {
    to = 0;
  }
  if (textlen) *textlen = n;
  if (offset) *offset = to;
  return 0;
}

void wzstrnc(char *s, int32_t length, int32_t newbyte, int32_t oldbyte) {
  if (s) vzttl(s, length, newbyte, oldbyte);
}

void vzttl(char *s, int32_t length, int32_t newbyte, int32_t oldbyte) {
  const char from = static_cast<char>(oldbyte), to = static_cast<char>(newbyte);
  for (int32_t i = 0; i < length; ++i)
    if (s[i] == from) s[i] = to;
}

// The first byte is the quote; the last byte (the closing quote) is dropped;
// a doubled quote inside becomes one. The text is NUL-terminated at the
// start of the field, which it never outgrows.
int32_t wzstrpq(char *s, int32_t length) {
  if (!s || length <= 0) return 0;
  const char quote = s[0];
  int32_t out = 0;
  for (int32_t i = 1; i < length - 1; ++i) {
    if (s[i] == quote && i + 1 < length - 1 && s[i + 1] == quote) ++i;
    s[out++] = s[i];
  }
  s[out] = '\0';
  return out;
}

int32_t wzstrip(const char *s, int32_t length) { return strip_trailing(s, length, ' '); }
int32_t wzbstrp(const char *s, int32_t length, int32_t byte) {
  return strip_trailing(s, length, static_cast<char>(byte));
}

int32_t wzstlen(const char *s) { return s ? static_cast<int32_t>(strnlen(s, INT32_MAX)) : 0; }
int32_t wzblen(const char *s) { return wzstlen(s); }

}  // extern "C"
