// The debug monitor's raw-socket server: its listening ports, the SIGPOLL
// handler and the monitor thread that accepts and serves connections. The
// handler does nothing but wake the thread: a client that stays connected
// and silent then holds the monitor thread alone, never the task or the
// supervisor thread the signal interrupted. Connections are non-blocking
// and every wait on them is bounded.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "boot_gcb.h"
#include "host/helper_threads.h"
#include "options_message_vector.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"
#include "tasks_services.h"
#include "reb_log.h"
#include "util_services.h"

namespace zyn::tasks {
namespace {

constexpr int kBacklog = 5;
constexpr int kPortTries = 10;
constexpr int kWriteWaitMs = 10000;  // a client that reads nothing for this long loses its reply
constexpr int kRetryWithoutTaskMs = 250;

MonitorPort ports[kMonitorPorts];
MonitorPort *port_list[kMonitorPorts];
std::atomic<int32_t> record_count{0};
std::atomic<int32_t> listed_count{0};
pthread_mutex_t ports_lock = PTHREAD_MUTEX_INITIALIZER;

int wake_pipe[2] = {-1, -1};
pthread_t server_thread;
bool thread_started = false;
std::atomic<bool> stopping{false};
std::atomic<int32_t> idle_limit_ms{120000};

// The task the dispatcher last ran: the server threads are not tasks, so
// the thread's own task is no answer for them.
REB *dispatched_reb() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block || !g->task_block->current_task) return nullptr;
  return g->task_block->current_task->current_reb;
}

bool running_task_has_reb() { return dispatched_reb() != nullptr; }

// A warning or error text in a REB's log (slot 26 of the message vector),
// the running task's when `reb` is null.
void log_text(void *reb, const char *format, const char *text = "") {
  reb_log_line(reb ? reb : dispatched_reb(), format, text);
}

// Closes a connection the monitor served; a descriptor attached to packet
// connections leaves them first.
void close_connection(int fd) {
  detach_packet_descriptor(fd);
  close(fd);
}

