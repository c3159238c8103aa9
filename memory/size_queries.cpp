// Size queries: the largest block a pool could hand out (`wmsize`), the
// largest block any pool could get (`wmpools`) and an estimate of usable
// real memory (`wmrlmem`). Every answer is capped at 2^53.
#include "vm_internal.h"

using namespace zyn::memory;

namespace {

uint64_t cap(uint64_t n) { return n > kQueryCap ? kQueryCap : n; }

uint64_t max_of(uint64_t a, uint64_t b) { return a > b ? a : b; }

}  // namespace

extern "C" {

int32_t wmpools(uint64_t *size) {
  VM_GCB *g = vmg();
  // Flushing comes before the read of available memory, so the figure below is taken after the
  // flush.
  vmflush();
  uint64_t avail = vm_get_availmem();
  uint64_t query = g->maxmemquery > 0 ? static_cast<uint64_t>(g->maxmemquery) : 0;
  if (avail > query) avail = query;
  // Memory and lake drops both lose a margin of two minimum puddles. With min_puddle 4096 the
  // margin is 8192, so 100000 available bytes answer 91808, and 8192 or fewer answer 0 instead of
  // wrapping.
  uint64_t margin = 2 * g->min_puddle;
  uint64_t answer = avail > margin ? avail - margin : 0;
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l = ocean(o)->first_partial; l; l = l->next) {
      if (l->free <= answer) continue;
      // Comparing against answer + margin also keeps the subtraction from going below zero.
      for (LakeDrop *d = l->drops; d; d = d->next)
        if (d->length > answer + margin) answer = d->length - margin;
    }
  *size = cap(answer);
  return 0;
}

int32_t wmsize(MemoryPool *pool, uint64_t *size) {
  if (pool == vmg()->current_pool) pool = static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool);
  uint64_t start = 0;
  // A pool without a secondary size cannot grow, so its answer starts at 0 and counts only storage
  // it already holds.
  if (pool->secondary_size) wmpools(&start);
  uint64_t answer = start;
  // A nonzero base_type wins, so a debug pool is judged by the type it wraps.
  switch (pool->base_type ? pool->base_type : pool->type) {
    case WM_TYPE_FIXED:
      answer = pool->cell_size;
      break;
    case WM_TYPE_NOFREE:
      if (pool->current_puddle) {
        answer = max_of(answer, pool->current_left);
        // Puddles after the current one count at full length; the current one counts only with
        // what is left.
        for (Puddle *p = pool->current_puddle->next; p; p = p->next) answer = max_of(answer, p->length);
      }
      break;
    case WM_TYPE_KIBBLES:
      // List k holds blocks of 16 << k bytes, 256 down to 16, so the first list found filled is
      // the largest. This break leaves only the loop; the free chain is still searched.
      for (int k = 4; k >= 0; --k)
        if (pool->kibble_lists[k]) {
          answer = max_of(answer, uint64_t{16} << k);
          break;
        }
      for (FreeDrop *d = static_cast<FreeDrop *>(pool->free_chain); d; d = d->next) answer = max_of(answer, d->length);
      break;
  }
  *size = cap(answer);
  return 0;
}

int32_t wmrlmem(uint64_t *size) {
  VM_GCB *g = vmg();
  uint64_t avail = vm_get_availmem();
  int64_t host = 0;
  hmrlmem(&host);
  if (host > 0 && static_cast<uint64_t>(host) < avail) avail = static_cast<uint64_t>(host);
  uint64_t lakes = 0;
  for (uint32_t o = 0; o < WM_OCEANS; ++o)
    for (Lake *l = ocean(o)->first_partial; l; l = l->next) lakes += l->free;
  // The answer is in KiB: 80 percent of the sum, divided by 1024. The cap is tested while still a
  // double, because converting an out-of-range double to an integer is undefined.
  double estimate = (static_cast<double>(avail) + static_cast<double>(lakes)) * 0.8 / 1024.0;
  uint64_t answer = estimate >= static_cast<double>(kQueryCap) ? kQueryCap : static_cast<uint64_t>(estimate);
  if (g->realmemsize > 0) {
    uint64_t real = static_cast<uint64_t>(g->realmemsize);
    if (g->mem_limit < real) real = g->mem_limit;
    if (answer > real / 1024) answer = real / 1024;
  }
  *size = cap(answer);
  return 0;
}

}  // extern "C"
