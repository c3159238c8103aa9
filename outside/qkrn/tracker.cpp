// The memory tracker (handle word 24): high-water marks of the kernel's
// mapped bytes, kept by charge() in areas.cpp, and the registrations of the
// supervisor's pools with their puddle and lake figures.
#include "kernel.h"

namespace zyn::qkrn {

namespace {

// Steps back from the tracker's address to the Kernel around it, so t must be the tracker inside a
// Kernel, not a copy.
Kernel *kernel_of_tracker(TKTracker *t) {
  return reinterpret_cast<Kernel *>(reinterpret_cast<char *>(t) - offsetof(Kernel, tracker));
}

// Returns 0 when there is no memory for the record. Pool and label are filled in before the lock,
// since nobody else can see the record until it is linked.
uint64_t register_pool(TKTracker *t, void *pool, const char *label) {
  Kernel *k = kernel_of_tracker(t);
  TrackedPool *r = static_cast<TrackedPool *>(area_alloc(k, AREA_TKM, sizeof(TrackedPool)));
  if (!r) return 0;
  r->pool = pool;
  r->label = area_strdup(k, label);
  pthread_mutex_lock(&k->tracker_lock);
  r->id = ++k->next_tracked_id;
  r->next = k->tracked;
  k->tracked = r;
  pthread_mutex_unlock(&k->tracker_lock);
  return r->id;
}

TKStatus unregister_pool(TKTracker *t, uint64_t id) {
  Kernel *k = kernel_of_tracker(t);
  TrackedPool *found = nullptr;
  pthread_mutex_lock(&k->tracker_lock);
  // p points at the link that leads to the record, so removing the first one needs no special
  // case.
  for (TrackedPool **p = &k->tracked; *p; p = &(*p)->next) {
    if ((*p)->id == id) {
      found = *p;
      *p = found->next;
      break;
    }
  }
  pthread_mutex_unlock(&k->tracker_lock);
  if (!found) return TK_E_INVALID;
  // Once unlinked under the lock, the record can be freed outside it.
  area_free(k, const_cast<char *>(found->label));
  area_free(k, found);
  return TK_OK;
}

TKStatus report_pool(TKTracker *t, uint64_t id, uint64_t puddles, int64_t delta) {
  Kernel *k = kernel_of_tracker(t);
  pthread_mutex_lock(&k->tracker_lock);
  for (TrackedPool *p = k->tracked; p; p = p->next)
    if (p->id == id) p->puddles = puddles;
  pthread_mutex_unlock(&k->tracker_lock);
  // A negative delta wraps as an unsigned number and so subtracts: -4096 added to 10000 leaves
  // 5904.
  add(t->puddle_bytes, static_cast<uint64_t>(delta));
  return TK_OK;
}

TKStatus report_lake(TKTracker *t, uint32_t, void *, uint64_t, int64_t delta) {
  add(t->lake_bytes, static_cast<uint64_t>(delta));
  return TK_OK;
}

}  // namespace

void tracker_init(Kernel *k) {
  k->tracker.register_pool = register_pool;
  k->tracker.unregister_pool = unregister_pool;
  k->tracker.report_pool = report_pool;
  k->tracker.report_lake = report_lake;
}

}  // namespace zyn::qkrn
