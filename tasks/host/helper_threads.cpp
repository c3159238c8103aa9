#include "helper_threads.h"

#include <signal.h>

namespace zyn::tasks {

bool start_helper_thread(pthread_t *thread, void *(*body)(void *), void *argument, size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (!thread) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes) pthread_attr_setstacksize(&attr, stack_bytes);
  // The new thread inherits the mask in force while it is created.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  pthread_t detached;
  const bool started = pthread_create(thread ? thread : &detached, &attr, body, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace zyn::tasks
