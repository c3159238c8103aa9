// Messages over the remote link between two sessions in two processes on
// loopback, beside a raw TCP echo between the same two processes. The
// program is zyn with the benchmarks beside it (as the in-supervisor test
// programs are); run again with ZYN_RLINK_BENCH_SERVE=1 it is the serving
// session: its driver's echo application answers every message with its
// data, and a host thread of the same process echoes a plain socket.
//
//   round_trip/ours, round_trip/anchor: a 64-byte message and its 64-byte
//     answer (a send and its reply on one conversation; a write and a
//     read of the echo);
//   throughput_32k/ours, throughput_32k/anchor: the same with 32 KB each
//     way (bytes counted both ways).
// Names follow <pair>/<ours|anchor> for tools/bench-pairs.py.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot_communications.h"
#include "comms_standin.h"
#include "options_services.h"
#include "records.h"
#include "remote_definition.h"
#include "rlink_access_method.h"
#include "rlink_conversations.h"
#include "tasks_queues.h"
#include "tasks_services.h"

int zyn_process_main(int argc, char **argv);

namespace {

using zyn::rlink::AMCB;
using zyn::rlink::QCCB;
using zyn::rlink::QLNK;

constexpr char kKey[] = "ZYNBENCH";
constexpr char kEcho[] = "ECHO    ";
constexpr int64_t kSmall = 64, kLarge = 32768;
// Above the 32 KB messages: both sessions agree on it in their hello.
constexpr char kMessageLength[] = "65536";

// ---- Both sessions: the access method through the driver ------------------

StandinRlinkRequest driver(int16_t code, int32_t slot = 0) {
  StandinRlinkRequest r{};
  r.header.code = code;
  r.slot = slot;
  r.owner_task = reinterpret_cast<void *>(1);
  return r;
}

AMCB *install_method() {
  StandinCommsRequest open{};
  if (vqrqst(&open) != 0) return nullptr;
  StandinRlinkRequest r = driver(kRlinkDriverInstall);
  memset(r.service, ' ', sizeof r.service);
  return vqrqst(&r) == 0 ? static_cast<AMCB *>(r.amcb) : nullptr;
}

void remove_method(AMCB *amcb) {
  if (amcb) {
    StandinRlinkRequest end = driver(kRlinkDriverCall, kRlinkTerminate);
    vqrqst(&end);
  }
  StandinRlinkRequest unload = driver(kRlinkDriverUnload);
  vqrqst(&unload);
  StandinCommsRequest close{};
  close.code = kCommsCloseCode;
  vqrqst(&close);
}

// ---- The serving session --------------------------------------------------

// Echoes every connection of `listener` in turn until the process ends.
void *raw_echo(void *arg) {
  const int listener = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return nullptr;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (;;) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t w = send(fd, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        sent += w;
      }
    }
    close(fd);
  }
}

// The raw echo's port; its thread takes no signal (the supervisor's are
// the kernel task's).
int start_raw_echo() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n) != 0)
    return -1;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_t thread;
  const int rc = pthread_create(&thread, nullptr, raw_echo, reinterpret_cast<void *>(static_cast<intptr_t>(listener)));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) return -1;
  pthread_detach(thread);
  return ntohs(a.sin_port);
}

int32_t serve() {
  AMCB *amcb = install_method();
  StandinRlinkRequest start = driver(kRlinkDriverCall, kRlinkTargetStart);
  if (!amcb || vqrqst(&start) != 0) return 1;
  RlinkApplicationRecord echo{};
  memcpy(echo.key, kKey, sizeof echo.key);
  memcpy(echo.name, kEcho, sizeof echo.name);
  echo.flags = kRlinkAppStarts | kRlinkAppMessages;
  echo.kind = kRlinkServeEcho;
  echo.param1_limit = 1;
  echo.count_limit = kRlinkMinfoElements;
  RlinkDriverApplicationRequest request{};
  request.code = kRlinkDriverApplication;
  request.application = &echo;
  if (vqrqst(&request) != 0) return 1;
  const int raw = start_raw_echo();
  if (raw < 0) return 1;
  printf("\nPORT=%u RAW=%d\n", amcb->listen_port, raw);
  fflush(stdout);
  // Served until the benchmark process ends this one.
  for (;;) {
    ECB *gate = &echo.gate;
    int32_t index = 0;
    wtgwait(&index, 1, 1, &gate);
    wtgclr(&echo.gate);
    request = RlinkDriverApplicationRequest{};
    request.code = kRlinkDriverServe;
    request.application = &echo;
    vqrqst(&request);
  }
}

