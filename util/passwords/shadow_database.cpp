// The shadow-format database: lines "name:hash:lastchg:min:max:warn:
// inactive:expire:reserved". Only the name, the hash and the account's
// expiry date are read. Each line is wiped after use, since it holds a hash.
#include <crypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util_passwords.h"

namespace zyn::passwords {
namespace {

// A hash of no password anyone knows, checked for an unknown user so that
// the answer takes as long as for a known one.
constexpr const char kTimingHash[] =
    "$6$zynTimingSalt0$A4LsymNnm/hvYmjSONM6hqYhKcqIN/m.9RmlIa0gYADMxiT5Y0MwX6rlfoEp4B6tP1NTvp14WPjgza7z0nXNS.";

constexpr size_t kLineBytes = 4096;

// Splits `line` at ':' into at most `max` fields in place; returns the count.
int split_fields(char *line, char **fields, int max) {
  int n = 0;
  char *p = line;
  while (n < max) {
    fields[n++] = p;
    char *colon = strchr(p, ':');
    if (!colon) break;
    *colon = '\0';
    p = colon + 1;
  }
  return n;
}

// True when the expiry field names a day that has begun.
bool account_expired(const char *field) {
  if (!field || !*field) return false;
  char *end = nullptr;
  long long day = strtoll(field, &end, 10);
  if (end == field) return false;
  long long today = static_cast<long long>(time(nullptr)) / 86400;
  return day >= 0 && today >= day;
}

}  // namespace

Verdict verify(const char *path, const char *user, const char *password, crypt_data *scratch) {
  if (!path || !user || !password || !scratch || !*user || strchr(user, ':')) {
    if (scratch && password) check_hash(kTimingHash, password, scratch);
    return Verdict::refused;
  }
  FILE *f = fopen(path, "re");
  if (!f) return Verdict::unavailable;
  char line[kLineBytes];
  Verdict verdict = Verdict::refused;
  bool found = false;
  size_t user_length = strlen(user);
  bool continuation = false;  // the rest of a line longer than the buffer
  while (!found && fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    bool whole = n && line[n - 1] == '\n';
    if (whole) line[--n] = '\0';
    bool skip = continuation;
    continuation = !whole;
    if (skip) continue;
    if (strncmp(line, user, user_length) != 0 || line[user_length] != ':') continue;
    found = true;
    char *fields[9] = {};
    int count = split_fields(line, fields, 9);
    const char *hash = count > 1 ? fields[1] : "";
    verdict = check_hash(hash, password, scratch);
    if (verdict == Verdict::accepted && count > 7 && account_expired(fields[7])) verdict = Verdict::expired;
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  wipe(line, sizeof line);
  if (!found) {
    check_hash(kTimingHash, password, scratch);
    return failed ? Verdict::unavailable : Verdict::refused;
  }
  return verdict;
}

}  // namespace zyn::passwords
