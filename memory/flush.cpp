// Returning puddles to lakes while a pool stays in use: free storage is
// gathered into the pool's free chain, every puddle (but the first) that lies
// wholly inside one drop is cut out and given back, and the small-block
// structures are rebuilt from what is left.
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

// `dump_puddles`: at most one puddle per drop and visit. A cut that would
// leave a piece too short for a drop of its own is not made.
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
    if (d->length >= threshold) {
      for (Puddle *q = p->puddles, *before = nullptr; q; before = q, q = q->next) {
        if (q->flags & kFirstPuddle) continue;
        if (q->address >= start && q->address + q->length <= end + slack) {
          found = q;
          prev = before;
          break;
        }
      }
    }
    if (found) {
      char *q_end = found->address + found->length;
      uint64_t before_len = static_cast<uint64_t>(found->address - start);
      uint64_t after_len = q_end < end ? static_cast<uint64_t>(end - q_end) : 0;
      bool fits = (before_len == 0 || before_len >= kMinDrop) && (after_len == 0 || after_len >= kMinDrop);
      if (!fits) found = nullptr;
      if (found) {
        FreeDrop *next = d->next;
        uint32_t flags = d->flags;
        FreeDrop *after = after_len ? drop_at(q_end, after_len, flags, next) : next;
        if (before_len) {
          d->length = before_len;
          d->next = after;
          at = &d->next;
        } else {
          *at = after;
        }
        if (after_len) at = &after->next;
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
    }
    at = &d->next;
  }
  return returned ? 0 : RC_NOMEM;
}

// Moves up to `merge_limit` free cells into the free chain.
void cells_to_chain(MemoryPool *p) {
  while (void *c = p->cell_list) {
    p->cell_list = *static_cast<void **>(c);
    vvmcput(&p->free_chain, static_cast<char *>(c), p->cell_size, 0);
  }
}

// Cuts every drop left into cells; pieces shorter than a cell are dropped.
void chain_to_cells(MemoryPool *p) {
  FreeDrop *d = static_cast<FreeDrop *>(p->free_chain);
  p->free_chain = nullptr;
  while (d) {
    FreeDrop *next = d->next;
    char *start = reinterpret_cast<char *>(d);
    uint64_t length = d->length;
    for (uint64_t at = 0; at + p->cell_size <= length; at += p->cell_size) {
      void **cell = reinterpret_cast<void **>(start + at);
      *cell = p->cell_list;
      p->cell_list = cell;
    }
    d = next;
  }
}

}  // namespace

// `vmflush_pool`: 0 when the pool gave something back, else 0x80000803.
int32_t vmflush_pool(MemoryPool *p) {
  WMPoolList *list = owner_pools(p);
  int32_t result = RC_NOMEM;
  pool_lock(p);
  switch (p->base_type ? p->base_type : p->type) {
    case WM_TYPE_NORMAL:
      result = dump_puddles(p, list);
      break;
    case WM_TYPE_FIXED:
      cells_to_chain(p);
      result = dump_puddles(p, list);
      chain_to_cells(p);
      break;
    case WM_TYPE_NOFREE:
      if (p->current_puddle && p->current_puddle != p->last_puddle) {
        Puddle *keep = p->current_puddle;
        while (Puddle *d = keep->next) {
          keep->next = d->next;
          vvmppudl(p, d, list);
        }
        p->last_puddle = keep;
        result = 0;
      }
      break;
    case WM_TYPE_KIBBLES: {
      merge_kibbles(p);
      result = dump_puddles(p, list);
      // Rebuild the class lists from the small drops left.
      uint64_t limit = vmg()->merge_limit;
      vmg()->merge_limit = 0;
      merge_kibbles(p);
      vmg()->merge_limit = limit;
      break;
    }
    case WM_TYPE_TKM:
      vmflush_tkm();
      break;
    case WM_TYPE_NATIVE:
      vmflush_native();
      break;
  }
  p->peak = p->in_use;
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
