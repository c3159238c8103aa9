// Chains of return-code entries, the shape a task's history and a saved
// list share: circular, doubly linked, the head the oldest entry and the
// head's previous link the newest. Copying an entry never copies its
// substitution buffer; it adds a reference to it.
//
// When storage runs out a chain still takes entries: first from its spares,
// then by giving up the entry before the newest, so the oldest messages of
// a failure (its cause) and the newest survive and the middle goes first.
#include "return_codes.h"

#include "memory_pool.h"
#include "rc_rclist.h"

namespace zyn::options {
namespace {

void unlink(RcEntry **head, RcEntry *e) {
  if (e->next == e) {
    *head = nullptr;
  } else {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    if (*head == e) *head = e->next;
  }
  e->next = e->prev = nullptr;
}

}  // namespace

void share_substitutions(RcEntry *to, const RcEntry *from) {
  to->buffer = from->buffer;
  to->refcount = from->refcount;
  to->used = from->used;
  to->allocated = from->allocated;
  if (to->refcount) ++*to->refcount;
}

RcEntry *take_entry(const EntryStore &store, int32_t *result) {
  if (store.pool) {
    if (void *fresh = vmalloc_handler(store.pool, sizeof(RcEntry), static_cast<int32_t>(WM_ZERO))) {
      return static_cast<RcEntry *>(fresh);
    }
  }
  if (RcEntry *spare = *store.spare) {
    *store.spare = spare->next;
    *spare = RcEntry{};
    return spare;
  }
  RcEntry *head = *store.head;
  if (!head) return nullptr;
  // The entry before the newest: with two entries that is the oldest (the
  // head moves on to the newest), with one the only entry.
  RcEntry *victim = head->prev->prev;
  unlink(store.head, victim);
  release_substitutions(victim);
  *victim = RcEntry{};
  *result = RC_ENTRIES_DROPPED;
  return victim;
}

void append_entry(RcEntry **head, RcEntry *entry) {
  if (!*head) {
    entry->next = entry->prev = entry;
    *head = entry;
    return;
  }
  RcEntry *newest = (*head)->prev;
  entry->prev = newest;
  entry->next = *head;
  newest->next = entry;
  (*head)->prev = entry;
}

void prepend_entry(RcEntry **head, RcEntry *entry) {
  append_entry(head, entry);
  *head = entry;
}

void copy_entry(RcEntry *to, const RcEntry *from) {
  share_substitutions(to, from);
  to->sequence = from->sequence;
  to->code = from->code;
  to->extra[0] = from->extra[0];
  to->extra[1] = from->extra[1];
}

void empty_chain(const EntryStore &store, int32_t keep) {
  int32_t spares = 0;
  for (RcEntry *s = *store.spare; s; s = s->next) ++spares;
  RcEntry *head = *store.head;
  *store.head = nullptr;
  if (!head) return;
  head->prev->next = nullptr;  // walk it as a plain list
  for (RcEntry *e = head; e;) {
    RcEntry *next = e->next;
    release_substitutions(e);
    if (spares < keep || !store.pool) {
      *e = RcEntry{};
      e->next = *store.spare;
      *store.spare = e;
      ++spares;
    } else {
      vmfree_handler(store.pool, e, sizeof(RcEntry), 0);
    }
    e = next;
  }
}

void free_spares(const EntryStore &store) {
  for (RcEntry *e = *store.spare; e;) {
    RcEntry *next = e->next;
    vmfree_handler(store.pool, e, sizeof(RcEntry), 0);
    e = next;
  }
  *store.spare = nullptr;
}

bool chain_sane(const RcEntry *head) {
  if (!head) return true;
  const RcEntry *e = head;
  do {
    if (!e->next || e->next->prev != e) return false;
    if (e->next != head && e->next->sequence <= e->sequence) return false;
    e = e->next;
  } while (e != head);
  return true;
}

}  // namespace zyn::options
