// Stand-in for zynwebp, HTTP publishing at destination 20: slot 2 `wqhstrt`
// starts a small HTTP/1.0 server on a loopback port (ZYNWEBP_PORT, else one
// the host picks) on a thread of its own and names its run state in word 17
// of the extension block; slot 3 `wqhstop` stops the thread, joins it and
// clears the word, and says so on standard error. The server thread never
// calls the supervisor. A request is read within a limit for each receive
// (ZYNWEBP_RECEIVE_LIMIT, 5 s) and for the whole request and its answer
// (ZYNWEBP_REQUEST_LIMIT, 10 s), in milliseconds: a client sending a byte
// now and then is answered 408 and closed at the request's limit. Every
// wait also watches the stop, so the stop never waits on a client. An
// accept that fails for want of descriptors rests the server for
// ZYNWEBP_ACCEPT_REST milliseconds (1 s) rather than spinning.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstring>

#include "boot_communications.h"
#include "comms_standin.h"
#include "http_standin.h"
#include "module_standin.h"
#include "rc_common.h"

namespace {

constexpr int kSlots = 4;
constexpr int kRequestLimit = 4096;
constexpr int32_t kReceiveLimitMs = 5000;
constexpr int32_t kRequestLimitMs = 10000;
constexpr int32_t kAcceptRestMs = 1000;
constexpr char kBody[] = "<html><body><h1>zyn HTTP publishing</h1></body></html>\n";

HttpRunState g_state;
void *g_vector[kVectorHeaderWords + kSlots];
int32_t g_receive_limit_ms = kReceiveLimitMs;  // read at each start
int32_t g_request_limit_ms = kRequestLimitMs;
int32_t g_accept_rest_ms = kAcceptRestMs;

void **run_state_word() {
  ExtensionBlock *x = v_global_gcb_anchor ? v_global_gcb_anchor->extension_block : nullptr;
  return x ? &x->word[kHttpRunStateWord] : nullptr;
}

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits until the client's socket can do `events`, at most until `until`;
// false at that time, on an error, or when the server is being stopped.
bool wait_for(int fd, short events, int64_t until) {
  for (;;) {
    int64_t left = until - now_ms();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {g_state.wake[0], POLLIN, 0}};
    int r = poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || fds[1].revents) return false;
    if (r > 0) return true;
  }
}