bool wait_for(int fd, short events, int limit_ms) {
  pollfd p[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
  int n = wake_pipe[0] >= 0 ? 2 : 1;
  for (;;) {
    if (stopping.load()) return false;
    int r = poll(p, n, limit_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (p[0].revents) return true;
    // Only the wake pipe: a connection attempt or the stop. Connection
    // attempts wait for this connection to end; the stop ends it.
    if (stopping.load()) return false;
    char drain[16];
    (void)!read(wake_pipe[0], drain, sizeof drain);
  }
}

void serve_connection(int fd) {
  char greeting[128];
  monitor_greeting(greeting, sizeof greeting);
  if (send_msg(fd, greeting) != 0) {
    close_connection(fd);
    return;
  }
  char line[kMonitorLineBytes + 1];
  for (;;) {
    if (!receive_msg(fd, line, dispatched_reb())) break;
    int32_t result = monitor_dispatch(line, fd);
    if (result > 0) continue;
    if (result == 0) break;
    return;  // left open: the monitor reads it no more
  }
  close_connection(fd);
}

// Accepts while connections are pending, first ready port first.
void serve_pending() {
  while (!stopping.load() && running_task_has_reb()) {
    fd_set ready;
    FD_ZERO(&ready);
    int top = -1;
    int32_t n = listed_count.load();
    for (int32_t i = 0; i < n; i++) {
      int fd = port_list[i]->fd;
      if (fd < 0 || fd >= FD_SETSIZE) continue;
      FD_SET(fd, &ready);
      if (fd > top) top = fd;
    }
    if (top < 0) return;
    timeval zero{};
    if (select(top + 1, &ready, nullptr, nullptr, &zero) <= 0) return;
    MonitorPort *first = nullptr;
    for (int32_t i = 0; i < n && !first; i++)
      if (port_list[i]->fd >= 0 && port_list[i]->fd < FD_SETSIZE && FD_ISSET(port_list[i]->fd, &ready))
        first = port_list[i];
    if (!first) return;
    int fd = make_connection(first);
    if (fd < 0) continue;
    serve_connection(fd);
  }
}

// The monitor thread: waits for the handler's wake-up or a listening
// socket; signal-driven I/O is the normal path, the poll on the listening
// sockets covers hosts and emulators that do not raise SIGPOLL.
void *monitor_thread(void *) {
  pollfd p[kMonitorPorts + 1];
  bool task_missing = false;
  while (!stopping.load()) {
    int n = 0;
    p[n++] = {wake_pipe[0], POLLIN, 0};
    int32_t count = listed_count.load();
    if (!task_missing)
      for (int32_t i = 0; i < count; i++)
        if (port_list[i]->fd >= 0) p[n++] = {port_list[i]->fd, POLLIN, 0};
    int r = poll(p, n, task_missing ? kRetryWithoutTaskMs : -1);
    if (r < 0 && errno != EINTR) break;
    if (stopping.load()) break;
    if (p[0].revents & POLLIN) {
      char drain[64];
      (void)!read(wake_pipe[0], drain, sizeof drain);
    }
    task_missing = !running_task_has_reb();
    if (!task_missing) serve_pending();
  }
  return nullptr;
}

void start_thread() {
  if (thread_started) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  stopping.store(false);
  if (start_helper_thread(&server_thread, monitor_thread, nullptr)) thread_started = true;
}

void stop_thread() {
  if (!thread_started) return;
  stopping.store(true);
  (void)!write(wake_pipe[1], "x", 1);
  if (!pthread_equal(pthread_self(), server_thread)) pthread_join(server_thread, nullptr);
  else pthread_detach(server_thread);
  thread_started = false;
  close(wake_pipe[0]);
  close(wake_pipe[1]);
  wake_pipe[0] = wake_pipe[1] = -1;
}

// Opens and lists a raw port in signal-driven mode.
MonitorPort *add_raw_port(int32_t port) {
  if (record_count.load() >= kMonitorPorts) return nullptr;
  int32_t bound = port;
  int fd = server_connect(&bound);
  if (fd < 0) return nullptr;
  MonitorPort *record = monitor_list_port(bound, fd, nullptr);
  if (!record) {
    close(fd);
    return nullptr;
  }
  set_async(fd, 1);
  start_thread();
  return record;
}

}  // namespace

in_addr monitor_bind_address() {
  in_addr a{};
  a.s_addr = htonl(INADDR_LOOPBACK);
  const char *named = getenv("SERVER_ADDRESS");
  in_addr parsed{};
  if (named && *named && inet_pton(AF_INET, named, &parsed) == 1) a = parsed;
  return a;
}

MonitorPort *monitor_list_port(int32_t port, int32_t fd, void *wqs_socket) {
  pthread_mutex_lock(&ports_lock);
  MonitorPort *record = nullptr;
  int32_t n = record_count.load();
  if (n < kMonitorPorts) {
    record = &ports[n];
    *record = MonitorPort{};
    record->port = port;
    record->fd = fd;
    record->wqs_socket = wqs_socket;
    port_list[n] = record;
    record_count.store(n + 1);
    listed_count.store(n + 1);
  }
  pthread_mutex_unlock(&ports_lock);
  return record;
}

bool monitor_unlist_port(MonitorPort *record) {
  pthread_mutex_lock(&ports_lock);
  int32_t n = record_count.load();
  bool last = n > 0 && port_list[n - 1] == record;
  if (last) {
    listed_count.store(n - 1);
    record_count.store(n - 1);
    port_list[n - 1] = nullptr;
    *record = MonitorPort{};
  }
  pthread_mutex_unlock(&ports_lock);
  return last;
}

void monitor_greeting(char *out, size_t room) {
  HostInfoVector info{};
  wzosinf(&info);
  const char *os = info.os_name ? info.os_name : "";
  int os_length = info.os_name ? info.os_name_length : 0;
  if (os_length < 0) os_length = 0;
  snprintf(out, room, "230 Welcome to ZYN %16.16s on %*.*s!\n", info.short_release, os_length, os_length, os);
}

int32_t monitor_port_count() { return listed_count.load(); }
MonitorPort *monitor_port_at(int32_t index) {
  return index >= 0 && index < listed_count.load() ? port_list[index] : nullptr;
}
bool monitor_thread_running() { return thread_started; }
void monitor_set_idle_limit(int32_t milliseconds) { idle_limit_ms.store(milliseconds); }

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t htserv(void) {
  struct sigaction action{};
  action.sa_handler = vvtsigio;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the signal lands on any thread, which must not see
  // its own reads and waits fail for a client's connection.
  action.sa_flags = SA_RESTART;
  sigaction(SIGPOLL, &action, nullptr);
  const char *named = getenv("SERVER_PORT");
  int32_t base = named ? atoi(named) : 0;
  if (base == 0) base = static_cast<int32_t>(getuid()) | kMonitorPortBase;
  for (int i = 0; i < kPortTries && record_count.load() < kMonitorPorts; i++)
    if (add_raw_port(base + i)) return 0;
  return 1;
}

int32_t htservt(void) {
  stop_thread();
  monitor_wqs_end();
  pthread_mutex_lock(&ports_lock);
  int32_t n = listed_count.load();
  for (int32_t i = 0; i < n; i++) {
    MonitorPort *p = port_list[i];
    if (p->fd >= 0) {
      set_async(p->fd, 0);
      close(p->fd);
      p->fd = -1;
    }
    port_list[i] = nullptr;
    *p = MonitorPort{};
  }
  // Every port is closed: the list is emptied, so that a later start lists
  // the ports it opens rather than finding ten closed ones.
  listed_count.store(0);
  record_count.store(0);
  pthread_mutex_unlock(&ports_lock);
  return n;
}

MonitorPort *vtadport(int32_t port) { return add_raw_port(port); }

void vvtsigio(int) {
  if (!running_task_has_reb()) return;
  int saved = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], "s", 1);
  errno = saved;
}

