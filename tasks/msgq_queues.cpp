// Message queues and handles: creation, lookup by name, opening, closing,
// destruction, the queue information, freeing received copies, and the
// clean-up when a task ends.
#include <initializer_list>
#include <utility>

#include "memory_services.h"
#include "msgq_internal.h"
#include "rc_common.h"
#include "rc_msgq.h"
#include "rc_tasks.h"

using namespace zyn::tasks;
using namespace zyn::tasks::msgq;

namespace {

constexpr int32_t kQueueHandles = 20;
constexpr int32_t kAccessBits = WH_ACCESS_READ | WH_ACCESS_WRITE | WH_ACCESS_FROM_START;

TCB *owner_task(void *owner) { return owner ? resolve(owner) : running(); }

// Serves each failure in whcreat: removing an id that was never added does nothing, and block is
// passed only once the task's list has been tried.
void undo_queue(WhQueue *q, int32_t id, WhTaskBlock *block) {
  if (block) list_remove(&block->queues, id);
  if (WhControlBlock *c = control()) list_remove(&c->queues, id);
  list_free(&q->handles);
  release_queue_id(id, q);
  give_one(q);
}

// A cursor stands on the last node its reader has passed. With M1 and M2 in the list, from_start
// puts it on the sentinel and M1 comes next; otherwise it stands on M2 and only later messages are
// seen. An empty list gives the sentinel either way.
void set_cursor(WhLinks *sentinel, WhLinks **cursor, bool from_start) {
  WhLinks *at = from_start || !sentinel->previous ? sentinel : sentinel->previous;
  ++at->cursors;
  *cursor = at;
}

void release_reservations(WhLinks *sentinel, int32_t handle_id) {
  for (WhLinks *l = sentinel->next; l; l = l->next)
    if (as_message(l)->reserved_for == handle_id) as_message(l)->reserved_for = 0;
}

// Every node of a list goes: senders told, data freed, nodes freed.
void discard_all(WhQueue *q, WhLinks *sentinel, int32_t status) {
  // Cursors on the nodes are ignored, so the handles that own them must go too, as they do in
  // whdstry.
  while (WhLinks *l = sentinel->next) {
    WhMessage *m = as_message(l);
    if (m->available) discard_message(q, m, status);
    // Reaches the sender of a message that is no longer available but still has an ECB waiting.
    // For one just discarded the sender is already forgotten, so nothing is posted twice.
    tell_sender(m, status);
    sentinel->next = l->next;
    give_one(m);
  }
  sentinel->previous = nullptr;
}

void free_syncs(WhHandle *h) {
  while (WhSync *s = h->syncs) {
    h->syncs = s->next;
    give_one(s);
  }
}

// Forgets the stack ECBs of a task's synchronous sends, which end with it.
void forget_sends_of(TCB *t) {
  // The control block is used untested, because whtterm has already found the task's block through
  // it. Every queue is walked, since the task may have sent to any of them; the messages
  // themselves stay for their readers.
  WhControlBlock *c = control();
  for (int32_t i = 0; i < kWhIdSlots; ++i) {
    WhQueue *q = c->queue_table[i];
    if (!q) continue;
    for (WhLinks *s : {&q->priority, &q->normal})
      for (WhLinks *l = s->next; l; l = l->next) {
        WhMessage *m = as_message(l);
        if (m->ecb && m->ecb->waiter == t) {
          m->ecb = nullptr;
          m->sender_handle = 0;
        }
      }
  }
}

}  // namespace

