// Name checks the supervisor exports to every deliverable: whether a name
// is made of the characters a member, option or module name may hold.
#pragma once
#include <cstdint>

extern "C" {

// 1 when every byte of `name` is a letter, a digit or one of `extra`
// (zero-terminated; null or empty for none), else 0. `length` -1 means
// zero-terminated; 0 (or any other negative length, or a null name) gives
// 0. Trailing blanks are allowed. In a double-byte session the bytes of
// double-byte characters are accepted as they are.
int32_t vvvalid(const char *name, int32_t length, const char *extra);

// The same for lower-case names: the first byte must be a lower-case letter
// or an underscore, the others lower-case letters, digits, underscores or
// one of `extra`.
int32_t vvvalid_lower(const char *name, int32_t length, const char *extra);

}  // extern "C"
