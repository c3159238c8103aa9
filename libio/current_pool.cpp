// The current pool, resolved to a real pool.
#include "current_pool.h"

#include "base_gcb.h"
#include "memory_gcb.h"

namespace zyn::libio {

MemoryPool *resolved_current_pool() {
  GCB *g = v_global_gcb_anchor;
  if (!g) return nullptr;
  auto *current = static_cast<MemoryPool *>(g->current_pool);
  const MemoryPool *pseudo = g->vm_gcb ? g->vm_gcb->current_pool : nullptr;
  if (!current || current == pseudo) return static_cast<MemoryPool *>(g->running_pool);
  return current;
}

}  // namespace zyn::libio
