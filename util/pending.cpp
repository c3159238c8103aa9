// Utility-service entry points the start-up already calls; listed in
// include/pending.h until the utility services are built.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util_services.h"

namespace {

double ordinary_missing() {
  double d;
  uint64_t bits = kOrdinaryMissingBits;
  memcpy(&d, &bits, sizeof d);
  return d;
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" {
int32_t wztxfree(void) { return 0; }
// The encoding tables and the UUID generator come with their services: until
// then there is nothing to build at start-up and nothing to release.
int32_t wztxini(void) { return 0; }
int32_t wzuutrm(void) { return 0; }

// Until the informats are built: plain decimal text (sign, digits, one
// point, an exponent E/e/D/d) surrounded by blanks, copied into a bounded
// work area and read by strtod. Missing-value notation and the quadruple
// path come with the informats.
int32_t wzifmn(FormatRequest *request) {
  double *out = static_cast<double *>(request->output);
  request->output_length = 8;
  *out = ordinary_missing();
  int32_t n = request->input_length < request->width ? request->input_length : request->width;
  if (n < 0) return WZ_INVALID_WIDTH;
  const char *text = static_cast<const char *>(request->input);
  int32_t i = 0;
  while (i < n && blank(text[i])) ++i;
  int32_t end = n;
  while (end > i && blank(text[end - 1])) --end;
  if (i == end) return 0;
  char work[400];
  if (end - i >= static_cast<int32_t>(sizeof work)) return WZ_INVALID_CHARACTER;
  int32_t o = 0, p = i;
  if (text[p] == '+' || text[p] == '-') work[o++] = text[p++];
  int32_t digits = 0, points = 0;
  for (; p < end && (digit(text[p]) || text[p] == '.'); ++p) {
    if (text[p] == '.') {
      if (++points > 1) return WZ_INVALID_CHARACTER;
    } else {
      ++digits;
    }
    work[o++] = text[p];
  }
  if (digits == 0) return WZ_INVALID_CHARACTER;
  if (p < end) {
    if (text[p] != 'E' && text[p] != 'e' && text[p] != 'D' && text[p] != 'd') return WZ_INVALID_CHARACTER;
    work[o++] = 'e';
    ++p;
    if (p < end && (text[p] == '+' || text[p] == '-')) work[o++] = text[p++];
    if (p == end) return WZ_INVALID_CHARACTER;
    for (; p < end; ++p) {
      if (!digit(text[p])) return WZ_INVALID_CHARACTER;
      work[o++] = text[p];
    }
  }
  work[o] = '\0';
  double value = strtod(work, nullptr);
  for (int32_t d = request->decimals; points == 0 && d > 0; --d) value /= 10;
  if (std::isinf(value)) return WZ_CLAMPED;  // the ordinary missing value stays
  *out = value;
  return 0;
}
}

// No host-command waits are kept yet.
extern "C" int64_t hzclnwt(int64_t key) { return key; }
// No child processes are watched yet: nothing to post.
extern "C" void hzchkcld(void) {}
