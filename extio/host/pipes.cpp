// Host pipes: a command started through the shell with one end of a pipe as
// its standard input (output mode) or its standard output and error (input
// mode); bytes moved through the parent's end; the close waits for the
// command as a task and answers its exit code. A pipe name bound to an
// inherited descriptor starts nothing, and a name that is a socket's path
// connects to the socket instead of running its path as a command.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "access_methods.h"
#include "base_gcb.h"
#include "base_message_vector.h"
#include "children_search.h"
#include "extio_files.h"
#include "extio_host.h"
#include "extio_hostbag.h"
#include "extio_services.h"
#include "file_options.h"
#include "host/handle_io.h"
#include "host/host_calls.h"
#include "host/host_internal.h"
#include "host/pipe_peers.h"
#include "kernelhelp.h"
#include "qkrn.h"
#include "system_storage.h"
#include "tasks_unix_signals.h"
#include "util_child_start.h"

using namespace zyn::extio;

namespace {

constexpr int32_t kPipeNoChild = -1;
constexpr int kPipeSocketPathMax = 1024;

int pipe_close_retry(int fd) {
  int r;
  do r = close(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

template <typename... Args>
void pipe_console(const char *format, Args... args) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvConsole]) reinterpret_cast<vy_console_fn>(mv->slot[kMvConsole])(format, args...);
}

bool is_standalone(const HostFileHandle *h) { return h->lock_flags & kHxLockChosen; }

// Starts the shell with "-c command": the child's descriptors as `fds`
// (0, 1, 2; -1 keeps the process's). The shell is found along PATH before
// the fork; one that is not found is still tried as named, so that it fails
// in the child like a command that cannot run. The pid, or -1 with errno.
pid_t start_shell(const char *command, const int32_t fds[3]) {
  const char *shell = getenv("SHELL");
  if (!shell || !*shell) shell = "/bin/sh";
  char found[zyn::children::kPathBuffer];
  if (zyn::children::find_program(shell, getenv("PATH"), found) != 0) {
    const size_t n = strnlen(shell, sizeof found - 1);
    memcpy(found, shell, n);
    found[n] = '\0';
  }
  char *argv[] = {const_cast<char *>(shell), const_cast<char *>("-c"), const_cast<char *>(command), nullptr};
  zyn::util::ChildSpawn spec;
  spec.program = found;
  spec.argv = argv;
  for (int k = 0; k < 3; ++k) spec.descriptors[k] = fds[k];
  spec.count = 3;
  spec.failure_exit = 255;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  if (started.pid < 0) {
    errno = started.fork_error ? started.fork_error : EAGAIN;
    return -1;
  }
  if (started.exec_error != 0) pipe_console("Open of pipe \"%s\" failed.\n", command);
  return started.pid;
}

// The wait status of a child, waited for as a task.
int wait_child(pid_t pid) {
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN);
  const int status = ht_waitforpid(static_cast<int32_t>(pid));
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_END);
  return status;
}

// The descriptor of a predefined pipe name: the one its host bag holds.
int32_t predefined_descriptor(HostFileHandle *h) {
  const FCB *f = reinterpret_cast<const FCB *>(h);
  const HostBag *bag = f->lname ? static_cast<const HostBag *>(f->lname->hostbag) : nullptr;
  return bag ? bag->descriptor : -1;
}

bool reports_exit_status(const HostFileHandle *h) {
  if (is_standalone(h)) return true;
  const FCB *f = reinterpret_cast<const FCB *>(h);
  return f->lname && (f->lname->lflags & kNameExitStatus);
}

}  // namespace

