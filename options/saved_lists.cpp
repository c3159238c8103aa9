// Saved return-code lists "WRFL": codes and their substitution values kept
// beyond the current call. An ECB keeps one so that the poster's failure
// reaches the waiter; modules keep their own. A list belongs to a REB whose
// resource slot 3 anchors the chain of its lists; deleting the REB destroys
// them (`wrrterm`).
//
// Every routine checks the tag before it changes anything. The chain is
// changed with dispatching held, so no other task sees it half linked.
#include <cstring>

#include "base_gcb.h"
#include "neighbours.h"
#include "options_services.h"
#include "return_codes.h"
#include "tasks_services.h"

using namespace zyn::options;

namespace {

constexpr char kListTag[4] = {'W', 'R', 'F', 'L'};
constexpr int32_t kLeastReserve = 3;

RcList *as_list(void *p) {
  auto *l = static_cast<RcList *>(p);
  return l && memcmp(l->tag, kListTag, sizeof kListTag) == 0 ? l : nullptr;
}

EntryStore list_store(RcList *l) { return EntryStore{l->entry_pool, &l->head, &l->spare}; }

RcList **chain_of(void *owner) {
  return reinterpret_cast<RcList **>(&static_cast<REB *>(owner)->builtin_slots[kRebSlotCompletions]);
}

// Holds dispatching for its lifetime; when the hold ends while an
// attention is pending, the task polls.
class DispatchHold {
 public:
  DispatchHold() : tasks_(v_global_gcb_anchor ? v_global_gcb_anchor->task_block : nullptr) {
    if (tasks_) ++tasks_->no_dispatch;
  }
  ~DispatchHold() {
    if (!tasks_ || --tasks_->no_dispatch != 0) return;
    if (v_global_gcb_anchor->attention && neighbours().poll) neighbours().poll();
  }
  DispatchHold(const DispatchHold &) = delete;
  DispatchHold &operator=(const DispatchHold &) = delete;

 private:
  TaskManagerBlock *tasks_;
};

// Frees a list that is no longer on any chain: its entries' references,
// its entries and the handle.
void destroy_list(RcList *l) {
  const EntryStore store = list_store(l);
  empty_chain(store, 0);
  free_spares(store);
  memset(l->tag, 0, sizeof l->tag);
  vmfree_handler(l->entry_pool, l, sizeof *l, 0);
}

}  // namespace

extern "C" {

// A list with `reserve` spare entries (at least 3) from the REB's pool,
// linked in front of the REB's chain. A list without a REB takes its
// storage from the substitution pool and belongs to no chain.
int32_t wrinlf(void **list, int32_t reserve, void *reb) {
  if (list) *list = nullptr;
  ReturnCodeService *svc = rc_service();
  MemoryPool *pool = reb ? reb_pool(static_cast<REB *>(reb)) : svc ? svc->substitution_pool : nullptr;
  if (!list || !pool) return RC_NOMEM;
  auto *l = static_cast<RcList *>(vmalloc_handler(pool, sizeof(RcList), static_cast<int32_t>(WM_ZERO)));
  if (!l) return RC_NOMEM;
  memcpy(l->tag, kListTag, sizeof kListTag);
  l->owner = reb;
  l->entry_pool = pool;
  l->reserve = reserve < kLeastReserve ? kLeastReserve : reserve;
  for (int32_t i = 0; i < l->reserve; ++i) {
    auto *e = static_cast<RcEntry *>(vmalloc_handler(pool, sizeof(RcEntry), static_cast<int32_t>(WM_ZERO)));
    if (!e) {
      destroy_list(l);
      return RC_NOMEM;
    }
    e->next = l->spare;
    l->spare = e;
  }
  if (reb) {
    DispatchHold hold;
    RcList **chain = chain_of(reb);
    l->next = *chain;
    *chain = l;
  }
  *list = l;
  return 0;
}

int32_t wrclrlf(void *list) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  empty_chain(list_store(l), l->reserve);
  return 0;
}

// Destroys a list. One its owner's chain does not hold is refused before
// anything changes: it may be a list already destroyed with its REB.
int32_t wrfrlf(void *list) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  if (l->owner) {
    DispatchHold hold;
    RcList **at = chain_of(l->owner);
    while (*at && *at != l) at = &(*at)->next;
    if (!*at) return RC_NOT_A_LIST;
    *at = l->next;
  }
  destroy_list(l);
  return 0;
}

