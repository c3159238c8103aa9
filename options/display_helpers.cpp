// The helper programs beside the supervisor: the batch driver monitor
// `vyb` (started when VYB is set; modules send it requests through vtbl
// slot 38 and it acknowledges each) and the emulator `mimico` of the
// KESTREL display, whose pipe ends the KESTREL drivers find in the
// display block.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "display_state.h"
#include "host_access.h"
#include "rc_common.h"

using namespace zyn::options;

namespace {

constexpr size_t kPathBytes = 1024;
constexpr size_t kAcknowledgementBytes = 256;
constexpr char kVybModule[] = "vyb     ";
constexpr char kVybInstalled[] = "!ZYNROOT/utilities/bin/vyb";
constexpr int32_t kNoChild = 4;  // vustmimico: the child process could not be made

char g_vyb_path[kPathBytes];

enum class Io { done, broken, failed };

Io write_all(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EPIPE ? Io::broken : Io::failed;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return Io::done;
}

void vyb_died(DisplayBlock *d) {
  d->vyb_pid = 0;
  display_log("Warning:  The batch driver monitor has died. %n");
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
  Io io = Io::done;
  if (d->vyb_requests == 0) {
    io = write_all(d->vyb_request, flag ? "@..C\n" : "@..B\n", 5);
    ++d->vyb_requests;
  }
  if (io == Io::done && data && length > 0) io = write_all(d->vyb_request, data, static_cast<size_t>(length));
  if (io == Io::done) io = write_all(d->vyb_request, "\n", 1);
  if (io == Io::done) {
    char acknowledgement[kAcknowledgementBytes];
    ssize_t n;
    do {
      n = read(d->vyb_reply, acknowledgement, sizeof acknowledgement);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EPIPE) io = Io::broken;
  }
  if (io == Io::broken) vyb_died(d);
  return 0;
}

int32_t vurvyb(char *buffer, int32_t size) {
  DisplayBlock *d = display();
  if (!d || d->vyb_pid == 0) return -1;
  int32_t total = 0;
  while (buffer && total < size) {
    ssize_t n = read(d->vyb_reply, buffer + total, static_cast<size_t>(size - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) vyb_died(d);
    if (n <= 0) break;
    total += static_cast<int32_t>(n);
  }
  return total;
}

int32_t vutmvyb(void) { return 0; }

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
  write_all(d->mimico_command, "/", 1);
  return 0;
}

}  // extern "C"
