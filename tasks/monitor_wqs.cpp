// The debug monitor's socket-services server: listening ports made through
// the socket services of destination 443, whose readiness ECBs EVENTTSK
// looks at on every pass. EVENTTSK only accepts the connection; a thread
// of this server greets it and reads its lines, so a client that stays
// connected and silent holds that thread alone, never EVENTTSK or any
// other task. The socket services bound every wait on a connection, and
// the server bounds a connection's whole time. The listening sockets
// accept only peers that run as this process's user or as root; others
// are answered and closed. Connections left open by "return" are kept to
// a bounded number, the oldest closed first. An "abort" from either server
// is carried out here too: the crash path runs in a task, never on a
// server's thread.
#include <arpa/inet.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <chrono>

#include "host/helper_threads.h"
#include "rc_sockets.h"
#include "reb_log.h"
#include "socket_services.h"
#include "tasks_monitor.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr int32_t kWqsBacklog = 5;
constexpr int32_t kBindFlags = kSocketBindReuse | kSocketBindListen;
constexpr int32_t kWaitingConnections = 16;
constexpr int32_t kWqsHeldConnections = kMonitorWqsHeld;

int32_t send_text(int64_t connection, const char *text) { return send_wqs(connection, text) == 0 ? 0 : 1; }
const MonitorTransport kTransport = {send_text, true};

// Accepted connections waiting for the server thread, oldest first.
pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t queue_changed = PTHREAD_COND_INITIALIZER;
int64_t waiting[kWaitingConnections];
int32_t waiting_count = 0;
int64_t serving_now = 0;  // the connection the thread reads, 0 when none
bool wqs_thread_started = false;
bool wqs_stopping = false;
pthread_t wqs_server_thread;
// Connections "return" left open, oldest first (under queue_lock).
int64_t wqs_held[kWqsHeldConnections];
int32_t wqs_held_count = 0;

// Set by "abort" on a server's thread; EVENTTSK takes the crash path.
std::atomic<bool> abort_requested{false};

// Keeps a connection "return" left open; with no room the oldest kept
// one is closed (the socket services tell no peer's end without a read).
void wqs_hold(int64_t connection) {
  pthread_mutex_lock(&queue_lock);
  int64_t oldest = 0;
  if (wqs_held_count == kWqsHeldConnections) {
    oldest = wqs_held[0];
    memmove(wqs_held, wqs_held + 1, sizeof wqs_held[0] * static_cast<size_t>(--wqs_held_count));
  }
  wqs_held[wqs_held_count++] = connection;
  pthread_mutex_unlock(&queue_lock);
  if (oldest) wqsclos_DEST_443_4(oldest);
}

// Greets one connection and runs its command loop (see vvtwqsio) until
// the peer ends, a command says so or the connection's time is up (looked
// at between lines; each receive is bounded by the socket services).
void serve(int64_t connection) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(monitor_connection_limit());
  char line[kMonitorLineBytes + 1];
  monitor_greeting(line, sizeof line);
  if (send_wqs(connection, line) != 0) {
    wqsclos_DEST_443_4(connection);
    return;
  }
  for (;;) {
    if (receive_wqs(connection, line) != 1) break;
    int32_t result = monitor_dispatch_on(kTransport, line, connection);
    if (result == 0) break;
    if (result < 0) {
      wqs_hold(connection);  // left open: the monitor reads it no more
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      send_wqs(connection, kMonitorTimeUpReply);
      break;
    }
  }
  wqsclos_DEST_443_4(connection);
}

void *server_main(void *) {
  pthread_mutex_lock(&queue_lock);
  for (;;) {
    while (!wqs_stopping && waiting_count == 0) pthread_cond_wait(&queue_changed, &queue_lock);
    if (wqs_stopping) break;
    int64_t connection = waiting[0];
    memmove(waiting, waiting + 1, sizeof waiting[0] * static_cast<size_t>(--waiting_count));
    serving_now = connection;
    pthread_mutex_unlock(&queue_lock);
    serve(connection);
    pthread_mutex_lock(&queue_lock);
    serving_now = 0;
  }
  pthread_mutex_unlock(&queue_lock);
  return nullptr;
}

// Hands an accepted connection to the server thread; false when it cannot
// take it (no thread, or too many waiting).
bool hand_over(int64_t connection) {
  pthread_mutex_lock(&queue_lock);
  bool taken = false;
  if (!wqs_thread_started && !wqs_stopping)
    wqs_thread_started = start_helper_thread(&wqs_server_thread, server_main, nullptr);
  if (wqs_thread_started && !wqs_stopping && waiting_count < kWaitingConnections) {
    waiting[waiting_count++] = connection;
    pthread_cond_signal(&queue_changed);
    taken = true;
  }
  pthread_mutex_unlock(&queue_lock);
  return taken;
}

}  // namespace

bool monitor_request_abort() {
  TaskManagerBlock *b = tmb();
  if (!b || !b->event_task) return false;
  abort_requested.store(true);
  static ECB wake;
  return vtextpst(nullptr, &wake, 0) == 0;
}

int32_t monitor_wqs_waiting() {
  pthread_mutex_lock(&queue_lock);
  int32_t n = waiting_count;
  pthread_mutex_unlock(&queue_lock);
  return n;
}

