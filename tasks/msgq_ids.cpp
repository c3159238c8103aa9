// The message-queue service's control block and its life (whinit, whterm),
// the ids of queues and handles, the id lists, the per-task blocks and their
// task-wait records.
#include <cstring>

#include "memory_services.h"
#include "msgq_internal.h"
#include "rc_common.h"

using namespace zyn::tasks;
using namespace zyn::tasks::msgq;

namespace zyn::tasks::msgq {
namespace {

constexpr int32_t kServiceQueues = 100;
constexpr uint64_t kPoolExtension = 16384;
// The low 28 bits of an id are a running number; the top four bits hold the tag that tells queue
// ids from handle ids.
constexpr int32_t kRunningNumber = 0x0FFFFFFF;

void *&anchor() { return gcb()->extension_block->word[kExtensionWordMessageQueues]; }

// Tries at most one table's worth of ids from the counter on; the counter
// always moves past the id tried and wraps inside the kind's range.
template <class T>
int32_t new_id(int32_t tag, int32_t &counter, T **table, T *record) {
  // The slot comes from the low bits of the id, so consecutive numbers fall in consecutive slots
  // and this many tries look at each slot once.
  for (int32_t tries = 0; tries < kWhIdSlots; ++tries) {
    int32_t id = tag | (counter & kRunningNumber);
    // Because the counter moves on after each try, a freed id does not come back until the numbers
    // have gone all the way round. After the running number 0x0FFFFFFF the counter is the bare tag
    // again.
    counter = tag | ((counter + 1) & kRunningNumber);
    T *&slot = table[id & (kWhIdSlots - 1)];
    if (slot) continue;
    slot = record;
    return id;
  }
  return 0;
}

// Many ids share a slot, so the stored id must match as well as the tag: a stale id whose slot now
// holds a newer record gives null. So does a record whose id field is not filled in yet.
template <class T>
T *record_of(int32_t tag, T **table, int32_t id) {
  if ((id & ~kRunningNumber) != tag) return nullptr;
  T *r = table[id & (kWhIdSlots - 1)];
  return r && r->id == id ? r : nullptr;
}

}  // namespace

WhControlBlock *control() {
  GCB *g = gcb();
  return g && g->extension_block ? static_cast<WhControlBlock *>(anchor()) : nullptr;
}

MemoryPool *pool() {
  WhControlBlock *c = control();
  return c ? c->pools[0] : nullptr;
}

void *take(uint64_t bytes) {
  MemoryPool *p = pool();
  if (!p) return nullptr;
  void *block = vmalloc_handler(p, bytes, static_cast<int32_t>(WM_ZERO));
  return block == WM_NO_STORAGE || block == WM_EMPTY_BLOCK ? nullptr : block;
}

// The size must be the one given to take. Null is ignored, which lets undo paths call this without
// knowing how far they got.
void give(void *block, uint64_t bytes) {
  if (block && pool()) vmfree_handler(pool(), block, bytes, 0);
}

int32_t new_queue_id(WhQueue *q) {
  WhControlBlock *c = control();
  return c ? new_id(kWhQueueTag, c->queue_counter, c->queue_table, q) : 0;
}

int32_t new_handle_id(WhHandle *h) {
  WhControlBlock *c = control();
  return c ? new_id(kWhHandleTag, c->handle_counter, c->handle_table, h) : 0;
}

void release_queue_id(int32_t id, WhQueue *q) {
  WhControlBlock *c = control();
  if (c && id) {
    WhQueue *&slot = c->queue_table[id & (kWhIdSlots - 1)];
    if (slot == q) slot = nullptr;
  }
}

// Id 0 is let through because whopen also undoes a handle that never got an id.
void release_handle_id(int32_t id, WhHandle *h) {
  WhControlBlock *c = control();
  if (c && id) {
    WhHandle *&slot = c->handle_table[id & (kWhIdSlots - 1)];
    if (slot == h) slot = nullptr;
  }
}

WhQueue *queue_of(int32_t id) {
  WhControlBlock *c = control();
  return c ? record_of(kWhQueueTag, c->queue_table, id) : nullptr;
}

WhHandle *handle_of(int32_t id) {
  WhControlBlock *c = control();
  return c ? record_of(kWhHandleTag, c->handle_table, id) : nullptr;
}

// The list is reset before storage is asked for, so list_free may be called on it even after a
// failure.
bool list_init(WhIdList *list, int32_t capacity) {
  *list = WhIdList{-1, 0, 0, 0, nullptr};
  list->ids = static_cast<int32_t *>(take(sizeof(int32_t) * static_cast<uint64_t>(capacity)));
  if (!list->ids) return false;
  list->capacity = capacity;
  return true;
}

void list_free(WhIdList *list) {
  give(list->ids, sizeof(int32_t) * static_cast<uint64_t>(list->capacity));
  *list = WhIdList{-1, 0, 0, 0, nullptr};
}

// Zero marks a free entry, so an id must not be 0. The search runs from the next index to the end,
// then over the entries before it; only a list without a hole grows. With capacity 20 and all
// entries used, the array becomes 40 long, the id goes to index 20 and the next index is 21.
bool list_add(WhIdList *list, int32_t id) {
  if (!list->ids) return false;
  for (int32_t i = list->next < 0 ? 0 : list->next; i < list->capacity; ++i) {
    if (list->ids[i] != 0) continue;
    list->ids[i] = id;
    list->next = i + 1;
    if (i > list->highest) list->highest = i;
    return true;
  }
  // Entries before the next index may have been emptied since.
  for (int32_t i = 0; i < list->capacity && i < list->next; ++i) {
    if (list->ids[i] != 0) continue;
    list->ids[i] = id;
    list->next = i + 1;
    if (i > list->highest) list->highest = i;
    return true;
  }
  // Full: twice the room.
  if (list->capacity > INT32_MAX / 2) return false;
  int32_t grown = list->capacity * 2;
  // The old array is given back only once the new one exists, so a failure leaves the list as it
  // was. The zero filling makes the added half free entries.
  auto *ids = static_cast<int32_t *>(take(sizeof(int32_t) * static_cast<uint64_t>(grown)));
  if (!ids) return false;
  memcpy(ids, list->ids, sizeof(int32_t) * static_cast<size_t>(list->capacity));
  give(list->ids, sizeof(int32_t) * static_cast<uint64_t>(list->capacity));
  int32_t at = list->capacity;
  list->ids = ids;
  list->capacity = grown;
  list->ids[at] = id;
  list->next = at + 1;
  list->highest = at;
  return true;
}

// The entry is zeroed in place and nothing shifts, so whtterm can walk a list by index while
// whdstry and whclose remove from it. The highest index is not lowered; it only bounds the scans.
void list_remove(WhIdList *list, int32_t id) {
  if (!list->ids || id == 0) return;
  for (int32_t i = 0; i <= list->highest && i < list->capacity; ++i) {
    if (list->ids[i] != id) continue;
    list->ids[i] = 0;
    list->next = i;
    return;
  }
}

WhTaskBlock *task_block(TCB *task, bool make) {
  if (!task || !control()) return nullptr;
  auto *b = static_cast<WhTaskBlock *>(task->service_blocks[kTaskBlockMessageQueues]);
  if (b || !make) return b;
  b = take_one<WhTaskBlock>();
  if (!b) return nullptr;
  if (!list_init(&b->handles, kWhTaskWaits) || !list_init(&b->queues, kWhTaskWaits)) {
    list_free(&b->handles);
    give_one(b);
    return nullptr;
  }
  b->task = task;
  vtalcblk(task, kTaskBlockMessageQueues, b);
  return b;
}

// The record handed out is still WH_WAIT_FREE, so the caller must fill it before asking again, or
// the same record comes back. Null means no storage or no slot that can be reused.
WhTaskWait *new_task_wait(WhTaskBlock *b) {
  for (WhTaskWait *&w : b->waits) {
    if (w && w->state != WH_WAIT_FREE) continue;
    if (!w && !(w = take_one<WhTaskWait>())) return nullptr;
    *w = WhTaskWait{};
    w->state = WH_WAIT_FREE;  // until the caller fills it
    return w;
  }
  // Done records still referenced by waiter nodes are left to the node that
  // drops their last reference.
  for (WhTaskWait *&w : b->waits) {
    if (w->state != WH_WAIT_DONE_REFERENCED) continue;
    WhTaskWait *fresh = take_one<WhTaskWait>();
    if (!fresh) return nullptr;
    w->state = WH_WAIT_ORPHANED;
    w = fresh;
    w->state = WH_WAIT_FREE;
    return w;
  }
  return nullptr;
}

}  // namespace zyn::tasks::msgq

