// The debug monitor's raw-socket server: its listening ports, the SIGPOLL
// handler and the monitor thread that accepts and serves connections. The
// handler does nothing but wake the thread: a client that stays connected
// and silent then holds the monitor thread alone, never the task or the
// supervisor thread the signal interrupted. Connections are non-blocking
// and every wait on them is bounded, by the idle limit and by the
// connection's whole time. Only peers that run as this process's user or
// as root are served. Connections left open by "return" are watched for
// their peer's end and closed then. A port whose accept fails for want of
// descriptors or memory rests a while instead of being tried at once.
// htservt stops the thread and removes the handler before it returns, so
// nothing of the monitor runs once termination goes on.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "base_gcb.h"
#include "host/helper_threads.h"
#include "options_message_vector.h"
#include "tasks_monitor.h"
#include "tasks_packets.h"
#include "tasks_services.h"
#include "reb_log.h"
#include "util_peers.h"
#include "util_services.h"

namespace zyn::tasks {
namespace {

constexpr int kBacklog = 5;
constexpr int kPortTries = 10;
constexpr int kWriteWaitMs = 10000;  // a client that reads nothing for this long loses its reply
constexpr int kRetryWithoutTaskMs = 250;
constexpr int32_t kHeldConnections = kMonitorHeld;
constexpr int kDrainRounds = 16;          // reads of a left-open connection per wake-up

MonitorPort ports[kMonitorPorts];
MonitorPort *port_list[kMonitorPorts];
std::atomic<int32_t> record_count{0};
std::atomic<int32_t> listed_count{0};
pthread_mutex_t ports_lock = PTHREAD_MUTEX_INITIALIZER;

// The SIGPOLL handler writes a byte to `handler_wake` (the wake pipe's
// write end) while it may; htservt sets it to -1 and then waits until no
// handler runs any more before the pipe is closed.
std::atomic<int> handler_wake{-1};
std::atomic<int32_t> handlers_running{0};
bool handler_installed = false;
struct sigaction previous_action;

int wake_pipe[2] = {-1, -1};
pthread_t server_thread;
bool thread_started = false;
std::atomic<bool> stopping{false};
std::atomic<int32_t> idle_limit_ms{120000};
std::atomic<int32_t> connection_limit_ms{300000};
std::atomic<int32_t> accept_rest_ms{1000};
std::atomic<int64_t> accept_failures{0};

// Owned by the monitor thread (and by htservt once the thread has ended):
// the time each listed port rests until after a failed accept (0: not
// resting), and the connections "return" left open, oldest first.
int64_t resting_until[kMonitorPorts];
int held[kHeldConnections];
std::atomic<int32_t> held_count{0};

// The end of the connection being served on this thread (monotonic
// milliseconds; 0: no limit). Every wait of the connection stops there.
thread_local int64_t connection_deadline = 0;

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool time_is_up() { return connection_deadline != 0 && now_ms() >= connection_deadline; }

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

// One attempt to write a last line to a connection about to be closed: a
// client that reads nothing must not hold the monitor for it.
void send_now(int fd, const char *text) { (void)!send(fd, text, strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT); }

void drain_wake_pipe() {
  char drain[64];
  while (read(wake_pipe[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
  }
}

// Waits until `fd` can do `events`, at most `limit_ms` and never past the
// connection's end; false on time-out, error or the monitor's stop.
// Wake-ups meanwhile (connection attempts) do not restart the wait.
bool wait_for(int fd, short events, int limit_ms) {
  int64_t end = now_ms() + limit_ms;
  if (connection_deadline != 0 && connection_deadline < end) end = connection_deadline;
  for (;;) {
    if (stopping.load()) return false;
    int64_t left = end - now_ms();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {wake_pipe[0], POLLIN, 0}};
    int r = poll(p, wake_pipe[0] >= 0 ? 2 : 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    if (p[0].revents) return true;
    // Only the wake pipe: a connection attempt or the stop. Connection
    // attempts wait for this connection to end; the stop ends it.
    if (stopping.load()) return false;
    drain_wake_pipe();
  }
}

// Keeps a connection "return" left open; the command checked for room.
void hold(int fd) {
  int32_t n = held_count.load();
  if (n >= kHeldConnections) {
    close_connection(fd);
    return;
  }
  held[n] = fd;
  held_count.store(n + 1);
}

void drop_held(int32_t index) {
  int32_t n = held_count.load();
  close_connection(held[index]);
  memmove(held + index, held + index + 1, sizeof held[0] * static_cast<size_t>(n - index - 1));
  held_count.store(n - 1);
}

// A left-open connection the poll named: what its peer sends is read and
// dropped (the monitor reads no more commands there), and the connection
// is closed once the peer is gone.
void look_at_held(int fd, short revents) {
  int32_t index = -1;
  for (int32_t i = 0; i < held_count.load() && index < 0; i++)
    if (held[i] == fd) index = i;
  if (index < 0) return;
  bool gone = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  for (int round = 0; !gone && (revents & POLLIN) && round < kDrainRounds; round++) {
    char scratch[4096];
    ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  if (gone) drop_held(index);
}

// The peer, its user checked, is greeted and served until it ends, the
// command says so, or its time is up.
void serve_connection(int fd) {
  if (!zyn::peers::peer_is_trusted(fd)) {
    send_now(fd, kMonitorRefusedReply);
    // What the peer sent already is dropped, so that the close ends the
    // connection in order rather than resetting it over the reply.
    char scratch[kMonitorLineBytes];
    (void)!recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    close(fd);
    return;
  }
  connection_deadline = now_ms() + connection_limit_ms.load();
  char greeting[128];
  monitor_greeting(greeting, sizeof greeting);
  if (send_msg(fd, greeting) != 0) {
    connection_deadline = 0;
    close_connection(fd);
    return;
  }
  char line[kMonitorLineBytes + 1];
  for (;;) {
    if (time_is_up() || !receive_msg(fd, line, dispatched_reb())) break;
    int32_t result = monitor_dispatch(line, fd);
    if (result > 0) continue;
    if (result == 0) break;
    connection_deadline = 0;
    hold(fd);  // left open: the monitor reads no command there any more
    return;
  }
  if (time_is_up()) send_now(fd, kMonitorTimeUpReply);
  connection_deadline = 0;
  close_connection(fd);
}

// Accept failures that end with the connection that failed; any other
// (no descriptor, no memory, a broken socket) would fail again at once.
bool passing_accept_failure(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Accepts while connections are pending, first ready port first.
void serve_pending() {
  while (!stopping.load() && running_task_has_reb()) {
    pollfd p[kMonitorPorts];
    int32_t which[kMonitorPorts];
    int n = 0;
    int64_t now = now_ms();
    int32_t count = listed_count.load();
    for (int32_t i = 0; i < count; i++) {
      if (port_list[i]->fd < 0 || resting_until[i] > now) continue;
      p[n] = {port_list[i]->fd, POLLIN, 0};
      which[n++] = i;
    }
    if (n == 0 || poll(p, static_cast<nfds_t>(n), 0) <= 0) return;
    int32_t chosen = -1;
    for (int k = 0; k < n && chosen < 0; k++)
      if (p[k].revents) chosen = which[k];
    if (chosen < 0) return;
    int fd = make_connection(port_list[chosen]);
    if (fd >= 0) {
      serve_connection(fd);
    } else if (!passing_accept_failure(errno)) {
      accept_failures.fetch_add(1);
      resting_until[chosen] = now_ms() + accept_rest_ms.load();
    }
  }
}

// The monitor thread: waits for the handler's wake-up, a listening socket
// or a left-open connection; signal-driven I/O is the normal path, the poll
// on the listening sockets covers hosts and emulators that do not raise
// SIGPOLL. Resting ports are left out until their rest ends.
void *monitor_thread(void *) {
  pollfd p[1 + kMonitorPorts + kHeldConnections];
  bool task_missing = false;
  while (!stopping.load()) {
    int n = 0;
    int timeout = -1;
    p[n++] = {wake_pipe[0], POLLIN, 0};
    int64_t now = now_ms();
    int32_t count = listed_count.load();
    for (int32_t i = 0; i < count && !task_missing; i++) {
      if (port_list[i]->fd < 0) continue;
      if (resting_until[i] > now) {
        int left = static_cast<int>(resting_until[i] - now);
        if (timeout < 0 || left < timeout) timeout = left;
        continue;
      }
      p[n++] = {port_list[i]->fd, POLLIN, 0};
    }
    int first_held = n;
    for (int32_t i = 0; i < held_count.load(); i++) p[n++] = {held[i], POLLIN, 0};
    if (task_missing) timeout = kRetryWithoutTaskMs;
    int r = poll(p, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) break;
    if (stopping.load()) break;
    if (p[0].revents & POLLIN) drain_wake_pipe();
    for (int i = first_held; r > 0 && i < n; i++)
      if (p[i].revents) look_at_held(p[i].fd, p[i].revents);
    task_missing = !running_task_has_reb();
    if (!task_missing) serve_pending();
  }
  return nullptr;
}

void start_thread() {
  if (thread_started) return;
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  stopping.store(false);
  if (!start_helper_thread(&server_thread, monitor_thread, nullptr)) {
    close(wake_pipe[0]);
    close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  thread_started = true;
  handler_wake.store(wake_pipe[1]);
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

// Installs vvtsigio for SIGPOLL once, keeping what was there.
void install_handler() {
  if (handler_installed) return;
  struct sigaction action{};
  action.sa_handler = vvtsigio;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the signal lands on any thread, which must not see
  // its own reads and waits fail for a client's connection.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGPOLL, &action, &previous_action) != 0) return;
  if (previous_action.sa_handler == vvtsigio) {
    sigemptyset(&previous_action.sa_mask);
    previous_action.sa_handler = SIG_DFL;
    previous_action.sa_flags = 0;
  }
  handler_installed = true;
}

// Puts back what SIGPOLL did before htserv, and returns once no handler
// runs any more. A SIGPOLL still on its way is ignored rather than ending
// the process as it would by default.
void remove_handler() {
  handler_wake.store(-1);
  if (handler_installed) {
    struct sigaction current{};
    sigaction(SIGPOLL, nullptr, &current);
    if (current.sa_handler == vvtsigio) {
      struct sigaction restored = previous_action;
      if (restored.sa_handler == SIG_DFL) restored.sa_handler = SIG_IGN;
      sigaction(SIGPOLL, &restored, nullptr);
    }
    handler_installed = false;
  }
  while (handlers_running.load() != 0) sched_yield();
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
  install_handler();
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
    resting_until[n] = 0;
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
void monitor_set_connection_limit(int32_t milliseconds) { connection_limit_ms.store(milliseconds); }
int32_t monitor_connection_limit() { return connection_limit_ms.load(); }
void monitor_set_accept_rest(int32_t milliseconds) { accept_rest_ms.store(milliseconds); }
int64_t monitor_accept_failures() { return accept_failures.load(); }
int32_t monitor_held_connections() { return held_count.load(); }
bool monitor_can_hold() { return held_count.load() < kHeldConnections; }

void reset_monitor_ports() {
  pthread_mutex_lock(&ports_lock);
  for (int32_t i = 0; i < kMonitorPorts; i++) {
    ports[i] = MonitorPort{};
    port_list[i] = nullptr;
    resting_until[i] = 0;
  }
  record_count.store(0);
  listed_count.store(0);
  pthread_mutex_unlock(&ports_lock);
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t htserv(void) {
  install_handler();
  const char *named = getenv("SERVER_PORT");
  int32_t base = named ? atoi(named) : 0;
  if (base == 0) base = static_cast<int32_t>(getuid()) | kMonitorPortBase;
  int tried = 0, error = 0;
  for (int i = 0; i < kPortTries && record_count.load() < kMonitorPorts; i++, tried++) {
    errno = 0;
    if (add_raw_port(base + i)) return 0;
    error = errno;
  }
  // Another process (another user's, perhaps) holds every port: the
  // session runs on without a monitor, and says so.
  if (tried > 0) {
    char line[200];
    snprintf(line, sizeof line, "WARNING: The debug monitor has no port: none of ports %d to %d could be had (%s).",
             base, base + tried - 1, error != 0 ? strerror(error) : "no room for another port");
    log_text(nullptr, "%s", line);
  }
  return 1;
}

// Stops everything of the monitor before the caller frees anything it
// reads: no listening socket raises SIGPOLL any more, the handler is gone
// and none still runs, the threads of both servers have ended; then the
// connections left open and the ports are closed.
int32_t htservt(void) {
  int32_t n = listed_count.load();
  for (int32_t i = 0; i < n; i++)
    if (port_list[i]->fd >= 0) set_async(port_list[i]->fd, 0);
  remove_handler();
  stop_thread();
  monitor_wqs_end();
  while (held_count.load() > 0) drop_held(held_count.load() - 1);
  pthread_mutex_lock(&ports_lock);
  for (int32_t i = 0; i < n; i++) {
    MonitorPort *p = port_list[i];
    if (p->fd >= 0) {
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

// Only wakes the monitor thread, which looks at the running task itself:
// the handler reads nothing of the task manager, which may be going away
// on another thread.
void vvtsigio(int) {
  handlers_running.fetch_add(1);
  int saved = errno;
  int fd = handler_wake.load();
  if (fd >= 0) (void)!write(fd, "s", 1);
  errno = saved;
  handlers_running.fetch_sub(1);
}

int32_t server_connect(int32_t *port) {
  // Non-blocking: a connection that is gone by the time the monitor
  // accepts it must not hold the thread in accept.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = monitor_bind_address();
  address.sin_port = htons(static_cast<uint16_t>(*port));
  if (*port < 0 || *port > 0xffff || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(fd, kBacklog) != 0) {
    const int e = *port < 0 || *port > 0xffff ? EINVAL : errno;
    close(fd);
    errno = e;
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
        if (!time_is_up()) log_text(reb, "    recv would block for non-blocking socket");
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
