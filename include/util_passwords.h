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
// wherever the strings differ.
Verdict check_hash(const char *stored, const char *password, crypt_data *scratch);

// Looks `user` up in the shadow-format file `path` and checks the password
// against its entry (account expiry included). An unknown user costs a
// hash computation like a known one, so that timing does not tell them
// apart.
Verdict verify(const char *path, const char *user, const char *password, crypt_data *scratch);

// True when the two strings are equal; takes time that depends only on the
// longer length.
bool equal_in_constant_time(const char *a, const char *b);

// Clears a buffer that held a secret so that the compiler keeps the stores.
void wipe(void *buffer, size_t bytes);

}  // namespace zyn::passwords
