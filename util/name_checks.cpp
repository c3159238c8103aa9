// The name checks vvvalid and vvvalid_lower. In a double-byte session the
// string services of destination 4 say which bytes belong to double-byte
// characters; those are taken as they are, since no table of single-byte
// letters can judge them.
#include <cstring>

#include "case_folding.h"
#include "util_names.h"
#include "util_services.h"

namespace zyn::util {
namespace {

constexpr char kLetterDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr char kLowerFirst[] = "abcdefghijklmnopqrstuvwxyz_";
constexpr char kLowerRest[] = "abcdefghijklmnopqrstuvwxyz0123456789_";

bool one_of(uint8_t byte, const char *set) { return byte != 0 && set && strchr(set, byte) != nullptr; }

// The checked length, or -1 for a name that is never valid.
int64_t checked_length(const char *name, int32_t length) {
  if (!name || length == 0) return -1;
  if (length == -1) return static_cast<int64_t>(strlen(name));
  return length < 0 ? -1 : length;
}

// Checks bytes [from, n) against `allowed` and `extra`; a failing byte ends
// the check, and the name is still valid when it and all after it are blanks.
int32_t check_rest(const uint8_t *s, int64_t from, int64_t n, const char *allowed, const char *extra) {
  using Offset = int32_t (*)(CharScanState *, int64_t);
  auto offset = reinterpret_cast<Offset>(double_byte_routine(kDest4SlotWzsxoff));
  CharScanState scan{n, s, -1, 0};
  for (int64_t i = from; i < n; ++i) {
    if (offset && offset(&scan, i) != 1) continue;
    if (one_of(s[i], allowed) || one_of(s[i], extra)) continue;
    for (int64_t j = i; j < n; ++j)
      if (s[j] != ' ') return 0;
    return 1;
  }
  return 1;
}

}  // namespace
}  // namespace zyn::util

using namespace zyn::util;

extern "C" {

int32_t vvvalid(const char *name, int32_t length, const char *extra) {
  int64_t n = checked_length(name, length);
  if (n <= 0) return 0;
  return check_rest(reinterpret_cast<const uint8_t *>(name), 0, n, kLetterDigits, extra);
}

int32_t vvvalid_lower(const char *name, int32_t length, const char *extra) {
  int64_t n = checked_length(name, length);
  if (n <= 0) return 0;
  const auto *s = reinterpret_cast<const uint8_t *>(name);
  if (!one_of(s[0], kLowerFirst)) return 0;
  return check_rest(s, 1, n, kLowerRest, extra);
}

}  // extern "C"
