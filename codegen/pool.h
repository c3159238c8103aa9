// The code generator's own pool, from which code memory comes while the
// WGDEBUG word MMAP is on.
#pragma once

namespace zyn::codegen {

// Creates the pool for the current task and keeps it in the control block;
// a pool that cannot be made is a fatal stop.
void hginit();

}  // namespace zyn::codegen
