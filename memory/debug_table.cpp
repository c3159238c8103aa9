// The address table of debug allocations: one chained hash for the process,
// keyed by user address, of prime size that grows at an average chain of
// three. Its records carry their own bucket links, so the table needs no
// storage per entry; the records and bucket arrays come from the caller-id
// pool. Also the pad checks that the overrun chase and every free run.
#include <cstring>

#include "memory_debug.h"
#include "vm_debug.h"
#include "vm_internal.h"

using namespace zyn::memory;

extern "C" const int32_t hashprimes[4] = {5119, 25121, 102101, 0};

namespace zyn::memory {
namespace {

constexpr int32_t kLargestTable = 102101;
constexpr int64_t kGrowthChain = 3;

MemoryPool *id_pool() { return vmg()->callerid_pool; }

VmAllocRecord **bucket_array(int32_t size) {
  MemoryPool *p = id_pool();
  if (!p) return nullptr;
  return static_cast<VmAllocRecord **>(
      p->allocate(p, static_cast<uint64_t>(size) * sizeof(VmAllocRecord *), static_cast<int32_t>(WM_ZERO)));
}

size_t bucket_of(const VmAddressTable *t, const void *address) {
  return static_cast<size_t>(reinterpret_cast<uintptr_t>(address) % static_cast<uintptr_t>(t->size));
}

void link_into(VmAddressTable *t, VmAllocRecord *r) {
  VmAllocRecord **head = &t->buckets[bucket_of(t, r->user)];
  r->bucket_previous = nullptr;
  r->bucket_next = *head;
  if (*head) (*head)->bucket_previous = r;
  *head = r;
}

void unlink_from(VmAddressTable *t, VmAllocRecord *r) {
  if (r->bucket_previous) r->bucket_previous->bucket_next = r->bucket_next;
  else t->buckets[bucket_of(t, r->user)] = r->bucket_next;
  if (r->bucket_next) r->bucket_next->bucket_previous = r->bucket_previous;
  r->bucket_next = r->bucket_previous = nullptr;
}

// Whether the record is the one in the table under its address (records of
// a pool's lists are in the table, but a test may hand any chain).
bool in_table(VmAddressTable *t, const VmAllocRecord *r) {
  for (VmAllocRecord *x = t->buckets[bucket_of(t, r->user)]; x; x = x->bucket_next)
    if (x == r) return true;
  return false;
}

bool pad_differs(const char *pad, const uint8_t *pattern) { return pad && memcmp(pad, pattern, 8) != 0; }

}  // namespace


// Frees a record's history entries with their caller records, then the record.
void free_record(VmAllocRecord *r) {
  MemoryPool *p = id_pool();
  for (VmHistory *h = r->history; h;) {
    VmHistory *next = h->next;
    vm_cid_free(&h->caller);
    p->free(p, h, sizeof *h, 0);
    h = next;
  }
  p->free(p, r, sizeof *r, 0);
}

// Gives a protected record's pages back (the pages in use; the hole behind
// them is never mapped).
void release_pages(VmAllocRecord *r) {
  if (!(r->record_flags & VM_DEBUG_PROTECTED) || !r->block) return;
  hmfdesc(r->block, static_cast<int64_t>(r->block_size / vmg()->page_size));
  r->block = nullptr;
}

// An empty table of the first size; its pattern is pad_char repeated from
// now on. Null when the caller-id pool has no storage.
VmAddressTable *new_table() {
  MemoryPool *p = id_pool();
  auto *t = p ? static_cast<VmAddressTable *>(p->allocate(p, sizeof(VmAddressTable), static_cast<int32_t>(WM_ZERO)))
              : nullptr;
  if (!t) return nullptr;
  t->buckets = bucket_array(hashprimes[0]);
  if (!t->buckets) {
    p->free(p, t, sizeof *t, 0);
    return nullptr;
  }
  t->size = hashprimes[0];
  memset(t->pattern, vmg()->pad_char, sizeof t->pattern);
  return t;
}

}  // namespace zyn::memory

