// Private helpers of the message-queue service shared by its files: the
// control block, ids and id lists, the per-task blocks, the service pool,
// and the completion of waits and messages.
#pragma once
#include <cstdint>

#include "tasks_msgq.h"
#include "vt_internal.h"

namespace zyn::tasks::msgq {

// The control block; null before whinit and after whterm.
WhControlBlock *control();
MemoryPool *pool();

// Zero-filled storage from the service pool; null when there is none.
void *take(uint64_t bytes);
void give(void *block, uint64_t bytes);
template <class T>
T *take_one() {
  return static_cast<T *>(take(sizeof(T)));
}
template <class T>
void give_one(T *p) {
  give(p, sizeof(T));
}

// Ids (whgqid, whgqhnd, whrqid, whrqhnd, whvqid, whvqhnd): 0 when no slot is
// free; the record of a valid id, else null.
int32_t new_queue_id(WhQueue *q);
int32_t new_handle_id(WhHandle *h);
void release_queue_id(int32_t id, WhQueue *q);
void release_handle_id(int32_t id, WhHandle *h);
WhQueue *queue_of(int32_t id);
WhHandle *handle_of(int32_t id);

// Id lists (whahand, whrhand): a list grows when full; false only when it
// cannot.
bool list_init(WhIdList *list, int32_t capacity);
void list_free(WhIdList *list);
bool list_add(WhIdList *list, int32_t id);
void list_remove(WhIdList *list, int32_t id);

// Per-task blocks (whglcb): found, or made when `make`.
WhTaskBlock *task_block(TCB *task, bool make);
// A task-wait record for a new wait of the task (whgtskw).
WhTaskWait *new_task_wait(WhTaskBlock *block);

// Completes one waiter node's share of a task-wait record with a status
// (the rule of whpost): 1 posted, 0 messages still needed, 2 nothing posted.
// An orphaned record whose last reference goes is freed.
int32_t serve_wait(WhTaskWait *wait, int32_t status);
// Completes and frees every waiter node of a list (all, or only those of
// one handle) with a status (whflush).
void flush_waiters(WhWaiter **first, int32_t status, int32_t handle_id);
void fix_receive_tail(WhQueue *q);

// Messages and cursors.
void free_message_if_done(WhLinks *sentinel, WhMessage *m);  // whtcur
void move_cursor(WhLinks *sentinel, WhLinks **cursor, WhLinks *to);  // whbcur
void drop_cursor(WhLinks *sentinel, WhLinks *cursor);  // whfcur
// Tells the sender of a message with a status when its handle still exists,
// and forgets the sender.
void tell_sender(WhMessage *m, int32_t status);
// Discards a message: the sender is told, the data copy freed, the message
// counted out (whomsg's step for one node).
void discard_message(WhQueue *q, WhMessage *m, int32_t status);
// Discards the messages of a list that no remaining reader can reach and
// frees the nodes nothing needs (after a reader gave up its cursor).
void discard_unreachable(WhQueue *q, WhLinks *sentinel, int32_t status);
// Completes the handle's synchronous messages with a status.
int32_t complete_syncs(WhHandle *h, int32_t status);
// Select ids whose handles have no message become 0; true when one did
// (whqsval's step).
bool clear_empty(int32_t *ids, int32_t count);
// True when the handle can receive a message now (whvalmg).
bool has_message(WhHandle *h);

// The crash path's part (vt_crash_release): receive and select waits on the
// crashed task's queues, and senders of synchronous messages its handles
// took, end with the status.
void crash_release(TCB *crashed, int32_t status);
inline bool owned_by_crashed(const WhQueue *q) { return q->owner && (q->owner->task_flags & TASK_CRASHED); }

inline bool is_reader(const WhHandle *h) { return h && (h->access & WH_ACCESS_READ); }
inline bool is_writer(const WhHandle *h) { return h && (h->access & WH_ACCESS_WRITE); }
inline WhMessage *as_message(WhLinks *l) { return reinterpret_cast<WhMessage *>(l); }

}  // namespace zyn::tasks::msgq