extern "C" {

int32_t whcreat(int32_t name, int32_t *queue_id, int64_t message_length, int32_t depth_limit, void *owner,
                int32_t flags) {
  if (!control()) return RC_NOMEM;
  if (message_length < 0 || depth_limit < 0) return RC_TASK_REFUSED;
  TCB *t = owner_task(owner);
  if (!t) return RC_NO_TASK;
  auto *q = take_one<WhQueue>();
  if (!q) return RC_NOMEM;
  int32_t id = new_queue_id(q);
  if (!id) {
    give_one(q);
    return RC_NOMEM;
  }
  q->id = id;
  WhTaskBlock *block = nullptr;
  if (!list_init(&q->handles, kQueueHandles) || !(block = task_block(t, true))) {
    undo_queue(q, id, nullptr);
    return RC_NOMEM;
  }
  int32_t existing = 0;
  // The new queue has no name and is not in the service's list yet, so a match is another queue.
  // Name 0 means unnamed and never clashes.
  if (name != 0 && whfind(name, &existing) == 0) {
    undo_queue(q, id, nullptr);
    return RC_MSGQ_NAME_TAKEN;
  }
  q->name = name;
  q->owner = t;
  q->message_length = message_length;
  q->depth_limit = depth_limit;
  q->flags = flags & WH_QUEUE_SINGLE_READER;
  q->receive_last = &q->receive_first;
  if (!list_add(&control()->queues, id)) {
    undo_queue(q, id, nullptr);
    return RC_NOMEM;
  }
  if (!list_add(&block->queues, id)) {
    undo_queue(q, id, block);
    return RC_NOMEM;
  }
  if (queue_id) *queue_id = id;
  return 0;
}

// Name 0 returns with queue_id untouched; any other name that is not found leaves -1 in it.
int32_t whfind(int32_t name, int32_t *queue_id) {
  if (name == 0) return RC_MSGQ_NOT_FOUND;
  if (queue_id) *queue_id = -1;
  WhControlBlock *c = control();
  if (!c) return RC_MSGQ_NOT_FOUND;
  WhIdList &l = c->queues;
  for (int32_t i = 0; i <= l.highest && i < l.capacity; ++i) {
    if (l.ids[i] == 0) continue;
    WhQueue *q = queue_of(l.ids[i]);
    if (!q) {
      l.ids[i] = 0;
      continue;
    }
    if (q->name != name) continue;
    if (queue_id) *queue_id = q->id;
    return 0;
  }
  return RC_MSGQ_NOT_FOUND;
}

int32_t whopen(int32_t queue_id, int32_t *handle_id, int32_t access, void *owner) {
  WhQueue *q = queue_of(queue_id);
  if (!q) return RC_MSGQ_NO_QUEUE;
  // Starting from the first message makes sense only for a reader: WH_ACCESS_WRITE with
  // WH_ACCESS_FROM_START is refused, as is any bit outside kAccessBits.
  if (!(access & (WH_ACCESS_READ | WH_ACCESS_WRITE)) || (access & ~kAccessBits) ||
      ((access & WH_ACCESS_FROM_START) && !(access & WH_ACCESS_READ)))
    return RC_MSGQ_BAD_ACCESS;
  if ((access & WH_ACCESS_READ) && (q->flags & WH_QUEUE_SINGLE_READER) && q->readers > 0) return RC_MSGQ_SECOND_READER;
  TCB *t = owner_task(owner);
  if (!t) return RC_NO_TASK;
  auto *h = take_one<WhHandle>();
  if (!h) return RC_NOMEM;
  int32_t id = new_handle_id(h);
  WhTaskBlock *block = id ? task_block(t, true) : nullptr;
  // Works from any point below, as id 0 and unlisted ids are passed over. The queue's own list is
  // left out because adding to it is the last step that can fail.
  auto undo = [&](int32_t rc) {
    if (block) list_remove(&block->handles, id);
    release_handle_id(id, h);
    give_one(h);
    return rc;
  };
  if (!block) return undo(RC_NOMEM);
  // Looked up again after storage was taken: q may be used only if the id still leads to it.
  if (queue_of(queue_id) != q) return undo(RC_MSGQ_NO_QUEUE);
  if (!list_add(&block->handles, id)) return undo(RC_NOMEM);
  if (!list_add(&q->handles, id)) return undo(RC_NOMEM);
  // Until this is set handle_of does not find the record, so a half-filled handle cannot be used.
  h->id = id;
  h->queue = q;
  h->owner = t;
  h->access = access & (WH_ACCESS_READ | WH_ACCESS_WRITE);
  if (access & WH_ACCESS_READ) {
    ++q->readers;
    set_cursor(&q->priority, &h->priority_cursor, access & WH_ACCESS_FROM_START);
    set_cursor(&q->normal, &h->normal_cursor, access & WH_ACCESS_FROM_START);
  }
  if (access & WH_ACCESS_WRITE) ++q->writers;
  if (handle_id) *handle_id = id;
  return 0;
}

// A reader's unread messages that no other reader can reach any more are
// discarded with 0x8000500B; messages others can still reach stay.
int32_t whclose(int32_t handle_id) {
  WhHandle *h = handle_of(handle_id);
  if (!h) return RC_MSGQ_BAD_HANDLE;
  WhQueue *q = h->queue;
  if (is_reader(h)) {
    --q->readers;
    // whsync is given the handle's id, so this must come before the id is released.
    complete_syncs(h, RC_MSGQ_CLOSED);
    const std::pair<WhLinks *, WhLinks **> lists[] = {{&q->priority, &h->priority_cursor},
                                                      {&q->normal, &h->normal_cursor}};
    // Reservations go first, so that other readers can take those messages. This reader's cursor
    // must be off the list before discard_unreachable counts, or it would keep the messages behind
    // it alive.
    for (auto [sentinel, cursor] : lists) {
      release_reservations(sentinel, handle_id);
      drop_cursor(sentinel, *cursor);
      *cursor = nullptr;
      discard_unreachable(q, sentinel, RC_MSGQ_CLOSED);
    }
  }
  if (is_writer(h)) --q->writers;
  // The id goes first, so that a select ended by this close sees it gone.
  release_handle_id(handle_id, h);
  flush_waiters(&q->receive_first, RC_MSGQ_CLOSED, handle_id);
  fix_receive_tail(q);
  flush_waiters(&q->select_first, RC_MSGQ_CLOSED, handle_id);
  if (WhTaskBlock *b = task_block(h->owner, false)) list_remove(&b->handles, handle_id);
  list_remove(&q->handles, handle_id);
  give_one(h);
  return 0;
}

int32_t whdstry(int32_t queue_id) {
  WhQueue *q = queue_of(queue_id);
  if (!q) return RC_MSGQ_BAD_HANDLE;
  flush_waiters(&q->receive_first, RC_MSGQ_NO_QUEUE, 0);
  fix_receive_tail(q);
  flush_waiters(&q->select_first, RC_MSGQ_NO_QUEUE, 0);
  // Done before the handles are freed: tell_sender posts only while the sender's handle is valid,
  // so senders with handles on this queue would otherwise never be told.
  discard_all(q, &q->priority, RC_MSGQ_NO_QUEUE);
  discard_all(q, &q->normal, RC_MSGQ_NO_QUEUE);
  for (int32_t i = 0; i <= q->handles.highest && i < q->handles.capacity; ++i) {
    WhHandle *h = handle_of(q->handles.ids[i]);
    if (!h || h->queue != q) continue;
    free_syncs(h);
    release_handle_id(h->id, h);
    give_one(h);
  }
  list_free(&q->handles);
  if (WhTaskBlock *b = task_block(q->owner, false)) list_remove(&b->queues, queue_id);
  list_remove(&control()->queues, queue_id);
  release_queue_id(queue_id, q);
  give_one(q);
  return 0;
}

// With null information the call only tells whether the queue exists.
int32_t whqinfo(int32_t queue_id, WhQueueInfo *information) {
  WhQueue *q = queue_of(queue_id);
  if (!q) return RC_MSGQ_NOT_FOUND;
  if (information)
    *information = WhQueueInfo{q->owner, q->message_length, q->depth_limit, q->message_count, q->writers, q->readers};
  return 0;
}

// The buffer goes back to the pool of the handle's owner, not to the service's pool, so the handle
// must still be open. A null buffer, a length of 0 or less, or an owner without a pool gives 0 and
// frees nothing.
int32_t whfree(int32_t handle_id, void *buffer, int64_t length) {
  WhHandle *h = handle_of(handle_id);
  if (!h) return RC_MSGQ_BAD_HANDLE;
  if (!buffer || length <= 0 || !h->owner->task_pool) return 0;
  vmfree_handler(h->owner->task_pool, buffer, static_cast<uint64_t>(length), static_cast<int32_t>(WM_KEEPL));
  return 0;
}

int32_t whhook(void) { return RC_NOT_AVAILABLE; }
int32_t whpeek(void) { return RC_NOT_AVAILABLE; }
int32_t whuhook(void) { return RC_NOT_AVAILABLE; }

// Waits and sends are cut loose before queues and handles go, because destroying and closing post
// ECBs, and those of the ended task must no longer be reached.
int32_t whtterm(void *task) {
  TCB *t = resolve(task);
  WhTaskBlock *b = task_block(t, false);
  if (!b) return 0;
  // Posts for the dead task's waits are dropped from now on.
  for (WhTaskWait *&w : b->waits) {
    if (!w) continue;
    // Without references no waiter node will come by to free the record, so it is freed here.
    if (w->references == 0)
      give_one(w);
    else
      w->state = WH_WAIT_ORPHANED;
    w = nullptr;
  }
  forget_sends_of(t);
  for (int32_t i = 0; i <= b->queues.highest && i < b->queues.capacity; ++i)
    if (int32_t id = b->queues.ids[i]) whdstry(id);
  // Destroying the task's queues may have freed some of these handles already; whclose answers
  // RC_MSGQ_BAD_HANDLE for such an id and the loop goes on.
  for (int32_t i = 0; i <= b->handles.highest && i < b->handles.capacity; ++i)
    if (int32_t id = b->handles.ids[i]) whclose(id);
  vtrlcblk(t, kTaskBlockMessageQueues, b);
  list_free(&b->handles);
  list_free(&b->queues);
  give_one(b);
  return 0;
}

}  // extern "C"

namespace zyn::tasks::msgq {

// Ends only waits and synchronous messages; the queues, handles and unread messages stay in place.
void crash_release(TCB *crashed, int32_t status) {
  WhControlBlock *c = control();
  if (!c || !crashed) return;
  for (int32_t i = 0; i <= c->queues.highest && i < c->queues.capacity; ++i) {
    WhQueue *q = queue_of(c->queues.ids[i]);
    if (!q) continue;
    if (q->owner == crashed) {
      flush_waiters(&q->receive_first, status, 0);
      fix_receive_tail(q);
      flush_waiters(&q->select_first, status, 0);
    }
    // Looked at for every queue, not just the crashed task's own, since it may have taken
    // synchronous messages from queues of other tasks.
    for (int32_t k = 0; k <= q->handles.highest && k < q->handles.capacity; ++k) {
      WhHandle *h = handle_of(q->handles.ids[k]);
      if (h && h->queue == q && h->owner == crashed) complete_syncs(h, status);
    }
  }
}

}  // namespace zyn::tasks::msgq
