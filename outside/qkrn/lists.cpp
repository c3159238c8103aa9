// Lists (handle word 8): entries in insertion order, each holding an object
// and an optional key copy; duplicate keys are allowed and find returns the
// oldest. Entries link through word 0 under the list's own mutex.
#include "kernel.h"

#include <string.h>

namespace zyn::qkrn {

namespace {

// Keeps a singly linked list of caller objects behind a table of function pointers that
// create_list fills in. Each list function checks the record with is_object, then casts the public
// pointer back to List, which works because pub is the first member. Insert appends at last, so a
// walk from first follows insertion order. The mutex guards first, last, count and the links,
// while item_destroy runs only after it is unlocked.
struct List {
  TKList pub;
  Kernel *k;
  pthread_mutex_t m;
  TKListEntry *first, *last;
  uint64_t count;
  TKItemDestroyRoutine item_destroy;
  TKAttr48 attr;        // recorded only
  uint64_t setting[2];  // recorded only
};

inline List *list_of(TKList *l) { return reinterpret_cast<List *>(l); }
// Returns a reference, so the same helper both reads and assigns the untyped link word.
inline TKListEntry *&link(TKListEntry *e) { return reinterpret_cast<TKListEntry *&>(e->link); }

void free_entry(Kernel *k, TKListEntry *e) {
  area_free(k, e->key);
  area_free(k, e);
}

TKStatus list_release(TKList *lp) {
  if (!is_object(lp, TK_KIND_LIST)) return TK_E_INVALID;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  // The whole chain is detached under the lock and freed outside it, so an item_destroy routine
  // that calls back into the list finds it empty instead of blocking on the mutex.
  TKListEntry *e = l->first;
  l->first = l->last = nullptr;
  l->count = 0;
  pthread_mutex_unlock(&l->m);
  while (e) {
    // Read before free_entry, which gives back the memory holding the link.
    TKListEntry *next = link(e);
    if (l->item_destroy) l->item_destroy(e->object);
    free_entry(l->k, e);
    e = next;
  }
  pthread_mutex_destroy(&l->m);
  drop_name(l->k, &l->pub.name);
  record_free(l->k, l);
  return TK_OK;
}

TKStatus set_item_destroy(TKList *lp, TKItemDestroyRoutine routine) {
  if (!is_object(lp, TK_KIND_LIST)) return TK_E_INVALID;
  list_of(lp)->item_destroy = routine;
  return TK_OK;
}

TKStatus list_remove(TKList *lp, TKListEntry *entry) {
  if (!is_object(lp, TK_KIND_LIST)) return TK_E_INVALID;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  // Entries are matched by address, so a pointer that is not on the list is never followed; e then
  // ends null and the call answers TK_E_INVALID.
  TKListEntry *prev = nullptr, *e = l->first;
  while (e && e != entry) {
    prev = e;
    e = link(e);
  }
  if (e) {
    if (prev)
      link(prev) = link(e);
    else
      l->first = link(e);
    // With entries A, B, C, removing C makes B last; removing a sole entry leaves first and last
    // null, as insert expects of an empty list.
    if (l->last == e) l->last = prev;
    --l->count;
  }
  pthread_mutex_unlock(&l->m);
  if (!e) return TK_E_INVALID;
  if (l->item_destroy) l->item_destroy(e->object);
  free_entry(l->k, e);
  return TK_OK;
}

TKListEntry *list_find(TKList *lp, uint64_t, uint64_t, const void *key, uint64_t keybytes) {
  if (!is_object(lp, TK_KIND_LIST)) return nullptr;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  // Lengths are compared before bytes, so "ab" never matches "abc". A keybytes of 0 matches the
  // oldest entry stored without a key.
  TKListEntry *e = l->first;
  while (e && !(e->key_bytes == keybytes && (keybytes == 0 || memcmp(e->key, key, keybytes) == 0))) e = link(e);
  pthread_mutex_unlock(&l->m);
  return e;
}

TKListEntry *list_insert(TKList *lp, uint64_t, uint64_t, void *object, uint64_t ikey, const void *key,
                         uint64_t keybytes, uint64_t tag) {
  if (!is_object(lp, TK_KIND_LIST)) return nullptr;
  List *l = list_of(lp);
  // A null key makes the entry keyless whatever length was passed.
  if (!key) keybytes = 0;
  TKListEntry *e = static_cast<TKListEntry *>(area_alloc(l->k, AREA_TKM, sizeof(TKListEntry)));
  if (!e) return nullptr;
  if (keybytes) {
    e->key = area_alloc(l->k, AREA_TKM, keybytes);
    // Nothing is linked yet, so a failed key copy leaves the list unchanged.
    if (!e->key) {
      area_free(l->k, e);
      return nullptr;
    }
    memcpy(e->key, key, keybytes);
  }
  e->object = object;
  e->key_bytes = keybytes;
  e->tag = tag;
  e->ikey = ikey;
  // The entry is complete before it becomes reachable, and allocation stays outside the lock.
  pthread_mutex_lock(&l->m);
  if (l->last)
    link(l->last) = e;
  else
    l->first = e;
  l->last = e;
  ++l->count;
  pthread_mutex_unlock(&l->m);
  return e;
}

TKStatus list_setting(TKList *lp, uint64_t a, uint64_t b) {
  if (!is_object(lp, TK_KIND_LIST)) return TK_E_INVALID;
  list_of(lp)->setting[0] = a;
  list_of(lp)->setting[1] = b;
  return TK_OK;
}

TKListEntry *list_first(TKList *lp) {
  if (!is_object(lp, TK_KIND_LIST)) return nullptr;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  TKListEntry *e = l->first;
  pthread_mutex_unlock(&l->m);
  return e;
}

TKListEntry *list_next(TKList *lp, TKListEntry *e) {
  if (!is_object(lp, TK_KIND_LIST) || !e) return nullptr;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  // Membership is not checked: e must still be on the list, since a removed entry has been freed.
  TKListEntry *n = link(e);
  pthread_mutex_unlock(&l->m);
  return n;
}

uint64_t list_count(TKList *lp) {
  if (!is_object(lp, TK_KIND_LIST)) return 0;
  List *l = list_of(lp);
  pthread_mutex_lock(&l->m);
  uint64_t n = l->count;
  pthread_mutex_unlock(&l->m);
  return n;
}

}  // namespace

TKList *create_list(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  List *l = nullptr;
  if (!fail_hit(k, FAIL_LIST, name)) l = static_cast<List *>(record_alloc(k, TK_KIND_LIST, sizeof(List)));
  if (l && !set_name(k, &l->pub.name, name)) {
    record_free(k, l);
    l = nullptr;
  }
  if (!l) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  l->k = k;
  if (attr) l->attr = *attr;
  // Initialized after the last step that can fail, so the error path has no mutex to destroy.
  pthread_mutex_init(&l->m, nullptr);
  TKList &p = l->pub;
  p.release = list_release;
  p.set_item_destroy = set_item_destroy;
  p.remove = list_remove;
  p.find = list_find;
  p.insert = list_insert;
  p.setting = list_setting;
  p.first = list_first;
  p.next = list_next;
  p.count = list_count;
  return &l->pub;
}

}  // namespace zyn::qkrn