void monitor_wqs_end() {
  pthread_mutex_lock(&queue_lock);
  bool joined = wqs_thread_started;
  wqs_stopping = true;
  int64_t current = serving_now;
  int64_t left[kWaitingConnections + kWqsHeldConnections];
  int32_t left_count = waiting_count;
  memcpy(left, waiting, sizeof waiting[0] * static_cast<size_t>(waiting_count));
  memcpy(left + left_count, wqs_held, sizeof wqs_held[0] * static_cast<size_t>(wqs_held_count));
  left_count += wqs_held_count;
  waiting_count = 0;
  wqs_held_count = 0;
  pthread_cond_signal(&queue_changed);
  pthread_mutex_unlock(&queue_lock);
  // Closing the connection in service wakes the thread's receive; its own
  // close after that finds the handle dead, which is harmless.
  if (current) wqsclos_DEST_443_4(current);
  for (int32_t i = 0; i < left_count; i++) wqsclos_DEST_443_4(left[i]);
  if (joined && !pthread_equal(pthread_self(), wqs_server_thread)) pthread_join(wqs_server_thread, nullptr);
  pthread_mutex_lock(&queue_lock);
  wqs_thread_started = false;
  wqs_stopping = false;
  pthread_mutex_unlock(&queue_lock);
  for (int32_t i = 0; i < monitor_port_count(); i++) {
    MonitorPort *p = monitor_port_at(i);
    if (!p || !p->wqs_socket) continue;
    wqsclos_DEST_443_4(reinterpret_cast<WqsHandle>(p->wqs_socket));
  }
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t htwqs(void) { return 1; }

void *vtwqscon(int32_t *port) {
  WqsHandle socket = 0;
  if (!port || wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, running_reb(), &socket) != 0 ||
      !socket)
    return nullptr;
  uint32_t address = ntohl(monitor_bind_address().s_addr);
  int32_t flags = kBindFlags | (address == INADDR_ANY ? kSocketBindAnyAddress : 0);
  int32_t bound = 0;
  // The socket services refuse, on this socket, peers that run as another
  // user; a port where they cannot is not opened.
  if (wqssopt_DEST_443_27(socket, kSocketOptionTrustedPeersOnly, 1) != 0 ||
      wqsbind_DEST_443_3(socket, address, 0, *port, flags) < 0 || wqslist_DEST_443_22(socket, kWqsBacklog) < 0) {
    wqsclos_DEST_443_4(socket);
    return nullptr;
  }
  // The port the host chose for port 0, as the raw server reads it back.
  if (wqsgtpt_DEST_443_18(socket, &bound) == 0) *port = bound;
  return reinterpret_cast<void *>(socket);
}

MonitorPort *vtadwqs(int32_t port) {
  if (monitor_port_count() >= kMonitorPorts) return nullptr;
  int32_t bound = port;
  void *socket = vtwqscon(&bound);
  if (!socket) return nullptr;
  MonitorPort *record = monitor_list_port(bound, -1, socket);
  if (!record) {
    wqsclos_DEST_443_4(reinterpret_cast<WqsHandle>(socket));
    return nullptr;
  }
  record->ready.flags |= ECB_EXTERNAL_POST;
  if (wqsrsoc_DEST_443_24(reinterpret_cast<WqsHandle>(socket), &record->ready) != 0) {
    // Nobody would ever accept on it: the port neither stays open nor
    // keeps one of the ten places.
    if (!monitor_unlist_port(record)) record->wqs_socket = nullptr;
    wqsclos_DEST_443_4(reinterpret_cast<WqsHandle>(socket));
    return nullptr;
  }
  return record;
}

int32_t vt_check_wqs(void) {
  if (abort_requested.exchange(false)) {
    if (const VtNeighbours &hooks = neighbours(); hooks.crash) hooks.crash();
  }
  int32_t n = monitor_port_count();
  for (int32_t i = 0; i < n; i++) {
    MonitorPort *p = monitor_port_at(i);
    if (!p || !p->wqs_socket || !p->ready.posted || p->ready.code != 0) continue;
    vvtwqsio(p);
    wtgclr(&p->ready);
  }
  return 0;
}

void vvtwqsio(MonitorPort *port) {
  if (!port || !port->wqs_socket || !running_reb()) return;
  int64_t connection = 0;
  if (make_wqsconn(port, &connection) != 0) return;
  if (!hand_over(connection)) wqsclos_DEST_443_4(connection);
}

int32_t make_wqsconn(MonitorPort *port, int64_t *connection) {
  if (!port || !connection) return -1;
  *connection = 0;
  WqsHandle accepted = 0;
  int32_t rc = wqsacpt_DEST_443_2(reinterpret_cast<WqsHandle>(port->wqs_socket), running_reb(), &accepted);
  if (static_cast<uint32_t>(rc) == static_cast<uint32_t>(RC_SOCKET_PEER_REFUSED) && accepted) {
    // A peer that runs as another user: told why, never served.
    send_wqs(accepted, kMonitorRefusedReply);
    wqsclos_DEST_443_4(accepted);
    return -1;
  }
  if (rc != 0) return -1;
  *connection = accepted;
  return 0;
}

int32_t receive_wqs(int64_t connection, char *buffer) {
  int64_t length = kMonitorLineBytes;
  if (wqsrecv_DEST_443_23(connection, buffer, &length) != 0) return -1;
  if (length < 0 || length > kMonitorLineBytes) length = 0;
  buffer[length] = '\0';
  return 1;
}

int32_t send_wqs(int64_t connection, const char *text) {
  return wqssend_DEST_443_25(connection, text, static_cast<int64_t>(strlen(text)), 0) == 0 ? 0 : -1;
}

}  // extern "C"
