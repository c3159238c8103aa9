// Host pipes: a command started through the shell with one end of a pipe as
// its standard input (output mode) or its standard output and error (input
// mode); bytes moved through the parent's end; the close waits for the
// command and answers its exit code.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/handle_io.h"
#include "system_storage.h"

using namespace zyn::extio;

namespace {

int close_retry(int fd) {
  int r;
  do r = close(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

extern "C" {

int32_t hx_pipe_open(HostFileHandle **handle, const char *command, int32_t length, uint32_t open_mode) {
  if (!handle) return EINVAL;
  *handle = nullptr;
  if (!command || length < 0) return EINVAL;
  auto *h = static_cast<HostFileHandle *>(system_alloc(sizeof(HostFileHandle)));
  if (!h) return ENOMEM;
  char *copy = system_copy(command, static_cast<size_t>(length));
  if (!copy) {
    system_free(h, sizeof *h);
    return ENOMEM;
  }
  const bool input = open_mode & kHxModeInput;
  // Everything the child needs is made before the fork: it only moves
  // descriptors and execs.
  const char *shell = getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  char failed[160];
  snprintf(failed, sizeof failed, "Open of pipe \"%.100s\" failed.\n", copy);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    int e = errno;
    system_free(copy, static_cast<size_t>(length) + 1);
    system_free(h, sizeof *h);
    return e;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(ends[0]);
    close(ends[1]);
    system_free(copy, static_cast<size_t>(length) + 1);
    system_free(h, sizeof *h);
    return e;
  }
  if (pid == 0) {
    if (input) {
      int null = open("/dev/null", O_RDONLY);
      if (null >= 0 && null != 0) {
        dup2(null, 0);
        close(null);
      }
      dup2(ends[1], 1);
      dup2(ends[1], 2);
    } else {
      dup2(ends[0], 0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    execlp(shell, shell, "-c", copy, static_cast<char *>(nullptr));
    ssize_t ignored = write(2, failed, strlen(failed));
    (void)ignored;
    _exit(255);
  }
  int kept = input ? ends[0] : ends[1];
  close(input ? ends[1] : ends[0]);
  h->fd = kept;
  h->open_mode = open_mode;
  h->host_device = kHxDevicePipe;
  h->path = copy;
  h->path_len = length;
  h->device_word = pid;
  h->device_words[0] = length + 1;
  h->lock_flags = kHxLockChosen;
  link_standalone(h);
  *handle = h;
  return 0;
}

// A pipe has no position to keep.
int32_t hx_pipe_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count) {
  return descriptor_read(handle, buffer, size, count, nullptr);
}

// A command that has ended makes the write fail with EPIPE; the SIGPIPE that
// comes with it is held back on this thread and taken off again, so that it
// never ends the process.
int32_t hx_pipe_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count) {
  if (!handle || !count || length < 0 || (length > 0 && !data)) return EINVAL;
  *count = 0;
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  const char *p = static_cast<const char *>(data);
  int64_t done = 0;
  int e = 0;
  while (done < length) {
    ssize_t n = write(handle->fd, p + done, static_cast<size_t>(length - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    done += n;
  }
  if (e == EPIPE && !was_pending) {
    struct timespec zero{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (e) return e;
  *count = done;
  return 0;
}

int32_t hx_pipe_close(HostFileHandle *handle) {
  if (!handle) return -1;
  int32_t result = 0;
  if (close_retry(handle->fd) != 0) result = -1;
  handle->fd = -1;
  if (result == 0 && handle->device_word > 0) {
    int status = 0;
    pid_t r;
    do r = waitpid(static_cast<pid_t>(handle->device_word), &status, 0);
    while (r < 0 && errno == EINTR);
    if (r < 0)
      result = -1;
    else if (WIFEXITED(status))
      result = WEXITSTATUS(status);
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
      result = 0;
    else
      result = -1;
  }
  if (handle->path) system_free(handle->path, static_cast<size_t>(handle->device_words[0]));
  unlink_standalone(handle);
  system_free(handle, sizeof *handle);
  return result;
}

}  // extern "C"
