// The kernel's memory statistics and tracker as the supervisor sees them:
// block memory offered to the kernel, high-water marks, the five global
// counters and their switch, the attention routine, and the abort on
// exhausted memory.
#include <csignal>
#include <cstdlib>

#include "kernelhelp.h"

namespace {

// Limits the block-memory allocator is given; their meaning is the kernel's.
constexpr uint64_t kBlockLimit1 = 0xA00000;
constexpr uint64_t kBlockLimit2 = 0x500000;

TKMemStats *mem_stats() {
  TKHandle *h = Exported_TKHandle;
  return h ? h->mem_stats : nullptr;
}

TKTracker *tracker() {
  TKHandle *h = Exported_TKHandle;
  return h ? h->tracker : nullptr;
}

uint64_t read_word(const uint64_t *w) { return __atomic_load_n(w, __ATOMIC_RELAXED); }

}  // namespace

extern "C" {

int32_t skmPoolBlockMemory(void *base, uint64_t size, uint64_t /*ignored*/) {
  TKMemStats *s = mem_stats();
  if (!s) return 0;
  s->block_base = reinterpret_cast<uint64_t>(base);
  s->block_size = size;
  s->block_limit1 = kBlockLimit1;
  s->block_limit2 = kBlockLimit2;
  return 0;
}

void skmClearHighWaterMark(void) {
  TKTracker *t = tracker();
  if (!t) return;
  tkAtomicAnd(&t->high_water, 0);
  tkAtomicAnd(&t->pool_high_water, 0);
}

uint64_t skmGetHighWaterMark(void) {
  TKTracker *t = tracker();
  return t ? read_word(&t->high_water) : 0;
}

uint64_t skmGetSysHighWaterMark(void) {
  TKTracker *t = tracker();
  return t ? read_word(&t->system_high_water) : 0;
}

TKStatus skGetGlobalCounters(uint64_t record[5]) {
  TKHandle *h = Exported_TKHandle;
  if (!h || !h->thread_block || !h->mem_stats) {
    for (int i = 0; i < 5; ++i) record[i] = 0;
    return TK_E_NOOBJECT;
  }
  TKThreadBlock *tb = h->thread_block;
  TKMemStats *s = h->mem_stats;
  record[0] = read_word(&tb->threads_created);
  record[1] = read_word(&tb->waits_completed);
  record[2] = read_word(&tb->blocking_locks);
  record[3] = read_word(&s->pool_allocations);
  record[4] = read_word(&s->pool_frees);
  return (__atomic_load_n(&s->flags, __ATOMIC_RELAXED) & TK_STATS_COUNTING) ? TK_OK : TK_E_UNSUPPORTED;
}

void skEnableGlobalCounters(void) {
  if (TKMemStats *s = mem_stats()) __atomic_fetch_or(&s->flags, TK_STATS_COUNTING, __ATOMIC_RELAXED);
}

void skDisableGlobalCounters(void) {
  if (TKMemStats *s = mem_stats()) __atomic_fetch_and(&s->flags, ~TK_STATS_COUNTING, __ATOMIC_RELAXED);
}

void skSetAttentionNotify(void (*routine)(void)) {
  // Read by the kernel from signal context: publish it whole.
  if (TKHandle *h = Exported_TKHandle) __atomic_store_n(&h->attention_notify, routine, __ATOMIC_RELEASE);
}

int32_t skm_dump_vm_list(void) { return 0; }

void skm_debug_nomem_abort(void) {
  TKMemStats *s = mem_stats();
  if (!s || !(__atomic_load_n(&s->flags, __ATOMIC_RELAXED) & TK_STATS_ABORT_NOMEM)) return;
  TKThreadBlock *tb = Exported_TKHandle->thread_block;
  if (tb && tb->nomem_routine) tb->nomem_routine();
  // The supervisor's own SIGABRT handler must not turn this into a
  // recoverable task signal: the point is a core image.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // extern "C"
