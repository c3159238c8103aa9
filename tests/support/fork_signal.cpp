/*
 * Passes fork through to the real one, then raises the flagged signal in the child only; 0 raises
 * none.
 */
#include "fork_signal.h"

#include <signal.h>
#include <unistd.h>

namespace zyntest {

std::atomic<int> signal_child_after_fork{0};

}  // namespace zyntest

extern "C" pid_t __real_fork(void);
extern "C" pid_t __wrap_fork(void) {
  const int signal = zyntest::signal_child_after_fork.load();
  const pid_t pid = __real_fork();
  if (pid == 0 && signal != 0) raise(signal);
  return pid;
}
