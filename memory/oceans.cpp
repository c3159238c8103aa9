// Oceans and lakes: the layer between the host's address space and the
// pools. Storage is mapped in lakes; a request first searches the partial
// lakes of its ocean with first fit and maps only when nothing fits. New
// mappings merge with a lake they touch, so large contiguous ranges stay
// available; lakes lose their end chunks as soon as a free drop covers them
// and are unmapped whole when they are entirely free again. Every mapped
// byte is charged against the shared memory limit.
#include <cstdio>
#include <cstring>

#include "qkrn.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {

Lake **first_of(Ocean *o, bool full) { return full ? &o->first_full : &o->first_partial; }
Lake **last_of(Ocean *o, bool full) { return full ? &o->last_full : &o->last_partial; }

void unlink_lake(Lake *l) {
  Ocean *o = ocean(l->ocean);
  bool full = l->on_full;
  if (l->prev) l->prev->next = l->next; else *first_of(o, full) = l->next;
  if (l->next) l->next->prev = l->prev; else *last_of(o, full) = l->prev;
  l->next = l->prev = nullptr;
}

void push_head(Lake *l, bool full) {
  Ocean *o = ocean(l->ocean);
  l->on_full = full;
  l->prev = nullptr;
  l->next = *first_of(o, full);
  if (l->next) l->next->prev = l; else *last_of(o, full) = l;
  *first_of(o, full) = l;
}

void append_tail(Lake *l, bool full) {
  Ocean *o = ocean(l->ocean);
  l->on_full = full;
  l->next = nullptr;
  l->prev = *last_of(o, full);
  if (l->prev) l->prev->next = l; else *first_of(o, full) = l;
  *last_of(o, full) = l;
}

// `vvm_move_lake_to_consumed`: to the head of the full list.
void move_to_full(Lake *l) {
  if (l->on_full) return;
  unlink_lake(l);
  push_head(l, true);
}

void move_to_partial(Lake *l) {
  if (!l->on_full) return;
  unlink_lake(l);
  push_head(l, false);
}

uint64_t min_puddle() { return vmg()->min_puddle; }

// `find_storage_from_ocean`: first fit over the partial lakes, cut from the
// front of the first drop long enough.
char *find_storage_from_ocean(uint32_t o, uint64_t length, uint32_t flags, Lake **lake, uint32_t *out_flags) {
  for (Lake *l = ocean(o)->first_partial; l; l = l->next) {
    if (l->free < length) continue;
    LakeDrop *prev = nullptr;
    for (LakeDrop *d = l->drops; d; prev = d, d = d->next) {
      if (d->length < length) continue;
      char *address = d->address;
      bool zero = d->flags & kKnownZero;
      if ((flags & WM_ZERO) && !zero) {
        memset(address, 0, length);
        zero = true;
      }
      d->address += length;
      d->length -= length;
      if (d->length == 0) {
        (prev ? prev->next : l->drops) = d->next;
        cache_put(lake_cache(o, VM_CACHE_DROP), d);
      }
      l->free -= length;
      if (l->free < min_puddle()) move_to_full(l);
      *lake = l;
      *out_flags = zero ? kKnownZero : 0;
      return address;
    }
  }
  return nullptr;
}

void release_lake_records(Lake *l) {
  uint32_t o = l->ocean;
  for (LakeDrop *d = l->drops, *next; d; d = next) {
    next = d->next;
    cache_put(lake_cache(o, VM_CACHE_DROP), d);
  }
  for (LakeChunk *c = l->first_chunk, *next; c; c = next) {
    next = c->next;
    cache_put(lake_cache(o, VM_CACHE_CHUNK), c);
  }
  l->drops = nullptr;
  l->first_chunk = l->last_chunk = nullptr;
}