int32_t server_connect(int32_t *port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = monitor_bind_address();
  address.sin_port = htons(static_cast<uint16_t>(*port));
  if (*port < 0 || *port > 0xffff || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, kBacklog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    log_text(nullptr, "Serv getsockname ");
  else
    *port = ntohs(address.sin_port);
  return fd;
}

int32_t set_async(int32_t fd, int32_t on) {
  int32_t rc = 0;
  int owner = getpid();
  if (ioctl(fd, SIOCSPGRP, &owner) != 0) {
    log_text(nullptr, "Warning:(htserv) ioctl SIOCSPGRP Failed: %s", strerror(errno));
    rc = 1;
  }
  int flag = on;
  if (ioctl(fd, FIOASYNC, &flag) != 0) {
    log_text(nullptr, "Warning:(htserv) ioctl FIOASYNC Failed: %s", strerror(errno));
    rc = 1;
  }
  return rc;
}

int32_t make_connection(MonitorPort *port) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(port->fd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return -1;
  set_async(fd, 0);
  return fd;
}

int32_t receive_msg(int32_t fd, char *buffer, void *reb) {
  for (;;) {
    ssize_t n = recv(fd, buffer, kMonitorLineBytes, 0);
    if (n > 0) {
      buffer[n] = '\0';
      return 1;
    }
    if (n == 0) return 0;
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
        // A non-blocking connection waits, bounded, for its next line.
        if (wait_for(fd, POLLIN, idle_limit_ms.load())) continue;
        log_text(reb, "    recv would block for non-blocking socket");
        return 0;
      case EBADF:
      case EFAULT:
      case EINVAL:
      case ENOTSOCK:
      case EMSGSIZE:
      case EOPNOTSUPP:
        log_text(reb, "    Bad arg, socket, out-of-band data, bad msghdr");
        return 0;
      case ENOTCONN:
        log_text(reb, "    recv on socket not yet connected");
        return 0;
      case ETIMEDOUT:
        log_text(reb, "    timeout during connect or transmit");
        return 0;
      default:
        return 0;
    }
  }
}

int32_t send_msg(int32_t fd, const char *text) {
  size_t length = strlen(text);
  sigset_t none, poll_set, saved;
  bool blocked = sigemptyset(&none) == 0 && sigemptyset(&poll_set) == 0 && sigaddset(&poll_set, SIGPOLL) == 0 &&
                 pthread_sigmask(SIG_BLOCK, &poll_set, &saved) == 0;
  int32_t rc = 0;
  size_t done = 0;
  while (done < length) {
    ssize_t n = send(fd, text + done, length - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && wait_for(fd, POLLOUT, kWriteWaitMs)) continue;
    rc = 1;
    break;
  }
  if (blocked) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return rc;
}

void ht_block_server(void) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPOLL);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ht_unblock_server(void) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPOLL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int32_t htwritesock(int64_t descriptor_word, const void *data, int64_t length) {
  int fd = static_cast<int>(descriptor_word & 0xffffff);
  const char *bytes = static_cast<const char *>(data);
  if (length < 0) return -1;
  // A monitor that went away must not end the process with SIGPIPE; a
  // descriptor that is not a socket is written plainly.
  bool socket = true;
  while (length > 0) {
    ssize_t n = socket ? send(fd, bytes, static_cast<size_t>(length), MSG_NOSIGNAL) : -1;
    if (socket && n < 0 && errno == ENOTSOCK) socket = false;
    if (!socket) n = write(fd, bytes, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    // The sender is a task, not the monitor thread: it waits on the
    // descriptor alone, bounded, and leaves the monitor's wake-ups alone.
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd, POLLOUT, 0};
      int r;
      do r = poll(&p, 1, kWriteWaitMs);
      while (r < 0 && errno == EINTR);
      if (r > 0) continue;
    }
    if (n <= 0) return -1;
    bytes += n;
    length -= n;
  }
  return 0;
}

}  // extern "C"