bool stop_requested() {
  pollfd p{g_state.wake[0], POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void send_all(int fd, const char *data, size_t length, int64_t deadline) {
  while (length > 0) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Reads the request head (bounded in size and time) and answers it; a
// client still sending when the request's time is up gets 408, and one
// being served when the server stops gets nothing more.
void answer(int fd) {
  const int64_t deadline = now_ms() + g_request_limit_ms;
  char head[kRequestLimit + 1];
  size_t have = 0;
  bool complete = false, timed_out = false;
  head[0] = '\0';
  while (have < kRequestLimit && !complete) {
    ssize_t n = recv(fd, head + have, kRequestLimit - have, 0);
    if (n > 0) {
      have += static_cast<size_t>(n);
      head[have] = '\0';
      complete = strstr(head, "\r\n\r\n") || strstr(head, "\n\n");
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int64_t until = now_ms() + g_receive_limit_ms;
      if (wait_for(fd, POLLIN, until < deadline ? until : deadline)) continue;
      if (stop_requested()) return;
      timed_out = now_ms() >= deadline;
    }
    break;
  }
  head[have] = '\0';
  bool get = strncmp(head, "GET ", 4) == 0;
  bool only_head = strncmp(head, "HEAD ", 5) == 0;
  char reply[256];
  int n;
  if (timed_out && !complete)
    n = snprintf(reply, sizeof reply, "HTTP/1.0 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  else if (get || only_head)
    n = snprintf(reply, sizeof reply,
                 "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                 sizeof kBody - 1);
  else
    n = snprintf(reply, sizeof reply, "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  send_all(fd, reply, static_cast<size_t>(n), deadline);
  if (get && !timed_out) send_all(fd, kBody, sizeof kBody - 1, deadline);
  __atomic_add_fetch(&g_state.served, 1, __ATOMIC_RELAXED);
}

void *serve(void *) {
  for (;;) {
    pollfd fds[2] = {{g_state.listener, POLLIN, 0}, {g_state.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return nullptr;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(g_state.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // No descriptor or memory for the client now: the listener stays
      // readable, so the thread rests (the stop still ends it) instead of
      // trying again at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        __atomic_add_fetch(&g_state.accept_failures, 1, __ATOMIC_RELAXED);
        pollfd stop{g_state.wake[0], POLLIN, 0};
        if (poll(&stop, 1, g_accept_rest_ms) > 0) return nullptr;
      }
      continue;
    }
    __atomic_add_fetch(&g_state.accepted, 1, __ATOMIC_RELAXED);
    answer(fd);
    close(fd);
  }
}

void close_all() {
  if (g_state.listener >= 0) close(g_state.listener);
  if (g_state.wake[0] >= 0) close(g_state.wake[0]);
  if (g_state.wake[1] >= 0) close(g_state.wake[1]);
  g_state.listener = g_state.wake[0] = g_state.wake[1] = -1;
}

int32_t wqhstrt(void *) {
  void **word = run_state_word();
  if (!word) return RC_NOT_AVAILABLE;
  if (*word) return 0;
  g_state = HttpRunState{};
  g_state.listener = g_state.wake[0] = g_state.wake[1] = -1;

  int32_t port = standin_env_number("ZYNWEBP_PORT", 0);
  if (port < 0 || port > 65535) return RC_NOT_AVAILABLE;
  g_receive_limit_ms = standin_env_number("ZYNWEBP_RECEIVE_LIMIT", kReceiveLimitMs);
  g_request_limit_ms = standin_env_number("ZYNWEBP_REQUEST_LIMIT", kRequestLimitMs);
  g_accept_rest_ms = standin_env_number("ZYNWEBP_ACCEPT_REST", kAcceptRestMs);
  // Non-blocking: a client gone between the poll and the accept must not
  // hold the thread in accept.
  g_state.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (g_state.listener < 0 || bind(g_state.listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(g_state.listener, 16) != 0 ||
      getsockname(g_state.listener, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      pipe2(g_state.wake, O_CLOEXEC) != 0) {
    close_all();
    return RC_NOT_AVAILABLE;
  }
  g_state.port = ntohs(address.sin_port);

  // The thread takes no signals: the supervisor's catchers expect them on
  // its own threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  int failed = pthread_create(&g_state.thread, nullptr, &serve, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (failed) {
    close_all();
    return RC_NOT_AVAILABLE;
  }
  *word = &g_state;
  return 0;
}

int32_t wqhstop(void) {
  void **word = run_state_word();
  if (!word || !*word) return 0;
  char stop = 1;
  ssize_t written = write(g_state.wake[1], &stop, 1);
  (void)written;
  pthread_join(g_state.thread, nullptr);
  close_all();
  *word = nullptr;
  // Said on standard error, as the stand-in main image says it ran, so that
  // a test of the whole process sees the shutdown stop the server.
  fprintf(stderr, "NOTE: HTTP publishing stopped on port %d after %d requests.\n", g_state.port, g_state.served);
  return 0;
}

int32_t not_available(void) { return RC_NOT_AVAILABLE; }

int32_t enter(void *, void *) {
  g_vector[kVectorHeaderWords + 0] = nullptr;
  g_vector[kVectorHeaderWords + 1] = reinterpret_cast<void *>(&not_available);
  g_vector[kVectorHeaderWords + 2] = reinterpret_cast<void *>(&wqhstrt);
  g_vector[kVectorHeaderWords + 3] = reinterpret_cast<void *>(&wqhstop);
  return hiexprt(kHttpDestination, g_vector, static_cast<PIDB *>(v_global_pidb_anchor));
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNWEBP = zyn_component("zynwebp ", &enter, 1);
ZYN_STANDIN_COMPONENTS(pcn_ZYNWEBP);
