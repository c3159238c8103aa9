// Hash checks with libxcrypt's crypt_rn. A stored field that cannot match any
// password (locked, empty, or not a hash crypt_rn understands) is a refusal,
// never a pass, and the comparison of the computed hash with the stored
// one does not stop at the first difference.
#include <crypt.h>

#include <cstdlib>
#include <cstring>

#include "util_passwords.h"

namespace zyn::passwords {

const char *shadow_path() {
  const char *path = getenv("ZYN_SHADOW_FILE");
  return path && *path ? path : "/etc/shadow";
}

bool equal_in_constant_time(const char *a, const char *b) {
  size_t la = strlen(a), lb = strlen(b);
  size_t n = la > lb ? la : lb;
  unsigned char diff = la == lb ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
    unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(ca ^ cb);
  }
  return diff == 0;
}

void wipe(void *buffer, size_t bytes) {
  if (buffer) explicit_bzero(buffer, bytes);
}

Verdict check_hash(const char *stored, const char *password, crypt_data *scratch) {
  if (!stored || !password || !scratch) return Verdict::refused;
  if (stored[0] == '\0' || stored[0] == '!' || stored[0] == '*') return Verdict::locked;
  memset(scratch, 0, sizeof *scratch);
  // crypt_rn is libxcrypt's crypt_r that answers a failure with null; it is
  // called by that name because sanitizer runtimes take over the name
  // crypt_r and would not reach the statically linked library. A result
  // starting with '*' is never a valid hash either.
  const char *computed = crypt_rn(password, stored, scratch, static_cast<int>(sizeof *scratch));
  bool match = computed && computed[0] != '*' && equal_in_constant_time(computed, stored);
  wipe(scratch, sizeof *scratch);
  return match ? Verdict::accepted : Verdict::refused;
}

}  // namespace zyn::passwords
