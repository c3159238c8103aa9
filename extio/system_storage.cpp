// The host layer's storage: the memory manager's system pool when it runs,
// the C library before that.
#include "system_storage.h"

#include <cstdlib>
#include <cstring>

#include "base_gcb.h"
#include "memory_gcb.h"
#include "memory_pool.h"

namespace zyn::extio {

namespace {
struct Origin {
  MemoryPool *pool;
  size_t reserved;  // keeps the block 16-byte aligned
};
}  // namespace

void *system_alloc(size_t bytes) {
  if (bytes > (size_t{1} << 62)) return nullptr;
  GCB *gcb = v_global_gcb_anchor;
  MemoryPool *pool = gcb && gcb->vm_gcb ? gcb->vm_gcb->keepl_pool : nullptr;
  size_t total = bytes + sizeof(Origin);
  void *raw = pool ? vmalloc_handler(pool, total, 0) : malloc(total);
  if (!raw) return nullptr;
  auto *o = static_cast<Origin *>(raw);
  o->pool = pool;
  memset(o + 1, 0, bytes);
  return o + 1;
}

void system_free(void *block, size_t bytes) {
  if (!block) return;
  Origin *o = static_cast<Origin *>(block) - 1;
  if (o->pool)
    vmfree_handler(o->pool, o, bytes + sizeof(Origin), 0);
  else
    free(o);
}

char *system_copy(const char *text, size_t length) {
  char *copy = static_cast<char *>(system_alloc(length + 1));
  if (copy && length) memcpy(copy, text, length);
  return copy;
}

}  // namespace zyn::extio
