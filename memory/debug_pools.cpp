// Debug pools (pool type 5): a pool of another type wrapped so that every
// allocation is recorded in the address table, surrounded by sentinel pads
// or placed at the end of pages of its own, filled, and checked at every
// free and reallocation. A check that fails prints the error, dumps the pool
// and the allocation and ends the process through the crash path.
//
// Every debug operation holds one process-wide lock around its bookkeeping:
// the address table, the serial and chase counters and the caller-id pool
// are shared by every debug pool, and a THRDSAFE pool becomes a debug pool
// (through PROTPOOL) with users on several threads. The lock is recursive
// because the crash path and the resource thief may come back into a debug
// pool on the same thread.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "memory_debug.h"
#include "vm_debug.h"
#include "vm_internal.h"

using namespace zyn::memory;

extern "C" const char *const actions[4] = {"Allocated", "Reallocated", "Freed", "Poolr'ed"};

namespace zyn::memory {
namespace {

pthread_mutex_t debug_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

class Held {
 public:
  Held() { pthread_mutex_lock(&debug_lock); }
  ~Held() { pthread_mutex_unlock(&debug_lock); }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
};

}  // namespace

void debug_layer_lock() { pthread_mutex_lock(&debug_lock); }
void debug_layer_unlock() { pthread_mutex_unlock(&debug_lock); }

namespace {

constexpr uintptr_t kPoisonList = 0xDEADA10C;
constexpr uintptr_t kPoisonBlock = 0xDEADDBDB;
constexpr uint8_t kDeletedBlockByte = 0xBD;
constexpr uint32_t kCallerBits = VM_DEBUG_CALLERID | VM_DEBUG_CALLERIDTB;
constexpr uint32_t kCreatorBits = kCallerBits | VM_DEBUG_FASTCALLERID;

VmDebugBlock *block_of(const MemoryPool *p) { return static_cast<VmDebugBlock *>(p->debug); }
VmAddressTable *table() { return static_cast<VmAddressTable *>(vmg()->debug_hash); }
uint64_t page() { return vmg()->page_size; }

// Storage of the caller-id pool, zero-filled.
void *id_storage(uint64_t length) {
  MemoryPool *p = vmg()->callerid_pool;
  return p ? p->allocate(p, length, static_cast<int32_t>(WM_ZERO)) : nullptr;
}

void id_release(void *block, uint64_t length) {
  MemoryPool *p = vmg()->callerid_pool;
  p->free(p, block, length, 0);
}

// The pattern the pads hold: the table's, or pad_char repeated before the
// table exists.
void pattern_of(uint8_t out[8]) {
  if (VmAddressTable *t = table()) memcpy(out, t->pattern, 8);
  else memset(out, vmg()->pad_char, 8);
}

// Fixed pools take cells whatever length is asked; so do kernel pools with
// an element size.
bool cells(const MemoryPool *p) {
  return p->base_type == WM_TYPE_FIXED || (p->base_type == WM_TYPE_TKM && p->cell_size);
}

bool filling() { return vmg()->debug_flags & VM_DEBUG_FILL; }

void fill(char *at, uint64_t length, uint64_t pattern) {
  uint8_t bytes[8];
  memcpy(bytes, &pattern, 8);
  for (uint64_t i = 0; i < length; ++i) at[i] = static_cast<char>(bytes[i % 8]);
}

// The first byte that is not zero, or null.
const char *first_nonzero(const char *at, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i)
    if (at[i]) return at + i;
  return nullptr;
}

[[noreturn]] void overrun(VmAllocRecord *r) {
  debug_error(r->pool, r, "ERROR: User memory overrun detected near address 0x%08lx.", hex(r->user));
}

// The periodic chase: every check_freq-th call of a padded pool searches its
// live list for damaged pads.
void chase(MemoryPool *pool, const VmDebugBlock *b, bool asked) {
  VM_GCB *g = vmg();
  if (!asked && b->pad_length == 0) return;
  if (g->check_freq == 0 || !(g->debug_flags & VM_DEBUG_CHECK)) return;
  if (++g->check_count < g->check_freq) return;
  g->check_count = 0;
  if (!table()) return;
  if (VmAllocRecord *r = vvmchase(b->live, table()->pattern)) overrun(r);
  (void)pool;
}

void swap_cells(MemoryPool *pool, VmDebugBlock *b) {
  void *held = pool->cell_list;
  pool->cell_list = b->saved_cell_list;
  b->saved_cell_list = held;
}

void *base_take(MemoryPool *pool, VmDebugBlock *b, uint64_t length, int32_t flags) {
  swap_cells(pool, b);
  void *block = pool->base_allocate(pool, length, flags);
  swap_cells(pool, b);
  return block;
}

void base_give(MemoryPool *pool, VmDebugBlock *b, void *block, uint64_t length, int32_t flags) {
  swap_cells(pool, b);
  pool->base_free(pool, block, length, flags);
  swap_cells(pool, b);
}

// Pages of their own for n user bytes, with an unmapped page behind them;
// the user area ends where the pages end, 8-aligned.
bool take_pages(VmAllocRecord *r, uint64_t n) {
  const uint64_t pages = (n + page() - 1) / page();
  if (pages == 0 || pages > static_cast<uint64_t>(INT32_MAX)) return false;
  char *at = static_cast<char *>(hmgdesc(&vmg()->desc, static_cast<int64_t>(pages), 1));
  if (!at) return false;
  r->block = at;
  r->block_size = pages * page();
  r->user = at + ((r->block_size - n) & ~uint64_t{7});
  r->user_length = n;
  r->real_start = at;
  r->real_size = r->block_size + page();
  r->front_pad = r->back_pad = nullptr;
  r->record_flags |= VM_DEBUG_PROTECTED;
  return true;
}

void write_pads(VmAllocRecord *r, const VmDebugBlock *b) {
  if (b->pad_length == 0) return;
  uint8_t pattern[8];
  pattern_of(pattern);
  r->front_pad = r->block;
  r->back_pad = r->user + r->user_length;
  memcpy(r->front_pad, pattern, 8);
  memcpy(r->back_pad, pattern, 8);
}

void add_history(VmAllocRecord *r, int32_t action) {
  auto *h = static_cast<VmHistory *>(id_storage(sizeof(VmHistory)));
  if (!h) return;  // no storage: the entry is skipped
  h->action = action;
  h->address = r->user;
  h->length = r->user_length;
  if (vmg()->debug_flags & kCallerBits) vm_callerid(&h->caller);
  if (r->history_tail) r->history_tail->next = h;
  else r->history = h;
  r->history_tail = h;
}

void unlink_live(VmDebugBlock *b, VmAllocRecord *r) {
  if (r->previous) r->previous->next = r->next;
  else b->live = r->next;
  if (r->next) r->next->previous = r->previous;
  r->next = r->previous = nullptr;
}

void link_head(VmAllocRecord **head, VmAllocRecord *r) {
  r->previous = nullptr;
  r->next = *head;
  if (*head) (*head)->previous = r;
  *head = r;
}

// The failure rules when the debug layer itself finds no storage.
void *no_storage(MemoryPool *pool, uint64_t length, int32_t flags) {
  return allocation_failed(pool, length, static_cast<uint32_t>(flags) | pool->flags);
}

const char *on_off(uint32_t flags) { return (flags & WM_KEEPL) ? "ON" : "OFF"; }

// The address and lengths of a refused free or reallocation, for its
// error text; formatted only once a check has failed.
struct Detail {
  char text[160];
  Detail(void *address, const char *what, uint64_t old_length, const uint64_t *new_length) {
    if (new_length)
      snprintf(text, sizeof text, "The %s is for address 0x%08lx, old length %ld, new length %ld.", what,
               hex(address), static_cast<long>(old_length), static_cast<long>(*new_length));
    else
      snprintf(text, sizeof text, "The %s is for address 0x%08lx, length %ld.", what, hex(address),
               static_cast<long>(old_length));
  }
};

// The checks a free and a reallocation share: the record by address, its
// pool and its pads.
VmAllocRecord *known_record(MemoryPool *pool, void *address, const char *verb, const char *what, uint64_t old_length,
                            const uint64_t *new_length) {
  VmAllocRecord *r = hashfind(table(), address);
  if (r && (r->record_flags & VM_DEBUG_RELEASED)) r = nullptr;
  if (!r)
    debug_error(pool, nullptr, "ERROR: Someone tried to %s memory that's not currently allocated!\n       %s", verb,
                Detail(address, what, old_length, new_length).text);
  if (r->pool != pool)
    debug_error(pool, r, "ERROR: Someone tried to %s memory %s the wrong pool!\n       %s", verb,
                new_length ? "in" : "to", Detail(address, what, old_length, new_length).text);
  if (checkelem(r, table()->pattern)) overrun(r);
  return r;
}

// Allocation-flag mismatch of WM_KEEPL; a pool made with WM_KEEPL accepts both.
bool keepl_mismatch(const MemoryPool *pool, const VmAllocRecord *r, int32_t flags) {
  return !(pool->flags & WM_KEEPL) && ((static_cast<uint32_t>(flags) ^ r->alloc_flags) & WM_KEEPL);
}

// Whether the base type can hand out a block of another length (kernel
// cells only within their size).
bool reallocable(const MemoryPool *p) {
  switch (p->base_type) {
    case WM_TYPE_NORMAL:
    case WM_TYPE_KIBBLES:
    case WM_TYPE_PURIFY:
      return true;
    case WM_TYPE_TKM:
      return true;
    default:
      return false;
  }
}

void check_zero(MemoryPool *pool, const VmDebugBlock *b, VmAllocRecord *r, const char *block, uint64_t length) {
  if (!first_nonzero(block, length)) return;
  if (table())
    if (VmAllocRecord *damaged = vvmchase(b->live, table()->pattern)) overrun(damaged);
  debug_error(pool, r, "ERROR: Memory trashed between addresses 0x%08lx and 0x%08lx.", hex(block),
              hex(block + length));
}

}  // namespace
}  // namespace zyn::memory

