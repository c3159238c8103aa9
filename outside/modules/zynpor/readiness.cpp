// The stand-in socket services' readiness thread: it waits in epoll_wait
// for the sockets with an armed registration that the task manager's
// descriptor wait does not watch (registered, or served, from a thread that
// is not the running task: see task_readiness.cpp) and posts the
// registered ECB through the task manager's external post, the only post a
// thread outside the tasks may make.
//
// Every socket is watched one-shot, and the tasks change the watch
// themselves with epoll_ctl under the table's lock: registering, ending a
// registration, closing and re-arming after a service never wake the
// thread; the kernel wakes it only when an armed socket is ready. A posted
// registration is disarmed until the socket is served again (accept,
// receive or a new registration), so a socket that stays ready is posted
// once, not in a loop. A socket served after the kernel armed its watch is
// not posted from that readiness: what the kernel saw may be gone, and a
// post that disarmed a socket with nothing left to read would leave it
// unposted when its next bytes come. Its watch is armed again, and the
// kernel decides afresh. A descriptor that went away under the module is
// posted as a failure and its registration ended; a new registration makes
// the thread look for such descriptors (the kernel drops a closed
// descriptor from the watch without a word).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "comms_standin.h"
#include "socket_table.h"

namespace zyn::zynpor {
namespace {

int wake_pipe[2] = {-1, -1};
int epoll_fd = -1;
pthread_t thread;
bool running = false;
bool stopping = false;
// A test switch, read when the thread starts: ZYNPOR_HOLD_POSTS names a
// descriptor (a socket pair's end) on which the thread, once the kernel
// reported a watched socket ready, writes one byte and waits for one back
// before it posts; the test serves the socket in between.
int hold_fd = -1;
constexpr int kHoldLimitMs = 20000;
constexpr int kEventsPerWait = 16;
// The wake pipe's mark in the event data; a row's data never has it.
constexpr uint64_t kWakeMark = ~0ull;

// What one readiness of a row carries: the row (24 bits), the low byte of
// its generation and the service count when the watch was armed.
uint64_t watch_data(int32_t row) {
  const SocketRow &r = rows[row];
  return static_cast<uint64_t>(row) | (static_cast<uint64_t>(r.generation & 0xFFu) << 24) |
         (static_cast<uint64_t>(r.services) << 32);
}
int32_t data_row(uint64_t data) { return static_cast<int32_t>(data & 0xFFFFFF); }
uint32_t data_generation(uint64_t data) { return static_cast<uint32_t>((data >> 24) & 0xFFu); }
uint32_t data_services(uint64_t data) { return static_cast<uint32_t>(data >> 32); }

// What the thread watches a row for: its reads while their registration
// is armed and the descriptor wait does not have them, its writes while
// a writer waits.
uint32_t watched_events(const SocketRow &r) {
  uint32_t events = 0;
  if (r.ecb && r.armed && !r.in_fd_wait) events |= EPOLLIN;
  if (r.write_ecb) events |= EPOLLOUT;
  return events;
}

// Arms the row's one-shot watch (under the lock); false when the host
// refuses it, which for a descriptor that went away is EBADF.
bool arm_watch(int32_t row) {
  SocketRow &r = rows[row];
  if (epoll_fd < 0) return true;  // the thread starts with every armed row
  const uint32_t wanted = watched_events(r);
  if (!wanted) {
    unwatch(r);
    return true;
  }
  epoll_event e{};
  e.events = wanted | EPOLLONESHOT;
  e.data.u64 = watch_data(row);
  if (r.watched && epoll_ctl(epoll_fd, EPOLL_CTL_MOD, r.fd, &e) == 0) return true;
  // Not in the set (never added, or the kernel dropped a descriptor that
  // was closed and whose number came back).
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, r.fd, &e) == 0 || errno == EEXIST) {
    r.watched = true;
    return true;
  }
  r.watched = false;
  return false;
}

