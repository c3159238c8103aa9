// Host paths arrive with backslash escapes: a backslash makes the byte after
// it literal. The host layer removes them before a path reaches the system.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zyn::extio {

// Removes the escapes of `length` bytes into `out` (room for length + 1) and
// NUL-terminates; answers the new length. A backslash is dropped unless the
// byte after it is a backslash too, so a run of n backslashes before another
// byte leaves n - 1, and a trailing backslash goes. In a double-byte session
// a byte of a double-byte character is never taken for a backslash.
int32_t unescape_path(const char *path, int32_t length, char *out);

// The escaped form of a name as the host has it (a name a directory read
// gave, a library's member file): each run of backslashes one longer, so
// that unescape_path gives it back. Into `out` (capacity bytes, the NUL
// included): its length, or -1 when it does not fit.
int32_t escape_path(const char *name, int32_t length, char *out, int32_t capacity);

// A path given to a host test primitive (-1: NUL-terminated), unescaped into
// `out` (kHxPathMax + 1 bytes). A path longer than the host layer takes is
// refused (false) rather than cut, so that a test never answers for the
// shorter path's file.
bool host_path(const char *path, int32_t length, char *out);

}  // namespace zyn::extio
