// Task stacks of context mode: blocks of the kernel's "Stack Block pool"
// with an inaccessible guard page at each end, filled with 0xA1 on request.
// A stack whose guard pages cannot be set is refused: a task never runs on
// an unguarded stack.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "memory_services.h"
#include "options_services.h"
#include "qkrn.h"
#include "rc_common.h"
#include "vt_internal.h"

using namespace zyn::tasks;

extern "C" {
// Present only when the sanitizer runtime is linked in: a stack block that
// served an ended task may still carry the sanitizer's marks of its frames.
void __asan_unpoison_memory_region(void const volatile *address, size_t size) __attribute__((weak));
}

namespace {

constexpr uint64_t kMinBlock = 0x400000;
constexpr uint64_t kBlockRounding = 0x20000;
constexpr uint32_t kStackPoolAttributes = 0x1801000;
constexpr uint64_t kFillWord = 0xA1A1A1A1A1A1A1A1ull;
constexpr int kFillByte = 0xA1;

uint64_t page_size() {
  uint64_t p = wmpgsiz();
  return p ? p : static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TKPool *stack_pool() {
  TaskManagerBlock *b = tmb();
  if (b->stack_pool) return static_cast<TKPool *>(b->stack_pool);
  TKHandle *h = gcb()->tk_handle;
  TKPoolAttr attr{};
  attr.flags = kStackPoolAttributes;
  TKPool *p = h && h->create_pool ? h->create_pool(h, &attr, h->journal, "Stack Block pool") : nullptr;
  if (!p) wynever(RC_INTERNAL, "vtinit", "Cannot Allocate stack pool");
  b->stack_pool = p;
  return p;
}

bool protect(void *address, uint64_t length, int protection, const char *failure) {
  if (mprotect(address, length, protection) == 0) return true;
  perror(failure);
  return false;
}

}  // namespace

extern "C" {

uint64_t vt_stack_block_size(int64_t min_stack) {
  uint64_t size = min_stack > 0 && static_cast<uint64_t>(min_stack) > kMinBlock ? static_cast<uint64_t>(min_stack)
                                                                                  : kMinBlock;
  return (size + kBlockRounding - 1) / kBlockRounding * kBlockRounding;
}

int32_t htgtstk(TCB *t, const TaskAttributes *attributes) {
  TaskManagerBlock *b = tmb();
  uint64_t block_size = vt_stack_block_size(b->min_stack);
  if (!attributes || attributes->stack_size == 0 || thread_mode()) {
    t->stack_size = t->stack_size_report = block_size;
    return 0;
  }
  TKPool *pool = stack_pool();
  auto *block = static_cast<char *>(pool->allocate(pool, block_size, 0));
  if (!block) return RC_NOMEM;
  uint64_t page = page_size();
  if (!protect(block, page, PROT_NONE, "htgtstk bottom-of-stack mprotect()") ||
      !protect(block + block_size - page, page, PROT_NONE, "htgtstk top-of-stack mprotect()")) {
    mprotect(block, page, PROT_READ | PROT_WRITE);
    pool->free(pool, block, 0);
    return RC_NOMEM;
  }
  t->stack_block = block;
  t->stack_base = block + page;
  t->stack_size = t->stack_size_report = block_size - 2 * page;
  if (__asan_unpoison_memory_region) __asan_unpoison_memory_region(t->stack_base, t->stack_size);
  if (b->stack_fill) {
    memset(t->stack_base, kFillByte, t->stack_size);
    t->stack_fill = kFillWord;
  } else {
    t->stack_fill = 0;
  }
  return 0;
}

int32_t htfrstk(TCB *t) {
  if (thread_mode() || !t || !t->stack_block) return 0;
  uint64_t page = page_size();
  uint64_t block_size = t->stack_size + 2 * page;
  protect(t->stack_block, page, PROT_READ | PROT_WRITE, "htfrstk bottom-of-stack mprotect()");
  protect(t->stack_block + block_size - page, page, PROT_READ | PROT_WRITE, "htfrstk top-of-stack mprotect()");
  auto *pool = static_cast<TKPool *>(tmb()->stack_pool);
  if (pool) pool->free(pool, t->stack_block, 0);
  t->stack_block = nullptr;
  t->stack_base = nullptr;
  return 0;
}

int32_t ht_stack_grows_down(void) { return 1; }

int32_t ht_stack_direction(const void *address) {
  char local = 0;
  return reinterpret_cast<uintptr_t>(address) > reinterpret_cast<uintptr_t>(&local) ? 1 : 0;
}

int32_t ht_init_tls(void) { return 0; }

}  // extern "C"
