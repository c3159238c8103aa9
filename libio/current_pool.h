// The pool "the current pool" stands for at this moment. Blocks that a later
// call may free from another task (listings, information lists) remember
// this pool rather than the current-pool pseudo-pool, which forwards every
// call to the pool of whichever task runs then.
#pragma once

struct MemoryPool;

namespace zyn::libio {

// The current pool, resolved through the pseudo-pool to the running task's
// pool; null before the memory manager has one.
MemoryPool *resolved_current_pool();

}  // namespace zyn::libio
