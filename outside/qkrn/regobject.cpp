// The registry object (handle word 11): a table that hands out increasing
// ids for registered objects, with reference-counted records. A record is
// freed once it is unregistered and no reference is left; until then it
// stays on the table's list, unregistered records being skipped by lookup.
#include "kernel.h"

namespace zyn::qkrn {

namespace {

// Keeps a mutex-guarded list of numbered records behind a table of function pointers.
// create_registry_object fills that table; callers then register an object, look it up by id and
// give it back through release_entry. Callers hold pointers to the public parts, which come first
// in both structures, so they convert back to the private ones. The list, the reference counts and
// the last id change under the table's mutex, except in the final release, which takes no lock and
// so must be the last call.
struct Record {
  TKRegRecord pub;
  Record *next;
  uint64_t refs;        // including the registration's while registered
  uint32_t registered;
};

struct RegObject {
  TKRegObject pub;
  Kernel *k;
  pthread_mutex_t m;
  Record *records;
  int32_t last_id;
  TKAttr48 attr;        // recorded only
  uint64_t setup[2];    // recorded only
};

inline RegObject *table_of(TKRegObject *r) { return reinterpret_cast<RegObject *>(r); }

// Walks the links rather than the records, so removing the head needs no special case. The caller
// holds the table's mutex.
void unlink_record(RegObject *t, Record *rec) {
  for (Record **p = &t->records; *p; p = &(*p)->next) {
    if (*p == rec) {
      *p = rec->next;
      return;
    }
  }
}

TKStatus regobj_release(TKRegObject *rp) {
  if (!is_object(rp, TK_KIND_REGOBJECT)) return TK_E_INVALID;
  RegObject *t = table_of(rp);
  // Records go whatever their reference counts say, so no record pointer from this table may be
  // used afterwards. The registered objects themselves are left alone.
  while (Record *rec = t->records) {
    t->records = rec->next;
    area_free(t->k, rec);
  }
  pthread_mutex_destroy(&t->m);
  drop_name(t->k, &t->pub.name);
  record_free(t->k, t);
  return TK_OK;
}

TKStatus regobj_setup(TKRegObject *rp, uint64_t a, uint64_t b) {
  if (!is_object(rp, TK_KIND_REGOBJECT)) return TK_E_INVALID;
  table_of(rp)->setup[0] = a;
  table_of(rp)->setup[1] = b;
  return TK_OK;
}

TKRegRecord *regobj_register(TKRegObject *rp, void *object) {
  if (!is_object(rp, TK_KIND_REGOBJECT)) return nullptr;
  RegObject *t = table_of(rp);
  Record *rec = static_cast<Record *>(area_alloc(t->k, AREA_TKM, sizeof(Record)));
  if (!rec) return nullptr;
  rec->pub.object = object;
  rec->refs = 1;
  rec->registered = 1;
  pthread_mutex_lock(&t->m);
  // The id is taken and the record linked under one lock, so the list stays ordered from newest id
  // to oldest.
  rec->pub.id = ++t->last_id;
  rec->next = t->records;
  t->records = rec;
  pthread_mutex_unlock(&t->m);
  return &rec->pub;
}

TKRegRecord *regobj_lookup(TKRegObject *rp, int32_t id, uint32_t flags) {
  if (!is_object(rp, TK_KIND_REGOBJECT)) return nullptr;
  RegObject *t = table_of(rp);
  pthread_mutex_lock(&t->m);
  Record *rec = t->records;
  while (rec && !(rec->registered && rec->pub.id == id)) rec = rec->next;
  // The reference is added before the mutex is dropped, so a concurrent release_entry cannot free
  // the record in between.
  if (rec && (flags & TK_REGOBJ_ADD_REF)) ++rec->refs;
  pthread_mutex_unlock(&t->m);
  return rec ? &rec->pub : nullptr;
}

TKStatus regobj_release_entry(TKRegObject *rp, TKRegRecord *rr, uint32_t flags) {
  if (!is_object(rp, TK_KIND_REGOBJECT)) return TK_E_INVALID;
  RegObject *t = table_of(rp);
  pthread_mutex_lock(&t->m);
  // The pointer is compared with the list's records and not followed, so one that is no longer
  // listed yields TK_E_INVALID.
  Record *rec = t->records;
  while (rec && &rec->pub != rr) rec = rec->next;
  if (!rec) {
    pthread_mutex_unlock(&t->m);
    return TK_E_INVALID;
  }
  uint64_t drop = 1;
  if ((flags & TK_REGOBJ_UNREGISTER) && rec->registered) {
    rec->registered = 0;
    ++drop;  // the registration's reference
  }
  // Stops at zero instead of wrapping. Register, then lookup with a reference, gives 2;
  // unregistering drops 2 and the record goes. With no lookup the count is 1, and dropping 2 still
  // gives 0.
  rec->refs = rec->refs > drop ? rec->refs - drop : 0;
  bool gone = !rec->registered && rec->refs == 0;
  if (gone) unlink_record(t, rec);
  pthread_mutex_unlock(&t->m);
  if (gone) area_free(t->k, rec);
  return TK_OK;
}

}  // namespace

TKRegObject *create_registry_object(TKHandle *h, const TKAttr48 *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  RegObject *t = nullptr;
  if (!fail_hit(k, FAIL_REGOBJ, name))
    t = static_cast<RegObject *>(record_alloc(k, TK_KIND_REGOBJECT, sizeof(RegObject)));
  // The mutex is not yet initialised here, so handing back the record is all the undoing needed.
  if (t && !set_name(k, &t->pub.name, name)) {
    record_free(k, t);
    t = nullptr;
  }
  if (!t) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  t->k = k;
  if (attr) t->attr = *attr;
  pthread_mutex_init(&t->m, nullptr);
  t->pub.release = regobj_release;
  t->pub.setup = regobj_setup;
  t->pub.register_object = regobj_register;
  t->pub.lookup = regobj_lookup;
  t->pub.release_entry = regobj_release_entry;
  return &t->pub;
}

}  // namespace zyn::qkrn
