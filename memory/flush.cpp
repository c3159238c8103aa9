// Returning puddles to lakes while a pool stays in use: free storage is
// gathered into the pool's free chain, every puddle (but the first) that lies
// wholly inside one drop is cut out and given back, and the small-block
// structures are rebuilt from what is left.
#include "vm_debug.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {

FreeDrop *drop_at(char *address, uint64_t length, uint32_t flags, FreeDrop *next) {
  FreeDrop *d = reinterpret_cast<FreeDrop *>(address);
  d->next = next;
  d->length = length;
  d->flags = flags;
  d->pad = 0;
  return d;
}

// `dump_puddles`: one puddle per drop and visit. After a cut the walk
// visits what is left in the same place (the piece before the puddle, else
// the piece after it), so a drop that spans several free puddles gives back
// all of them in one walk, in whatever order the pool acquired them. A cut
// that would leave a piece too short for a drop of its own is not made: the
// piece could be neither kept in the chain nor handed out again.
int32_t dump_puddles(MemoryPool *p, WMPoolList *list) {
  uint64_t min = vmg()->min_puddle;
  uint64_t cell = p->cell_size;
  uint64_t threshold = cell ? round_up(cell, min) - cell + 1 : min;
  uint64_t slack = cell ? cell - 1 : 0;
  int returned = 0;
  FreeDrop **at = reinterpret_cast<FreeDrop **>(&p->free_chain);
  while (FreeDrop *d = *at) {
    char *start = reinterpret_cast<char *>(d);
    char *end = start + d->length;
    Puddle *prev = nullptr, *found = nullptr;
    uint64_t before_len = 0, after_len = 0;
    if (d->length >= threshold) {
      for (Puddle *q = p->puddles, *before = nullptr; q; before = q, q = q->next) {
        if (q->flags & kFirstPuddle) continue;
        char *q_end = q->address + q->length;
        if (q->address < start || q_end > end + slack) continue;
        before_len = static_cast<uint64_t>(q->address - start);
        after_len = q_end < end ? static_cast<uint64_t>(end - q_end) : 0;
        if ((before_len == 0 || before_len >= kMinDrop) && (after_len == 0 || after_len >= kMinDrop)) {
          found = q;
          prev = before;
          break;
        }
      }
    }
    if (found) {
      char *q_end = found->address + found->length;
      FreeDrop *next = d->next;
      uint32_t flags = d->flags;
      FreeDrop *after = after_len ? drop_at(q_end, after_len, flags, next) : next;
      if (before_len) {
        d->length = before_len;
        d->next = after;
      } else {
        *at = after;
      }
      (prev ? prev->next : p->puddles) = found->next;
      if (p->last_puddle == found) p->last_puddle = prev;
      if (p->current_puddle == found) {
        p->current_puddle = nullptr;
        p->current_left = 0;
      }
      vvmppudl(p, found, list);
      ++returned;
      continue;
    }
    at = &d->next;
  }
  return returned ? 0 : RC_NOMEM;
}

void *&link_of(void *cell) { return *static_cast<void **>(cell); }

// Sorts a cell list by address (a merge sort of the list in place: no
// storage, n log n steps).
void *sort_cells(void *list) {
  if (!list || !link_of(list)) return list;
  void *slow = list;
  for (void *fast = link_of(list); fast && link_of(fast); fast = link_of(link_of(fast))) slow = link_of(slow);
  void *second = link_of(slow);
  link_of(slow) = nullptr;
  void *a = sort_cells(list);
  void *b = sort_cells(second);
  void *head = nullptr;
  void **tail = &head;
  while (a && b) {
    void *&lower = reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b) ? a : b;
    *tail = lower;
    tail = &link_of(lower);
    lower = link_of(lower);
  }
  *tail = a ? a : b;
  return head;
}

