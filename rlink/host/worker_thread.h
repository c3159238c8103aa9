// Threads of the remote link's own that are not tasks: they run work the
// send/receive task must not wait for (the hash of a log-on check), and
// take no signal, which the supervisor expects on its own threads only.
#pragma once

namespace zyn::rlink {

// Lives at one place from the start to the join.
struct WorkerThread {
  unsigned long handle;  // the host's thread; 0 when none runs
  void (*body)(void *);
  void *argument;
};

// Starts body(argument) with every signal blocked; false when no thread
// could be had.
bool start_worker_thread(WorkerThread *thread, void (*body)(void *), void *argument);
// Waits until the thread has ended; a thread never started is skipped.
void join_worker_thread(WorkerThread *thread);

}  // namespace zyn::rlink
