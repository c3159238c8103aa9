// Moving messages: sending through a write handle, receiving through a read
// handle (at once, into a waiter's descriptor, or after a wait), selects
// over several handles and the completion of synchronous messages.
//
// A receive done by a send on behalf of a waiting task runs in the sending
// task: the waiter finds its descriptor filled when its ECB is posted.
#include <algorithm>
#include <cstring>

#include "memory_services.h"
#include "msgq_internal.h"
#include "rc_common.h"
#include "rc_msgq.h"
#include "rc_tasks.h"

using namespace zyn::tasks;
using namespace zyn::tasks::msgq;

namespace {

// A routine that ends at once tells the caller's ECB too.
int32_t finish(ECB *ecb, int32_t status) {
  wtgpost(ecb, status);
  return status;
}

int64_t next_sync_number() {
  WhControlBlock *c = control();
  if (++c->sync_counter == 0) ++c->sync_counter;
  return c->sync_counter;
}

// The message is consumed: its data copy goes, its sender is told once no
// synchronous receiver is pending, and the node goes when no cursor needs it.
void consume(WhQueue *q, WhLinks *sentinel, WhMessage *m) {
  if (!(m->flags & WH_MSG_BY_REFERENCE) && m->address && m->length > 0) give(m->address, static_cast<uint64_t>(m->length));
  if (!(m->flags & WH_MSG_BY_REFERENCE)) m->address = nullptr;
  m->available = 0;
  m->reserved_for = 0;
  --q->message_count;
  if (m->sync_receivers > 0) return;
  tell_sender(m, 0);
  free_message_if_done(sentinel, m);
}

// Takes one message of a list for a reader (wh_get_message): 0 when one was
// handled (the status says how), 1 when none is there.
int32_t get_message(int32_t handle_id, WhHandle *h, int which, WhDescriptor *d, int32_t flags, int32_t *status) {
  WhQueue *q = h->queue;
  WhLinks *sentinel = which == 0 ? &q->priority : &q->normal;
  WhLinks **cursor = which == 0 ? &h->priority_cursor : &h->normal_cursor;
  WhMessage *m = nullptr;
  for (WhLinks *l = (*cursor)->next; l && !m; l = l->next) {
    WhMessage *c = as_message(l);
    if (c->available && (c->reserved_for == 0 || c->reserved_for == handle_id)) m = c;
  }
  if (!m) {
    // A cursor on a consumed first node is as good as one on the sentinel,
    // and moving it lets the node go.
    WhLinks *at = *cursor;
    if (at != sentinel && !at->previous && !as_message(at)->available) move_cursor(sentinel, cursor, sentinel);
    return 1;
  }
  const bool broadcast = m->flags & WH_MSG_BROADCAST;
  const bool by_reference = m->flags & WH_MSG_BY_REFERENCE;
  if (!by_reference && d->address && d->length < m->length && !(flags & WH_RECV_TRUNCATE)) {
    if (!broadcast) m->reserved_for = handle_id;
    d->length = m->length;
    *status = RC_MSGQ_TRUNCATED;
    return 0;
  }
  WhSync *s = nullptr;
  if (m->flags & WH_MSG_SYNC) {
    if (!broadcast) m->reserved_for = handle_id;
    s = take_one<WhSync>();
    if (handle_of(handle_id) != h) {
      give_one(s);
      *status = RC_MSGQ_BAD_HANDLE;
      return 0;
    }
    if (!broadcast) m->reserved_for = 0;
    if (!s) {
      *status = RC_NOMEM;
      return 0;
    }
    s->number = next_sync_number();
  }
  int64_t delivered = m->length;
  if (by_reference) {
    d->address = m->address;
  } else if (d->address) {
    delivered = std::min(std::max<int64_t>(d->length, 0), m->length);
    if (delivered > 0) memcpy(d->address, m->address, static_cast<size_t>(delivered));
  } else if (m->length > 0) {
    MemoryPool *p = h->owner->task_pool;
    if (!broadcast) m->reserved_for = handle_id;
    void *copy = p ? vmalloc_handler(p, static_cast<uint64_t>(m->length), static_cast<int32_t>(WM_KEEPL)) : WM_NO_STORAGE;
    bool gone = handle_of(handle_id) != h;
    if (!gone && !broadcast) m->reserved_for = 0;
    if (copy == WM_NO_STORAGE || copy == WM_EMPTY_BLOCK || gone) {
      // A copy made for a handle that went away stays with its owner's
      // pool, which may be going too.
      give_one(s);
      *status = gone ? RC_MSGQ_BAD_HANDLE : RC_NOMEM;
      return 0;
    }
    memcpy(copy, m->address, static_cast<size_t>(m->length));
    d->address = copy;
  } else {
    d->address = nullptr;
  }
  d->type = m->type;
  d->length = delivered;
  d->flags = m->flags;
  if (s) {
    d->sync_number = s->number;
    ++m->sync_receivers;
    s->sentinel = sentinel;
    s->message = m;
    s->next = h->syncs;
    h->syncs = s;
  }
  *status = 0;
  if (broadcast) {
    // It stays while another reader's cursor stands before it.
    int32_t before = sentinel->cursors;
    for (WhLinks *l = sentinel->next; l && l != &m->links; l = l->next) before += l->cursors;
    if (before > 1) {
      move_cursor(sentinel, cursor, &m->links);
      return 0;
    }
    m->flags &= ~WH_MSG_BROADCAST;
  }
  consume(q, sentinel, m);
  return 0;
}

// Registers a receive waiter of the running task (wh_add_recv_wait).
int32_t add_receive_wait(int32_t handle_id, WhHandle *h, WhDescriptor *d, int32_t flags, ECB *ecb) {
  TCB *me = running();
  WhTaskBlock *b = task_block(me, true);
  if (!b) return RC_NOMEM;
  auto *n = take_one<WhWaiter>();
  WhTaskWait *w = n ? new_task_wait(b) : nullptr;
  if (!w) {
    give_one(n);
    return RC_NOMEM;
  }
  if (handle_of(handle_id) != h) {
    give_one(n);
    return RC_MSGQ_BAD_HANDLE;
  }
  *w = WhTaskWait{ecb, nullptr, 0, 0, d, 1, 1, WH_WAIT_WAITING, flags};
  *n = WhWaiter{handle_id, 0, me, w, nullptr};
  WhQueue *q = h->queue;
  *q->receive_last = n;
  q->receive_last = &n->next;
  return 0;
}

// Registers select waiters of the running task (wh_add_slct_wait). A wait
// that is complete at once (or names a handle that went away) posts its
// ECB and leaves no waiter that could post it again.
int32_t add_select_wait(int32_t count, int32_t *ids, int32_t flags, int32_t needed, ECB *ecb) {
  TCB *me = running();
  WhTaskBlock *b = task_block(me, true);
  if (!b) return RC_NOMEM;
  WhTaskWait *w = new_task_wait(b);
  if (!w) return RC_NOMEM;
  WhWaiter *spare = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    auto *n = take_one<WhWaiter>();
    if (!n) {
      while (WhWaiter *s = spare) {
        spare = s->next;
        give_one(s);
      }
      return RC_NOMEM;
    }
    n->next = spare;
    spare = n;
  }
  *w = WhTaskWait{ecb, ids, count, 0, nullptr, 0, needed, WH_WAIT_FREE, flags};
  bool invalid = false;
  for (int32_t i = 0; i < count; ++i) {
    WhHandle *h = handle_of(ids[i]);
    if (!is_reader(h)) {
      invalid = true;
      continue;
    }
    if (has_message(h)) {
      --w->needed;
      continue;
    }
    WhWaiter *n = spare;
    spare = n->next;
    *n = WhWaiter{ids[i], 0, me, w, h->queue->select_first};
    h->queue->select_first = n;
    ++w->references;
  }
  while (WhWaiter *s = spare) {
    spare = s->next;
    give_one(s);
  }
  if (w->needed >= 1 && !invalid) {
    w->state = WH_WAIT_WAITING;
    return 0;
  }
  int32_t result = 0;
  if (invalid) {
    for (int32_t i = 0; i < count; ++i)
      if (!is_reader(handle_of(ids[i]))) ids[i] = 0;
    result = RC_MSGQ_BAD_HANDLE;
  } else if (clear_empty(ids, count) && (flags & WH_SELECT_ALL)) {
    result = RC_MSGQ_SOME_CLEARED;
  }
  w->state = w->references > 0 ? WH_WAIT_DONE_REFERENCED : WH_WAIT_FREE;
  wtgpost(ecb, result);
  return result;
}

