// The helper programs beside the supervisor: the batch driver monitor
// `vyb` (started when VYB is set; modules send it requests through vtbl
// slot 38 and it acknowledges each) and the emulator `mimico` of the
// KESTREL display, whose pipe ends the KESTREL drivers find in the
// display block.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "display_state.h"
#include "host_access.h"
#include "rc_common.h"
#include "util_child_start.h"

using namespace zyn::options;

namespace {

constexpr size_t kPathBytes = 1024;
constexpr size_t kAcknowledgementBytes = 256;
constexpr char kVybModule[] = "vyb     ";
constexpr char kVybInstalled[] = "!ZYNROOT/utilities/bin/vyb";
constexpr int32_t kNoChild = 4;  // vustmimico: the child process could not be made

char g_vyb_path[kPathBytes];

// How long one request may wait for vyb to take its data and to answer; a
// helper that stays silent that long is taken as stalled.
int g_wait_limit_ms = 60000;

enum class Io { done, broken, failed, stalled };

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until `fd` is ready for `events` or the deadline passes; false at
// the deadline. A signal only makes it look again.
bool ready(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // the read or write that follows tells what is wrong
  }
}

// Both ends the supervisor keeps never block: a helper that stops reading or
// answering is waited for until the deadline only.
Io write_all(int fd, const char *data, size_t length, int64_t deadline) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!ready(fd, POLLOUT, deadline)) return Io::stalled;
      continue;
    }
    if (n < 0) return errno == EPIPE ? Io::broken : Io::failed;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return Io::done;
}

// One read of at most `size` bytes: its count (0 at end of file), or -1 with
// `io` telling why.
ssize_t read_some(int fd, char *buffer, size_t size, int64_t deadline, Io *io) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      if (!ready(fd, POLLIN, deadline)) {
        *io = Io::stalled;
        return -1;
      }
      continue;
    }
    *io = errno == EPIPE ? Io::broken : Io::failed;
    return -1;
  }
}

// The helper's pipes closed and its end reported once; later requests do
// nothing.
void vyb_closed(DisplayBlock *d, Io why) {
  d->vyb_pid = 0;
  for (int32_t *fd : {&d->vyb_request, &d->vyb_reply}) {
    if (*fd > 0) close(*fd);
    *fd = -1;
  }
  display_log(why == Io::stalled ? "Warning:  The batch driver monitor does not answer; it has been stopped. %n"
                                 : "Warning:  The batch driver monitor has died. %n");
}

// The helper is given up: ended if it still runs, reaped, its pipes closed,
// and reported once.
void vyb_gone(DisplayBlock *d, Io why) {
  const pid_t pid = d->vyb_pid;
  if (pid > 0) {
    kill(pid, SIGKILL);
    zyn::util::reap_child(pid);
  }
  vyb_closed(d, why);
}

void keep_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The path of vyb: along the PATH option, else under the installation root.
bool find_vyb() {
  const VuNeighbours &up = display_neighbours();
  int32_t length = 0;
  if (up.find_module) {
    if (const char *path = up.find_module(kVybModule, &length)) {
      size_t n = strnlen(path, kPathBytes);
      if (n < kPathBytes) {
        memcpy(g_vyb_path, path, n + 1);
        return true;
      }
    }
  }
  const VyHostServices *host = host_services();
  if (!host || !host->expand_path || !host->disk_exist) return false;
  char *expanded = nullptr;
  int32_t n = 0;
  if (host->expand_path(kVybInstalled, sizeof kVybInstalled - 1, &expanded, &n, nullptr) != 0 || !expanded)
    return false;
  bool found = n > 0 && static_cast<size_t>(n) < kPathBytes && host->disk_exist(expanded, n, nullptr) == 0;
  if (found) {
    memcpy(g_vyb_path, expanded, static_cast<size_t>(n));
    g_vyb_path[n] = '\0';
  }
  if (host->expand_path_free) host->expand_path_free(expanded, n, nullptr);
  return found;
}

void close_pair(int pair[2]) {
  close(pair[0]);
  close(pair[1]);
}

}  // namespace

