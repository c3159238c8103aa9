// The remote link's worker threads on POSIX threads (see worker_thread.h).
#include "worker_thread.h"

#include <pthread.h>
#include <signal.h>

namespace zyn::rlink {
namespace {

void *run(void *thread) {
  const auto *t = static_cast<const WorkerThread *>(thread);
  t->body(t->argument);
  return nullptr;
}

}  // namespace

bool start_worker_thread(WorkerThread *thread, void (*body)(void *), void *argument) {
  thread->handle = 0;
  thread->body = body;
  thread->argument = argument;
  // The mask is inherited: the thread takes no signal from its first
  // instruction on.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t made{};
  const bool started = pthread_create(&made, nullptr, run, thread) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started) thread->handle = static_cast<unsigned long>(made);
  return started;
}

void join_worker_thread(WorkerThread *thread) {
  if (thread->handle == 0) return;
  pthread_join(static_cast<pthread_t>(thread->handle), nullptr);
  thread->handle = 0;
}

}  // namespace zyn::rlink
