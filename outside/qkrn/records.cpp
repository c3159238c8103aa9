// Object records: allocation from the "Kernel P" area, recycling for the
// same kind only (a stale reader of a released object still finds a record
// of that kind), object names, and failure reports to a journal argument.
#include "kernel.h"

#include <stdarg.h>
#include <string.h>

namespace zyn::qkrn {

namespace {
// A released record keeps its kind; its tag is cleared so that it is no
// longer taken for a live object, and word 3 links it on the free list.
inline void *&free_link(void *rec) { return reinterpret_cast<void **>(rec)[3]; }
}  // namespace

void *record_alloc(Kernel *k, uint32_t kind, uint64_t size) {
  void *rec = nullptr;
  if (kind < kFreeKinds) {
    pthread_mutex_lock(&k->records_lock);
    rec = k->free_records[kind];
    if (rec) k->free_records[kind] = free_link(rec);
    pthread_mutex_unlock(&k->records_lock);
  }
  if (rec)
    memset(rec, 0, size);
  else
    rec = area_alloc(k, AREA_KERNEL, size);
  if (!rec) return nullptr;
  uint32_t *words = static_cast<uint32_t *>(rec);
  words[1] = kind;
  store(words[0], TK_TAG);
  return rec;
}

void record_free(Kernel *k, void *rec) {
  uint32_t *words = static_cast<uint32_t *>(rec);
  uint32_t kind = words[1];
  store(words[0], 0u);
  reinterpret_cast<const char **>(rec)[1] = nullptr;
  if (kind >= kFreeKinds) return;
  pthread_mutex_lock(&k->records_lock);
  free_link(rec) = k->free_records[kind];
  k->free_records[kind] = rec;
  pthread_mutex_unlock(&k->records_lock);
}

bool is_object(const void *p, uint32_t kind) {
  if (!p || (reinterpret_cast<uintptr_t>(p) & 7)) return false;
  const uint32_t *w = static_cast<const uint32_t *>(p);
  return load(w[0]) == TK_TAG && w[1] == kind;
}

bool set_name(Kernel *k, const char **slot, const char *name) {
  *slot = nullptr;
  if (!name) return true;
  char *copy = area_strdup(k, name);
  if (!copy) return false;
  *slot = copy;
  return true;
}

void drop_name(Kernel *k, const char **slot) {
  const char *n = *slot;
  *slot = nullptr;
  area_free(k, const_cast<char *>(n));
}

void report_status(TKJournal *j, TKStatus status) {
  if (!j || !j->status_to_jnl) return;
  auto call = [](TKJournal *jj, TKStatus st, ...) {
    va_list ap;
    va_start(ap, st);
    jj->status_to_jnl(jj, 4, st, &ap);
    va_end(ap);
  };
  call(j, status);
}

void report_message(TKJournal *j, const char32_t *fmt, ...) {
  if (!j || !j->message_to_jnl) return;
  uint64_t len = 0;
  while (fmt[len]) ++len;
  va_list ap;
  va_start(ap, fmt);
  j->message_to_jnl(j, 4, fmt, len, &ap);
  va_end(ap);
}

}  // namespace zyn::qkrn