// `trimlake`: unmaps the chunks at either end of the lake that the free drop
// d covers whole.
void trimlake(Lake *l, LakeDrop *d) {
  if (!l->first_chunk) return;
  uint32_t o = l->ocean;
  uint64_t free_before = l->free;
  uint64_t unmapped = 0;
  if (d->address == l->base) {
    while (LakeChunk *c = l->first_chunk) {
      if (c->base != d->address || c->size > d->length || c == l->last_chunk) break;
      if (hmfmem(c->base, c->size) != 0) break;
      l->base += c->size;
      l->size -= c->size;
      l->free -= c->size;
      d->address += c->size;
      d->length -= c->size;
      unmapped += c->size;
      l->first_chunk = c->next;
      l->first_chunk->prev = nullptr;
      cache_put(lake_cache(o, VM_CACHE_CHUNK), c);
    }
  } else if (d->address + d->length == l->base + l->size) {
    while (LakeChunk *c = l->last_chunk) {
      if (c->base < d->address || c == l->first_chunk) break;
      if (hmfmem(c->base, c->size) != 0) break;
      l->size -= c->size;
      l->free -= c->size;
      d->length -= c->size;
      unmapped += c->size;
      l->last_chunk = c->prev;
      l->last_chunk->next = nullptr;
      cache_put(lake_cache(o, VM_CACHE_CHUNK), c);
    }
  }
  if (d->length == 0) {
    LakeDrop **at = &l->drops;
    while (*at && *at != d) at = &(*at)->next;
    if (*at) {
      *at = d->next;
      cache_put(lake_cache(o, VM_CACHE_DROP), d);
    } else {
      fputs("SHOULD NOT BE HERE, pond not on freechain!!!\n", stdout);
    }
  }
  if (unmapped) {
    track_lake(TK_LAKE_TRIMMED, l, -static_cast<int64_t>(unmapped));
    if (free_before >= min_puddle() && l->free < min_puddle()) move_to_full(l);
    vm_release_quota(unmapped);
  }
}

// Retry test handed to the thief's escalation: room under the limit.
int32_t vmrtsize(void *arg) { return vm_get_availmem() >= *static_cast<uint64_t *>(arg) ? 1 : 0; }

// A new lake, mapped after every means of freeing storage was tried.
Lake *map_lake_with_help(uint32_t o, uint64_t length, uint32_t flags, char **found, Lake **found_lake,
                         uint32_t *out_flags) {
  Lake *n = vvm_get_lake(o, length, flags);
  if (n || (flags & WM_NOWAIT)) return n;
  varthst(kKindStorage, kThiefSelection);
  if ((n = vvm_get_lake(o, length, flags))) return n;
  vartcor(kKindStorage, vmrtsize, &length);
  if ((n = vvm_get_lake(o, length, flags))) return n;
  if (!vartuse()) return nullptr;
  for (int32_t pass = 0; pass < vmg()->nomem_count; ++pass) {
    bool gave_back = vmflush() == 0;
    if ((*found = find_storage_from_ocean(o, length, flags, found_lake, out_flags))) return nullptr;
    if ((n = vvm_get_lake(o, length, flags))) return n;
    if (!gave_back) break;
  }
  return nullptr;
}

