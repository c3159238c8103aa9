// The memory limit shared with the threaded kernel: every byte mapped for
// lakes and control areas is charged on one 64-bit in-use counter that the
// kernel owns and charges its own chunks to. The counter is changed only by
// compare-and-swap (charges) and atomic add (releases), so a charge never
// leaves it above the limit whichever thread charges.
#include <initializer_list>

#include "kernelhelp.h"
#include "qkrn.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {

int64_t *counter() {
  VM_GCB *g = vmg();
  return g->inuse_counter ? g->inuse_counter : &g->own_inuse;
}

}  // namespace

// Charges n bytes. Answers the new in-use figure, or 0 when the charge would
// pass the limit (the counter is then unchanged).
uint64_t vm_get_quota(uint64_t n) {
  uint64_t limit = vmg()->mem_limit;
  uint64_t *cell = reinterpret_cast<uint64_t *>(counter());
  if (limit >= n) {
    for (;;) {
      int64_t u = static_cast<int64_t>(__atomic_load_n(cell, __ATOMIC_SEQ_CST));
      if (static_cast<int64_t>(limit - n) < u) break;
      uint64_t want = static_cast<uint64_t>(u) + n;
      if (tkAtomicSet(cell, static_cast<uint64_t>(u), want)) return want;
    }
  }
  skm_debug_nomem_abort();
  return 0;
}

void vm_release_quota(uint64_t n) { tkAtomicAdd(reinterpret_cast<uint64_t *>(counter()), uint64_t{0} - n); }

// The limit less the in-use figure; 0 when the figure is above the limit.
uint64_t vm_get_availmem() {
  int64_t u = __atomic_load_n(counter(), __ATOMIC_SEQ_CST);
  uint64_t limit = vmg()->mem_limit;
  if (u < 0) u = 0;
  return static_cast<uint64_t>(u) > limit ? 0 : limit - static_cast<uint64_t>(u);
}

// Raises both high-water marks to `figure`. They are raised by
// compare-and-swap rather than under the memory mutex: a control-area chunk
// is mapped (and its charge recorded here) while a THRDSAFE pool's puddle
// traffic already holds that mutex, which is not recursive.
void raise_inuse_peaks(uint64_t figure) {
  VM_GCB *g = vmg();
  for (uint64_t *peak : {&g->inuse_peak, &g->inuse_listing_peak}) {
    uint64_t seen = __atomic_load_n(peak, __ATOMIC_RELAXED);
    while (figure > seen &&
           !__atomic_compare_exchange_n(peak, &seen, figure, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
  }
}

// Writes the limit into the kernel's cell of "host.tkm.memLimit" by
// compare-and-swap. Without the key the limit stays local.
void publish_limit() {
  TKHandle *h = kernel();
  if (!h || !h->registry_read) return;
  int64_t *cell = nullptr;
  uint64_t len = sizeof cell;
  if (h->registry_read(h, U"host.tkm.memLimit", 17, TK_REG_CELL, &cell, &len) != TK_OK || !cell) return;
  uint64_t *word = reinterpret_cast<uint64_t *>(cell);
  while (!tkAtomicSet(word, __atomic_load_n(word, __ATOMIC_SEQ_CST), vmg()->mem_limit)) {
  }
}

}  // namespace zyn::memory