extern "C" {

int32_t whinit(void) {
  GCB *g = gcb();
  if (!g || !g->extension_block) return RC_NOMEM;
  if (anchor()) return 0;
  MemoryPool *p = nullptr;
  TCB *owner = g->task_block ? tmb()->current_task : nullptr;
  if (wmtpc(&p, 0, kPoolExtension, 0, owner) != 0 || !p) return RC_NOMEM;
  // The helper take cannot serve yet: it finds the pool through the anchor, which is set last.
  auto grab = [p](uint64_t bytes) -> void * {
    void *b = vmalloc_handler(p, bytes, static_cast<int32_t>(WM_ZERO));
    return b == WM_NO_STORAGE || b == WM_EMPTY_BLOCK ? nullptr : b;
  };
  auto *c = static_cast<WhControlBlock *>(grab(sizeof(WhControlBlock)));
  int32_t *queue_ids = c ? static_cast<int32_t *>(grab(sizeof(int32_t) * kServiceQueues)) : nullptr;
  auto **queues = queue_ids ? static_cast<WhQueue **>(grab(sizeof(WhQueue *) * kWhIdSlots)) : nullptr;
  auto **handles = queues ? static_cast<WhHandle **>(grab(sizeof(WhHandle *) * kWhIdSlots)) : nullptr;
  // Each request is made only if the one before it succeeded, so this one test covers all four,
  // and deleting the pool drops whatever was taken.
  if (!handles) {
    wmpoold(p);
    return RC_NOMEM;
  }
  for (MemoryPool *&slot : c->pools) slot = p;
  c->queues = WhIdList{-1, 0, kServiceQueues, 0, queue_ids};
  c->queue_counter = kWhQueueTag;
  c->queue_mask = kWhIdSlots - 1;
  c->queue_table = queues;
  c->handle_counter = kWhHandleTag;
  c->handle_mask = kWhIdSlots - 1;
  c->handle_table = handles;
  // Set last, so that control never returns a block with missing tables.
  anchor() = c;
  return 0;
}

int32_t whterm(void) {
  WhControlBlock *c = control();
  if (!c) return 0;
  // The per-task blocks die with the pool: unhook them from their tasks.
  if (TaskManagerBlock *b = gcb()->task_block) {
    if (TCB *head = static_cast<TCB *>(b->main_tcb); head && head->ring_next) {
      TCB *t = head;
      do {
        if (t->service_blocks) t->service_blocks[kTaskBlockMessageQueues] = nullptr;
        t = t->ring_next;
      } while (t && t != head);
    }
  }
  // The control block lies in this pool, so the pool pointer is read out and the anchor cleared
  // before the storage goes.
  MemoryPool *p = c->pools[0];
  anchor() = nullptr;
  wmpoold(p);
  return 0;
}

}  // extern "C"
