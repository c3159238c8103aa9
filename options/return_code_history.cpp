// The running task's return-code history: every code it records with
// `wradle`, each with the substitution values it had, so that the caller
// who prints a code carrying bit 30 can show the earlier messages of the
// same failure (`wrgtlet` and `wrgtsub`). The current entry counts as the
// entry after the newest. `wrtcpl` hands the whole state to another task.
#include "options_services.h"
#include "return_codes.h"

using namespace zyn::options;

namespace zyn::options {

EntryStore history_store(ReturnCodeBlock *b) {
  return EntryStore{rc_service()->substitution_pool, &b->history_head, &b->spare};
}

int32_t next_number(const RcEntry *head) { return head ? head->prev->sequence + 1 : 0; }

int32_t find_numbered(RcEntry *head, int32_t n, RcEntry **out) {
  if (!head || n < 0 || n > head->prev->sequence) return RC_NO_SUBSTITUTION;
  RcEntry *e = head;
  while (e->sequence < n) e = e->next;  // the newest's number is at least n
  if (e->sequence != n) return RC_ENTRIES_DROPPED;
  *out = e;
  return 0;
}

}  // namespace zyn::options

extern "C" {

// Records the current entry into the history under `code`. A code without
// bit 30 starts a new history. Nothing is recorded while the hold flag is
// set, or when not even an entry can be recycled.
void wradle(int32_t code) {
  ReturnCodeBlock *b = rc_block_of(nullptr);
  if (!b || b->hold == 1) return;
  const EntryStore store = history_store(b);
  if (!(static_cast<uint32_t>(code) & RC_HISTORY_BIT) && b->history_head) empty_chain(store, kHistorySpares);
  int32_t dropped = 0;
  RcEntry *e = take_entry(store, &dropped);
  if (!e) return;
  copy_entry(e, b->current);
  e->code = code;
  e->sequence = next_number(b->history_head);
  append_entry(&b->history_head, e);
}

int32_t wrgtlet(int32_t n, void **view) {
  ReturnCodeBlock *b = rc_block_of(nullptr);
  if (!b) return RC_NO_SUBSTITUTION;
  if (n == next_number(b->history_head)) {
    if (view) *view = &b->current->used;
    return 0;
  }
  RcEntry *e = nullptr;
  const int32_t rc = find_numbered(b->history_head, n, &e);
  if (rc == 0 && view) *view = &e->used;
  return rc;
}

int32_t wrlstlt(int32_t *n) {
  ReturnCodeBlock *b = rc_block_of(nullptr);
  int32_t number = -1;
  int32_t rc = RC_LIST_EMPTY;
  if (b && (b->history_head || b->current->buffer)) {
    number = next_number(b->history_head);
    rc = 0;
  }
  if (n) *n = number;
  return rc;
}

// Empties a task's history: its entries become spares until three are
// kept, the rest are freed.
void wrfretl(void *task) {
  if (ReturnCodeBlock *b = rc_block_of(task)) empty_chain(history_store(b), kHistorySpares);
}

int32_t wrgette(void *task, void **entry) {
  ReturnCodeBlock *b = rc_block_of(task);
  if (!b) return RC_NOMEM;
  int32_t rc = 0;
  RcEntry *e = take_entry(history_store(b), &rc);
  if (entry) *entry = e;
  return e ? rc : RC_NOMEM;
}

// Gives another task the running task's substitution values and a copy of
// its history. The target's own code is left alone. A target that holds
// its recording, has no block, or is the running task itself is left as
// it is.
int32_t wrtcpl(void *task) {
  ReturnCodeBlock *me = rc_block_of(nullptr);
  ReturnCodeBlock *target = rc_block_of(task);
  if (!me || !target || target == me || target->hold == 1) return 0;
  const int32_t my_hold = me->hold, target_hold = target->hold;
  target->hold = me->hold = 1;
  const EntryStore store = history_store(target);
  empty_chain(store, kHistorySpares);
  release_substitutions(target->current);
  share_substitutions(target->current, me->current);
  int32_t rc = 0;
  if (RcEntry *head = me->history_head) {
    int32_t number = 0;
    const RcEntry *e = head;
    do {
      RcEntry *copy = take_entry(store, &rc);
      if (!copy) break;
      copy_entry(copy, e);
      copy->sequence = number++;
      append_entry(&target->history_head, copy);
      e = e->next;
    } while (e != head);
  }
  target->hold = target_hold;
  me->hold = my_hold;
  return rc;
}

}  // extern "C"
