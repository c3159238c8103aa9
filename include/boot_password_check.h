// The supervisor's password check (vtbl slot 37): a user's password checked
// against the system's password database, for modules that sign users on
// without the security extension.
#pragma once
#include <cstdint>

extern "C" {

// 0 when `password` is the password of `user`, else RC_INTERNAL (unknown
// user, wrong password, locked or unusable hash, no storage).
int32_t hvverfy(const char *user, const char *password);

}  // extern "C"
