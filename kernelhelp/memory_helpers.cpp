// Plain memory helpers on bytes and 32-bit kernel characters: test, fill,
// compare, copy, duplicate into a kernel pool, scan, and the missing-value
// test on arrays of doubles. Fill and copy loops move three elements per
// pass; no routine allocates except skMemDup, which uses the caller's pool.
#include <cstring>

#include "kernelhelp.h"

namespace {

template <typename T>
int32_t all_equal(T value, const T *buf, int64_t n) {
  if (n <= 0) return 1;
  if (!buf) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (buf[i] != value) return 0;
  return 1;
}

template <typename T>
void fill(T *buf, T value, int64_t n) {
  if (!buf) return;
  int64_t i = 0;
  for (; i + 3 <= n; i += 3) {
    buf[i] = value;
    buf[i + 1] = value;
    buf[i + 2] = value;
  }
  for (; i < n; ++i) buf[i] = value;
}

// Index of the first element that equals `value` (want_equal) or differs
// from it; -1 when there is none.
template <typename T>
int64_t scan(const T *buf, int64_t n, T value, bool want_equal) {
  if (!buf || n <= 0) return -1;
  for (int64_t i = 0; i < n; ++i)
    if ((buf[i] == value) == want_equal) return i;
  return -1;
}

}  // namespace

extern "C" {

int32_t skMemNot(uint8_t value, const void *buf, int64_t n) {
  return all_equal(value, static_cast<const uint8_t *>(buf), n);
}

int32_t skMemTNot(char32_t value, const char32_t *buf, int64_t n) { return all_equal(value, buf, n); }

void skMemSet(void *buf, uint8_t value, int64_t n) { fill(static_cast<uint8_t *>(buf), value, n); }

void skMemTSet(char32_t *buf, char32_t value, int64_t n) { fill(buf, value, n); }

int32_t skMemCmp(const void *first, const void *second, int64_t n) {
  const uint8_t *a = static_cast<const uint8_t *>(first);
  const uint8_t *b = static_cast<const uint8_t *>(second);
  for (int64_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int32_t skWMemCmp(const char32_t *first, const char32_t *second, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    int32_t a = static_cast<int32_t>(first[i]);
    int32_t b = static_cast<int32_t>(second[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

void skMemCpy(const void *src, void *dst, int64_t n) {
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(dst);
  int64_t i = 0;
  for (; i + 3 <= n; i += 3) {
    d[i] = s[i];
    d[i + 1] = s[i + 1];
    d[i + 2] = s[i + 2];
  }
  for (; i < n; ++i) d[i] = s[i];
}

void skMemSCpy(const void *src, void *dst, int64_t n) {
  const uint8_t *s = static_cast<const uint8_t *>(src);
  uint8_t *d = static_cast<uint8_t *>(dst);
  if (n <= 0 || s == d) return;
  // Copy away from the overlap: forwards when the target lies below the
  // source, backwards otherwise.
  if (d < s || d >= s + n) {
    skMemCpy(src, dst, n);
    return;
  }
  int64_t i = n;
  for (; i >= 3; i -= 3) {
    d[i - 1] = s[i - 1];
    d[i - 2] = s[i - 2];
    d[i - 3] = s[i - 3];
  }
  for (; i > 0; --i) d[i - 1] = s[i - 1];
}

void *skMemDup(const void *src, int64_t n, TKPool *pool) {
  if (!src || !pool || n <= 0) return nullptr;
  void *copy = pool->allocate(pool, static_cast<uint64_t>(n), 0);
  if (copy) skMemCpy(src, copy, n);
  return copy;
}

int64_t skMemScan(const void *buf, int64_t n, uint8_t byte) {
  return scan(static_cast<const uint8_t *>(buf), n, byte, true);
}

int64_t skMemNScan(const void *buf, int64_t n, uint8_t byte) {
  return scan(static_cast<const uint8_t *>(buf), n, byte, false);
}

int64_t skMemTNScan(const char32_t *buf, int64_t n, char32_t ch) { return scan(buf, n, ch, false); }

int32_t skMissArray(const double *values, int64_t n) {
  if (!values) return 0;
  for (int64_t i = 0; i < n; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    if ((bits >> 48) == 0xFFFF) return 1;
  }
  return 0;
}

}  // extern "C"
