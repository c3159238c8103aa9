// The shadow-format database: lines "name:hash:lastchg:min:max:warn:
// inactive:expire:reserved". Only the name, the hash and the account's
// expiry date are read, and the first hash of a known method in the
// file, whose settings a refusal hashes with. Each line is wiped after use, since it
// holds a hash; the file is read to its end whoever is asked for.
#include <crypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "util_passwords.h"

namespace zyn::passwords {
namespace {

constexpr size_t kLineBytes = 4096;

// A hash of a known method ("$id$..."), whole, copied into `out` for a
// refusal to hash with: crypt_rn reads the method, its costs and the salt
// from it and ignores the rest. False for any other field.
bool copy_setting(const char *hash, char *out, size_t room) {
  if (!hash || hash[0] != '$' || strlen(hash) >= room) return false;
  strcpy(out, hash);
  return true;
}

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

Verdict verify(const char *path, const char *user, const char *password, crypt_data *scratch,
               const char *own_hash) {
  if (!scratch || !password) return Verdict::refused;
  bool bad_name = !user || !*user || strchr(user, ':');
  FILE *f = path ? fopen(path, "re") : nullptr;
  if (!f) {
    // Without the database a hash the user database holds is still checked.
    if (own_hash && !bad_name) return check_hash(own_hash, password, scratch);
    check_hash(nullptr, password, scratch);
    return Verdict::unavailable;
  }
  char line[kLineBytes];
  char hash[kLineBytes] = "";
  char setting[kLineBytes] = "";
  bool found = false, expired = false;
  size_t user_length = bad_name ? 0 : strlen(user);
  bool continuation = false;  // the rest of a line longer than the buffer
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    bool whole = n && line[n - 1] == '\n';
    if (whole) line[--n] = '\0';
    bool skip = continuation;
    continuation = !whole;
    if (skip) continue;
    char *fields[9] = {};
    int count = split_fields(line, fields, 9);
    const char *field_hash = count > 1 ? fields[1] : "";
    if (!setting[0]) copy_setting(field_hash, setting, sizeof setting);
    if (found || bad_name || strlen(fields[0]) != user_length || strncmp(fields[0], user, user_length) != 0) continue;
    found = true;
    snprintf(hash, sizeof hash, "%s", field_hash);
    expired = count > 7 && account_expired(fields[7]);
  }
  bool failed = ferror(f) != 0;
  fclose(f);
  wipe(line, sizeof line);
  const char *stored = own_hash ? own_hash : found ? hash : nullptr;
  Verdict verdict = check_hash(stored, password, scratch, setting[0] ? setting : nullptr);
  wipe(hash, sizeof hash);
  wipe(setting, sizeof setting);
  if (!stored) return failed ? Verdict::unavailable : Verdict::refused;
  if (verdict == Verdict::accepted && expired) return Verdict::expired;
  return verdict;
}

}  // namespace zyn::passwords
