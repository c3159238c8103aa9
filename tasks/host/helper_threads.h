// Threads of the task manager's own that are not tasks (the debug monitor's
// servers, reapers of started programs). They take no signal: the
// supervisor's catchers expect signals on the kernel's and the tasks'
// threads only, and a signal that lands between creation and a mask the
// thread sets itself would already be one too many.
#pragma once
#include <pthread.h>

#include <cstddef>

namespace zyn::tasks {

// Starts body(argument) with every signal blocked; a detached thread when
// `thread` is null. `stack_bytes` 0 takes the default stack. False when no
// thread could be had.
bool start_helper_thread(pthread_t *thread, void *(*body)(void *), void *argument, size_t stack_bytes = 0);

}  // namespace zyn::tasks
