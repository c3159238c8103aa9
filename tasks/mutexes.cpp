// The task manager's locks: thin wrappers over host mutexes that exist only
// in thread mode (in context mode every task runs on one thread and the
// handle is 1). Storage comes from the memory manager's heap pool, or from
// a reserve of 20 emergency mutexes when the pool cannot give any.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "memory_services.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int kEmergencyMutexes = 20;
pthread_mutex_t emergency[kEmergencyMutexes];
// Slot i is true while emergency[i] is handed out; read and written only under emergency_lock.
bool emergency_used[kEmergencyMutexes];
// Statically initialised, so the reserve can be used without first creating a mutex through
// create(), which itself may need the reserve.
pthread_mutex_t emergency_lock = PTHREAD_MUTEX_INITIALIZER;
void *const kContextModeMutex = reinterpret_cast<void *>(1);

[[noreturn]] void fail(const char *text) {
  perror(text);
  exit_now(1);
}

// Tells by address alone where storage came from, so no origin mark is kept; the end bound, one
// past slot 19, is excluded.
bool is_emergency(const void *m) {
  return m >= static_cast<const void *>(emergency) && m < static_cast<const void *>(emergency + kEmergencyMutexes);
}

// Tries the pool first and falls back to the first unused reserve slot when there is no pool or it
// returns null. It never returns null: with all 20 slots taken the process ends.
pthread_mutex_t *take_storage() {
  if (MemoryPool *p = static_cast<MemoryPool *>(gcb()->initial_pool)) {
    if (void *m = p->allocate(p, sizeof(pthread_mutex_t), WM_ZERO)) return static_cast<pthread_mutex_t *>(m);
  }
  pthread_mutex_lock(&emergency_lock);
  for (int i = 0; i < kEmergencyMutexes; ++i) {
    if (!emergency_used[i]) {
      emergency_used[i] = true;
      pthread_mutex_unlock(&emergency_lock);
      return &emergency[i];
    }
  }
  pthread_mutex_unlock(&emergency_lock);
  printf("Mutex allocation Error\n");
  fflush(stdout);
  // The crash hook may be unregistered or may return, so exit_now still follows.
  if (neighbours().crash) neighbours().crash();
  exit_now(1);
}

void give_storage(pthread_mutex_t *m) {
  if (is_emergency(m)) {
    pthread_mutex_lock(&emergency_lock);
    // Pointer subtraction yields the slot index: &emergency[3] - emergency is 3.
    emergency_used[m - emergency] = false;
    pthread_mutex_unlock(&emergency_lock);
    return;
  }
  if (MemoryPool *p = static_cast<MemoryPool *>(gcb()->initial_pool)) p->free(p, m, sizeof(pthread_mutex_t), 0);
}

// The handle is written only once the mutex is initialised, since fail() does not return.
void create(void **handle, const char *failure) {
  if (!thread_mode()) {
    *handle = kContextModeMutex;
    return;
  }
  pthread_mutex_t *m = take_storage();
  if (pthread_mutex_init(m, nullptr) != 0) fail(failure);
  *handle = m;
}

// Destroys the mutex before its storage can be handed out again; give_back decides whether the
// storage is returned at all.
void destroy(void *handle, const char *failure, bool give_back) {
  if (!handle || handle == kContextModeMutex) return;
  auto *m = static_cast<pthread_mutex_t *>(handle);
  if (pthread_mutex_destroy(m) != 0) fail(failure);
  if (give_back) give_storage(m);
}

// Null and the context mode handle are ignored, so callers need not check the mode; unlock() skips
// the same handles, which keeps pairs balanced.
void lock(void *handle, const char *failure) {
  if (!handle || handle == kContextModeMutex) return;
  if (pthread_mutex_lock(static_cast<pthread_mutex_t *>(handle)) != 0) fail(failure);
}

void unlock(void *handle, const char *failure) {
  if (!handle || handle == kContextModeMutex) return;
  if (pthread_mutex_unlock(static_cast<pthread_mutex_t *>(handle)) != 0) fail(failure);
}

}  // namespace

extern "C" {

void htmtxcrt(void **handle) { create(handle, "htmtxcrt: Cannot create mutex"); }
void htprmtxcrt(void **handle) { create(handle, "htprmtxcrt: Cannot create mutex"); }
void htmtxdel(void *handle) { destroy(handle, "htmtxdel: Cannot destroy mutex", false); }
void htprmtxdel(void *handle) { destroy(handle, "htprmtxdel: Cannot destroy mutex", true); }
void htmtxlck(void *handle) { lock(handle, "htmtxlck: Cannot lock mutex"); }
void htmtxulk(void *handle) { unlock(handle, "htmtxulk: Cannot unlock mutex"); }
void htprmtxlck(void *handle) { lock(handle, "htprmtxlck: Cannot lock mutex"); }
void htprmtxulk(void *handle) { unlock(handle, "htprmtxulk: Cannot unlock mutex"); }

}  // extern "C"