// Merges the fresh lake n (one drop over all of it) into a partial lake it
// touches and cuts the request from it. Answers the request, or null when
// nothing touches.
char *merge_lake(Lake *n, uint64_t length, uint32_t flags, Lake **lake, uint32_t *out_flags) {
  uint32_t o = n->ocean;
  uint64_t size = n->size;
  LakeDrop *fresh = n->drops;
  uint32_t fresh_zero = fresh->flags & kKnownZero;
  for (Lake *e = ocean(o)->first_partial; e; e = e->next) {
    // The HOST ocean's first lake is the initial area, not a mapping of its
    // own: it has no chunks to join and must never be trimmed or unmapped,
    // so a mapping beside it stays a lake of its own.
    if (!e->first_chunk) continue;
    char *address;
    if (e->base == n->base + size) {
      // The new lake lies just below e.
      e->base = n->base;
      e->size += size;
      e->free += size - length;
      n->first_chunk->next = e->first_chunk;
      e->first_chunk->prev = n->first_chunk;
      e->first_chunk = n->first_chunk;
      LakeDrop *first = e->drops;
      if (first && first->address == n->base + size) {
        first->address = n->base + length;
        first->length += size - length;
        first->flags &= fresh_zero;
        cache_put(lake_cache(o, VM_CACHE_DROP), fresh);
      } else if (size > length) {
        fresh->address = n->base + length;
        fresh->length = size - length;
        fresh->next = first;
        e->drops = fresh;
      } else {
        cache_put(lake_cache(o, VM_CACHE_DROP), fresh);
      }
      address = n->base;
      *out_flags = fresh_zero;
    } else if (e->base + e->size == n->base) {
      // The new lake lies just above e.
      e->size += size;
      e->free += size - length;
      n->first_chunk->prev = e->last_chunk;
      e->last_chunk->next = n->first_chunk;
      e->last_chunk = n->first_chunk;
      LakeDrop *prev = nullptr, *last = e->drops;
      while (last && last->next) {
        prev = last;
        last = last->next;
      }
      if (last && last->address + last->length == n->base) {
        uint64_t old = last->length;
        address = last->address;
        bool zero = last->flags & kKnownZero;
        if ((flags & WM_ZERO) && !zero) {
          memset(address, 0, old < length ? old : length);
          zero = true;
        }
        *out_flags = zero ? kKnownZero : 0;
        last->length += size;
        last->address += length;
        last->length -= length;
        if (last->length == 0) {
          (prev ? prev->next : e->drops) = nullptr;
          cache_put(lake_cache(o, VM_CACHE_DROP), last);
        }
        cache_put(lake_cache(o, VM_CACHE_DROP), fresh);
      } else {
        if (size > length) {
          fresh->address = n->base + length;
          fresh->length = size - length;
          fresh->next = nullptr;
          (last ? last->next : e->drops) = fresh;
        } else {
          cache_put(lake_cache(o, VM_CACHE_DROP), fresh);
        }
        address = n->base;
        *out_flags = fresh_zero;
      }
    } else {
      continue;
    }
    n->drops = nullptr;
    n->first_chunk = n->last_chunk = nullptr;
    cache_put(lake_cache(o, VM_CACHE_LAKE), n);
    if (e->free < min_puddle()) move_to_full(e);
    track_lake(TK_LAKE_GROWN, e, static_cast<int64_t>(size));
    *lake = e;
    return address;
  }
  return nullptr;
}

}  // namespace

// `vvm_get_lake`: maps a lake for a request of `length` bytes, charged
// against the limit. The lake comes back with one drop over all of it and is
// on no list yet.
Lake *vvm_get_lake(uint32_t o, uint64_t length, uint32_t flags) {
  VM_GCB *g = vmg();
  Ocean *oc = ocean(o);
  uint64_t size;
  if (oc->later_lake_size) {
    bool has_lake = oc->first_partial || oc->first_full;
    size = round_up(length, has_lake ? oc->later_lake_size : oc->first_lake_size);
  } else {
    size = round_up(length, g->chunk_size);
  }
  uint64_t figure = vm_get_quota(size);
  if (!figure) {
    // Not room for the rounded size: map exactly the request.
    size = length;
    figure = vm_get_quota(size);
    if (!figure) return nullptr;
  }
  Lake *l = static_cast<Lake *>(cache_get(lake_cache(o, VM_CACHE_LAKE), flags));
  LakeDrop *d = l ? static_cast<LakeDrop *>(cache_get(lake_cache(o, VM_CACHE_DROP), flags)) : nullptr;
  LakeChunk *c = d ? static_cast<LakeChunk *>(cache_get(lake_cache(o, VM_CACHE_CHUNK), flags)) : nullptr;
  uint32_t map_flags = 0;
  char *base = c ? static_cast<char *>(hmgmem(size, &map_flags)) : nullptr;
  if (!base) {
    if (c) cache_put(lake_cache(o, VM_CACHE_CHUNK), c);
    if (d) cache_put(lake_cache(o, VM_CACHE_DROP), d);
    if (l) cache_put(lake_cache(o, VM_CACHE_LAKE), l);
    vm_release_quota(size);
    return nullptr;
  }
  *c = LakeChunk{base, size, nullptr, nullptr};
  *d = LakeDrop{nullptr, base, size, map_flags & kKnownZero, 0};
  *l = Lake{nullptr, nullptr, d, base, size, size, c, c, o, 0};
  raise_inuse_peaks(figure);
  return l;
}

