// The program search of the child-process service, shared with the pipe
// access method so that a pipe command is found as a child program is: the
// one of the child start (util_child_start.h). The shell escape of the
// host-command service keeps its own search, which follows the shell's
// rules (a default path when PATH is unset, an empty element naming the
// current directory, files that cannot run skipped).
#pragma once
#include <cstdint>

#include "util_child_start.h"

namespace zyn::children {

constexpr int32_t kPathBuffer = zyn::util::kProgramPathBuffer;
using zyn::util::find_program;

}  // namespace zyn::children
