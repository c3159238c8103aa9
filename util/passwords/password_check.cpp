// Hash checks with libxcrypt's crypt_rn. A stored field that cannot match any
// password (locked, empty, or not a hash crypt_rn understands) is a refusal,
// never a pass, and the comparison of the computed hash with the stored
// one does not stop at the first difference. A refusal costs a hash as a
// check does, so that its time does not tell a locked account or an
// unusable hash from a wrong password.
#include <crypt.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "util_passwords.h"

namespace zyn::passwords {
namespace {

// A hash of no password anyone knows, of the kind the system makes by
// default: the last resort of a refusal that has no other hash's settings.
constexpr const char kTimingHash[] =
    "$6$zynTimingSalt0$A4LsymNnm/hvYmjSONM6hqYhKcqIN/m.9RmlIa0gYADMxiT5Y0MwX6rlfoEp4B6tP1NTvp14WPjgza7z0nXNS.";

std::atomic<uint64_t> real_hashes{0};
std::atomic<uint64_t> dummy_hashes{0};

// A setting crypt_rn may take: a hash of a known method ("$id$...").
bool looks_usable(const char *setting) { return setting && setting[0] == '$'; }

// Hashes `password` for the time it takes and forgets the result: with
// `setting` when crypt_rn takes it, else with the built-in hash.
void hash_for_time(const char *setting, const char *password, crypt_data *scratch) {
  dummy_hashes.fetch_add(1, std::memory_order_relaxed);
  memset(scratch, 0, sizeof *scratch);
  const char *computed = looks_usable(setting) ? crypt_rn(password, setting, scratch, static_cast<int>(sizeof *scratch))
                                               : nullptr;
  if (!computed || computed[0] == '*') crypt_rn(password, kTimingHash, scratch, static_cast<int>(sizeof *scratch));
  wipe(scratch, sizeof *scratch);
}

}  // namespace

HashCounts hash_counts() { return {real_hashes.load(), dummy_hashes.load()}; }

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

Verdict check_hash(const char *stored, const char *password, crypt_data *scratch, const char *dummy_setting) {
  if (!password || !scratch) return Verdict::refused;
  if (!stored || stored[0] == '\0' || stored[0] == '!' || stored[0] == '*') {
    // A locked hash is timed as itself unlocked; an empty or absent one as
    // another hash of the database.
    const char *behind_lock = stored && stored[0] == '!' && looks_usable(stored + 1) ? stored + 1 : nullptr;
    hash_for_time(behind_lock ? behind_lock : dummy_setting, password, scratch);
    return stored ? Verdict::locked : Verdict::refused;
  }
  memset(scratch, 0, sizeof *scratch);
  // crypt_rn is libxcrypt's crypt_r that answers a failure with null; it is
  // called by that name because sanitizer runtimes take over the name
  // crypt_r and would not reach the statically linked library. A result
  // starting with '*' is never a valid hash either.
  const char *computed = crypt_rn(password, stored, scratch, static_cast<int>(sizeof *scratch));
  bool usable = computed && computed[0] != '*';
  bool match = usable && equal_in_constant_time(computed, stored);
  wipe(scratch, sizeof *scratch);
  if (usable) real_hashes.fetch_add(1, std::memory_order_relaxed);
  // crypt_rn refused the hash at once, or it is of the old kind without a
  // method ("$id$"), which takes next to no time: a hash for time follows.
  if (!usable || !looks_usable(stored)) hash_for_time(dummy_setting, password, scratch);
  return match ? Verdict::accepted : Verdict::refused;
}

}  // namespace zyn::passwords
