// Kernel mutexes: non-recursive, exclusive only. A second lock by the owner
// answers busy instead of deadlocking. Areas, pools and the pool list use
// the same objects through mutex_acquire/mutex_release, which skip the
// QKRN_FAIL lock rules and the blocking-lock counter.
#include "kernel.h"

#include <errno.h>

namespace zyn::qkrn {

namespace {

// Wraps a pthread mutex in a named kernel object and records the holder's thread id in owner, with
// 0 meaning unheld. Locking takes the pthread mutex first and then stores owner; unlocking clears
// owner first. The checked entry points are reached through pub, while mutex_acquire and
// mutex_release work on the same state without checks.
inline uint64_t self() { return static_cast<uint64_t>(pthread_self()); }

TKStatus mutex_destroy(TKMutex *mp) {
  if (!is_object(mp, TK_KIND_MUTEX)) return TK_E_INVALID;
  Mutex *m = reinterpret_cast<Mutex *>(mp);
  pthread_mutex_destroy(&m->m);
  drop_name(m->k, &m->pub.name);
  record_free(m->k, m);
  return TK_OK;
}

TKStatus mutex_lock(TKMutex *mp, uint32_t mode, uint32_t wait) {
  if (!is_object(mp, TK_KIND_MUTEX) || mode != 1) return TK_E_INVALID;
  Mutex *m = reinterpret_cast<Mutex *>(mp);
  Kernel *k = m->k;
  if (fail_hit(k, FAIL_LOCK, m->pub.name)) return TK_E_BUSY;
  // Checked first because a waiting lock by the holder would block on itself. The unlocked read
  // suffices: only this thread stores its own id.
  if (load(m->owner) == self()) return TK_E_BUSY;
  int rc = pthread_mutex_trylock(&m->m);
  // Only a contended lock gets here, and only one that will wait is counted.
  if (rc == EBUSY) {
    if (!wait) return TK_E_BUSY;
    if (load(k->stats.flags) & TK_STATS_COUNTING) add(k->thread_block.blocking_locks, uint64_t(1));
    rc = pthread_mutex_lock(&m->m);
  }
  if (rc != 0) return TK_E_BUSY;
  store(m->owner, self());
  return TK_OK;
}

TKStatus mutex_unlock(TKMutex *mp) {
  if (!is_object(mp, TK_KIND_MUTEX)) return TK_E_INVALID;
  Mutex *m = reinterpret_cast<Mutex *>(mp);
  // Also refuses a mutex nobody holds, whose owner is 0.
  if (load(m->owner) != self()) return TK_E_NOTOWNER;
  // Cleared while still held; after the unlock this store could erase the next holder's id.
  store(m->owner, uint64_t(0));
  pthread_mutex_unlock(&m->m);
  return TK_OK;
}

}  // namespace

TKMutex *create_mutex(TKHandle *h, const TKMutexAttr *attr, TKJournal *jnl, const char *name) {
  Kernel *k = live(h);
  if (!k) return nullptr;
  Mutex *m = fail_hit(k, FAIL_MUTEX, name) ? nullptr : mutex_make(k, name);
  if (!m) {
    report_status(jnl, TK_E_NOMEM);
    return nullptr;
  }
  return &m->pub;
}

Mutex *mutex_make(Kernel *k, const char *name) {
  Mutex *m = static_cast<Mutex *>(record_alloc(k, TK_KIND_MUTEX, sizeof(Mutex)));
  if (!m) return nullptr;
  if (!set_name(k, &m->pub.name, name)) {
    record_free(k, m);
    return nullptr;
  }
  m->k = k;
  pthread_mutex_init(&m->m, nullptr);
  m->pub.release = mutex_destroy;
  m->pub.lock = mutex_lock;
  m->pub.unlock = mutex_unlock;
  return m;
}

// Has no owner check, so the caller must not already hold the mutex.
void mutex_acquire(TKMutex *mp) {
  Mutex *m = reinterpret_cast<Mutex *>(mp);
  pthread_mutex_lock(&m->m);
  store(m->owner, self());
}

// The caller must be the holder; nothing here verifies it.
void mutex_release(TKMutex *mp) {
  Mutex *m = reinterpret_cast<Mutex *>(mp);
  store(m->owner, uint64_t(0));
  pthread_mutex_unlock(&m->m);
}

}  // namespace zyn::qkrn