// Posts under the lock: once wqsureg or wqsclos returns, no post of theirs
// is still on its way.
void post_row(SocketRow &r, bool failed) {
  ECB *ecb = r.ecb;
  r.armed = false;
  r.drained = false;
  r.left_by_receive = -1;  // bytes came since the receive that counted them
  if (failed) {
    // The kernel dropped the closed descriptor already; a DEL by its number
    // could end the watch of whatever took that number since.
    r.ecb = nullptr;
    r.watched = false;
    r.gone = true;
  }
  if (r.poster.post) r.poster.post(r.poster.zero, ecb, failed ? 1 : 0);
  count_post(failed);
}

void hold_before_posting() {
  char byte = 'h';
  if (send(hold_fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
  pollfd p{hold_fd, POLLIN, 0};
  if (poll(&p, 1, kHoldLimitMs) > 0) (void)!recv(hold_fd, &byte, 1, 0);
}

// Posts every armed registration whose descriptor went away (under the lock).
void post_descriptors_gone() {
  std::vector<pollfd> fds;
  std::vector<int32_t> which;
  for (int32_t i = 0; i < rows.made(); i++) {
    const SocketRow &r = rows[i];
    if (r.fd < 0 || r.closing || !r.ecb || !r.armed || r.in_fd_wait) continue;
    which.push_back(i);
    fds.push_back({r.fd, POLLIN, 0});
  }
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  for (size_t k = 0; k < fds.size(); k++)
    if (fds[k].revents & POLLNVAL) post_row(rows[which[k]], true);
}

// One readiness of a row, under the lock. The one-shot watch is spent:
// what is still armed is watched again.
void ready(const epoll_event &event) {
  const uint64_t data = event.data.u64;
  const int32_t row = data_row(data);
  if (row >= rows.made()) return;
  SocketRow &r = rows[row];
  if (r.fd < 0 || r.closing || (r.generation & 0xFFu) != data_generation(data)) return;
  if ((event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && r.write_ecb) {
    ECB *ecb = r.write_ecb;
    const ExternalPostRecord poster = r.write_poster;
    r.write_ecb = nullptr;
    if (poster.post) poster.post(poster.zero, ecb, 0);
  }
  // Its reads: not when re-registered since or watched by the descriptor
  // wait now; and when served since the watch was armed, what the kernel
  // saw may be gone: it looks again.
  const bool armed_reads = r.ecb && r.armed && !r.in_fd_wait;
  if (armed_reads && (event.events & (EPOLLIN | EPOLLERR | EPOLLHUP)) && r.services == data_services(data)) {
    post_row(r, false);
    if (r.write_ecb && !arm_watch(row)) r.write_ecb = nullptr;
    return;
  }
  if (watched_events(r) && !arm_watch(row) && armed_reads) post_row(r, true);
}

// One wait: posts what the kernel reports ready.
void pass() {
  epoll_event events[kEventsPerWait];
  const int n = epoll_wait(epoll_fd, events, kEventsPerWait, -1);
  if (n <= 0) return;
  bool woken = false;
  for (int k = 0; k < n; k++) woken = woken || events[k].data.u64 == kWakeMark;
  if (woken) {
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (hold_fd >= 0 && n > (woken ? 1 : 0)) hold_before_posting();
  pthread_mutex_lock(&table_lock);
  if (woken) post_descriptors_gone();
  for (int k = 0; k < n; k++)
    if (events[k].data.u64 != kWakeMark) ready(events[k]);
  pthread_mutex_unlock(&table_lock);
}

void *readiness_thread(void *) {
  for (;;) {
    pthread_mutex_lock(&table_lock);
    bool stop = stopping;
    pthread_mutex_unlock(&table_lock);
    if (stop) return nullptr;
    pass();
  }
}

void close_descriptors() {
  if (wake_pipe[0] >= 0) close(wake_pipe[0]);
  if (wake_pipe[1] >= 0) close(wake_pipe[1]);
  if (epoll_fd >= 0) close(epoll_fd);
  wake_pipe[0] = wake_pipe[1] = epoll_fd = -1;
}

// The set and the pipe (under the lock); every armed row is watched.
bool open_descriptors() {
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0 || pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    close_descriptors();
    return false;
  }
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = kWakeMark;
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_pipe[0], &e) != 0) {
    close_descriptors();
    return false;
  }
  for (int32_t i = 0; i < rows.made(); i++) {
    rows[i].watched = false;
    if (rows[i].fd >= 0 && !rows[i].closing && watched_events(rows[i])) (void)arm_watch(i);
  }
  return true;
}

// The external post, handed out once for a module ECB: a row registered by
// a task has none of its own, and a later service from another thread
// gives it to the readiness thread. The post does not depend on the ECB it
// was handed out for.
ExternalPostRecord external_post{};
ECB external_post_ecb;

// Starts the thread unless it runs (under the lock).
void start_locked() {
  bool start = !running;
  if (start) {
    stopping = false;
    hold_fd = standin_env_number("ZYNPOR_HOLD_POSTS", -1);
    start = open_descriptors();
  }
  if (start) {
    // The thread takes no signals: the supervisor's catchers expect them
    // on its own threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    running = pthread_create(&thread, nullptr, readiness_thread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!running) close_descriptors();
  }
}

}  // namespace

