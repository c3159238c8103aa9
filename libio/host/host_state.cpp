// The host library state: its start-up (the WORK lock pool and the second
// load of the lock manager), its end and its resource-end hook.
#include <cstdlib>

#include "base_gcb.h"
#include "extio_kernel.h"
#include "libio_host.h"
#include "memory_services.h"
#include "tasks_tcb.h"

namespace {

constexpr char32_t kLockManagerName[] = U"lkmgr";
constexpr int kExitNoLockManager = 2;

// A WORK lock record as this layer walks it; the WORK back end owns the rest.
struct WorkLock {
  WorkLock *next;
  void *owner;
};

}  // namespace

extern "C" {

hc_state *hc_host_state() {
  const GCB *g = v_global_gcb_anchor;
  return g ? g->host_libio_block : nullptr;
}

int32_t hcinitbc(void) { return 0; }

int32_t hcinit(void) {
  hc_state *s = hc_host_state();
  if (!s) return 0;
  const GCB *g = v_global_gcb_anchor;
  void *owner = g->task_block ? g->task_block->main_task : nullptr;
  if (!s->work_lock_pool) {
    if (int32_t rc = wmtpcf(&s->work_lock_pool, 1056, 5, 5, 0x102, owner)) {
      s->work_lock_pool = nullptr;
      return rc;
    }
  }
  s->mvs_state = 0;
  s->mvs_libs = nullptr;
  if (!s->lkmgr) {
    s->lkmgr = zyn::extio::kernel_load_extension(kLockManagerName, 5);
    // Without the lock manager no member file could be opened safely.
    if (!s->lkmgr) _Exit(kExitNoLockManager);
  }
  return 0;
}

int32_t hcterm(void) {
  hc_state *s = hc_host_state();
  if (!s) return 0;
  for (auto *r = static_cast<WorkLock *>(s->work_locks); r;) {
    WorkLock *next = r->next;
    hc_free_wrk_lck(r, r->owner, 0, nullptr);
    r = next;
  }
  s->work_locks = nullptr;
  if (s->work_lock_pool) wmpoold(s->work_lock_pool);
  s->work_lock_pool = nullptr;
  if (s->lkmgr) zyn::extio::kernel_release_extension(static_cast<TKInstance *>(s->lkmgr));
  s->lkmgr = nullptr;
  return 0;
}

int32_t hcrterm(void *reb) {
  hc_state *s = hc_host_state();
  if (!s) return 0;
  WorkLock *kept = nullptr;
  for (auto *r = static_cast<WorkLock *>(s->work_locks); r;) {
    WorkLock *next = r->next;
    if (r->owner == reb)
      hc_free_wrk_lck(r, reb, 1, kept);
    else
      kept = r;
    r = next;
  }
  return 0;
}

}  // extern "C"
