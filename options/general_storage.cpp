// The general-pool seam of the output and statement services.
//
// Blocks come from the memory manager's length-keeping system pool once the
// memory manager has started. The output services start before it (the log
// queue exists from the first pre-initialiser on), so earlier blocks come
// from the C library; each block records its origin in a small header, so
// that a line queued before the memory manager started is freed correctly
// after it has.
#include "general_storage.h"

#include <cstdlib>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"

namespace zyn::options {
namespace {

// One word: pool blocks are 8-byte aligned, and so are the blocks handed out.
struct BlockHeader {
  MemoryPool *pool;  // null: from the C library
};

MemoryPool *general_pool() {
  GCB *gcb = v_global_gcb_anchor;
  return gcb && gcb->vm_gcb ? gcb->vm_gcb->keepl_pool : nullptr;
}

void *pool_alloc(size_t bytes) {
  MemoryPool *pool = general_pool();
  size_t total = bytes + sizeof(BlockHeader);
  void *raw = pool ? vmalloc_handler(pool, total, 0) : malloc(total);
  if (!raw) return nullptr;
  auto *header = static_cast<BlockHeader *>(raw);
  header->pool = pool;
  return header + 1;
}

void pool_free(void *block, size_t bytes) {
  BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
  if (header->pool)
    vmfree_handler(header->pool, header, bytes + sizeof(BlockHeader), 0);
  else
    free(header);
}

StorageHooks g_hooks{pool_alloc, pool_free};

}  // namespace

void *general_alloc(size_t bytes) { return g_hooks.alloc(bytes); }

void general_free(void *block, size_t bytes) {
  if (block) g_hooks.free(block, bytes);
}

StorageHooks set_storage_hooks(StorageHooks hooks) {
  StorageHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

}  // namespace zyn::options
