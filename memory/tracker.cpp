// Reports to the threaded kernel's memory tracker: pools registered, their
// puddle counts, and lakes as they are mapped, grown, trimmed and unmapped.
// Every report is made only while the tracker is on.
#include "qkrn.h"
#include "vm_internal.h"

namespace zyn::memory {
namespace {
bool lakes_reported = false;  // every existing lake was reported once tracking was seen on
}

TKHandle *kernel() {
  if (Exported_TKHandle) return Exported_TKHandle;
  const GCB *g = v_global_gcb_anchor;
  return g ? g->tk_handle : nullptr;
}

bool tracker_on() {
  TKHandle *h = kernel();
  return h && h->tracker && h->tracker->on;
}

void track_pool_register(MemoryPool *pool) {
  if (!tracker_on()) return;
  TKTracker *t = kernel()->tracker;
  pool->tracker_id = t->register_pool(t, pool, pool->tag_line);
}

void track_pool_unregister(MemoryPool *pool) {
  if (!tracker_on() || !pool->tracker_id) return;
  TKTracker *t = kernel()->tracker;
  t->unregister_pool(t, pool->tracker_id);
  pool->tracker_id = 0;
}

void track_pool_report(MemoryPool *pool, int64_t delta) {
  if (!tracker_on() || !pool->tracker_id) return;
  TKTracker *t = kernel()->tracker;
  t->report_pool(t, pool->tracker_id, pool->puddle_count, delta);
}

void track_lake(uint32_t event, Lake *lake, int64_t delta) {
  if (!tracker_on()) return;
  TKTracker *t = kernel()->tracker;
  if (!lakes_reported) {
    lakes_reported = true;
    for (uint32_t o = 0; o < WM_OCEANS; ++o) {
      for (Lake *l = ocean(o)->first_partial; l; l = l->next)
        if (l != lake) t->report_lake(t, TK_LAKE_NEW, l->base, l->size, static_cast<int64_t>(l->size));
      for (Lake *l = ocean(o)->first_full; l; l = l->next)
        if (l != lake) t->report_lake(t, TK_LAKE_NEW, l->base, l->size, static_cast<int64_t>(l->size));
    }
  }
  t->report_lake(t, event, lake->base, lake->size, delta);
}

}  // namespace zyn::memory
