// Runs a sign-on script (README.md) with a script control block: 0 or the
// first failure.
#pragma once
#include <cstdint>

#include "script_control_block.h"

namespace zynskald {

int32_t run_script(const char *script, ScriptControlBlock *block);

}  // namespace zynskald