// Tells the select waiters of a queue (whpoke): nodes whose waits are done
// go, the others stay to count a later message again.
void poke(WhQueue *q, int32_t status) {
  for (WhWaiter **link = &q->select_first; *link;) {
    WhWaiter *n = *link;
    if (serve_wait(n->wait, status) == 0) {
      link = &n->next;
      continue;
    }
    *link = n->next;
    give_one(n);
  }
}

// Waits for a stack ECB the service will post.
int32_t wait_for(ECB *own) {
  ECB *v[] = {own};
  int32_t index = -1;
  int32_t rc = wtgwait(&index, 1, 1, v);
  return rc != 0 ? rc : own->code;
}

// Serves the receive waiters after a send: every one for a broadcast, else
// the first live one. True when a waiter took the message.
bool serve_receivers(int32_t queue_id, WhQueue *q, bool broadcast) {
  if (broadcast) {
    WhWaiter *list = q->receive_first;
    q->receive_first = nullptr;
    q->receive_last = &q->receive_first;
    while (WhWaiter *n = list) {
      list = n->next;
      int32_t rs = RC_MSGQ_NO_QUEUE;
      if (n->wait->state == WH_WAIT_WAITING && queue_of(queue_id) == q)
        rs = whrecv(n->handle_id, n->wait->descriptor, n->wait->flags & ~WH_RECV_WAIT, nullptr);
      serve_wait(n->wait, rs);
      give_one(n);
    }
    return false;
  }
  while (WhWaiter *n = q->receive_first) {
    q->receive_first = n->next;
    if (!q->receive_first) q->receive_last = &q->receive_first;
    if (n->wait->state != WH_WAIT_WAITING) {
      // A waiter whose task ended: dropped, the next one is served.
      serve_wait(n->wait, 0);
      give_one(n);
      continue;
    }
    int32_t rs = whrecv(n->handle_id, n->wait->descriptor, n->wait->flags & ~WH_RECV_WAIT, nullptr);
    serve_wait(n->wait, rs);
    give_one(n);
    return rs == 0;
  }
  return false;
}

}  // namespace

