// The fork and exec of a child. The supervisor has several threads, so the
// child may only make async-signal-safe calls between fork and exec: every
// string, vector and descriptor it needs is prepared by the parent, and it
// allocates nothing and takes no lock.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "children_internal.h"
#include "tasks_unix_signals.h"

#ifndef CLOSE_RANGE_UNSHARE
#include <linux/close_range.h>
#endif

namespace zyn::children {

namespace {

const char kStartError[] = "Error starting specified command.\n";

void put(int fd, const char *text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

// Every descriptor above 2: close_range where the host has it, else one by
// one up to the limit the parent read (qemu-user may not offer close_range).
void close_others(int limit) {
  if (close_range(3, ~0U, 0) == 0) return;
  for (int fd = 3; fd < limit; ++fd) close(fd);
}

int descriptor_limit() {
  struct rlimit r {};
  constexpr rlim_t kCap = 1 << 16;
  if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY || r.rlim_cur > kCap) return kCap;
  return static_cast<int>(r.rlim_cur);
}

}  // namespace

int32_t make_pipe(int32_t ends[2]) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ends[0] = ends[1] = -1;
    return -1;
  }
  ends[0] = fds[0];
  ends[1] = fds[1];
  return 0;
}

int32_t spawn_child(const ChildStart &start) {
  const int limit = descriptor_limit();
  // Every signal is held across the fork: one that reached the child before
  // it had set default handling would run the supervisor's handlers in it.
  sigset_t all, old, none;
  sigfillset(&all);
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid != 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return pid;
  }

  vtsigdef();
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Both ends away from 0-2 first, so that placing one cannot overwrite the
  // other; dup2 to a new descriptor also drops the close-on-exec mark.
  int in = start.stdin_read, out = start.stdout_write;
  if (in >= 0 && in <= 2) in = fcntl(in, F_DUPFD, 3);
  if (out >= 0 && out <= 2) out = fcntl(out, F_DUPFD, 3);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  if (in >= 0) dup2(in, 0);
  close_others(limit);
  execve(start.program, start.argv, start.envp);
  if (start.report_failure) {
    const int error = errno;
    put(2, kStartError);
    const char *why = strerrordesc_np(error);
    put(2, why ? why : "unknown error");
    put(2, "\n");
  }
  _exit(255);
}

}  // namespace zyn::children
