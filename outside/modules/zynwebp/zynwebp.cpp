// Stand-in for zynwebp, HTTP publishing at destination 20: slot 2 `wqhstrt`
// starts a small HTTP/1.0 server on a loopback port (ZYNWEBP_PORT, else one
// the host picks) on a thread of its own and names its run state in word 17
// of the extension block; slot 3 `wqhstop` stops the thread, joins it and
// clears the word, and says so on standard error. The server thread never
// calls the supervisor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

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
constexpr int kReceiveSeconds = 5;
constexpr char kBody[] = "<html><body><h1>zyn HTTP publishing</h1></body></html>\n";

HttpRunState g_state;
void *g_vector[kVectorHeaderWords + kSlots];

void **run_state_word() {
  ExtensionBlock *x = v_global_gcb_anchor ? v_global_gcb_anchor->extension_block : nullptr;
  return x ? &x->word[kHttpRunStateWord] : nullptr;
}

void send_all(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// Reads the request head (bounded in size and time) and answers it.
void answer(int fd) {
  timeval limit{kReceiveSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char head[kRequestLimit + 1];
  size_t have = 0;
  while (have < kRequestLimit) {
    ssize_t n = recv(fd, head + have, kRequestLimit - have, 0);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    head[have] = '\0';
    if (strstr(head, "\r\n\r\n") || strstr(head, "\n\n")) break;
  }
  head[have] = '\0';
  bool get = strncmp(head, "GET ", 4) == 0;
  bool only_head = strncmp(head, "HEAD ", 5) == 0;
  char reply[256];
  int n;
  if (get || only_head)
    n = snprintf(reply, sizeof reply,
                 "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                 sizeof kBody - 1);
  else
    n = snprintf(reply, sizeof reply, "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  send_all(fd, reply, static_cast<size_t>(n));
  if (get) send_all(fd, kBody, sizeof kBody - 1);
  __atomic_add_fetch(&g_state.served, 1, __ATOMIC_RELAXED);
}

void *serve(void *) {
  for (;;) {
    pollfd fds[2] = {{g_state.listener, POLLIN, 0}, {g_state.wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return nullptr;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept(g_state.listener, nullptr, nullptr);
    if (fd < 0) continue;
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
  g_state.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
