// The stand-in socket services' table of open sockets (see socket_table.h).
#include "socket_table.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace zyn::zynpor {
namespace {

// A handle: the tag, 24 bits of the row's generation and 24 of its number.
constexpr uint64_t kHandleTag = 0x5A50000000000000ull;  // "ZP": the module's own handles
constexpr uint64_t kTagMask = 0xFFFF000000000000ull;
constexpr uint64_t kFieldMask = 0xFFFFFF;
constexpr int kGenerationShift = 24;

WqsHandle handle_of(int32_t row) {
  return static_cast<WqsHandle>(kHandleTag | ((rows[row].generation & kFieldMask) << kGenerationShift) |
                                static_cast<uint64_t>(row));
}

// Free rows, taken last in first out, and the listeners resting (under
// the lock).
std::vector<int32_t> free_rows;
int32_t resting_rows = 0;

// The row a handle names while its socket is open; -1 otherwise. Called
// under the lock.
int32_t row_of(WqsHandle handle) {
  uint64_t bits = static_cast<uint64_t>(handle);
  if ((bits & kTagMask) != kHandleTag) return -1;
  uint64_t row = bits & kFieldMask;
  if (row >= static_cast<uint64_t>(rows.made())) return -1;
  const SocketRow &r = rows[static_cast<int32_t>(row)];
  if (r.fd < 0 || r.closing || ((bits >> kGenerationShift) & kFieldMask) != (r.generation & kFieldMask)) return -1;
  return static_cast<int32_t>(row);
}

void wake_resting_listeners();

// A descriptor that went away under the module is not closed again: its
// number may name another file by now. The row is free again, and a
// listener that rested for want of a descriptor may accept once more.
void release(SocketRow &r) {
  if (!r.gone) close(r.fd);
  r.fd = -1;
  r.closing = false;
  r.users = 0;
  free_rows.push_back(r.index);
  wake_resting_listeners();
}

// Listeners rest while the process has no descriptor to spare; one that
// was closed is a descriptor back (under the lock).
void wake_resting_listeners() {
  for (int32_t i = 0; resting_rows > 0 && i < rows.made(); i++) {
    SocketRow &r = rows[i];
    if (!r.resting) continue;
    r.resting = false;
    resting_rows--;
    if (r.fd < 0 || r.closing || !r.ecb) continue;
    const bool posted = !r.armed;
    r.armed = true;
    r.services++;
    if (posted && !arm(i)) wake_if_descriptors_gone();
  }
}

// Ends the row's life as a handle: a later call with it is refused.
void retire(SocketRow &r) {
  r.write_ecb = nullptr;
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
RowPool rows;

bool RowPool::grow() {
  rlimit limit{};
  const int64_t allowed = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? static_cast<int64_t>(limit.rlim_cur)
                              : kMostRows;
  if (made_ >= kMostRows || made_ >= allowed) return false;
  auto *chunk = new (std::nothrow) SocketRow[kRowsPerChunk]();
  if (!chunk) return false;
  chunks_[made_ >> kChunkBits] = chunk;
  // Taken lowest first, as the table's first rows always were.
  for (int32_t i = kRowsPerChunk - 1; i >= 0; i--) {
    chunk[i].fd = -1;
    chunk[i].left_by_receive = -1;
    chunk[i].index = made_ + i;
    free_rows.push_back(made_ + i);
  }
  made_ += kRowsPerChunk;
  return true;
}

WqsHandle open_row(int fd, bool pipe) {
  pthread_mutex_lock(&table_lock);
  WqsHandle handle = 0;
  if (free_rows.empty()) (void)rows.grow();
  if (!free_rows.empty()) {
    const int32_t i = free_rows.back();
    free_rows.pop_back();
    SocketRow &r = rows[i];
    uint32_t generation = r.generation;
    r = SocketRow{};
    r.generation = generation;
    r.index = i;
    r.fd = fd;
    r.pipe = pipe;
    r.left_by_receive = -1;
    handle = handle_of(i);
  }
  pthread_mutex_unlock(&table_lock);
  return handle;
}

void rest_listener(int32_t row) {
  SocketRow &r = rows[row];
  if (r.resting) return;
  r.resting = true;
  resting_rows++;
}

int32_t registered_rows() {
  int32_t n = 0;
  for (int32_t i = 0; i < rows.made(); i++)
    if (rows[i].fd >= 0 && rows[i].ecb) n++;
  return n;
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
  for (int32_t i = 0; i < rows.made(); i++) {
    SocketRow &r = rows[i];
    if (r.fd < 0 || r.closing) continue;
    close_open(r);
    closed++;
  }
  pthread_mutex_unlock(&table_lock);
  return closed;
}

int32_t ready_rows(WqsHandle *handles, int32_t room) {
  // Sized by the registrations: the table may hold far more rows.
  std::vector<pollfd> fds;
  std::vector<int32_t> which, ready;
  int32_t found = 0;
  // Looked at under the lock with a zero time-out: no row changes meanwhile.
  // A registration posted and not served since is ready without a look:
  // its bytes (or its end) leave only by a service, which arms it again.
  pthread_mutex_lock(&table_lock);
  const uint64_t passes = descriptor_passes();
  for (int32_t i = 0; i < rows.made(); i++) {
    const SocketRow &r = rows[i];
    if (r.fd < 0 || r.closing || !r.ecb || r.gone || r.resting) continue;
    if (!r.armed) {
      ready.push_back(i);
      continue;
    }
    if (r.in_fd_wait && passes != r.looked_from) continue;
    which.push_back(i);
    fds.push_back({r.fd, POLLIN, 0});
  }
  if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0)
    for (size_t k = 0; k < fds.size(); k++)
      if (fds[k].revents) ready.push_back(which[k]);
  std::sort(ready.begin(), ready.end());
  for (size_t k = 0; k < ready.size() && found < room; k++) handles[found++] = handle_of(ready[k]);
  pthread_mutex_unlock(&table_lock);
  return found;
}

int32_t open_rows() {
  int32_t n = 0;
  for (int32_t i = 0; i < rows.made(); i++)
    if (rows[i].fd >= 0 && !rows[i].closing) n++;
  return n;
}

}  // namespace zyn::zynpor
