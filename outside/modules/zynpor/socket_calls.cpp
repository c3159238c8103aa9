// The stand-in socket services' routines over BSD sockets. Every host
// descriptor is non-blocking: accept never waits, and receive, send and
// connect wait with poll for a bounded time (ZYNPOR_RECEIVE_LIMIT and
// ZYNPOR_SEND_LIMIT in milliseconds, two minutes and ten seconds by
// default), so no caller is held by a silent or slow peer for longer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "comms_standin.h"
#include "rc_sockets.h"
#include "socket_table.h"
#include "util_peers.h"
#include "zynpor_calls.h"

namespace zyn::zynpor {
namespace {

constexpr int32_t kReceiveLimitMs = 120000;
constexpr int32_t kSendLimitMs = 10000;

// Pins a handle for the length of one call.
class Pinned {
 public:
  explicit Pinned(WqsHandle handle) : row_(pin(handle)) {}
  ~Pinned() {
    if (row_ >= 0) unpin(row_);
  }
  bool ok() const { return row_ >= 0; }
  int fd() const { return rows[row_].fd; }
  int32_t row() const { return row_; }

 private:
  int32_t row_;
};

// Waits until the descriptor can do `events`; false on time-out or error.
bool wait_for(int fd, short events, int32_t limit_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, limit_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Serving a socket arms its registration again.
void rearm(int32_t row) {
  pthread_mutex_lock(&table_lock);
  bool changed = rows[row].ecb && !rows[row].armed;
  rows[row].armed = rows[row].ecb != nullptr;
  pthread_mutex_unlock(&table_lock);
  if (changed) wake_readiness();
}

sockaddr_in ipv4(uint32_t address, int32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address ? address : INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

int32_t wqssock(int32_t kind, int64_t, int32_t, void *, WqsHandle *out) {
  if (!out) return RC_SOCKET_BAD_ARGUMENT;
  *out = 0;
  if (kind != kSocketKindStream) return RC_SOCKET_BAD_ARGUMENT;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return RC_SOCKET_HOST_ERROR;
  WqsHandle handle = open_row(fd);
  if (!handle) {
    close(fd);
    return RC_SOCKET_TABLE_FULL;
  }
  *out = handle;
  return 0;
}

int32_t wqsbind(WqsHandle socket, uint32_t address, int32_t, int32_t port, int32_t flags) {
  Pinned s(socket);
  if (!s.ok() || port < 0 || port > 0xFFFF) return -1;
  if (flags & kSocketBindReuse) {
    int on = 1;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a = ipv4(address, port);
  if (flags & kSocketBindAnyAddress) a.sin_addr.s_addr = htonl(INADDR_ANY);
  return bind(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 ? 0 : -1;
}

int32_t wqslist(WqsHandle socket, int32_t backlog) {
  Pinned s(socket);
  if (!s.ok()) return -1;
  if (listen(s.fd(), backlog) != 0) return -1;
  pthread_mutex_lock(&table_lock);
  rows[s.row()].listening = true;
  pthread_mutex_unlock(&table_lock);
  return 0;
}

int32_t wqsrsoc(WqsHandle socket, ECB *ecb) {
  if (!ecb) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  // A test switch: registration fails as when the host refuses the poll.
  if (standin_env_number("ZYNPOR_REFUSE_REGISTRATION", 0) != 0) return RC_SOCKET_HOST_ERROR;
  // Runs in the registering task: the task manager hands out its external
  // post here, for the readiness thread to use later.
  ExternalPostRecord poster{};
  wtforev(&poster, ecb);
  if (!poster.post) return RC_SOCKET_HOST_ERROR;
  start_readiness();
  pthread_mutex_lock(&table_lock);
  rows[s.row()].ecb = ecb;
  rows[s.row()].poster = poster;
  rows[s.row()].armed = true;
  pthread_mutex_unlock(&table_lock);
  wake_readiness();
  return 0;
}

int32_t wqsureg(WqsHandle socket) {
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  pthread_mutex_lock(&table_lock);
  rows[s.row()].ecb = nullptr;
  rows[s.row()].armed = false;
  pthread_mutex_unlock(&table_lock);
  wake_readiness();
  return 0;
}

int32_t wqsacpt(WqsHandle listening, void *, WqsHandle *connection, int64_t, int64_t) {
  if (!connection) return RC_SOCKET_BAD_ARGUMENT;
  *connection = 0;
  Pinned s(listening);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  int fd = accept4(s.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  int saved = errno;
  rearm(s.row());
  if (fd < 0) return saved == EAGAIN || saved == EWOULDBLOCK ? RC_SOCKET_WOULD_BLOCK : RC_SOCKET_HOST_ERROR;
  pthread_mutex_lock(&table_lock);
  bool check_peer = rows[s.row()].trusted_peers_only;
  pthread_mutex_unlock(&table_lock);
  // Looked up while the peer is surely connected: before anything is read.
  bool refused = check_peer && !peers::peer_is_trusted(fd);
  WqsHandle handle = open_row(fd);
  if (!handle) {
    close(fd);
    return RC_SOCKET_TABLE_FULL;
  }
  *connection = handle;
  return refused ? RC_SOCKET_PEER_REFUSED : 0;
}

int32_t wqsconn(WqsHandle socket, uint32_t address, int32_t port) {
  if (port <= 0 || port > 0xFFFF) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  sockaddr_in a = ipv4(address, port);
  if (connect(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return 0;
  if (errno != EINPROGRESS) return RC_SOCKET_HOST_ERROR;
  if (!wait_for(s.fd(), POLLOUT, standin_env_number("ZYNPOR_SEND_LIMIT", kSendLimitMs))) return RC_SOCKET_TIMED_OUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return RC_SOCKET_HOST_ERROR;
  return 0;
}

int32_t wqsrecv(WqsHandle connection, void *buffer, int64_t *length, int64_t) {
  if (!length) return RC_SOCKET_BAD_ARGUMENT;
  int64_t room = *length;
  *length = 0;
  if (!buffer || room <= 0) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  int32_t limit = standin_env_number("ZYNPOR_RECEIVE_LIMIT", kReceiveLimitMs);
  for (;;) {
    ssize_t n = recv(s.fd(), buffer, static_cast<size_t>(room), 0);
    if (n > 0) {
      *length = n;
      rearm(s.row());
      return 0;
    }
    if (n == 0) return RC_SOCKET_PEER_CLOSED;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return RC_SOCKET_HOST_ERROR;
    if (!wait_for(s.fd(), POLLIN, limit)) return RC_SOCKET_TIMED_OUT;
  }
}

int32_t wqssend(WqsHandle connection, const void *bytes, int64_t length, int64_t) {
  if (length < 0 || (length > 0 && !bytes)) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  int32_t limit = standin_env_number("ZYNPOR_SEND_LIMIT", kSendLimitMs);
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t n = send(s.fd(), p, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      length -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) return RC_SOCKET_PEER_CLOSED;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(s.fd(), POLLOUT, limit)) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? RC_SOCKET_TIMED_OUT : RC_SOCKET_HOST_ERROR;
  }
  return 0;
}

int32_t wqssopt(WqsHandle socket, int32_t code, int64_t value) {
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (code != kSocketOptionTrustedPeersOnly || (value != 0 && value != 1)) return RC_SOCKET_BAD_ARGUMENT;
  pthread_mutex_lock(&table_lock);
  rows[s.row()].trusted_peers_only = value == 1;
  pthread_mutex_unlock(&table_lock);
  return 0;
}

int32_t wqsclos(WqsHandle socket) { return close_row(socket) ? 0 : RC_SOCKET_BAD_HANDLE; }

int32_t wqsdrdy(WqsHandle socket, int64_t *bytes) {
  if (!bytes) return RC_SOCKET_BAD_ARGUMENT;
  *bytes = 0;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  int count = 0;
  if (ioctl(s.fd(), FIONREAD, &count) != 0) return RC_SOCKET_HOST_ERROR;
  *bytes = count;
  return 0;
}

int32_t wqsgtpt(WqsHandle socket, int32_t *port) {
  if (!port) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getsockname(s.fd(), reinterpret_cast<sockaddr *>(&a), &length) != 0) return RC_SOCKET_HOST_ERROR;
  *port = ntohs(a.sin_port);
  return 0;
}

}  // namespace zyn::zynpor
