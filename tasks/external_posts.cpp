// External posts: the one way for code that does not run as a task (a
// kernel thread, a host thread, a signal catcher) to post an ECB. Such code
// pushes the ECB on a queue under a kernel lock and wakes the event task,
// which posts it in task context. The queue is a stack: posts are delivered
// newest first.
#include "kernelhelp.h"
#include "qkrn.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

struct PendingPost {
  PendingPost *next;
  ECB *ecb;
  int32_t failed;
  int32_t reserved;
};
static_assert(sizeof(PendingPost) == 24);

TKPool *export_pool = nullptr;
TKMutex *export_lock = nullptr;
PendingPost *queue_head = nullptr;

bool take_lock() { return export_lock && export_lock->lock(export_lock, 1, 1) == TK_OK; }
void drop_lock() { export_lock->unlock(export_lock); }

}  // namespace

extern "C" {

int32_t vtextpst_export(void) {
  TKHandle *h = gcb() ? gcb()->tk_handle : nullptr;
  if (!h || !h->create_pool || !h->create_mutex) return 1;
  TKPoolAttr pool_attr{};
  export_pool = h->create_pool(h, &pool_attr, h->journal, "external export pool");
  if (!export_pool) return 1;
  TKMutexAttr mutex_attr{};
  export_lock = h->create_mutex(h, &mutex_attr, h->journal, "external export lock");
  if (!export_lock) {
    export_pool->release(export_pool);
    export_pool = nullptr;
    return 1;
  }
  queue_head = nullptr;
  skSetAttentionNotify(vtAttentionNotify);
  return 0;
}

int32_t vtextpst(void *, ECB *ecb, int32_t failed) {
  if (!ecb || !export_pool) return 1;
  auto *p = static_cast<PendingPost *>(export_pool->allocate(export_pool, sizeof(PendingPost), 0));
  if (!p) return 1;
  p->ecb = ecb;
  p->failed = failed;
  TKStatus rc = export_lock->lock(export_lock, 1, 1);
  if (rc != TK_OK) {
    export_pool->free(export_pool, p, 0);
    return rc;
  }
  p->next = queue_head;
  queue_head = p;
  vt_wakeup_event_task();
  drop_lock();
  return 0;
}

int32_t vt_get_next_external_post(ECB **ecb, int32_t *failed) {
  if (!take_lock()) return 0;
  PendingPost *p = queue_head;
  if (p) queue_head = p->next;
  drop_lock();
  if (!p) return 0;
  if (ecb) *ecb = p->ecb;
  if (failed) *failed = p->failed;
  export_pool->free(export_pool, p, 0);
  return 1;
}

int32_t vt_look_for_external_posts(void) {
  if (!take_lock()) return 0;
  if (queue_head) vt_wakeup_event_task();
  drop_lock();
  return 0;
}

void vt_wakeup_event_task(void) {
  GCB *g = gcb();
  if (!g || !g->task_block) return;
  tkAtomicOr(&g->task_block->wakeup, WAKEUP_EVENT);
  htwidle();
}

}  // extern "C"
