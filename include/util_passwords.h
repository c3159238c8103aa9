// The password verifier: a user's password checked with libxcrypt's
// crypt_rn (its crypt_r that answers failures with null) against the hash
// a shadow-format database holds for the user. The supervisor's password
// check and the security stand-in use it alike.
#pragma once
#include <cstddef>
#include <cstdint>

struct crypt_data;

namespace zyn::passwords {

enum class Verdict : int32_t {
  accepted,     // the password is the user's
  refused,      // unknown user, wrong password, or no usable crypt result
  locked,       // the account's hash is locked ("!", "*") or empty
  expired,      // the account's expiry date has passed
  unavailable,  // the database cannot be read
};

// The database the checks read: ZYN_SHADOW_FILE when set and not empty,
// else the system's /etc/shadow.
const char *shadow_path();

// Checks `password` against the hash `stored` (a crypt string), with
// `scratch` as crypt_rn's work area. Locked and empty hashes never match,
// nor does a crypt result that failed; the comparison takes the same time
// wherever the strings differ. Every answer costs one hash of a method's
// kind: where `stored` cannot be hashed with, the password is hashed for
// its time alone with the hash behind a lock mark ("!$6$..."), else with
// `dummy_setting` (the settings of another hash of the database), else
// with a built-in hash of the system's usual kind; an old hash without a
// method ("$id$"), which takes next to no time, is followed by such a hash.
Verdict check_hash(const char *stored, const char *password, crypt_data *scratch,
                   const char *dummy_setting = nullptr);

// Looks `user` up in the shadow-format file `path` and checks the password
// against its entry (account expiry included), or against `own_hash`, a
// hash the user database holds itself, when that is given. The whole file
// is read whoever is asked for, and an unknown user costs a hash like a
// known one, with the settings of the first hash the file holds, so that
// the time of the answer tells nothing of the user.
Verdict verify(const char *path, const char *user, const char *password, crypt_data *scratch,
               const char *own_hash = nullptr);

// Hashes computed so far by this process's checks: `real` against a stored
// hash, `dummy` for time alone. Every check adds one to either, or one to
// both for a hash of the old kind.
struct HashCounts {
  uint64_t real;
  uint64_t dummy;
};
HashCounts hash_counts();

// True when the two strings are equal; takes time that depends only on the
// longer length.
bool equal_in_constant_time(const char *a, const char *b);

// Clears a buffer that held a secret so that the compiler keeps the stores.
void wipe(void *buffer, size_t bytes);

}  // namespace zyn::passwords
