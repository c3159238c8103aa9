// The fork and exec of every child the supervisor starts (see
// util_child_start.h). Between fork and exec the child makes only
// async-signal-safe calls: other threads may hold locks at the fork, and
// every string, vector and descriptor it needs was made by the parent.
#include "util_child_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "kernelhelp.h"
#include "qkrn.h"

extern char **environ;

namespace zyn::util {
namespace {

// close_range(2) through the system call itself: the C library's wrapper is
// not on the async-signal-safe list, the call is.
bool close_range_of(unsigned first, unsigned last) {
  if (first > last) return true;
  return syscall(SYS_close_range, first, last, 0u) == 0;
}

void put(int fd, const char *text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// The default action for a signal the C library keeps to itself (its
// thread cancellation and set-id signals, which its sigaction refuses): a
// process started by another's posix_spawn has them ignored, and so would
// every child of this one. Asked of the kernel directly: SIG_DFL is 0, so
// the kernel's record (handler first, then flags, restorer and mask) is all
// zero whatever its layout. The arguments suit both targets: x86_64 takes
// the mask's size fourth; sparc64 a restorer fourth (never used for the
// default action) and the size fifth.
void default_by_kernel(int s) {
  alignas(8) unsigned char standard[64] = {};
  constexpr long kMaskBytes = 8;
  syscall(SYS_rt_sigaction, s, standard, nullptr, kMaskBytes, kMaskBytes);
}

// Every signal back to its default action, the caught ones and the ignored
// ones alike (the supervisor ignores SIGPIPE, and an ignored signal outlives
// the exec): the program starts as any program does, a signal still pending
// when the mask is lifted acts on it as on any program, and none runs a
// supervisor handler here. Then the kernel's own preparation for an exec
// (the same as vtsigdef), and the mask lifted.
void default_signals() {
  for (int s = 1; s < NSIG; ++s) {
    if (s == SIGKILL || s == SIGSTOP) continue;
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0) {
      if (errno == EINVAL) default_by_kernel(s);
      continue;
    }
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) continue;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(s, &standard, nullptr);
  }
  tktConfigureSignals(nullptr, TK_SIGNALS_EXEC_DEFAULTS);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void failed(const ChildSpawn &spec, int report, int error) {
  if (spec.failure_text) {
    put(2, spec.failure_text);
    const char *why = strerrordesc_np(error);
    put(2, why ? why : "unknown error");
    put(2, "\n");
  }
  if (report >= 0) {
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
  }
  _exit(spec.failure_exit);
}

[[noreturn]] void become_program(const ChildSpawn &spec, int report, int limit) {
  default_signals();
  const int count = spec.count < 0 ? 0 : (spec.count > kChildDescriptors ? kChildDescriptors : spec.count);
  const int lowest = count > 3 ? count : 3;
  // Everything that must survive the placing moves above the targets first,
  // so that no dup2 overwrites another's source; dup2 also drops the
  // close-on-exec mark of the copy it makes.
  if (report >= 0 && report < lowest) report = fcntl(report, F_DUPFD_CLOEXEC, lowest);
  int moved[kChildDescriptors] = {-1, -1, -1, -1};
  for (int k = 0; k < count; ++k) {
    if (spec.descriptors[k] < 0) continue;
    moved[k] = fcntl(spec.descriptors[k], F_DUPFD, lowest);
    if (moved[k] < 0) failed(spec, report, errno);
  }
  for (int k = 0; k < count; ++k)
    if (moved[k] >= 0 && dup2(moved[k], k) < 0) failed(spec, report, errno);
  close_descriptors_from(lowest, report, limit);
  if (spec.own_group) setpgid(0, 0);
  execve(spec.program, spec.argv, spec.envp ? spec.envp : environ);
  failed(spec, report, errno);
}

}  // namespace

int descriptor_limit() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INT_MAX) return 65536;
  return static_cast<int>(rl.rlim_cur);
}

void close_descriptors_from(int first, int keep, int limit) {
  if (first < 0) first = 0;
  const unsigned from = static_cast<unsigned>(first);
  bool done;
  if (keep < first) {
    done = close_range_of(from, ~0u);
  } else {
    const unsigned k = static_cast<unsigned>(keep);
    done = close_range_of(from, k - 1) && close_range_of(k + 1, ~0u);
  }
  if (done) return;
  // A host without close_range (qemu-user may not offer it): one close per
  // possible descriptor.
  for (int fd = first; fd < limit; ++fd)
    if (fd != keep) close(fd);
}

ChildStarted spawn_child(const ChildSpawn &spec) {
  ChildStarted started;
  const int limit = descriptor_limit();
  // Both ends close on exec: no other child inherits them, and the write
  // end closing at the exec is the news of success. Without a pipe the
  // child still runs; its failure is then not reported.
  int status[2] = {-1, -1};
  if (pipe2(status, O_CLOEXEC) != 0) status[0] = status[1] = -1;

  // Every signal is held across the fork: one that reached the child before
  // it had set default handling would run the supervisor's handlers in it.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    if (status[0] >= 0) close(status[0]);
    become_program(spec, status[1], limit);
  }
  const int fork_error = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (status[1] >= 0) close(status[1]);
  if (pid < 0) {
    if (status[0] >= 0) close(status[0]);
    started.fork_error = fork_error;
    return started;
  }
  started.pid = pid;
  // The parent makes the group too, so that it exists (and can be signalled)
  // whichever of the two runs first; once the child has executed, its own
  // call has done it and this one fails harmlessly.
  if (spec.own_group) setpgid(pid, pid);
  if (status[0] >= 0) {
    int error = 0;
    ssize_t n;
    do {
      n = read(status[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n == static_cast<ssize_t>(sizeof error)) started.exec_error = error != 0 ? error : EIO;
  }
  return started;
}

int reap_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace zyn::util
