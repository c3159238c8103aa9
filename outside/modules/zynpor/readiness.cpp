// The stand-in socket services' readiness thread: it polls every socket
// with an armed registration and posts the registered ECB through the task
// manager's external post, the only post a thread outside the tasks may
// make. A posted registration is disarmed until the socket is served again
// (accept, receive or a new registration), so a socket that stays ready is
// posted once, not in a loop. A socket served between the poll and the post
// is not posted from that poll: what the poll saw may be gone, and a post
// that disarmed a socket with nothing left to read would leave it unposted
// when its next bytes come. It stays armed, and the next poll decides. A
// descriptor that went away under the module is posted as a failure and its
// registration ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "comms_standin.h"
#include "socket_table.h"

namespace zyn::zynpor {
namespace {

int wake_pipe[2] = {-1, -1};
pthread_t thread;
bool running = false;
bool stopping = false;
// A test switch, read when the thread starts: ZYNPOR_HOLD_POSTS names a
// descriptor (a socket pair's end) on which the thread, once its poll found
// a watched socket ready, writes one byte and waits for one back before it
// posts; the test serves the socket in between.
int hold_fd = -1;
constexpr int kHoldLimitMs = 20000;

struct Watched {
  int32_t row;
  uint32_t generation;
  uint32_t services;
};

void hold_before_posting() {
  char byte = 'h';
  if (send(hold_fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
  pollfd p{hold_fd, POLLIN, 0};
  if (poll(&p, 1, kHoldLimitMs) > 0) (void)!recv(hold_fd, &byte, 1, 0);
}

// One pass: waits for a watched socket or the wake pipe, posts what is ready.
void pass() {
  pollfd fds[kSocketRows + 1];
  Watched watched[kSocketRows];
  int n = 0;
  fds[n++] = {wake_pipe[0], POLLIN, 0};
  pthread_mutex_lock(&table_lock);
  for (int32_t i = 0; i < kSocketRows; i++) {
    const SocketRow &r = rows[i];
    if (r.fd < 0 || r.closing || !r.ecb || !r.armed) continue;
    watched[n - 1] = {i, r.generation, r.services};
    fds[n++] = {r.fd, POLLIN, 0};
  }
  pthread_mutex_unlock(&table_lock);
  int ready = poll(fds, static_cast<nfds_t>(n), -1);
  if (ready < 0) return;
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  if (hold_fd >= 0 && ready > ((fds[0].revents & POLLIN) ? 1 : 0)) hold_before_posting();
  pthread_mutex_lock(&table_lock);
  for (int k = 1; k < n; k++) {
    if (!fds[k].revents) continue;
    SocketRow &r = rows[watched[k - 1].row];
    // Closed, re-registered or served since the poll began: not this post.
    bool gone = (fds[k].revents & POLLNVAL) != 0;
    if (r.generation != watched[k - 1].generation || !r.armed || !r.ecb) continue;
    if (!gone && r.services != watched[k - 1].services) continue;
    ECB *ecb = r.ecb;
    r.armed = false;
    if (gone) r.ecb = nullptr;
    // Posted under the lock: once wqsureg or wqsclos returns, no post of
    // theirs is still on its way.
    if (r.poster.post) r.poster.post(r.poster.zero, ecb, gone ? 1 : 0);
    count_post(gone);
  }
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

}  // namespace

void start_readiness() {
  pthread_mutex_lock(&table_lock);
  bool start = !running;
  if (start) {
    stopping = false;
    hold_fd = standin_env_number("ZYNPOR_HOLD_POSTS", -1);
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) start = false;
  }
  if (start) {
    // The thread takes no signals: the supervisor's catchers expect them
    // on its own threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    running = pthread_create(&thread, nullptr, readiness_thread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!running) {
      close(wake_pipe[0]);
      close(wake_pipe[1]);
      wake_pipe[0] = wake_pipe[1] = -1;
    }
  }
  pthread_mutex_unlock(&table_lock);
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
  const int write_end = wake_pipe[1];
  __atomic_store_n(&wake_pipe[1], -1, __ATOMIC_SEQ_CST);
  close(write_end);
  close(wake_pipe[0]);
  wake_pipe[0] = -1;
}

}  // namespace zyn::zynpor
