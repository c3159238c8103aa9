// The PATH search of the shell escape, done in the parent before the fork:
// between fork and exec a child of the threaded supervisor may call only
// async-signal-safe routines (the fork itself is util_child_start.h's).
#pragma once
#include <cstddef>

namespace zyn::programs {

// The file a program name stands for, as execlp would find it: a name with a
// slash is taken as it is; otherwise the first entry of PATH (the C
// library's default path when PATH is not set; an empty entry is the
// current directory) that holds an executable regular file of that name.
// Writes the path with its NUL into `out` and answers true; false when no
// such file exists or the path does not fit `room`.
bool find_program(const char *name, char *out, size_t room);

}  // namespace zyn::programs
