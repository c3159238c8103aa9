// Zero-terminated strings of bytes and of kernel characters: length, copy
// and ASCII upper-casing. Code that talks to the kernel uses these rather
// than the host's string library, so every deliverable behaves alike.
#include "kernelhelp.h"

namespace {

template <typename Char>
int64_t string_length(const Char *s) {
  if (!s) return 0;
  const Char *p = s;
  while (*p) ++p;
  return p - s;
}

// Copies up to and including the terminator; see skStrCpy for the contract.
template <typename Char>
const Char *string_copy(const Char *src, Char *dst) {
  if (!dst) return src;
  if (!src) {
    *dst = 0;
    return nullptr;
  }
  while ((*dst = *src) != 0) {
    ++dst;
    ++src;
  }
  return src;
}

}  // namespace

extern "C" {

TKStatus skUnsup(void) { return TK_E_UNSUPPORTED; }

int64_t skStrLen(const char *s) { return string_length(s); }
int64_t skStrTLen(const char32_t *s) { return string_length(s); }

const char *skStrCpy(const char *src, char *dst) { return string_copy(src, dst); }
const char32_t *skStrTCpy(const char32_t *src, char32_t *dst) { return string_copy(src, dst); }

void skStrUp(char *buf, int64_t n) {
  if (!buf) return;
  for (int64_t i = 0; i < n; ++i) {
    char c = buf[i];
    if (c >= 'a' && c <= 'z') buf[i] = static_cast<char>(c - 'a' + 'A');
  }
}

}  // extern "C"
