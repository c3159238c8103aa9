// Caseless comparison of double-byte text, character by character: each
// character is folded to upper case by the session's text form, the folded
// bytes are compared unsigned, and the shorter text goes on with blanks.
// The answer is 0, or plus or minus the 1-based byte position of the first
// difference (negative when the first text is the smaller there), as the
// single-byte comparison answers.
#include <cstring>

#include "routines.h"

namespace standin {
namespace {

constexpr int kLongestCharacter = 4;

// The next character of a text as its folded bytes; a blank once the text
// is spent. A character cut by the end of the text keeps the bytes it has.
struct Folded {
  uint8_t bytes[kLongestCharacter];
  int n;
};

Folded next(const uint8_t *s, int32_t length, int32_t at, const TextForm *form) {
  Folded f{{' '}, 1};
  if (at >= length) return f;
  int n = form->length(s[at]);
  if (n < 1) n = 1;
  if (n > kLongestCharacter) n = kLongestCharacter;
  if (n > length - at) n = length - at;
  memcpy(f.bytes, s + at, static_cast<size_t>(n));
  f.n = n;
  form->upper(f.bytes, n);
  return f;
}

// Null texts and lengths below zero read nothing.
int32_t usable(const char *s, int32_t length) { return s && length > 0 ? length : 0; }

}  // namespace

int32_t caseless_compare(const char *a, int32_t alen, const char *b, int32_t blen) {
  alen = usable(a, alen);
  blen = usable(b, blen);
  auto *ua = reinterpret_cast<const uint8_t *>(a);
  auto *ub = reinterpret_cast<const uint8_t *>(b);
  const TextForm *form = text_form();
  // Equal characters have equal lengths (a case change keeps the length),
  // so both texts stand at the same byte offset until the first difference.
  for (int32_t at = 0; at < alen || at < blen;) {
    const Folded ca = next(ua, alen, at, form);
    const Folded cb = next(ub, blen, at, form);
    const int n = ca.n < cb.n ? ca.n : cb.n;
    for (int i = 0; i < n; ++i)
      if (ca.bytes[i] != cb.bytes[i]) return ca.bytes[i] < cb.bytes[i] ? -(at + i + 1) : at + i + 1;
    // Same bytes but lengths differ: only a cut character can do that; the
    // longer one is the greater, at the first byte the other lacks.
    if (ca.n != cb.n) return ca.n < cb.n ? -(at + n + 1) : at + n + 1;
    at += n;
  }
  return 0;
}

int32_t caseless_equal(const char *a, int32_t alen, const char *b, int32_t blen) {
  if (alen != blen) return 0;
  return caseless_compare(a, alen, b, blen) == 0 ? 1 : 0;
}

}  // namespace standin
