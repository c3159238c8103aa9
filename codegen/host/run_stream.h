// Calling a bound stream's entry: only SPARC runs generated code.
#pragma once
#include <cstdint>

#include "codegen_streams.h"

namespace zyn::codegen {

// Calls the entry with the handle and stores its result: 0, or
// RC_NOT_AVAILABLE (result 0) on a processor that cannot run the code.
int32_t run_entry(codeparm *handle, int32_t *result);

}  // namespace zyn::codegen
