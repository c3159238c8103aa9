// The stand-in socket services' table of open sockets (see socket_table.h).
#include "socket_table.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zyn::zynpor {
namespace {

constexpr uint64_t kHandleTag = 0x5A50000000000000ull;  // "ZP": the module's own handles
constexpr uint64_t kTagMask = 0xFFFF000000000000ull;

WqsHandle handle_of(int32_t row) {
  return static_cast<WqsHandle>(kHandleTag | (static_cast<uint64_t>(rows[row].generation) << 16) |
                                static_cast<uint64_t>(row));
}

// The row a handle names while its socket is open; -1 otherwise. Called
// under the lock.
int32_t row_of(WqsHandle handle) {
  uint64_t bits = static_cast<uint64_t>(handle);
  if ((bits & kTagMask) != kHandleTag) return -1;
  uint64_t row = bits & 0xFFFF;
  if (row >= kSocketRows) return -1;
  const SocketRow &r = rows[row];
  if (r.fd < 0 || r.closing || static_cast<uint32_t>(bits >> 16) != r.generation) return -1;
  return static_cast<int32_t>(row);
}

// A descriptor that went away under the module is not closed again: its
// number may name another file by now.
void release(SocketRow &r) {
  if (!r.gone) close(r.fd);
  r.fd = -1;
  r.closing = false;
  r.users = 0;
}

// Ends the row's life as a handle: a later call with it is refused.
void retire(SocketRow &r) {
  unwatch(r);
  unwatch_tasks(r);
  r.generation = (r.generation + 1) & 0xFFFFFFFFu;
  r.ecb = nullptr;
  r.armed = false;
  r.listening = false;
}

// Closes an open row (under the lock). A row a call works on in another
// thread is shut down, which wakes that call; it lets go of the row last.
// So is a row whose descriptor-wait registration another thread could not
// end: the shut-down socket is readable, and the poll that sees it lets go
// of the descriptor (until then its number is not given to another file).
void close_open(SocketRow &r) {
  retire(r);
  if (r.users > 0 || r.in_fd_wait) {
    shutdown(r.fd, SHUT_RDWR);
    r.closing = true;
  } else {
    release(r);
  }
}

}  // namespace

pthread_mutex_t table_lock = PTHREAD_MUTEX_INITIALIZER;
SocketRow rows[kSocketRows] = {};

struct RowsStartFree {
  RowsStartFree() {
    for (SocketRow &r : rows) {
      r.fd = -1;
      r.left_by_receive = -1;
    }
  }
} rows_start_free;

WqsHandle open_row(int fd, bool pipe) {
  pthread_mutex_lock(&table_lock);
  WqsHandle handle = 0;
  for (int32_t i = 0; i < kSocketRows && !handle; i++) {
    SocketRow &r = rows[i];
    if (r.fd >= 0) continue;
    uint32_t generation = r.generation;
    r = SocketRow{};
    r.generation = generation;
    r.fd = fd;
    r.pipe = pipe;
    r.left_by_receive = -1;
    handle = handle_of(i);
  }
  pthread_mutex_unlock(&table_lock);
  return handle;
}

int32_t pin(WqsHandle handle) {
  pthread_mutex_lock(&table_lock);
  int32_t row = row_of(handle);
  // A socket whose descriptor went away serves nothing but its close.
  if (row >= 0 && rows[row].gone) row = -1;
  if (row >= 0) rows[row].users++;
  pthread_mutex_unlock(&table_lock);
  return row;
}

void unpin(int32_t row) {
  pthread_mutex_lock(&table_lock);
  SocketRow &r = rows[row];
  --r.users;
  release_if_unused(r);
  pthread_mutex_unlock(&table_lock);
}

void release_if_unused(SocketRow &r) {
  if (r.closing && r.users <= 0 && !r.in_fd_wait) release(r);
}

bool close_row(WqsHandle handle) {
  pthread_mutex_lock(&table_lock);
  int32_t row = row_of(handle);
  if (row >= 0) close_open(rows[row]);
  pthread_mutex_unlock(&table_lock);
  return row >= 0;
}

int32_t close_all_rows() {
  int32_t closed = 0;
  pthread_mutex_lock(&table_lock);
  for (SocketRow &r : rows) {
    if (r.fd < 0 || r.closing) continue;
    close_open(r);
    closed++;
  }
  pthread_mutex_unlock(&table_lock);
  return closed;
}

int32_t ready_rows(WqsHandle *handles, int32_t room) {
  pollfd fds[kSocketRows];
  int32_t which[kSocketRows];
  bool ready[kSocketRows] = {};
  nfds_t n = 0;
  int32_t found = 0;
  // Looked at under the lock with a zero time-out: no row changes meanwhile.
  // A registration posted and not served since is ready without a look:
  // its bytes (or its end) leave only by a service, which arms it again.
  pthread_mutex_lock(&table_lock);
  const uint64_t passes = descriptor_passes();
  for (int32_t i = 0; i < kSocketRows; i++) {
    const SocketRow &r = rows[i];
    if (r.fd < 0 || r.closing || !r.ecb || r.gone) continue;
    if (!r.armed) {
      ready[i] = true;
      continue;
    }
    if (r.in_fd_wait && passes != r.looked_from) continue;
    which[n] = i;
    fds[n++] = {r.fd, POLLIN, 0};
  }
  if (n > 0 && poll(fds, n, 0) > 0)
    for (nfds_t k = 0; k < n; k++)
      if (fds[k].revents) ready[which[k]] = true;
  for (int32_t i = 0; i < kSocketRows && found < room; i++)
    if (ready[i]) handles[found++] = handle_of(i);
  pthread_mutex_unlock(&table_lock);
  return found;
}

int32_t open_rows() {
  int32_t n = 0;
  for (const SocketRow &r : rows)
    if (r.fd >= 0 && !r.closing) n++;
  return n;
}

}  // namespace zyn::zynpor