extern "C" {

VmAddressTable *hashinsert(VmAddressTable *t, VmAllocRecord *r) {
  if (!t) t = new_table();
  if (!t) return nullptr;
  link_into(t, r);
  ++t->count;
  if (t->count > t->peak) {
    t->peak = t->count;
    if (t->count > kGrowthChain * t->size && t->size < kLargestTable) hashgrow(t);
  }
  return t;
}

VmAllocRecord *hashfind(VmAddressTable *t, const void *address) {
  if (!t) return nullptr;
  for (VmAllocRecord *r = t->buckets[bucket_of(t, address)]; r; r = r->bucket_next)
    if (r->user == address) return r;
  return nullptr;
}

VmAllocRecord *hashrange(VmAddressTable *t, const void *address) {
  if (!t) return nullptr;
  auto a = reinterpret_cast<uintptr_t>(address);
  for (int32_t i = 0; i < t->size; ++i)
    for (VmAllocRecord *r = t->buckets[i]; r; r = r->bucket_next) {
      auto start = reinterpret_cast<uintptr_t>(r->real_start);
      if (a >= start && a - start < r->real_size) return r;
    }
  return nullptr;
}

VmAllocRecord *hashdelete(VmAddressTable *t, const void *address) {
  VmAllocRecord *r = hashfind(t, address);
  if (!r) return nullptr;
  unlink_from(t, r);
  --t->count;
  return r;
}

void hashgrow(VmAddressTable *t) {
  int32_t next = 0;
  for (const int32_t *p = hashprimes; *p; ++p)
    if (*p > t->size) {
      next = *p;
      break;
    }
  if (!next) return;
  VmAllocRecord **fresh = bucket_array(next);
  if (!fresh) return;  // the table keeps its size
  VmAllocRecord **old = t->buckets;
  const int32_t old_size = t->size;
  t->buckets = fresh;
  t->size = next;
  for (int32_t i = 0; i < old_size; ++i)
    for (VmAllocRecord *r = old[i]; r;) {
      VmAllocRecord *following = r->bucket_next;
      link_into(t, r);
      r = following;
    }
  MemoryPool *p = id_pool();
  p->free(p, old, static_cast<uint64_t>(old_size) * sizeof(VmAllocRecord *), 0);
}

void hashpurge(VmAddressTable *t, VmAllocRecord *first, int32_t release) {
  for (VmAllocRecord *r = first; r;) {
    VmAllocRecord *next = r->next;
    if (t && in_table(t, r)) {
      unlink_from(t, r);
      --t->count;
    }
    if (release) release_pages(r);
    free_record(r);
    r = next;
  }
}

int32_t checkelem(const VmAllocRecord *r, const uint8_t *pattern) {
  return pad_differs(r->front_pad, pattern) || pad_differs(r->back_pad, pattern) ? 1 : 0;
}

VmAllocRecord *vvmchase(VmAllocRecord *list, const uint8_t *pattern) {
  VmAllocRecord *lowest = nullptr;
  for (VmAllocRecord *r = list; r; r = r->next)
    if (checkelem(r, pattern) && (!lowest || r->user < lowest->user)) lowest = r;
  return lowest;
}

// Records kept by a reset with HISTORY are left out: their storage is the
// pool's again.
VmAllocRecord *hashcheck(VmAddressTable *t) {
  if (!t) return nullptr;
  VmAllocRecord *lowest = nullptr;
  for (int32_t i = 0; i < t->size; ++i)
    for (VmAllocRecord *r = t->buckets[i]; r; r = r->bucket_next)
      if (!(r->record_flags & VM_DEBUG_RELEASED) && checkelem(r, t->pattern) && (!lowest || r->user < lowest->user))
        lowest = r;
  return lowest;
}

void hashprint(void) {
  auto *t = static_cast<VmAddressTable *>(vmg()->debug_hash);
  if (!t) return;
  for (int32_t i = 0; i < t->size; ++i) {
    int n = 0;
    for (VmAllocRecord *r = t->buckets[i]; r; r = r->bucket_next) ++n;
    say("%4d: %3d", i, n);
  }
}

}  // extern "C"
