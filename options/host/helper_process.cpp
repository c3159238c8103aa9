// Starting a helper program as a child process. The child runs only
// async-signal-safe calls between fork and exec (the supervisor has other
// threads), so the program's path is resolved before the fork. An exec
// that fails ends the child with status 127 and reports its errno on a
// close-on-exec status pipe: the parent learns of the failure instead of
// taking the dead child for a running helper.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "display_state.h"

extern char **environ;

namespace zyn::options {
namespace {

constexpr int kHighDescriptor = 10;   // above every descriptor the child is given
constexpr int kMaximumChildDescriptors = 4;
constexpr int kExecFailed = 127;
constexpr size_t kPathBytes = 1024;

// A path without a slash, looked up along PATH into `out`; false when no
// executable file is found.
bool resolve(const char *path, char *out) {
  if (strchr(path, '/')) {
    if (strlen(path) >= kPathBytes) return false;
    strcpy(out, path);
    return true;
  }
  const char *list = getenv("PATH");
  for (const char *p = list; p && *p;) {
    const char *colon = strchr(p, ':');
    size_t element = colon ? static_cast<size_t>(colon - p) : strlen(p);
    if (element > 0 && element + 1 + strlen(path) < kPathBytes) {
      memcpy(out, p, element);
      out[element] = '/';
      strcpy(out + element + 1, path);
      if (access(out, X_OK) == 0) return true;
    }
    if (!colon) break;
    p = colon + 1;
  }
  return false;
}

// The child's way out when it cannot become the helper.
[[noreturn]] void fail(int status) {
  int error = errno;
  ssize_t ignored = write(status, &error, sizeof error);
  (void)ignored;
  _exit(kExecFailed);
}

[[noreturn]] void child(const char *path, char *const argv[], const int32_t *descriptors, int32_t count, int status) {
  // Lift the supervisor's blocked signals and its ignored SIGPIPE: the
  // helper starts as a program normally does.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &standard, nullptr);

  // Move the given ends above the targets first, so that no end is
  // overwritten by another's dup2, then put them in place.
  int moved[kMaximumChildDescriptors];
  for (int32_t k = 0; k < count; ++k) {
    moved[k] = -1;
    if (descriptors[k] < 0) continue;
    moved[k] = fcntl(descriptors[k], F_DUPFD, kHighDescriptor);
    if (moved[k] < 0) fail(status);
  }
  for (int32_t k = 0; k < count; ++k) {
    if (moved[k] < 0) continue;
    if (dup2(moved[k], k) < 0) fail(status);
    close(moved[k]);
  }
  setpgid(0, 0);
  execve(path, argv, environ);
  fail(status);
}

}  // namespace

int32_t start_helper(const char *path, char *const argv[], const int32_t *descriptors, int32_t count) {
  if (!path || count > kMaximumChildDescriptors) return -1;
  static char resolved[kPathBytes];
  if (!resolve(path, resolved)) return -2;
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(status[0]);
    close(status[1]);
    return -1;
  }
  if (pid == 0) child(resolved, argv, descriptors, count, status[1]);
  close(status[1]);
  int error = 0;
  ssize_t n;
  do {
    n = read(status[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(status[0]);
  if (n > 0) {
    // The child wrote why its exec failed and is ending: reap it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return -2;
  }
  return static_cast<int32_t>(pid);
}

}  // namespace zyn::options