extern "C" {

int32_t hhx_pipe_open(HostFileHandle *handle, const char *command, int32_t length, uint32_t open_mode,
                      HostFileHandle *output) {
  if (!handle || !command || length < 0) return EINVAL;
  char *copy = system_copy(command, static_cast<size_t>(length));
  if (!copy) return ENOMEM;
  const bool input = open_mode & kHxModeInput;
  if (xio_state()->flags & kXioPrtopens) {
    pipe_console(input ? "*** Trying to open an input pipe...\n" : "*** Trying to open an output pipe...\n");
    hx_ioprtopens(copy, length, 0, nullptr, nullptr);
  }
  int32_t fd = -1;
  int64_t child = kPipeNoChild;
  if (!is_standalone(handle) && (open_mode & kHxModeStandard)) {
    fd = predefined_descriptor(handle);
  } else if (length <= kPipeSocketPathMax && names_socket(copy)) {
    fd = connect_socket(copy);
    if (fd < 0) {
      const int e = errno;
      system_free(copy, static_cast<size_t>(length) + 1);
      return e;
    }
  } else {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      const int e = errno;
      system_free(copy, static_cast<size_t>(length) + 1);
      return e;
    }
    int32_t fds[3];
    int null = -1;
    if (input) {
      null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      fds[0] = null;
      fds[1] = fds[2] = ends[1];
    } else {
      fds[0] = ends[0];
      fds[1] = fds[2] = output ? output->fd : -1;
    }
    const pid_t pid = start_shell(copy, fds);
    const int e = errno;
    if (null >= 0) pipe_close_retry(null);
    pipe_close_retry(input ? ends[1] : ends[0]);
    if (pid < 0) {
      pipe_close_retry(input ? ends[0] : ends[1]);
      system_free(copy, static_cast<size_t>(length) + 1);
      return e;
    }
    fd = input ? ends[0] : ends[1];
    child = pid;
  }
  handle->fd = fd;
  handle->open_mode = open_mode;
  handle->host_device = kHxDevicePipe;
  handle->path = copy;
  handle->path_len = length;
  handle->device_word = child;
  handle->device_words[0] = length + 1;
  if (is_standalone(handle)) link_standalone(handle);
  return 0;
}

int32_t hx_pipe_open(HostFileHandle **handle, const char *command, int32_t length, uint32_t open_mode) {
  if (!handle) return EINVAL;
  *handle = nullptr;
  if (!command || length < 0) return EINVAL;
  auto *h = static_cast<HostFileHandle *>(system_alloc(sizeof(HostFileHandle)));
  if (!h) return ENOMEM;
  memset(h, 0, sizeof *h);
  h->lock_flags = kHxLockChosen;
  if (const int32_t rc = hhx_pipe_open(h, command, length, open_mode & ~kHxModeStandard, nullptr)) {
    system_free(h, sizeof *h);
    return rc;
  }
  *handle = h;
  return 0;
}

// One read of the pipe (the caller gathers the parts a pipe delivers).
// Pipe transfers leave the scheduler under ASYNCIO whatever the number of
// tasks (a pipe can wait for ever).
int32_t hx_pipe_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count) {
  return descriptor_read(handle, buffer, size, count, nullptr, asyncio_split_any());
}

// A command that has ended makes the write fail with EPIPE; the SIGPIPE that
// comes with it is held back on this thread and taken off again, so that it
// never ends the process.
int32_t hx_pipe_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count) {
  if (!handle || !count || length < 0 || (length > 0 && !data)) return EINVAL;
  *count = 0;
  int64_t done = 0;
  int32_t e;
  {
    zyn::extio::SigpipeHeld held;
    e = descriptor_write_all(handle->fd, static_cast<const char *>(data), length, &done, asyncio_split_any());
    held.write_failed(e);
  }
  if (e) return e;
  *count = done;
  return 0;
}

int32_t hx_pipe_close(HostFileHandle *handle) {
  if (!handle) return -1;
  const bool standalone = is_standalone(handle);
  int32_t result = 0;
  if (standalone || !(handle->open_mode & kHxModeStandard)) {
    if (pipe_close_retry(handle->fd) != 0) result = -1;
    handle->fd = -1;
    if (result == 0 && handle->device_word > 0) {
      const int status = wait_child(static_cast<pid_t>(handle->device_word));
      handle->device_word = kPipeNoChild;
      if (reports_exit_status(handle)) {
        if (status == -1)
          result = -1;
        else if (WIFEXITED(status))
          result = WEXITSTATUS(status);
        else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
          result = 0;
        else
          result = -1;
      }
    }
  }
  if (handle->path) system_free(handle->path, static_cast<size_t>(handle->device_words[0]));
  handle->path = nullptr;
  if (standalone) {
    unlink_standalone(handle);
    system_free(handle, sizeof *handle);
  }
  return result;
}

int32_t hx_sockq(const char *path, int32_t length) {
  if (!path || length <= 0) return -1;
  char p[kPipeSocketPathMax + 1];
  const int32_t n = length > kPipeSocketPathMax ? kPipeSocketPathMax : length;
  memcpy(p, path, static_cast<size_t>(n));
  p[n] = '\0';
  return names_socket(p) ? 0 : -1;
}

}  // extern "C"
