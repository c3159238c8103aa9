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
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <cstdlib>

#include "comms_standin.h"
#include "rc_common.h"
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
  bool pipe() const { return rows[row_].pipe; }
  bool nonblocking() const { return rows[row_].nonblocking; }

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

// Serving a socket arms its registration again. Only a posted registration
// needs more: one still armed keeps its watch (in the descriptor wait, or
// pending in the kernel for the readiness thread, whose count tells it that
// what the kernel saw may be gone; see readiness.cpp).
void rearm(int32_t row, int32_t left = -1) {
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[row];
  r.left_by_receive = left;
  const bool posted = r.ecb && !r.armed;
  r.armed = r.ecb != nullptr;
  r.services++;
  if (posted && !arm(row)) wake_if_descriptors_gone();
  pthread_mutex_unlock(&table_lock);
}

// Writes to a pipe whose reader is gone answer EPIPE without ending the
// process: SIGPIPE is held for the write and a signal it raised taken back.
ssize_t write_pipe(int fd, const void *bytes, size_t length) {
  sigset_t pipe_only, previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  ssize_t n = write(fd, bytes, length);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &none) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

// What a send that moved nothing means: kSendAgain to try again (it was
// interrupted, or the socket took more within the limit), else the code.
constexpr int32_t kSendAgain = 1;
int32_t after_failed_send(int fd, ssize_t n) {
  if (n < 0 && errno == EINTR) return kSendAgain;
  if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return RC_SOCKET_PEER_CLOSED;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return wait_for(fd, POLLOUT, standin_env_number("ZYNPOR_SEND_LIMIT", kSendLimitMs)) ? kSendAgain
                                                                                          : RC_SOCKET_TIMED_OUT;
  return RC_SOCKET_HOST_ERROR;
}

// Pieces a caller may pass: a count not below zero, and pieces of lengths
// not below zero with an address for any byte.
bool pieces_valid(const WqsPiece *pieces, int64_t count) {
  if (count < 0 || (count > 0 && !pieces)) return false;
  for (int64_t i = 0; i < count; i++)
    if (pieces[i].length < 0 || (pieces[i].length > 0 && !pieces[i].address)) return false;
  return true;
}

// How far a send of several pieces has come: the first piece not wholly
// sent, and how much of it went.
class PieceCursor {
 public:
  static constexpr int kBatch = 64;
  PieceCursor(const WqsPiece *pieces, int64_t count) : pieces_(pieces), count_(count) {}
  bool done() const { return at_ >= count_; }
  // What is left, in at most kBatch parts (empty pieces left out): how many.
  int gather(iovec (&parts)[kBatch]) const {
    int n = 0;
    for (int64_t i = at_; i < count_ && n < kBatch; i++) {
      const int64_t skip = i == at_ ? offset_ : 0;
      if (pieces_[i].length > skip)
        parts[n++] = iovec{static_cast<char *>(const_cast<void *>(pieces_[i].address)) + skip,
                           static_cast<size_t>(pieces_[i].length - skip)};
    }
    return n;
  }
  // Past `sent` more bytes, and past the empty pieces that follow them.
  void advance(int64_t sent) {
    while (at_ < count_ && (sent > 0 || pieces_[at_].length == offset_)) {
      const int64_t left = pieces_[at_].length - offset_;
      if (sent >= left) {
        sent -= left;
        at_++;
        offset_ = 0;
      } else {
        offset_ += sent;
        sent = 0;
      }
    }
  }

 private:
  const WqsPiece *pieces_;
  int64_t count_;
  int64_t at_ = 0, offset_ = 0;
};

// The pieces in as few sends as the socket takes: a frame of header,
// description and data leaves as one segment, so the partner is not woken
// for its header alone and then again for the rest.
int32_t send_gathered(const Pinned &s, const WqsPiece *pieces, int64_t count) {
  PieceCursor cursor(pieces, count);
  while (!cursor.done()) {
    iovec parts[PieceCursor::kBatch];
    const int n = cursor.gather(parts);
    if (n == 0) return 0;
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(n);
    const ssize_t sent = sendmsg(s.fd(), &message, MSG_NOSIGNAL);
    if (sent > 0) {
      cursor.advance(sent);
      continue;
    }
    if (const int32_t rc = after_failed_send(s.fd(), sent); rc != kSendAgain) return rc;
  }
  return 0;
}

