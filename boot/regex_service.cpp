// The pattern matcher's vtbl entry points: program blocks come from the
// memory manager's heap pool and go back there; the compiler and the
// matcher do the rest.
#include "base_gcb.h"
#include "boot_regex.h"
#include "memory_gcb.h"
#include "memory_pool.h"

namespace {

MemoryPool *block_pool() {
  GCB *g = v_global_gcb_anchor;
  return g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
}

}  // namespace

extern "C" ReProgram *varecmp(const char *pattern, int64_t length) {
  MemoryPool *pool = block_pool();
  if (!pool) return nullptr;
  void *block = pool->allocate(pool, sizeof(ReProgram), 0);
  if (!block || block == WM_EMPTY_BLOCK) return nullptr;
  auto *program = static_cast<ReProgram *>(block);
  if (!zyn::boot::re_compile(program, pattern, length)) {
    pool->free(pool, block, sizeof(ReProgram), 0);
    return nullptr;
  }
  return program;
}

extern "C" int32_t vareexe(const char *subject, ReProgram *program) {
  return zyn::boot::re_execute(subject, program);
}

extern "C" int32_t varefre(ReProgram *program) {
  MemoryPool *pool = block_pool();
  if (program && pool) pool->free(pool, program, sizeof(ReProgram), 0);
  return 0;
}
