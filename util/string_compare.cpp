// Comparison and search on counted strings: blank-extended and caseless
// comparison, caseless equality, and byte, set and pattern searches.
#include <cstring>

#include "case_folding.h"
#include "util_strings.h"

namespace {

using zyn::util::upper_case_table;

// Lengths below zero are outside the contract; they read nothing.
inline int32_t usable(const char *s, int32_t length) { return s && length > 0 ? length : 0; }

// The blank-extended comparison of the family; `fold` is null for exact
// byte comparison or the upper-case table for caseless comparison.
int32_t compare_extended(const char *a, int32_t alen, const char *b, int32_t blen, uint8_t pad, const uint8_t *fold) {
  // A null pointer or a negative length counts as an empty string, which is then compared as if it
  // were made of pad bytes.
  alen = usable(a, alen);
  blen = usable(b, blen);
  auto ua = reinterpret_cast<const uint8_t *>(a);
  auto ub = reinterpret_cast<const uint8_t *>(b);
  auto f = [fold](uint8_t c) { return fold ? fold[c] : c; };
  const int32_t common = alen < blen ? alen : blen;
  for (int32_t i = 0; i < common; ++i) {
    uint8_t ca = f(ua[i]), cb = f(ub[i]);
    // The size of the result is the 1-based position of the first difference and its sign gives
    // the order: "ABC" against "ABD" gives -3.
    if (ca != cb) return ca < cb ? -(i + 1) : i + 1;
  }
  // The pad is folded too, so that in a caseless comparison it meets the folded tail bytes on
  // equal terms.
  const uint8_t padf = f(pad);
  if (alen > blen) {
    for (int32_t i = blen; i < alen; ++i) {
      // The longer tail is compared with the pad: with a blank pad, "ABC" against "AB" gives 3,
      // while "AB " against "AB" gives 0.
      uint8_t c = f(ua[i]);
      if (c != padf) return c > padf ? i + 1 : -(i + 1);
    }
  } else {
    for (int32_t i = alen; i < blen; ++i) {
      uint8_t c = f(ub[i]);
      // Here the tail belongs to b, so the signs are reversed: a byte above the pad makes a the
      // lower string.
      if (c != padf) return c > padf ? -(i + 1) : i + 1;
    }
  }
  return 0;
}

using CompareFn = int32_t (*)(const char *, int32_t, const char *, int32_t);

// The position is 0-based, with -1 for not found. Only the low 8 bits of `byte` count, so -1
// searches for 0xFF.
int32_t find_byte(const char *s, int32_t length, int32_t byte) {
  length = usable(s, length);
  if (length == 0) return -1;
  const void *hit = memchr(s, static_cast<uint8_t>(byte), static_cast<size_t>(length));
  return hit ? static_cast<int32_t>(static_cast<const char *>(hit) - s) : -1;
}

int32_t find_other_byte(const char *s, int32_t length, int32_t byte) {
  length = usable(s, length);
  // Narrowing to char makes both sides of the comparison the same type; a plain int of 0xFF would
  // not equal a signed char holding that byte.
  const char b = static_cast<char>(byte);
  for (int32_t i = 0; i < length; ++i)
    if (s[i] != b) return i;
  return -1;
}

}  // namespace

extern "C" {

int32_t wzstcom(const char *a, int32_t alen, const char *b, int32_t blen) {
  return compare_extended(a, alen, b, blen, ' ', nullptr);
}

int32_t wzbcomp(const char *a, int32_t alen, const char *b, int32_t blen, int32_t pad) {
  return compare_extended(a, alen, b, blen, static_cast<uint8_t>(pad), nullptr);
}

int32_t wzstcmn(const char *a, int32_t alen, const char *b, int32_t blen) {
  // When a double-byte routine is present it takes over the whole comparison, and its result is
  // passed on unchanged.
  if (void *dbcs = zyn::util::double_byte_routine(kDest4SlotWzsxcmn))
    return reinterpret_cast<CompareFn>(dbcs)(a, alen, b, blen);
  return compare_extended(a, alen, b, blen, ' ', upper_case_table());
}

int32_t wzsteqn(const char *a, int32_t alen, const char *b, int32_t blen) {
  // Unlike wzstcmn, strings that differ only in trailing blanks are unequal here, because the
  // lengths must match first. The pad therefore has no effect below.
  if (alen != blen) return 0;
  if (void *dbcs = zyn::util::double_byte_routine(kDest4SlotWzsxeqn))
    return reinterpret_cast<CompareFn>(dbcs)(a, alen, b, blen);
  return compare_extended(a, alen, b, blen, ' ', upper_case_table()) == 0 ? 1 : 0;
}

int32_t wzbcup(const char *a, const char *b, int32_t length) {
  const uint8_t *fold = upper_case_table();
  auto ua = reinterpret_cast<const uint8_t *>(a);
  auto ub = reinterpret_cast<const uint8_t *>(b);
  for (int32_t i = 0; i < length; ++i) {
    // The result is the difference of the folded bytes, not a position. There is no padding or
    // null check: both strings must hold `length` bytes.
    int32_t d = fold[ua[i]] - fold[ub[i]];
    if (d != 0) return d;
  }
  return 0;
}

int32_t wzstpos(const char *s, int32_t length, int32_t byte) { return find_byte(s, length, byte); }
int32_t wzbpos(const char *s, int32_t length, int32_t byte) { return find_byte(s, length, byte); }
int32_t vzsetl(const char *s, int32_t length, int32_t byte) { return find_byte(s, length, byte); }
int32_t wzstnot(const char *s, int32_t length, int32_t byte) { return find_other_byte(s, length, byte); }
int32_t vzsntl(const char *s, int32_t length, int32_t byte) { return find_other_byte(s, length, byte); }

int32_t wzstcsp(const char *s, int32_t length, const char *set, int32_t setlen) {
  if (!s || !set) return -1;
  setlen = usable(set, setlen);
  // Marking the set first lets one pass over `s` suffice, whatever the size of the set; duplicates
  // in it do no harm.
  bool member[256] = {};
  for (int32_t i = 0; i < setlen; ++i) member[static_cast<uint8_t>(set[i])] = true;
  length = usable(s, length);
  for (int32_t i = 0; i < length; ++i)
    if (member[static_cast<uint8_t>(s[i])]) return i;
  return -1;
}

// A negative pattern length means the pattern is NUL-terminated; an empty
// pattern (counted or terminated) is found at position 0.
int32_t wzstndx(const char *s, int32_t length, const char *pattern, int32_t patlen) {
  if (patlen == 0) return 0;
  if (patlen < 0) {
    if (!pattern) return 0;
    size_t n = strlen(pattern);
    if (n == 0) return 0;
    patlen = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  }
  length = usable(s, length);
  // Rejecting a pattern longer than the text keeps the loop bound below from going negative. With
  // length 5 and patlen 3 the starts tried are 0, 1 and 2.
  if (length == 0 || !pattern || patlen > length) return -1;
  const char first = pattern[0];
  for (int32_t i = 0; i <= length - patlen; ++i)
    if (s[i] == first && memcmp(s + i, pattern, static_cast<size_t>(patlen)) == 0) return i;
  return -1;
}

// Answers 1 when no byte differs, which includes a length of zero or less; `s` is not read then.
int32_t vzatl(int32_t byte, const char *s, int32_t length) {
  const char b = static_cast<char>(byte);
  for (int32_t i = 0; i < length; ++i)
    if (s[i] != b) return 0;
  return 1;
}

}  // extern "C"
