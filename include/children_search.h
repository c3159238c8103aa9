// The program search of the child-process service, shared with the pipe
// access method so that a pipe command is found as a child program is. The
// shell escape of the host-command service keeps its own search, which
// follows the shell's rules (a default path when PATH is unset, an empty
// element naming the current directory, files that cannot run skipped).
#pragma once
#include <cstdint>

namespace zyn::children {

constexpr int32_t kPathBuffer = 2048;  // program path and each PATH candidate, with the NUL

// The file to execute for `program`: itself when it begins with "/", else the
// first candidate along `path` (null: unset) that exists. 0 with the path in
// `found` (kPathBuffer bytes), or WZ_PROGRAM_NOT_FOUND when nothing exists, the
// file found is a directory or has no execute bit, or a name does not fit.
int32_t find_program(const char *program, const char *path, char *found);

}  // namespace zyn::children