void learn_external_post() {
  pthread_mutex_lock(&table_lock);
  const bool known = external_post.post != nullptr;
  pthread_mutex_unlock(&table_lock);
  if (known) return;
  ExternalPostRecord record{};
  wtforev(&record, &external_post_ecb);
  pthread_mutex_lock(&table_lock);
  if (!external_post.post) external_post = record;
  pthread_mutex_unlock(&table_lock);
}

bool watch(int32_t row) {
  SocketRow &r = rows[row];
  if (r.fd < 0 || r.closing || !r.ecb || !r.armed) return true;
  if (!r.poster.post) r.poster = ExternalPostRecord{nullptr, r.ecb, external_post.post};
  start_locked();
  return arm_watch(row);
}

void unwatch(SocketRow &r) {
  if (r.watched && epoll_fd >= 0 && r.fd >= 0) (void)epoll_ctl(epoll_fd, EPOLL_CTL_DEL, r.fd, nullptr);
  r.watched = false;
}

void unwatch_reads(SocketRow &r) {
  if (!r.write_ecb || !r.watched) {
    unwatch(r);
    return;
  }
  (void)arm_watch(r.index);
}

bool rewatch(int32_t row) {
  start_locked();
  return arm_watch(row);
}

ExternalPostRecord external_post_for(ECB *ecb) { return ExternalPostRecord{nullptr, ecb, external_post.post}; }

void wake_if_descriptors_gone() {
  std::vector<pollfd> fds;
  for (int32_t i = 0; i < rows.made(); i++) {
    const SocketRow &r = rows[i];
    if (r.fd >= 0 && !r.closing && r.ecb && r.armed && !r.in_fd_wait) fds.push_back({r.fd, POLLIN, 0});
  }
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  for (size_t k = 0; k < fds.size(); k++)
    if (fds[k].revents & POLLNVAL) {
      wake_readiness();
      return;
    }
}

void wake_readiness() {
  int fd = __atomic_load_n(&wake_pipe[1], __ATOMIC_SEQ_CST);
  if (fd >= 0) (void)!write(fd, "w", 1);
}

void stop_readiness() {
  pthread_mutex_lock(&table_lock);
  bool was_running = running;
  stopping = true;
  running = false;
  pthread_mutex_unlock(&table_lock);
  if (!was_running) return;
  (void)!write(wake_pipe[1], "s", 1);
  pthread_join(thread, nullptr);
  // Wakers read the write end without the lock: it reads -1 before it is
  // closed, so a late wake does not write to whatever takes its number.
  pthread_mutex_lock(&table_lock);
  const int write_end = wake_pipe[1];
  __atomic_store_n(&wake_pipe[1], -1, __ATOMIC_SEQ_CST);
  close(write_end);
  close(wake_pipe[0]);
  close(epoll_fd);
  wake_pipe[0] = epoll_fd = -1;
  for (int32_t i = 0; i < rows.made(); i++) rows[i].watched = false;
  pthread_mutex_unlock(&table_lock);
}

}  // namespace zyn::zynpor
