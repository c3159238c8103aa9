// Size texts for the memory manager's own settings (ZYN_MEMORY_INITIAL): a
// decimal number with an optional unit K, M, G or T.
#include <cctype>

#include "base_gcb.h"
#include "memory_services.h"

namespace {
constexpr uint64_t kCap = 0x20000000000000ull;  // 2^53: the answer for anything unreadable
}

namespace {

// The unit after a number, folded through the upper-case table in force
// (which may not be filled yet this early in the start-up).
uint64_t unit_of(unsigned char c) {
  const GCB *g = v_global_gcb_anchor;
  unsigned char folded = g && g->upcase_table ? g->upcase_table[c] : 0;
  c = folded ? folded : static_cast<unsigned char>(toupper(c));
  return c == 'K' ? uint64_t{1} << 10 : c == 'M' ? uint64_t{1} << 20 : c == 'G' ? uint64_t{1} << 30
       : c == 'T' ? uint64_t{1} << 40 : 1;
}

}  // namespace

// A counted size text without the 2^53 bound, in exact integer arithmetic:
// all ones (-1) when there is no number or the size does not fit in 64 bits.
extern "C" uint64_t vm_convert_large(const char *text, int64_t length) {
  constexpr uint64_t kNone = UINT64_MAX;
  if (!text || length <= 0) return kNone;
  int64_t at = 0;
  while (at < length && text[at] == ' ') ++at;
  if (at >= length || !isdigit(static_cast<unsigned char>(text[at]))) return kNone;
  uint64_t number = 0;
  for (; at < length && isdigit(static_cast<unsigned char>(text[at])); ++at)
    if (__builtin_mul_overflow(number, 10u, &number) ||
        __builtin_add_overflow(number, static_cast<uint64_t>(text[at] - '0'), &number))
      return kNone;
  uint64_t bytes;
  const uint64_t unit = at < length ? unit_of(static_cast<unsigned char>(text[at])) : 1;
  if (__builtin_mul_overflow(number, unit, &bytes) || bytes == kNone) return kNone;
  return bytes;
}

extern "C" uint64_t vm_convert(const char *text) {
  if (!text) return kCap;
  const char *p = text;
  while (*p == ' ') ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return kCap;
  double number = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) number = number * 10 + (*p - '0');
  double product = number * static_cast<double>(unit_of(static_cast<unsigned char>(*p)));
  if (product >= 18446744073709551616.0) return kCap;
  uint64_t bytes = static_cast<uint64_t>(product);
  return bytes > kCap ? kCap : bytes;
}
