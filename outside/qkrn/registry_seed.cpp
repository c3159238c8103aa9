// The registry seed reader: entry splitting, the entry forms, strict numbers
// and UTF-8 text.
#include "registry_seed.h"

#include <string.h>

#include "qkrn.h"

namespace zyn::qkrn {

// Walks seed text with a cursor held by the caller and decodes each piece into a SeedEntry the
// caller owns. The caller loops on next_seed_entry for a trimmed range and hands that range to
// parse_seed_entry, which reads keys and texts through seed_utf8_decode and integers through
// parse_seed_integer. No state is kept between calls. A refused entry may leave its output partly
// written, so the output counts only after success.
int64_t seed_utf8_decode(const char *s, size_t n, char32_t *out, size_t cap) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t v;
    int more;
    if (c < 0x80) { v = c; more = 0; }
    else if ((c & 0xE0) == 0xC0) { v = c & 0x1F; more = 1; }
    else if ((c & 0xF0) == 0xE0) { v = c & 0x0F; more = 2; }
    else if ((c & 0xF8) == 0xF0) { v = c & 0x07; more = 3; }
    else return -1;
    // The whole sequence must lie inside the input before its continuation bytes are read: E2 82
    // at the end needs three bytes, has two, and is refused.
    if (i + 1 + static_cast<size_t>(more) > n) return -1;
    for (int j = 1; j <= more; ++j) {
      unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(j)]);
      if ((d & 0xC0) != 0x80) return -1;
      v = (v << 6) | (d & 0x3F);
    }
    // Smallest value each length may carry, indexed by continuation bytes. C0 80 decodes to 0 with
    // one continuation byte, below 0x80, so it is refused as overlong.
    static const char32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
    if (v < minimum[more] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return -1;
    if (o == cap) return -1;
    out[o++] = v;
    i += 1 + static_cast<size_t>(more);
  }
  return static_cast<int64_t>(o);
}

bool parse_seed_integer(const char *s, size_t n, int64_t *out) {
  auto hex_digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  // A bare "0x" fails the length test, falls through to the decimal branch and is refused there at
  // the "x".
  if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    if (n - 2 > 16) return false;
    uint64_t v = 0;
    for (size_t i = 2; i < n; ++i) {
      int d = hex_digit(s[i]);
      if (d < 0) return false;
      v = v << 4 | static_cast<uint64_t>(d);
    }
    *out = static_cast<int64_t>(v);
    return true;
  }
  bool negative = n > 0 && s[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i == n) return false;
  // The negative range reaches one further, so the magnitude is built unsigned and negated last;
  // that is how -9223372036854775808 fits.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tests v * 10 + d against the limit without computing it, so nothing wraps. With limit
    // 9223372036854775807 and v 922337203685477580, a digit 7 passes and an 8 is refused.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// A NUL byte (only a file can hold one) makes an entry malformed: the key
// or the value would otherwise end early and the rest go unseen.
bool parse_seed_entry(const char *s, size_t n, SeedEntry *out) {
  if (memchr(s, '\0', n)) return false;
  if (n && s[0] == '-') {
    int64_t kl = seed_utf8_decode(s + 1, n - 1, out->key, kSeedKeyMax);
    if (kl <= 0) return false;
    out->remove = true;
    out->keylen = static_cast<uint64_t>(kl);
    return true;
  }
  // The first "=" ends the key, so a value may hold more of them: "a=4:b=c" gives key "a" and text
  // "b=c".
  const char *eq = static_cast<const char *>(memchr(s, '=', n));
  if (!eq || eq == s) return false;
  size_t rest = n - static_cast<size_t>(eq + 1 - s);
  const char *v = eq + 1;
  if (rest < 2 || v[1] != ':' || (v[0] != '3' && v[0] != '4')) return false;
  int64_t kl = seed_utf8_decode(s, static_cast<size_t>(eq - s), out->key, kSeedKeyMax);
  if (kl <= 0) return false;
  out->remove = false;
  out->keylen = static_cast<uint64_t>(kl);
  const char *val = v + 2;
  size_t vlen = rest - 2;
  if (v[0] == '3') {
    out->type = TK_REG_INT;
    out->textlen = 0;
    return parse_seed_integer(val, vlen, &out->value);
  }
  out->type = TK_REG_TEXT;
  out->value = 0;
  int64_t tl = out->text ? seed_utf8_decode(val, vlen, out->text, kSeedTextMax) : -1;
  if (tl < 0) return false;
  out->textlen = static_cast<uint64_t>(tl);
  return true;
}

bool next_seed_entry(const char *text, size_t len, char sep, bool comments, size_t *at, size_t *a, size_t *b) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (*at < len) {
    size_t i = *at, j = i;
    while (j < len && text[j] != sep) ++j;
    *at = j + 1;
    while (i < j && blank(text[i])) ++i;
    while (j > i && blank(text[j - 1])) --j;
    if (j > i && !(comments && text[i] == '#')) {
      *a = i;
      *b = j;
      return true;
    }
  }
  return false;
}

}  // namespace zyn::qkrn
