// The message-queue service's bookkeeping of messages and waits: readers'
// cursors and when a message node may go, telling senders, discarding
// messages nobody can read any more, completing task-wait records and
// flushing waiter lists.
#include <initializer_list>

#include "msgq_internal.h"
#include "rc_msgq.h"

using namespace zyn::tasks;

namespace zyn::tasks::msgq {
namespace {

// The list ends in null, not in the sentinel, so a first or last node is known by its null link
// and the sentinel's own pointer is mended instead.
void unlink_message(WhLinks *sentinel, WhLinks *l) {
  if (l->previous)
    l->previous->next = l->next;
  else
    sentinel->next = l->next;
  if (l->next)
    l->next->previous = l->previous;
  else
    sentinel->previous = l->previous;
}

// Select ids whose handles are no longer valid read handles become 0.
void clear_invalid(WhTaskWait *w) {
  for (int32_t i = 0; i < w->id_count; ++i)
    if (!is_reader(handle_of(w->ids[i]))) w->ids[i] = 0;
}

}  // namespace

// Select ids whose handles have no message become 0; true when one did.
bool clear_empty(int32_t *ids, int32_t count) {
  bool cleared = false;
  for (int32_t i = 0; i < count; ++i) {
    WhHandle *h = handle_of(ids[i]);
    if (h && is_reader(h) && has_message(h)) continue;
    // An entry that was 0 already does not count as cleared, so a second call with nothing changed
    // returns false.
    cleared = cleared || ids[i] != 0;
    ids[i] = 0;
  }
  return cleared;
}

// A node stays linked while a cursor stands on it, even without data, because that reader finds
// its next message through it.
void free_message_if_done(WhLinks *sentinel, WhMessage *m) {
  if (!m || &m->links == sentinel || m->links.cursors > 0 || m->available || m->sync_receivers > 0) return;
  unlink_message(sentinel, &m->links);
  give_one(m);
}

void move_cursor(WhLinks *sentinel, WhLinks **cursor, WhLinks *to) {
  WhLinks *old = *cursor;
  // Counted in before the old place is dropped: if both are the same node, its count would
  // otherwise touch 0 and the node could be freed.
  ++to->cursors;
  *cursor = to;
  drop_cursor(sentinel, old);
}

void drop_cursor(WhLinks *sentinel, WhLinks *cursor) {
  if (!cursor) return;
  --cursor->cursors;
  if (cursor != sentinel) free_message_if_done(sentinel, as_message(cursor));
}

void tell_sender(WhMessage *m, int32_t status) {
  ECB *e = m->ecb;
  int32_t sender = m->sender_handle;
  // Cleared before the post, so a second call for this message tells nobody.
  m->ecb = nullptr;
  m->sender_handle = 0;
  if (e && sender && handle_of(sender)) wtgpost(e, status);
}

// Only for a message still available, or message_count would drop twice for it. The node stays
// linked; freeing it is the caller's step.
void discard_message(WhQueue *q, WhMessage *m, int32_t status) {
  tell_sender(m, status);
  if (!(m->flags & WH_MSG_BY_REFERENCE) && m->address && m->length > 0) give(m->address, static_cast<uint64_t>(m->length));
  m->address = nullptr;
  m->available = 0;
  m->reserved_for = 0;
  --q->message_count;
}

// A message is reachable while some cursor stands before it: on the
// sentinel or on an earlier node.
void discard_unreachable(WhQueue *q, WhLinks *sentinel, int32_t status) {
  // With nodes A, B, C and a single cursor, on B, both A and B are discarded. The node of A is
  // freed, that of B stays under its cursor, and C is kept.
  int32_t reach = sentinel->cursors;
  for (WhLinks *l = sentinel->next; l;) {
    WhLinks *next = l->next;
    WhMessage *m = as_message(l);
    if (reach == 0 && m->available) discard_message(q, m, status);
    reach += l->cursors;
    free_message_if_done(sentinel, m);
    l = next;
  }
}

int32_t complete_syncs(WhHandle *h, int32_t status) {
  int32_t rc = 0;
  // The loop takes the head each time and so relies on whsync removing it; a failure ends the loop
  // instead of repeating it.
  while (h->syncs) {
    int32_t r = whsync(h->id, h->syncs->number, status);
    if (r != 0) {
      rc = r;
      break;
    }
  }
  return rc;
}

bool has_message(WhHandle *h) {
  for (WhLinks *cursor : {h->priority_cursor, h->normal_cursor}) {
    if (!cursor) continue;
    for (WhLinks *l = cursor->next; l; l = l->next) {
      WhMessage *m = as_message(l);
      if (m->available && (m->reserved_for == 0 || m->reserved_for == h->id)) return true;
    }
  }
  return false;
}

int32_t serve_wait(WhTaskWait *w, int32_t status) {
  switch (w->state) {
    case WH_WAIT_WAITING: {
      // A success only counts down while more are needed: with 2 needed, the first returns 0 and
      // the second posts. Any other status ends the wait at once.
      if (status == 0 && --w->needed > 0) return 0;
      --w->references;
      w->state = w->references > 0 ? WH_WAIT_DONE_REFERENCED : WH_WAIT_FREE;
      if (w->ids) {
        if (status != 0)
          clear_invalid(w);
        else if (clear_empty(w->ids, w->id_count) && (w->flags & WH_SELECT_ALL))
          status = RC_MSGQ_SOME_CLEARED;
      }
      // The ids are settled before the post, since the waiter may run from then on.
      wtgpost(w->ecb, status);
      return 1;
    }
    case WH_WAIT_DONE_REFERENCED:
      if (--w->references <= 0) w->state = WH_WAIT_FREE;
      return 2;
    case WH_WAIT_ORPHANED:
      if (--w->references <= 0) give_one(w);
      return 2;
    default:
      if (w->references > 0) --w->references;
      return 2;
  }
}

void flush_waiters(WhWaiter **first, int32_t status, int32_t handle_id) {
  for (WhWaiter **link = first; *link;) {
    WhWaiter *n = *link;
    if (handle_id != 0 && n->handle_id != handle_id) {
      link = &n->next;
      continue;
    }
    *link = n->next;
    serve_wait(n->wait, status);
    give_one(n);
  }
}

// The tail is the address of the null link that ends the list, in the last node or, for an empty
// list, in the queue itself. After a flush it could point into a freed node.
void fix_receive_tail(WhQueue *q) {
  WhWaiter **link = &q->receive_first;
  while (*link) link = &(*link)->next;
  q->receive_last = link;
}

}  // namespace zyn::tasks::msgq