extern "C" {

int32_t whsend(int32_t handle_id, WhDescriptor *d, int32_t flags, ECB *ecb) {
  WhHandle *h = handle_of(handle_id);
  if (!is_writer(h)) return finish(ecb, RC_MSGQ_BAD_HANDLE);
  if (!d || d->length < 0 || (!d->address && d->length > 0)) return finish(ecb, RC_TASK_REFUSED);
  WhQueue *q = h->queue;
  const int32_t queue_id = q->id;
  if (q->message_length != 0 && d->length != q->message_length) return finish(ecb, RC_MSGQ_WRONG_LENGTH);
  if (q->readers == 0) return finish(ecb, RC_MSGQ_NO_READER);
  if (q->depth_limit != 0 && q->message_count >= q->depth_limit) return finish(ecb, RC_MSGQ_FULL);
  const bool sync = d->flags & WH_MSG_SYNC;
  if (sync && !(flags & WH_SEND_WAIT) && !ecb) return RC_MSGQ_SYNC_NO_WAIT;

  auto *m = take_one<WhMessage>();
  if (!m) return finish(ecb, RC_NOMEM);
  if (handle_of(handle_id) != h) {
    give_one(m);
    return finish(ecb, RC_MSGQ_BAD_HANDLE);
  }
  m->available = 1;
  m->type = d->type;
  m->address = d->address;
  m->length = d->length;
  m->flags = d->flags;
  if (!(d->flags & WH_MSG_BY_REFERENCE)) {
    m->address = nullptr;
    if (d->length > 0) {
      MemoryPool *p = pool();
      void *data = vmalloc_handler(p, static_cast<uint64_t>(d->length), 0);
      if (data == WM_NO_STORAGE || data == WM_EMPTY_BLOCK) {
        give_one(m);
        return finish(ecb, RC_NOMEM);
      }
      if (handle_of(handle_id) != h) {
        give(data, static_cast<uint64_t>(d->length));
        give_one(m);
        return finish(ecb, RC_MSGQ_BAD_HANDLE);
      }
      memcpy(data, d->address, static_cast<size_t>(d->length));
      m->address = data;
    }
  }
  ECB own{};
  if (flags & WH_SEND_WAIT) {
    EcbInit init{sync ? static_cast<int64_t>(ECB_EXT_COMPLETED) : 0, nullptr};
    wtginit(&own, &init);
    m->ecb = &own;
    m->sender_handle = handle_id;
  } else {
    m->ecb = ecb;
    m->sender_handle = ecb ? handle_id : 0;
  }
  WhLinks *sentinel = (d->flags & WH_MSG_PRIORITY) ? &q->priority : &q->normal;
  m->links.previous = sentinel->previous;
  if (sentinel->previous)
    sentinel->previous->next = &m->links;
  else
    sentinel->next = &m->links;
  sentinel->previous = &m->links;
  ++q->message_count;

  int32_t status = 0;
  bool taken = serve_receivers(queue_id, q, d->flags & WH_MSG_BROADCAST);
  if (queue_of(queue_id) != q)
    status = RC_MSGQ_BAD_HANDLE;
  else if (!taken)
    poke(q, 0);
  if (!(flags & WH_SEND_WAIT)) return status;
  status = wait_for(&own);
  wtgpost(ecb, status);
  return status;
}

int32_t whrecv(int32_t handle_id, WhDescriptor *d, int32_t flags, ECB *ecb) {
  WhHandle *h = handle_of(handle_id);
  if (!is_reader(h)) return finish(ecb, RC_MSGQ_BAD_HANDLE);
  if (!d) return finish(ecb, RC_TASK_REFUSED);
  int32_t status = 0;
  if (get_message(handle_id, h, 0, d, flags, &status) == 0 || get_message(handle_id, h, 1, d, flags, &status) == 0)
    return finish(ecb, status);
  if (!(flags & WH_RECV_WAIT) && !ecb) return RC_MSGQ_NO_MESSAGE;
  // A queue of the crashed task is waited on no more: the shutdown must
  // not wait for what may never be sent.
  if (owned_by_crashed(h->queue)) return finish(ecb, RC_TASK_CRASHED);
  if (!(flags & WH_RECV_WAIT)) {
    int32_t rc = add_receive_wait(handle_id, h, d, flags, ecb);
    return rc != 0 ? finish(ecb, rc) : 0;
  }
  ECB own{};
  int32_t rc = add_receive_wait(handle_id, h, d, flags, &own);
  if (rc != 0) return finish(ecb, rc);
  return finish(ecb, wait_for(&own));
}

int32_t whslct(int32_t count, int32_t *ids, int32_t flags, ECB *ecb) {
  const bool all = flags & WH_SELECT_ALL;
  // Nothing could complete a wait for one of no handles.
  if (count < 1) return finish(ecb, all ? 0 : RC_MSGQ_NO_MESSAGE);
  if (!ids) return finish(ecb, RC_MSGQ_BAD_HANDLE);
  const int32_t needed = all ? count : 1;
  bool invalid = false;
  int32_t have = 0;
  for (int32_t i = 0; i < count; ++i) {
    WhHandle *h = handle_of(ids[i]);
    if (!is_reader(h))
      invalid = true;
    else if (has_message(h))
      ++have;
  }
  if (invalid) {
    for (int32_t i = 0; i < count; ++i)
      if (!is_reader(handle_of(ids[i]))) ids[i] = 0;
    return finish(ecb, RC_MSGQ_BAD_HANDLE);
  }
  if (have >= needed) {
    bool cleared = clear_empty(ids, count);
    wtgpost(ecb, all && cleared ? RC_MSGQ_SOME_CLEARED : 0);
    return 0;
  }
  if (flags & WH_SELECT_WAIT) {
    ECB own{};
    int32_t rc = add_select_wait(count, ids, flags, needed, &own);
    if (rc < 0) return finish(ecb, rc);
    return finish(ecb, wait_for(&own));
  }
  if (!ecb) {
    if (have == 0) {
      std::fill(ids, ids + count, 0);
      return RC_MSGQ_NO_MESSAGE;
    }
    clear_empty(ids, count);
    return RC_MSGQ_SOME_CLEARED;
  }
  int32_t rc = add_select_wait(count, ids, flags, needed, ecb);
  if (rc == RC_NOMEM) wtgpost(ecb, rc);
  return rc < 0 ? rc : 0;
}

int32_t whsync(int32_t handle_id, int64_t number, int32_t status) {
  WhHandle *h = handle_of(handle_id);
  if (!h) return RC_MSGQ_BAD_HANDLE;
  WhSync **link = &h->syncs;
  while (*link && (*link)->number != number) link = &(*link)->next;
  WhSync *s = *link;
  if (!s) return RC_MSGQ_NO_SYNC;
  *link = s->next;
  WhMessage *m = s->message;
  if (--m->sync_receivers == 0 && !m->available) {
    tell_sender(m, status);
    free_message_if_done(s->sentinel, m);
  }
  give_one(s);
  return 0;
}

}  // extern "C"