extern "C" {

int32_t vustvyb(void) {
  DisplayBlock *d = display();
  if (!d) return RC_INTERNAL;
  if (d->vyb_pid != 0) return 0;
  int reply[2], request[2];
  bool started = false;
  if (find_vyb() && pipe2(reply, O_CLOEXEC) == 0) {
    if (pipe2(request, O_CLOEXEC) == 0) {
      static char name[] = "vyb", option[] = "-name", value[] = "Vyb";
      char *argv[] = {name, option, value, nullptr};
      const int32_t ends[2] = {request[0], reply[1]};
      int32_t pid = start_helper(g_vyb_path, argv, ends, 2);
      close(request[0]);
      close(reply[1]);
      if (pid > 0) {
        keep_nonblocking(request[1]);
        keep_nonblocking(reply[0]);
        d->vyb_request = request[1];
        d->vyb_reply = reply[0];
        d->vyb_pid = pid;
        d->vyb_requests = 0;
        started = true;
      } else {
        close(request[1]);
        close(reply[0]);
      }
    } else {
      close_pair(reply);
    }
  }
  if (started) return 0;
  display_log("Error: VYB failed to start. %n");
  return RC_INTERNAL;
}

int32_t vuwvyb(int32_t flag, const char *data, int32_t length) {
  DisplayBlock *d = display();
  if (!d || d->vyb_pid == 0) return 0;
  const int64_t deadline = now_ms() + g_wait_limit_ms;
  Io io = Io::done;
  if (d->vyb_requests == 0) {
    io = write_all(d->vyb_request, flag ? "@..C\n" : "@..B\n", 5, deadline);
    ++d->vyb_requests;
  }
  if (io == Io::done && data && length > 0)
    io = write_all(d->vyb_request, data, static_cast<size_t>(length), deadline);
  if (io == Io::done) io = write_all(d->vyb_request, "\n", 1, deadline);
  if (io == Io::done) {
    // The acknowledgement; its content is not looked at, and an end of
    // file is no death.
    char acknowledgement[kAcknowledgementBytes];
    read_some(d->vyb_reply, acknowledgement, sizeof acknowledgement, deadline, &io);
  }
  if (io == Io::broken || io == Io::stalled) vyb_gone(d, io);
  return 0;
}

int32_t vurvyb(char *buffer, int32_t size) {
  DisplayBlock *d = display();
  if (!d || d->vyb_pid == 0) return -1;
  const int64_t deadline = now_ms() + g_wait_limit_ms;
  int32_t total = 0;
  Io io = Io::done;
  while (buffer && total < size) {
    ssize_t n = read_some(d->vyb_reply, buffer + total, static_cast<size_t>(size - total), deadline, &io);
    if (n <= 0) break;
    total += static_cast<int32_t>(n);
  }
  if (io == Io::broken || io == Io::stalled) vyb_gone(d, io);
  return total;
}

int32_t vutmvyb(void) { return 0; }

int32_t vuchkvyb(void) {
  DisplayBlock *d = display();
  if (!d || d->vyb_pid <= 0) return 0;
  int status = 0;
  pid_t answer;
  do answer = waitpid(d->vyb_pid, &status, WNOHANG);
  while (answer < 0 && errno == EINTR);
  if (answer == 0) return 0;  // still running
  // Ended and reaped now, or no longer a child to wait for: either way its
  // id is not to be used again (it may be another process's soon).
  vyb_closed(d, Io::broken);
  return 1;
}

int32_t vuvybrun(void) {
  const DisplayBlock *d = display();
  return d && d->vyb_pid > 0 ? 1 : 0;
}

int32_t vustmimico(void) {
  DisplayBlock *d = display();
  if (!d) return kNoChild;
  int command[2], reply[2], signals[2];
  if (pipe2(command, O_CLOEXEC) != 0) return RC_NO_PIPE;
  if (pipe2(reply, O_CLOEXEC) != 0) {
    close_pair(command);
    return RC_NO_PIPE;
  }
  if (pipe2(signals, O_CLOEXEC) != 0) {
    close_pair(command);
    close_pair(reply);
    return RC_NO_PIPE;
  }
  static char name[] = "mimico", stdio[] = "-stdio", option[] = "-name", value[] = "ZYN";
  char *argv[] = {name, stdio, option, value, nullptr};
  const int32_t ends[4] = {command[0], reply[1], -1, signals[1]};
  int32_t pid = start_helper(hu_mimico_path(), argv, ends, 4);
  close(command[0]);
  close(reply[1]);
  close(signals[1]);
  if (pid <= 0) {
    close(command[1]);
    close(reply[0]);
    close(signals[0]);
    return kNoChild;
  }
  d->mimico_command = command[1];
  d->mimico_reply = reply[0];
  d->mimico_signal = signals[0];
  d->mimico_running = 1;
  return 0;
}

int32_t vutmmimico(void) {
  DisplayBlock *d = display();
  if (!d || !d->mimico_running) return 0;
  write_all(d->mimico_command, "/", 1, now_ms() + g_wait_limit_ms);
  return 0;
}

}  // extern "C"

namespace zyn::options {

int set_helper_wait_limit(int milliseconds) {
  const int before = g_wait_limit_ms;
  g_wait_limit_ms = milliseconds;
  return before;
}

}  // namespace zyn::options