// ---- The benchmark session ------------------------------------------------

struct Partner {
  pid_t pid = -1;
  int out = -1;
  int link_port = 0, raw_port = 0;
};

// This program again as the serving session; its ports from its line.
Partner start_partner() {
  Partner p;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return p;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return p;
  self[n] = '\0';
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  std::vector<std::string> env_text;
  for (char **e = environ; *e; e++) env_text.emplace_back(*e);
  env_text.emplace_back("ZYN_RLINK_BENCH_SERVE=1");
  std::vector<char *> env;
  for (std::string &s : env_text) env.push_back(s.data());
  env.push_back(nullptr);
  char *argv[] = {self, nullptr};
  if (posix_spawn(&p.pid, self, &actions, nullptr, argv, env.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  p.out = pipe_fds[0];
  std::string line;
  char c = 0;
  for (;;) {
    pollfd wait{p.out, POLLIN, 0};
    const int ready = poll(&wait, 1, 60000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || read(p.out, &c, 1) != 1) break;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (sscanf(line.c_str(), "PORT=%d RAW=%d", &p.link_port, &p.raw_port) == 2) break;
    line.clear();
  }
  return p;
}

struct Session {
  AMCB *amcb = nullptr;
  Partner partner;
  std::string port_text;
  zyn::rlink::RemoteDefinition definition{};
  QLNK *link = nullptr;
  QCCB *ccb = nullptr;
  int raw = -1;
  std::string failure;
};
Session g_session;

// One request on the conversation and its answer, waited for on the
// conversation's gate; false when either failed.
bool exchange(QCCB *ccb, int32_t slot, int16_t code, void *message, int64_t length, void *answer) {
  ccb->minfo.count = 1;
  ccb->minfo.length = kRlinkMinfoFixed;
  ccb->minfo.element[0] = {message, length, nullptr, answer, length, nullptr};
  ccb->request_code = code;
  ccb->posted = 0;
  wtgclr(&ccb->gate);
  if (g_session.amcb->vector[slot](ccb) < 0) return false;
  ECB *gate = &ccb->gate;
  int32_t index = 0;
  while (!ccb->posted) wtgwait(&index, 1, 1, &gate);
  return true;
}

bool connect_session() {
  Session &s = g_session;
  s.partner = start_partner();
  if (s.partner.link_port <= 0) return false;
  s.amcb = install_method();
  if (!s.amcb) return false;
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&s.amcb->free_links, &taken) != 0 || !taken) return false;
  s.link = reinterpret_cast<QLNK *>(taken);
  s.link->owner = s.amcb;
  s.port_text = std::to_string(s.partner.link_port);
  s.definition = zyn::rlink::RemoteDefinition{"127.0.0.1", 9, s.port_text.c_str(),
                                              static_cast<int32_t>(s.port_text.size()), nullptr, nullptr};
  s.link->remote_definition = &s.definition;
  if (s.amcb->vector[kRlinkLinkAllocate](s.link) != 0) return false;
  taken = nullptr;
  if (wtqrem(&s.amcb->free_ccbs, &taken) != 0 || !taken) return false;
  s.ccb = reinterpret_cast<QCCB *>(reinterpret_cast<uint8_t *>(taken) - kRlinkCcbQueueOffset);
  s.ccb->link = s.link;
  s.ccb->owner = s.amcb;
  s.ccb->minfo.param1 = 0;
  memcpy(s.ccb->application_key, kKey, sizeof s.ccb->application_key);
  memcpy(s.ccb->target, kEcho, sizeof s.ccb->target);
  char hello[8] = "hello", back[8];
  if (!exchange(s.ccb, kRlinkConversationStart, kRlinkStart, hello, sizeof hello, back) ||
      s.ccb->request_code != kRlinkAccept)
    return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(s.partner.raw_port));
  s.raw = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(s.raw, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s.raw >= 0 && connect(s.raw, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

void end_session() {
  Session &s = g_session;
  if (s.raw >= 0) close(s.raw);
  if (s.ccb) {
    s.ccb->request_code = kRlinkEnd;
    s.amcb->vector[kRlinkConversationEnd](s.ccb);
  }
  remove_method(s.amcb);
  if (s.partner.pid > 0) {
    kill(s.partner.pid, SIGKILL);
    while (waitpid(s.partner.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (s.partner.out >= 0) close(s.partner.out);
}

void link_exchange(benchmark::State &state, int64_t length) {
  if (!g_session.ccb) return state.SkipWithError(g_session.failure.c_str());
  std::vector<char> message(static_cast<size_t>(length), 'm'), answer(static_cast<size_t>(length));
  for (auto _ : state) {
    if (!exchange(g_session.ccb, kRlinkMessageSend, kRlinkSend, message.data(), length, answer.data()) ||
        g_session.ccb->request_code != kRlinkReply)
      return state.SkipWithError("the link's exchange failed");
  }
  if (memcmp(message.data(), answer.data(), message.size()) != 0) state.SkipWithError("the echo differs");
  state.SetBytesProcessed(state.iterations() * length * 2);
}

bool whole(ssize_t (*move)(int, void *, size_t, int), int fd, char *data, int64_t length) {
  for (int64_t done = 0; done < length;) {
    const ssize_t n = move(fd, data + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

ssize_t send_some(int fd, void *data, size_t n, int flags) { return send(fd, data, n, flags); }
ssize_t recv_some(int fd, void *data, size_t n, int flags) { return recv(fd, data, n, flags); }

void raw_exchange(benchmark::State &state, int64_t length) {
  if (g_session.raw < 0) return state.SkipWithError(g_session.failure.c_str());
  std::vector<char> message(static_cast<size_t>(length), 'm'), answer(static_cast<size_t>(length));
  for (auto _ : state) {
    if (!whole(send_some, g_session.raw, message.data(), length) ||
        !whole(recv_some, g_session.raw, answer.data(), length))
      return state.SkipWithError("the raw echo failed");
  }
  if (memcmp(message.data(), answer.data(), message.size()) != 0) state.SkipWithError("the echo differs");
  state.SetBytesProcessed(state.iterations() * length * 2);
}

void BM_link_round_trip(benchmark::State &state) { link_exchange(state, kSmall); }
void BM_raw_round_trip(benchmark::State &state) { raw_exchange(state, kSmall); }
void BM_link_throughput(benchmark::State &state) { link_exchange(state, kLarge); }
void BM_raw_throughput(benchmark::State &state) { raw_exchange(state, kLarge); }
BENCHMARK(BM_link_round_trip)->Name("round_trip/ours");
BENCHMARK(BM_raw_round_trip)->Name("round_trip/anchor");
BENCHMARK(BM_link_throughput)->Name("throughput_32k/ours");
BENCHMARK(BM_raw_throughput)->Name("throughput_32k/anchor");

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t zyn_supervisor_tests(void) {
  if (getenv("ZYN_RLINK_BENCH_SERVE")) return serve();
  if (!connect_session()) g_session.failure = "no link to the serving session";
  benchmark::RunSpecifiedBenchmarks();
  end_session();
  vy_forget_lost_output();
  return 0;
}

int main(int argc, char **argv) {
  setenv("TCPMSGLEN", kMessageLength, 0);
  if (!getenv("ZYN_RLINK_BENCH_SERVE")) benchmark::Initialize(&argc, argv);
  setenv("ZYNCORVA_ACTION", "tests", 0);
  return zyn_process_main(argc, argv);
}