int32_t send_all(const Pinned &s, const void *bytes, int64_t length) {
  if (!s.pipe()) {
    const WqsPiece whole{bytes, length};
    return send_gathered(s, &whole, 1);
  }
  const char *p = static_cast<const char *>(bytes);
  while (length > 0) {
    ssize_t n = write_pipe(s.fd(), p, static_cast<size_t>(length));
    if (n > 0) {
      p += n;
      length -= n;
      continue;
    }
    if (const int32_t rc = after_failed_send(s.fd(), n); rc != kSendAgain) return rc;
  }
  return 0;
}

// Asks the host to report with every receive what it left waiting; a host
// (or a socket kind) that refuses sends no count, and every count asks it.
void report_what_is_left(int fd) {
  int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_INQ, &on, sizeof on);
}

// Address 0 is every local address, as the bind's callers mean it.
sockaddr_in ipv4(uint32_t address, int32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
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
  report_what_is_left(fd);
  WqsHandle handle = open_row(fd);
  if (!handle) {
    close(fd);
    return RC_SOCKET_TABLE_FULL;
  }
  *out = handle;
  return 0;
}

int32_t wqsbind(WqsHandle socket, uint32_t address, int32_t, int32_t port, int32_t flags) {
  if (port < 0 || port > 0xFFFF) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (flags & kSocketBindReuse) {
    int on = 1;
    setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a = ipv4(address, port);
  if (flags & kSocketBindAnyAddress) a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return 0;
  return errno == EADDRINUSE ? RC_SOCKET_ADDRESS_IN_USE : RC_SOCKET_HOST_ERROR;
}

int32_t wqslist(WqsHandle socket, int32_t backlog) {
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (listen(s.fd(), backlog) != 0) return RC_SOCKET_HOST_ERROR;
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
  // The running task registers with the descriptor wait; any other caller
  // gets the task manager's external post here, for the readiness thread
  // to use later.
  const bool task = at_task_level();
  ExternalPostRecord poster{};
  if (!task) {
    wtforev(&poster, ecb);
    if (!poster.post) return RC_SOCKET_HOST_ERROR;
  }
  learn_external_post();
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[s.row()];
  r.ecb = ecb;
  r.poster = poster;
  r.armed = true;
  r.services++;
  r.looked_from = descriptor_passes();  // a look right after the registration polls it
  if (task) {
    (void)arm(s.row());
  } else {
    (void)watch(s.row());
    wake_if_descriptors_gone();
  }
  pthread_mutex_unlock(&table_lock);
  return 0;
}

int32_t wqsureg(WqsHandle socket) {
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[s.row()];
  r.ecb = nullptr;
  r.armed = false;
  r.left_by_receive = -1;
  unwatch_reads(r);
  unwatch_tasks(r);
  pthread_mutex_unlock(&table_lock);
  return 0;
}

int32_t wqsacpt(WqsHandle listening, void *, WqsHandle *connection) {
  if (!connection) return RC_SOCKET_BAD_ARGUMENT;
  *connection = 0;
  Pinned s(listening);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  int fd = accept4(s.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  int saved = errno;
  if (fd < 0 && (saved == EMFILE || saved == ENFILE)) {
    // No descriptor to take the connection: the listener, ready all the
    // while, would be posted again at once. It rests until a socket of the
    // module is closed, and the connection waits in the host's backlog.
    pthread_mutex_lock(&table_lock);
    rest_listener(s.row());
    rows[s.row()].services++;
    pthread_mutex_unlock(&table_lock);
    return RC_SOCKET_HOST_ERROR;
  }
  rearm(s.row());
  if (fd < 0) return saved == EAGAIN || saved == EWOULDBLOCK ? RC_SOCKET_WOULD_BLOCK : RC_SOCKET_HOST_ERROR;
  pthread_mutex_lock(&table_lock);
  bool check_peer = rows[s.row()].trusted_peers_only;
  pthread_mutex_unlock(&table_lock);
  // Looked up while the peer is surely connected: before anything is read.
  bool refused = check_peer && !peers::peer_is_trusted(fd);
  report_what_is_left(fd);
  WqsHandle handle = open_row(fd);
  if (!handle) {
    close(fd);
    return RC_SOCKET_TABLE_FULL;
  }
  *connection = handle;
  return refused ? RC_SOCKET_PEER_REFUSED : 0;
}

int32_t wqsconn(WqsHandle socket, const char *address, int32_t length, int64_t, int64_t, int32_t port) {
  if (port <= 0 || port > 0xFFFF) return RC_SOCKET_BAD_ARGUMENT;
  sockaddr_in a{};
  if (!dotted_address(address, length, &a.sin_addr)) return RC_SOCKET_BAD_ARGUMENT;
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (s.pipe()) return RC_SOCKET_BAD_ARGUMENT;
  if (connect(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return 0;
  if (errno != EINPROGRESS) return RC_SOCKET_HOST_ERROR;
  if (!wait_for(s.fd(), POLLOUT, standin_env_number("ZYNPOR_SEND_LIMIT", kSendLimitMs))) return RC_SOCKET_TIMED_OUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return RC_SOCKET_HOST_ERROR;
  return 0;
}

// The row's registration is armed and watched one way or the other, so
// bytes that come later will be posted (under the lock).
bool posts_later_bytes(const SocketRow &r) { return r.ecb && r.armed && (r.in_fd_wait || r.watched); }

// A non-blocking receive right after a count that found nothing, on a
// socket whose registration is armed, answers would-block without asking
// the host again: what the count saw is what a receive would see, and
// bytes that came since are posted by that registration. Only once: a
// caller that asks again asks the host.
bool nothing_since_the_count(int32_t row) {
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[row];
  const bool nothing = r.drained && posts_later_bytes(r);
  r.drained = false;
  pthread_mutex_unlock(&table_lock);
  return nothing;
}

// One receive that also learns what it left waiting (TCP_INQ), so that the
// count a caller asks for next needs no call of its own; -1 in *left when
// the host tells nothing. A user-mode emulator may hand the host's integer
// over in the host's byte order: on a big-endian build only a zero, which
// reads the same either way, is taken.
ssize_t receive_counting(const Pinned &s, void *buffer, int64_t room, int32_t *left) {
  iovec part{buffer, static_cast<size_t>(room)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(s.fd(), &message, 0);
  if (n <= 0 || (message.msg_flags & MSG_CTRUNC)) return n;
  for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != IPPROTO_TCP || c->cmsg_type != TCP_CM_INQ || c->cmsg_len < CMSG_LEN(sizeof(int))) continue;
    int value = 0;
    memcpy(&value, CMSG_DATA(c), sizeof value);
    if (value < 0 || (std::endian::native == std::endian::big && value != 0)) continue;
    *left = value;
  }
  return n;
}

int32_t wqsrecv(WqsHandle connection, void *buffer, int64_t *length) {
  if (!length) return RC_SOCKET_BAD_ARGUMENT;
  int64_t room = *length;
  *length = 0;
  if (!buffer || room <= 0) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (s.nonblocking() && nothing_since_the_count(s.row())) {
    rearm(s.row());
    return RC_SOCKET_WOULD_BLOCK;
  }
  for (;;) {
    int32_t left = -1;
    ssize_t n = s.pipe() ? read(s.fd(), buffer, static_cast<size_t>(room)) : receive_counting(s, buffer, room, &left);
    if (n > 0) {
      *length = n;
      rearm(s.row(), left);
      return 0;
    }
    if (n == 0) return RC_SOCKET_PEER_CLOSED;
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) return RC_SOCKET_PEER_CLOSED;
    // The peer acknowledged nothing within the connection's bound.
    if (errno == ETIMEDOUT) return RC_SOCKET_TIMED_OUT;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return RC_SOCKET_HOST_ERROR;
    if (s.nonblocking()) {
      rearm(s.row());
      return RC_SOCKET_WOULD_BLOCK;
    }
    if (!wait_for(s.fd(), POLLIN, standin_env_number("ZYNPOR_RECEIVE_LIMIT", kReceiveLimitMs)))
      return RC_SOCKET_TIMED_OUT;
  }
}

int32_t wqssend(WqsHandle connection, const void *bytes, int64_t length, int64_t) {
  if (length < 0 || (length > 0 && !bytes)) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  return send_all(s, bytes, length);
}

int32_t wqswrtv(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t) {
  if (!pieces_valid(pieces, count)) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  if (s.pipe()) {
    for (int64_t i = 0; i < count; i++)
      if (int32_t rc = send_all(s, pieces[i].address, pieces[i].length); rc != 0) return rc;
    return 0;
  }
  return send_gathered(s, pieces, count);
}

int32_t wqssnow(WqsHandle connection, const WqsPiece *pieces, int64_t count, int64_t *sent) {
  if (!sent) return RC_SOCKET_BAD_ARGUMENT;
  *sent = 0;
  if (!pieces_valid(pieces, count)) return RC_SOCKET_BAD_ARGUMENT;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  PieceCursor cursor(pieces, count);
  while (!cursor.done()) {
    iovec parts[PieceCursor::kBatch];
    const int n = cursor.gather(parts);
    if (n == 0) break;
    ssize_t taken = 0;
    if (s.pipe()) {
      taken = write_pipe(s.fd(), parts[0].iov_base, parts[0].iov_len);
    } else {
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<size_t>(n);
      taken = sendmsg(s.fd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (taken < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return errno == EPIPE || errno == ECONNRESET ? RC_SOCKET_PEER_CLOSED : RC_SOCKET_HOST_ERROR;
    }
    *sent += taken;
    cursor.advance(taken);
  }
  return 0;
}

int32_t wqswrdy(WqsHandle connection, ECB *ecb) {
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  learn_external_post();
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[s.row()];
  r.write_ecb = ecb;
  bool watched = true;
  if (ecb) {
    r.write_poster = external_post_for(ecb);
    watched = r.write_poster.post && rewatch(s.row());
    if (!watched) r.write_ecb = nullptr;
  } else if (r.watched) {
    (void)rewatch(s.row());
  }
  pthread_mutex_unlock(&table_lock);
  return watched ? 0 : RC_SOCKET_HOST_ERROR;
}

int32_t wqspeer(WqsHandle connection, int64_t *address) {
  if (!address) return RC_SOCKET_BAD_ARGUMENT;
  *address = 0;
  Pinned s(connection);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (s.pipe() || getpeername(s.fd(), reinterpret_cast<sockaddr *>(&a), &length) != 0 || a.sin_family != AF_INET)
    return RC_SOCKET_HOST_ERROR;
  *address = static_cast<int64_t>(ntohl(a.sin_addr.s_addr));
  return 0;
}

int32_t wqssopt(WqsHandle socket, int32_t code, int64_t value) {
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  const bool flag = value == 0 || value == 1;
  auto set = [&](int level, int name, int on) {
    if (s.pipe()) return RC_SOCKET_BAD_ARGUMENT;
    return setsockopt(s.fd(), level, name, &on, sizeof on) == 0 ? 0 : RC_SOCKET_HOST_ERROR;
  };
  auto mark = [&](bool SocketRow::*field) {
    pthread_mutex_lock(&table_lock);
    rows[s.row()].*field = value == 1;
    pthread_mutex_unlock(&table_lock);
    return 0;
  };
  switch (code) {
    case kSocketOptionTrustedPeersOnly:
      return flag ? mark(&SocketRow::trusted_peers_only) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionNonBlocking:
      return flag ? mark(&SocketRow::nonblocking) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionReuse:
      return flag ? set(SOL_SOCKET, SO_REUSEADDR, static_cast<int>(value)) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionNoDelay:
      return flag ? set(IPPROTO_TCP, TCP_NODELAY, static_cast<int>(value)) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionKeepAlive:
      return flag ? set(SOL_SOCKET, SO_KEEPALIVE, static_cast<int>(value)) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionUrgentInline:
      return flag ? set(SOL_SOCKET, SO_OOBINLINE, static_cast<int>(value)) : RC_SOCKET_BAD_ARGUMENT;
    case kSocketOptionSendBuffer:
    case kSocketOptionReceiveBuffer:
      if (value <= 0 || value > 0x7FFFFFFF) return RC_SOCKET_BAD_ARGUMENT;
      return set(SOL_SOCKET, code == kSocketOptionSendBuffer ? SO_SNDBUF : SO_RCVBUF, static_cast<int>(value));
    case kSocketOptionUnacknowledged:
      if (value < 0 || value > 0x7FFFFFFF) return RC_SOCKET_BAD_ARGUMENT;
      return set(IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(value));
    case kSocketOptionLinger: {
      if (value < 0 || value > 0xFFFF) return RC_SOCKET_BAD_ARGUMENT;
      if (s.pipe()) return RC_SOCKET_BAD_ARGUMENT;
      linger l{value > 0 ? 1 : 0, static_cast<int>(value)};
      return setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : RC_SOCKET_HOST_ERROR;
    }
    default:
      return RC_SOCKET_BAD_ARGUMENT;
  }
}

// Takes over a descriptor of the kind asked for; the caller keeps it on failure.
int32_t adopt(int64_t descriptor, bool pipe, WqsHandle *out) {
  if (!out) return RC_SOCKET_BAD_ARGUMENT;
  *out = 0;
  if (descriptor < 0 || descriptor > 0x7FFFFFFF) return RC_SOCKET_BAD_ARGUMENT;
  const int fd = static_cast<int>(descriptor);
  struct stat st {};
  if (fstat(fd, &st) != 0) return RC_SOCKET_BAD_ARGUMENT;
  if (pipe ? !S_ISFIFO(st.st_mode) : !S_ISSOCK(st.st_mode)) return RC_SOCKET_BAD_ARGUMENT;
  if (!pipe) {
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return RC_SOCKET_BAD_ARGUMENT;
  }
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
    return RC_SOCKET_HOST_ERROR;
  if (!pipe) report_what_is_left(fd);
  WqsHandle handle = open_row(fd, pipe);
  if (!handle) return RC_SOCKET_TABLE_FULL;
  *out = handle;
  return 0;
}

int32_t wqsmksk(int64_t descriptor, void *, WqsHandle *out) { return adopt(descriptor, false, out); }
int32_t wqsmkfd(int64_t descriptor, void *, WqsHandle *out) { return adopt(descriptor, true, out); }

int32_t wqsgmsk(int64_t *count, WqsHandle **list) {
  if (!count || !list) return RC_SOCKET_BAD_ARGUMENT;
  *count = 0;
  pthread_mutex_lock(&table_lock);
  const int32_t room = registered_rows() + 1;
  pthread_mutex_unlock(&table_lock);
  *list = static_cast<WqsHandle *>(calloc(static_cast<size_t>(room), sizeof(WqsHandle)));
  if (!*list) return RC_NOMEM;
  *count = ready_rows(*list, room);
  return 0;
}

int32_t wqsfmsk(WqsHandle *list) {
  free(list);
  return 0;
}

int32_t wqsclos(WqsHandle socket) { return close_row(socket) ? 0 : RC_SOCKET_BAD_HANDLE; }

int32_t wqsdrdy(WqsHandle socket, int64_t *bytes) {
  if (!bytes) return RC_SOCKET_BAD_ARGUMENT;
  *bytes = 0;
  Pinned s(socket);
  if (!s.ok()) return RC_SOCKET_BAD_HANDLE;
  // What the last receive left waiting answers once, in place of a call:
  // bytes only leave by receives, so a count it knows is still there; a
  // post since (bytes came) made it unknown. Nothing left is taken only
  // while an armed registration will post bytes that come later.
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[s.row()];
  const int32_t known = r.left_by_receive;
  r.left_by_receive = -1;
  if (known > 0 || (known == 0 && posts_later_bytes(r))) {
    r.drained = known == 0;
    pthread_mutex_unlock(&table_lock);
    *bytes = known;
    return 0;
  }
  pthread_mutex_unlock(&table_lock);
  int count = 0;
  if (ioctl(s.fd(), FIONREAD, &count) != 0) return RC_SOCKET_HOST_ERROR;
  pthread_mutex_lock(&table_lock);
  rows[s.row()].drained = count == 0;
  pthread_mutex_unlock(&table_lock);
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