// The REB's deletion: every list on its chain is destroyed, releasing the
// references they hold; their storage goes back to the REB's pool (which
// may be its parent's and outlive it).
int32_t wrrterm(void *reb) {
  if (!reb) return 0;
  RcList *chain = nullptr;
  {
    DispatchHold hold;
    RcList **anchor = chain_of(reb);
    chain = *anchor;
    *anchor = nullptr;
  }
  while (RcList *l = as_list(chain)) {
    chain = l->next;
    destroy_list(l);
  }
  return 0;
}

// The running task's history and current entry into the list, replacing
// what it held; a non-zero `code` becomes the current entry's code there.
int32_t wrcpl(int32_t code, void *list) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  const EntryStore store = list_store(l);
  ReturnCodeBlock *b = rc_block_of(nullptr);
  if (l->head) empty_chain(store, l->reserve);
  if (!b) return 0;
  const int32_t hold = b->hold;
  b->hold = 1;
  int32_t rc = 0;
  if (const RcEntry *head = b->history_head) {
    const RcEntry *h = head;
    do {
      RcEntry *e = take_entry(store, &rc);
      if (!e) break;
      copy_entry(e, h);
      append_entry(&l->head, e);
      h = h->next;
    } while (h != head);
  }
  if (RcEntry *e = take_entry(store, &rc)) {
    copy_entry(e, b->current);
    if (code != 0) e->code = code;
    e->sequence = next_number(b->history_head);
    append_entry(&l->head, e);
  }
  b->hold = hold;
  return rc;
}

// Copies of the list's entries in front of the running task's history,
// whose own entries are renumbered to follow them.
int32_t wrcatlt(void *list) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  ReturnCodeBlock *b = rc_block_of(nullptr);
  if (!b || b->hold) return 0;
  if (!l->head) return 0;
  b->hold = 1;
  if (RcEntry *head = b->history_head) {
    int32_t number = next_number(l->head);
    RcEntry *e = head;
    do {
      e->sequence = number++;
      e = e->next;
    } while (e != head);
  }
  const EntryStore store = history_store(b);
  int32_t rc = 0;
  for (RcEntry *e = l->head->prev;; e = e->prev) {
    RcEntry *copy = take_entry(store, &rc);
    if (!copy) break;
    copy_entry(copy, e);
    prepend_entry(&b->history_head, copy);
    if (e == l->head) break;
  }
  b->hold = 0;
  return rc;
}

// Replaces the running task's history and values by the list's: the newest
// entry's values become the current ones and its code is handed back, so
// the caller re-raises the saved failure with all its messages.
int32_t wrrepl(void *list, int32_t *code) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  ReturnCodeBlock *b = rc_block_of(nullptr);
  if (!b || b->hold) return 0;
  b->hold = 1;
  const EntryStore store = history_store(b);
  empty_chain(store, kHistorySpares);
  release_substitutions(b->current);
  int32_t rc = 0;
  int32_t last = 0;
  if (RcEntry *head = l->head) {
    RcEntry *newest = head->prev;
    share_substitutions(b->current, newest);
    last = newest->code;
    for (RcEntry *e = head; e != newest; e = e->next) {
      RcEntry *copy = take_entry(store, &rc);
      if (!copy) break;
      copy_entry(copy, e);
      append_entry(&b->history_head, copy);
    }
  }
  if (code) *code = last;
  b->hold = 0;
  return rc;
}

int32_t wrgtlef(void *list, int32_t n, void **view) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  RcEntry *e = nullptr;
  const int32_t rc = find_numbered(l->head, n, &e);
  if (rc == RC_ENTRIES_DROPPED && view) *view = nullptr;
  if (rc == 0 && view) *view = &e->used;
  return rc;
}

int32_t wrlstlf(void *list, int32_t *n) {
  RcList *l = as_list(list);
  if (!l) return RC_NOT_A_LIST;
  if (!l->head) return RC_LIST_EMPTY;
  if (n) *n = l->head->prev->sequence;
  return 0;
}

}  // extern "C"