// Builds the free chain anew from the chain's drops and the free cells, in
// one walk in address order (inserting cell by cell would walk the chain for
// each). Adjacent free cells become one drop, which joins a drop it touches.
// A cell is never shorter than a drop's fields (fixed_element).
void cells_to_chain(MemoryPool *p) {
  const uint64_t size = p->cell_size;
  void *cell = sort_cells(p->cell_list);
  p->cell_list = nullptr;
  FreeDrop *drop = static_cast<FreeDrop *>(p->free_chain);
  FreeDrop *head = nullptr;
  FreeDrop *last = nullptr;
  while (cell || drop) {
    char *start;
    uint64_t length;
    uint32_t flags = 0;
    if (drop && (!cell || reinterpret_cast<uintptr_t>(drop) < reinterpret_cast<uintptr_t>(cell))) {
      start = reinterpret_cast<char *>(drop);
      length = drop->length;
      flags = drop->flags;
      drop = drop->next;
    } else {
      start = static_cast<char *>(cell);
      length = 0;
      while (cell && static_cast<char *>(cell) == start + length) {
        length += size;
        cell = link_of(cell);
      }
    }
    if (last && reinterpret_cast<char *>(last) + last->length == start) {
      last->length += length;
      last->flags &= flags;
      continue;
    }
    FreeDrop *d = drop_at(start, length, flags, nullptr);
    (last ? last->next : head) = d;
    last = d;
  }
  p->free_chain = head;
}

// Cuts every drop left into cells from its start; a remainder shorter than
// a cell is dropped from the chain.
void chain_to_cells(MemoryPool *p) {
  FreeDrop *d = static_cast<FreeDrop *>(p->free_chain);
  p->free_chain = nullptr;
  while (d) {
    FreeDrop *next = d->next;
    char *start = reinterpret_cast<char *>(d);
    uint64_t length = d->length;
    for (uint64_t at = 0; at + p->cell_size <= length; at += p->cell_size) {
      link_of(start + at) = p->cell_list;
      p->cell_list = start + at;
    }
    d = next;
  }
}

// A fixed pool: its free cells into the chain, the puddles out, the chain
// back into cells. A debug pool keeps its base's cells in its debug block.
int32_t flush_cells(MemoryPool *p, WMPoolList *list) {
  auto *debug = p->base_type ? static_cast<VmDebugBlock *>(p->debug) : nullptr;
  if (debug) {
    p->cell_list = debug->saved_cell_list;
    debug->saved_cell_list = nullptr;
  }
  cells_to_chain(p);
  int32_t result = dump_puddles(p, list);
  chain_to_cells(p);
  if (debug) {
    debug->saved_cell_list = p->cell_list;
    p->cell_list = nullptr;
  }
  return result;
}

// A no-free pool gives back the puddles after the current one.
int32_t flush_nofree(MemoryPool *p, WMPoolList *list) {
  if (!p->current_puddle || p->current_puddle == p->last_puddle) return RC_NOMEM;
  Puddle *keep = p->current_puddle;
  while (Puddle *d = keep->next) {
    keep->next = d->next;
    vvmppudl(p, d, list);
  }
  p->last_puddle = keep;
  return 0;
}

}  // namespace

// `vmflush_pool`: 0 when the pool gave something back, else 0x80000803.
int32_t vmflush_pool(MemoryPool *p) {
  WMPoolList *list = owner_pools(p);
  int32_t result = RC_NOMEM;
  pool_lock(p);
  return_transfers(p);
  switch (p->base_type ? p->base_type : p->type) {
    case WM_TYPE_NORMAL:
      result = dump_puddles(p, list);
      break;
    case WM_TYPE_FIXED:
      result = flush_cells(p, list);
      break;
    case WM_TYPE_NOFREE:
      result = flush_nofree(p, list);
      break;
    case WM_TYPE_KIBBLES:
      kibbles_to_chain(p, vmg()->merge_limit);
      result = dump_puddles(p, list);
      chain_to_kibbles(p);
      break;
    case WM_TYPE_TKM:
      vmflush_tkm();
      break;
    case WM_TYPE_NATIVE:
      vmflush_native();
      break;
  }
  p->peak = p->in_use;
  reset_peak_floor(p);
  pool_unlock(p);
  return result;
}

// `vmflush`: every pool in turn; 0 when any gave something back.
int32_t vmflush() {
  bool any = false;
  for (MemoryPool *p = vmg()->all_pools; p; p = p->next_pool)
    if (vmflush_pool(p) == 0) any = true;
  return any ? 0 : RC_NOMEM;
}

}  // namespace zyn::memory
