// The free chain of a pool: drops written into the free storage itself,
// singly linked in ascending address order. Two drops never touch (they are
// joined), and no drop is shorter than 24 bytes, so free storage needs no
// bookkeeping of its own.
#include <cstring>

#include "vm_internal.h"
#include "rc_common.h"

namespace zyn::memory {

// `vvmcget`: first fit. A drop longer by less than 24 bytes is handed out
// whole and the remainder goes to the caller through *remainder; a caller
// that cannot take one stops the process.
char *vvmcget(void **chain, uint64_t length, uint32_t flags, char **remainder, uint64_t *remainder_length) {
  FreeDrop **at = reinterpret_cast<FreeDrop **>(chain);
  for (FreeDrop *d; (d = *at); at = &d->next) {
    if (d->length < length) continue;
    char *block = reinterpret_cast<char *>(d);
    FreeDrop *next = d->next;
    uint32_t drop_flags = d->flags;
    uint64_t extra = d->length - length;
    if (extra == 0) {
      *at = next;
    } else if (extra >= kMinDrop) {
      FreeDrop *rest = reinterpret_cast<FreeDrop *>(block + length);
      rest->next = next;
      rest->length = extra;
      rest->flags = drop_flags;
      rest->pad = 0;
      *at = rest;
    } else {
      if (!remainder) fatal(RC_CHAIN_REMAINDER, "vvmcget", "Unexpected remainder too small for free chain");
      *at = next;
      *remainder = block + length;
      *remainder_length = extra;
    }
    if (flags & WM_ZERO) memset(block, 0, (drop_flags & kKnownZero) && length > kMinDrop ? kMinDrop : length);
    return block;
  }
  return nullptr;
}

// `vvmcput`: inserts a range (drop flags `flags`), joining it with the drops
// it touches. A joined drop is known zero only when every part was; the
// absorbed drop's header is then zeroed so the whole drop stays zero.
void vvmcput(void **chain, char *address, uint64_t length, uint32_t flags) {
  FreeDrop *prev = nullptr;
  FreeDrop *next = static_cast<FreeDrop *>(*chain);
  while (next && reinterpret_cast<char *>(next) < address) {
    prev = next;
    next = next->next;
  }
  bool join_prev = prev && reinterpret_cast<char *>(prev) + prev->length == address;
  bool join_next = next && address + length == reinterpret_cast<char *>(next);
  flags &= kKnownZero;
  if (join_prev) {
    prev->length += length;
    prev->flags &= flags;
    if (join_next) {
      prev->length += next->length;
      prev->next = next->next;
      prev->flags &= next->flags;
      if (prev->flags & kKnownZero) memset(next, 0, kMinDrop);
    }
    return;
  }
  FreeDrop *d = reinterpret_cast<FreeDrop *>(address);
  if (join_next) {
    uint32_t joined = flags & next->flags;
    d->next = next->next;
    d->length = length + next->length;
    d->flags = joined;
    d->pad = 0;
    if (joined & kKnownZero) memset(next, 0, kMinDrop);
  } else {
    d->next = next;
    d->length = length;
    d->flags = flags;
    d->pad = 0;
  }
  if (prev) prev->next = d; else *chain = d;
}

// `vvmcfre`: the checked insert. The range must lie in one of the pool's
// puddles and must not overlap the drops around it.
void vvmcfre(MemoryPool *pool, char *address, uint64_t length, uint32_t flags) {
  if (pool->debug) {
    vvmcput(&pool->free_chain, address, length, flags);
    return;
  }
  if (!in_puddle(pool, address, length)) {
    vvmbdfre(0);
    return;
  }
  FreeDrop *prev = nullptr;
  FreeDrop *next = static_cast<FreeDrop *>(pool->free_chain);
  while (next && reinterpret_cast<char *>(next) < address) {
    prev = next;
    next = next->next;
  }
  bool overlaps_prev = prev && reinterpret_cast<char *>(prev) + prev->length > address;
  bool overlaps_next = next && address + length > reinterpret_cast<char *>(next);
  bool inside_next = next && reinterpret_cast<char *>(next) == address;
  if (overlaps_prev || overlaps_next || inside_next) {
    vvmbdfre(1);
    return;
  }
  vvmcput(&pool->free_chain, address, length, flags);
}

}  // namespace zyn::memory
