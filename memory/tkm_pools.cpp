// Kernel-memory (tkm) pools: in tkm mode every new pool is a pool of the
// threaded kernel, reached through its allocate, free, reallocate, info and
// release operations. The kernel charges its chunks to the same in-use
// counter as the lakes.
#include <cstring>

#include "qkrn.h"
#include "vm_internal.h"

using namespace zyn::memory;

namespace {

constexpr uint32_t kCellKinds = TK_POOL_CELLS;  // 0x11000000: a fixed-size kernel pool

uint32_t kernel_flags(uint32_t flags, uint64_t element) {
  uint32_t k = 0;
  if (flags & WM_ZERO) k |= 0x80000000u;
  if (!(flags & WM_THRDSAFE)) k |= 0x1;
  if (flags & WM_KERNEL_10) k |= 0x8000000;
  if (flags & WM_KERNEL_800) k |= 0x1000000;
  if (element) k |= 0x10400000;
  return k;
}

// Bytes a kernel block really offers, from the header word before it.
uint64_t usable_size(const void *block) {
  uint64_t word;
  memcpy(&word, static_cast<const char *>(block) - 8, 8);
  return (word & ~uint64_t{7}) - 16;
}

}  // namespace

extern "C" {

TKPool *vmkpool_tkm(uint32_t flags, uint64_t element, uint64_t) {
  TKHandle *h = kernel();
  if (!h || !h->create_pool) return nullptr;
  TKPoolAttr attr{};
  attr.flags = kernel_flags(flags, element);
  return h->create_pool(h, &attr, nullptr, "zyn wm pool");
}

void *vmalloc_tkm(MemoryPool *pool, uint64_t length, int32_t request) {
  uint32_t flags = static_cast<uint32_t>(request) | pool->flags;
  uint64_t size = pool->cell_size ? pool->cell_size : length;
  if (size == 0) return WM_EMPTY_BLOCK;
  TKPool *kp = pool->kernel_pool;
  void *block = kp->allocate(kp, size, (flags & WM_ZERO) ? TK_ALLOC_ZERO : 0);
  if (!block) return allocation_failed(pool, size, flags);
  if (!(kp->flags & kCellKinds)) {
    uint64_t usable = usable_size(block);
    if (usable > size) memset(static_cast<char *>(block) + size, 0, usable - size);
  }
  return block;
}

void vmfree_tkm(MemoryPool *pool, void *block, uint64_t length, int32_t) {
  if (block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK) return;
  pool->kernel_pool->free(pool->kernel_pool, block, length);
}

int32_t wmpoold_tkm(MemoryPool *pool) {
  if (pool->kernel_pool) pool->kernel_pool->release(pool->kernel_pool);
  pool->kernel_pool = nullptr;
  return 0;
}

// A reset makes a fresh kernel pool; the old one goes only when that worked.
int32_t wmpoolr_tkm(MemoryPool *pool) {
  TKPool *fresh = vmkpool_tkm(pool->flags, pool->cell_size, 0);
  if (!fresh) return 0;
  if (pool->kernel_pool) pool->kernel_pool->release(pool->kernel_pool);
  pool->kernel_pool = fresh;
  return 0;
}

int32_t wmpinfo_tkm(MemoryPool *pool, int32_t request, uint64_t out[3]) {
  TKPool *kp = pool->kernel_pool;
  if (!kp) return 0;
  kp->info(kp, static_cast<uint32_t>(request), out);
  return 0;
}

int32_t vmflush_tkm(void) { return 0; }

}  // extern "C"
