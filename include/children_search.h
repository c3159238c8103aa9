// The program search of child starts, for every layer-6 caller that starts
// a host program: one search, so that every start finds the same file.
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
