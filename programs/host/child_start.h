// Starting a program in a child of the threaded supervisor. Between fork and
// exec a child of a threaded process may call only async-signal-safe
// routines, so everything that needs the C library (the PATH search, the
// descriptor limit) is done in the parent beforehand, and the child's part
// is system calls on data already in place.
#pragma once
#include <cstddef>

namespace zyn::programs {

// The highest number a descriptor of this process can have, plus one; read
// in the parent for close_descriptors_from.
int descriptor_limit();

// In a forked child: closes every descriptor from `first` up, except `keep`
// (-1: none), so that no pipe end of another command, no socket and no log
// file reaches the program. `limit` is descriptor_limit() of the parent,
// used only where the host cannot close a range at once.
// Async-signal-safe.
void close_descriptors_from(int first, int keep, int limit);

// The file a program name stands for, as execlp would find it: a name with a
// slash is taken as it is; otherwise the first entry of PATH (the C
// library's default path when PATH is not set; an empty entry is the
// current directory) that holds an executable regular file of that name.
// Writes the path with its NUL into `out` and answers true; false when no
// such file exists or the path does not fit `room`.
bool find_program(const char *name, char *out, size_t room);

}  // namespace zyn::programs