// `vvmgpage`: `length` bytes from the ocean. *flags carries the request
// flags in and kKnownZero out; *out_length the length obtained, which is the
// whole lake for a request above 10 MiB.
char *vvmgpage(uint32_t o, Lake **lake, uint64_t length, uint32_t *flags, uint64_t *out_length) {
  uint32_t request = *flags;
  uint32_t known = 0;
  *out_length = length;
  char *address = find_storage_from_ocean(o, length, request, lake, &known);
  if (address) {
    *flags = known;
    return address;
  }
  Lake *n = map_lake_with_help(o, length, request, &address, lake, &known);
  if (address) {
    *flags = known;
    return address;
  }
  if (!n) return nullptr;

  if (length > kOwnLakeThreshold) {
    // A large request takes the whole new lake and merges with nothing.
    known = n->drops->flags;
    cache_put(lake_cache(o, VM_CACHE_DROP), n->drops);
    n->drops = nullptr;
    n->free = 0;
    push_head(n, true);
    track_lake(TK_LAKE_NEW, n, static_cast<int64_t>(n->size));
    *lake = n;
    *out_length = n->size;
    *flags = known;
    return n->base;
  }
  if ((address = merge_lake(n, length, request, lake, &known))) {
    *flags = known;
    return address;
  }
  // A lake of its own: the rest after the request is its one drop.
  LakeDrop *d = n->drops;
  known = d->flags;
  n->free = n->size - length;
  if (n->free > 0) {
    d->address = n->base + length;
    d->length = n->free;
  } else {
    cache_put(lake_cache(o, VM_CACHE_DROP), d);
    n->drops = nullptr;
  }
  append_tail(n, n->free < min_puddle());
  track_lake(TK_LAKE_NEW, n, static_cast<int64_t>(n->size));
  *lake = n;
  *flags = known;
  return n->base;
}

// `vvmppage`: gives a range back to its lake.
void vvmppage(uint32_t o, Lake *l, char *address, uint64_t length) {
  if (l->on_full && l->free + length >= min_puddle()) move_to_partial(l);
  l->free += length;
  if (l->free == l->size && l->first_chunk && hmfmem(l->base, l->size) == 0) {
    release_lake_records(l);
    unlink_lake(l);
    vm_release_quota(l->size);
    track_lake(TK_LAKE_GONE, l, -static_cast<int64_t>(l->size));
    cache_put(lake_cache(o, VM_CACHE_LAKE), l);
    return;
  }
  LakeDrop *prev = nullptr, *next = l->drops;
  while (next && next->address < address) {
    prev = next;
    next = next->next;
  }
  LakeDrop *d;
  bool join_prev = prev && prev->address + prev->length == address;
  bool join_next = next && address + length == next->address;
  if (join_prev) {
    d = prev;
    d->length += length;
    if (join_next) {
      d->length += next->length;
      d->next = next->next;
      cache_put(lake_cache(o, VM_CACHE_DROP), next);
    }
    d->flags = 0;
  } else if (join_next) {
    d = next;
    d->address = address;
    d->length += length;
    d->flags = 0;
  } else {
    d = static_cast<LakeDrop *>(cache_get(lake_cache(o, VM_CACHE_DROP), WM_NOWAIT));
    if (!d) return;  // the range stays out of the drop list until the lake is free
    *d = LakeDrop{next, address, length, 0, 0};
    (prev ? prev->next : l->drops) = d;
  }
  trimlake(l, d);
}

// The HOST ocean's first lake: the rest of the initial area. Its base and
// size cover the whole initial area, so it is never wholly free.
void host_first_lake(char *address, uint64_t length) {
  VM_GCB *g = vmg();
  LakeDrop *d = static_cast<LakeDrop *>(cache_get(cache(VM_CACHE_DROP), WM_NOWAIT));
  Lake *l = static_cast<Lake *>(cache_get(cache(VM_CACHE_LAKE), WM_NOWAIT));
  if (!d || !l) return;
  *d = LakeDrop{nullptr, address, length, kKnownZero, 0};
  *l = Lake{nullptr, nullptr, d, g->initial_area, g->initial_size, length, nullptr, nullptr, WM_OCEAN_HOST, 0};
  append_tail(l, length < min_puddle());
  ocean(WM_OCEAN_HOST)->setup_free = length;
}

}  // namespace zyn::memory