extern "C" {

void vm_adjust_size(MemoryPool *pool, void *block, uint64_t length, char **start, uint64_t *size, uint32_t flags) {
  char *at = static_cast<char *>(block);
  const uint32_t type = pool->base_type ? pool->base_type : pool->type;
  if (type == WM_TYPE_KIBBLES) {
    uint64_t n = length;
    if (flags & WM_KEEPL) {
      at -= 8;
      n += 8;
    }
    *start = at;
    *size = n == 0 ? 0 : n > kLargestKibble ? round_up(n, kLargestKibble) : kibble_size(kibble_class(n));
    return;
  }
  if (type == WM_TYPE_TKM) {
    if (pool->cell_size) {
      *start = at;
      *size = pool->cell_size;
      return;
    }
    uint64_t word;
    memcpy(&word, at - 8, 8);
    *start = at - 16;
    *size = word & ~uint64_t{7};
    return;
  }
  *start = at;
  *size = round_up(length, 8);
}

int32_t vmpoolc_debug(MemoryPool *pool) {
  Held held;
  VM_GCB *g = vmg();
  if (!g->callerid_pool || pool == g->callerid_pool) return 0;
  auto *b = static_cast<VmDebugBlock *>(id_storage(sizeof(VmDebugBlock)));
  if (!b) return 0;  // the pool stays as it is
  b->flags = g->debug_flags;
  if (g->protect_pool == -1 || g->protect_pool == static_cast<int64_t>(pool->serial) || g->protect_item == -1) {
    b->flags |= VM_DEBUG_PROTECTED;
    b->pad_length = 0;
    b->base_cell_size = pool->cell_size;
  } else if ((g->debug_flags & VM_DEBUG_CHECK) && !(pool->type == WM_TYPE_TKM && pool->cell_size)) {
    // A kernel pool's cells keep the kernel's size, so they get no pads.
    const uint64_t pad = g->pad_size;
    b->pad_length = static_cast<int32_t>(pad);
    if (pool->cell_size) {
      b->base_cell_size = pool->cell_size;
      for (uint64_t *size : {&pool->initial_size, &pool->secondary_size})
        if (*size) *size = round_up(*size / pool->cell_size * (pool->cell_size + 2 * pad), g->min_puddle);
      pool->cell_size += 2 * pad;
    } else {
      for (uint64_t *size : {&pool->initial_size, &pool->secondary_size})
        if (*size) *size = round_up(*size + 2 * pad, g->min_puddle);
    }
  } else {
    b->pad_length = 0;
    b->base_cell_size = pool->cell_size;
  }
  if (g->debug_flags & kCreatorBits) vm_callerid(&b->creator);
  if (b->flags & VM_DEBUG_PROTECTED) {
    if (pool->secondary_size == 0) pool->secondary_size = pool->initial_size;
    pool->initial_size = 0;
  }
  pool->base_type = pool->type;
  pool->base_allocate = pool->allocate;
  pool->base_free = pool->free;
  pool->type = WM_TYPE_DEBUG;
  pool->allocate = g->types[WM_TYPE_DEBUG].allocate;
  pool->free = g->types[WM_TYPE_DEBUG].free;
  pool->debug = b;
  return 0;
}

void *vmalloc_debug(MemoryPool *pool, uint64_t length, int32_t flags) {
  Held held;
  VM_GCB *g = vmg();
  VmDebugBlock *b = block_of(pool);
  if (static_cast<int64_t>(length) < 0)
    debug_error(pool, nullptr, "ERROR: Someone tried to allocate %ld bytes.", static_cast<long>(length));
  chase(pool, b, false);
  const uint64_t pad = static_cast<uint64_t>(b->pad_length);
  uint64_t user_length = length, base_size = length + 2 * pad;
  if (cells(pool)) {
    user_length = b->base_cell_size;
    base_size = pool->cell_size;
  } else if (length == 0) {
    return WM_EMPTY_BLOCK;
  }
  auto *r = static_cast<VmAllocRecord *>(id_storage(sizeof(VmAllocRecord)));
  if (!r) return no_storage(pool, user_length, flags);
  if (!table()) g->debug_hash = new_table();  // made at the first debug allocation
  if (!table()) {
    id_release(r, sizeof *r);
    return no_storage(pool, user_length, flags);
  }
  r->serial = ++g->alloc_serial;
  r->pool = pool;
  const uint32_t all = static_cast<uint32_t>(flags) | pool->flags;
  if (g->protect_item == -1 || g->protect_item == r->serial || (b->flags & VM_DEBUG_PROTECTED)) {
    if (!take_pages(r, user_length)) {
      id_release(r, sizeof *r);
      return no_storage(pool, user_length, flags);
    }
    if (filling() && !(all & WM_ZERO)) fill(r->user, round_up(user_length, 8), g->alloc_fill);
  } else {
    char *block = static_cast<char *>(base_take(pool, b, base_size, flags));
    if (!block || block == WM_EMPTY_BLOCK) {  // the base type applied the failure rules
      id_release(r, sizeof *r);
      return nullptr;
    }
    r->block = block;
    r->block_size = base_size;
    r->user = block + pad;
    r->user_length = user_length;
    vm_adjust_size(pool, block, base_size, &r->real_start, &r->real_size, all);
    r->alloc_flags = static_cast<uint32_t>(flags);
    if (filling()) {
      if (all & WM_ZERO) check_zero(pool, b, r, block, base_size);
      else fill(block, base_size, g->alloc_fill);
    }
    write_pads(r, b);
  }
  r->alloc_flags = static_cast<uint32_t>(flags);
  if ((b->flags & VM_DEBUG_HISTORY) || (g->debug_flags & kCallerBits)) add_history(r, VM_HIST_ALLOCATED);
  hashinsert(table(), r);
  link_head(&b->live, r);
  ++b->allocations;
  return r->user;
}

void vmfree_debug(MemoryPool *pool, void *address, uint64_t length, int32_t flags) {
  Held held;
  VM_GCB *g = vmg();
  VmDebugBlock *b = block_of(pool);
  chase(pool, b, false);
  if (address == WM_NO_STORAGE || address == WM_EMPTY_BLOCK) return;
  VmAllocRecord *r = known_record(pool, address, "free", "free", length, nullptr);
  if (pool->base_type == WM_TYPE_NOFREE) debug_error(pool, r, "ERROR: Someone tried to free memory to a WM_NOFRE pool.");
  if (keepl_mismatch(pool, r, flags))
    debug_error(pool, r, "ERROR: Someone allocated memory with WM_KEEPL turned %s and then tried to free\n       it with WM_KEEPL turned %s.",
                on_off(r->alloc_flags), on_off(static_cast<uint32_t>(flags)));
  if (!cells(pool) && !((static_cast<uint32_t>(flags) | pool->flags) & WM_KEEPL) && length != r->user_length)
    debug_error(pool, r, "ERROR: Someone freed this memory with the wrong length!\n       %ld bytes allocated, %ld bytes freed.",
                static_cast<long>(r->user_length), static_cast<long>(length));
  ++b->frees;
  unlink_live(b, r);
  hashdelete(table(), r->user);
  if (r->record_flags & VM_DEBUG_PROTECTED) {
    release_pages(r);
  } else {
    if (filling()) fill(r->block, r->block_size, g->free_fill);
    if (!(g->debug_flags & VM_DEBUG_KEEPFREES)) base_give(pool, b, r->block, r->block_size, flags);
  }
  free_record(r);
}

int32_t vmrealc_debug(MemoryPool *pool, void *address, uint64_t old_length, void **out, uint64_t new_length,
                      int32_t flags) {
  Held held;
  VM_GCB *g = vmg();
  VmDebugBlock *b = block_of(pool);
  chase(pool, b, false);
  VmAllocRecord *r = known_record(pool, address, "reallocate", "realloc", old_length, &new_length);
  if (keepl_mismatch(pool, r, flags))
    debug_error(pool, r, "ERROR: Someone allocated memory with WM_KEEPL turned %s and then tried to reallocate\n       it with WM_KEEPL turned %s.",
                on_off(r->alloc_flags), on_off(static_cast<uint32_t>(flags)));
  if (!cells(pool) && !(static_cast<uint32_t>(flags) & WM_KEEPL) && old_length != r->user_length)
    debug_error(pool, r, "ERROR: Someone tried to reallocate memory with the wrong length!\n       Length passed to wmrealc: %ld.",
                static_cast<long>(old_length));
  if (!reallocable(pool)) crash(pool, "wmrealc() attempt on non-reallocable pool.");
  if (static_cast<int64_t>(new_length) < 0)
    debug_error(pool, r, "ERROR: Someone tried to allocate %ld bytes.", static_cast<long>(new_length));
  const uint64_t pad = static_cast<uint64_t>(b->pad_length);
  const uint32_t all = static_cast<uint32_t>(flags) | pool->flags;
  const uint64_t room = static_cast<uint64_t>(r->block + r->block_size - r->user) - (r->back_pad ? pad : 0);
  // A cell serves any length up to its size in place.
  if ((new_length <= r->user_length || cells(pool)) && new_length <= room) {
    r->user_length = new_length;
    if (r->back_pad) {
      r->back_pad = r->user + new_length;
      memcpy(r->back_pad, r->front_pad, 8);
    }
  } else if (flags & WM_NOMOVE) {
    no_storage(pool, old_length, flags);
    return WM_RC_MUSTMOVE;
  } else if (cells(pool)) {
    // A kernel pool's cell cannot grow.
    no_storage(pool, new_length, flags);
    return RC_NOMEM;
  } else if (r->record_flags & VM_DEBUG_PROTECTED) {
    VmAllocRecord moved = *r;
    moved.record_flags = r->record_flags & ~VM_DEBUG_PROTECTED;
    if (!take_pages(&moved, new_length)) {
      no_storage(pool, new_length, flags);
      return RC_NOMEM;
    }
    hashdelete(table(), r->user);
    if (filling() && !(all & WM_ZERO)) fill(moved.block, moved.block_size, g->free_fill);
    memcpy(moved.user, r->user, r->user_length);
    release_pages(r);
    *r = moved;
    hashinsert(table(), r);
  } else {
    char *fresh = static_cast<char *>(base_take(pool, b, new_length + 2 * pad, flags));
    if (!fresh || fresh == WM_EMPTY_BLOCK) return RC_NOMEM;  // the base type applied the failure rules
    hashdelete(table(), r->user);
    if (all & WM_ZERO) check_zero(pool, b, r, fresh, new_length + 2 * pad);
    else if (filling()) fill(fresh, new_length + 2 * pad, g->free_fill);
    memcpy(fresh, r->block, pad + r->user_length);
    if (filling()) fill(r->block, r->block_size, g->free_fill);
    if (!(g->debug_flags & VM_DEBUG_KEEPFREES)) base_give(pool, b, r->block, r->block_size, flags);
    r->block = fresh;
    r->block_size = new_length + 2 * pad;
    r->user = fresh + pad;
    r->user_length = new_length;
    if (pad) {
      r->front_pad = fresh;
      r->back_pad = r->user + new_length;
      memcpy(r->back_pad, r->front_pad, 8);
    }
    vm_adjust_size(pool, fresh, r->block_size, &r->real_start, &r->real_size, all);
    hashinsert(table(), r);
  }
  if (b->flags & VM_DEBUG_HISTORY) add_history(r, VM_HIST_REALLOCATED);
  *out = r->user;
  return 0;
}

void vmpoolr_debug(MemoryPool *pool) {
  Held held;
  VmDebugBlock *b = block_of(pool);
  if (!b) return;
  if (b->flags & VM_DEBUG_HISTORY) {
    while (VmAllocRecord *r = b->live) {
      unlink_live(b, r);
      release_pages(r);
      r->record_flags |= VM_DEBUG_RELEASED;
      link_head(&b->released, r);
      add_history(r, VM_HIST_POOLRED);
    }
  } else {
    hashpurge(table(), b->live, 1);
    hashpurge(table(), b->released, 1);
    b->live = b->released = nullptr;
  }
  if (filling())
    for (Puddle *d = pool->puddles; d; d = d->next) fill(d->address, d->length, vmg()->free_fill);
}

void vmpoold_debug(MemoryPool *pool) {
  Held held;
  VmDebugBlock *b = block_of(pool);
  if (!b) return;
  hashpurge(table(), b->live, 1);
  hashpurge(table(), b->released, 1);
  vm_cid_free(&b->creator);
  if (filling()) {
    memset(b, kDeletedBlockByte, sizeof *b);
  } else {
    b->live = reinterpret_cast<VmAllocRecord *>(kPoisonList);
    b->released = reinterpret_cast<VmAllocRecord *>(kPoisonList);
  }
  id_release(b, sizeof *b);
  pool->debug = reinterpret_cast<void *>(kPoisonBlock);
}

int32_t vmchase(MemoryPool *pool) {
  Held held;
  if (pool && pool->type == WM_TYPE_DEBUG && block_of(pool)) chase(pool, block_of(pool), true);
  return 0;
}

MemoryPool *vmtpool(MemoryPool *pool, const char *text) {
  if (pool) pool->tag_line = text;
  return pool;
}

void *vmtitem(void *address, const char *text) {
  Held held;
  if (VmAllocRecord *r = hashfind(table(), address)) r->tag_line = text;
  return address;
}

}  // extern "C"
