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
//     way (bytes counted both ways); throughput_1m: 1 MB each way.
//   tls_round_trip, tls_throughput_32k, tls_throughput_1m: the same sizes
//     over a link under the TLS12-AES-GCM cipher (a second serving session
//     that offers it), beside a raw OpenSSL pair of the same suite (the
//     serving process's host thread echoes a TLS connection it accepts).
// Every side checks that the echo equals what it sent. The counter
// cpu_both_ns is the processor time of both processes per exchange (this
// one and the serving session's), since either side may do the work.
// Certificates are made for the run with the host's openssl command.
// Names follow <pair>/<ours|anchor> for tools/bench-pairs.py.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "boot_communications.h"
#include "comms_standin.h"
#include "options_services.h"
#include "qkrn.h"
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
constexpr int64_t kSmall = 64, kLarge = 32768, kHuge = 1 << 20;
// Above the 1 MB messages (their data and the frame around it): both
// sessions agree on it in their hello.
constexpr char kMessageLength[] = "1100000";
// The cipher of the encrypted link and the suites of the raw pair: the
// cipher's own list, so that both ends pick the same suite for the
// server's EC certificate (AES-256-GCM).
constexpr char kCipher[] = "TLS12-AES-GCM";
constexpr char kAesGcmSuites[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES128-GCM-SHA256:"
    "ECDHE-RSA-AES128-GCM-SHA256";
constexpr char kKeyPassword[] = "bench-tls-pass";

// ---- Certificates and raw OpenSSL ends -----------------------------------

// A certificate authority and a server certificate it signed for
// localhost (EC P-256), its key under kKeyPassword, in a folder of their
// own; empty paths when openssl failed.
struct Certificates {
  std::string dir, ca, cert, key;
};

Certificates make_certificates() {
  Certificates c;
  char templ[] = "/tmp/zynbench-tls.XXXXXX";
  if (!mkdtemp(templ)) return c;
  c.dir = templ;
  const std::string script =
      "cd '" + c.dir + "' && set -e && exec >/dev/null 2>&1\n"
      "openssl ecparam -name prime256v1 -genkey -noout -out ca.key\n"
      "openssl req -x509 -new -key ca.key -subj /CN=zyn-bench-ca -days 30 -out ca.pem\n"
      "openssl ecparam -name prime256v1 -genkey -noout -out plain.key\n"
      "openssl ec -aes256 -in plain.key -out server.key -passout pass:" + std::string(kKeyPassword) + "\n"
      "openssl req -new -key plain.key -subj /CN=localhost -out server.csr\n"
      "printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf\n"
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile ext.cnf -out server.pem\n"
      "rm -f plain.key ca.key\n";
  if (system(script.c_str()) != 0) return Certificates{c.dir, "", "", ""};
  c.ca = c.dir + "/ca.pem";
  c.cert = c.dir + "/server.pem";
  c.key = c.dir + "/server.key";
  return c;
}

void remove_certificates(const Certificates &c) {
  if (c.dir.empty()) return;
  const std::string command = "rm -rf '" + c.dir + "'";
  if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", c.dir.c_str());
}

// One end of a raw TLS connection over a connected socket, with the same
// settings as the cipher's: TLS 1.2 only, the suites above, no tickets.
struct RawTls {
  SSL_CTX *ctx = nullptr;
  SSL *ssl = nullptr;
  int fd = -1;
  RawTls() = default;
  RawTls(const RawTls &) = delete;
  RawTls &operator=(const RawTls &) = delete;
  ~RawTls() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    if (fd >= 0) close(fd);
  }
  static int password(char *into, int size, int, void *) {
    const int n = static_cast<int>(sizeof kKeyPassword - 1);
    if (size < n) return 0;
    memcpy(into, kKeyPassword, static_cast<size_t>(n));
    return n;
  }
  // Set up as the server (certificate and key) or the client (the
  // authority, the host name localhost) on `socket`, which it then owns,
  // and shakes hands; false when any step failed.
  bool start(int socket, bool server, const char *ca_path, const char *cert_path, const char *key_path) {
    fd = socket;
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(ctx, kAesGcmSuites) != 1)
      return false;
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Whole buffers from the socket rather than a record header and then
    // its body: half the system calls.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_passwd_cb(ctx, password);
    if (server) {
      if (SSL_CTX_use_certificate_chain_file(ctx, cert_path) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx, key_path, SSL_FILETYPE_PEM) != 1)
        return false;
    } else {
      if (SSL_CTX_load_verify_locations(ctx, ca_path, nullptr) != 1) return false;
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    }
    ssl = SSL_new(ctx);
    if (!ssl || SSL_set_fd(ssl, fd) != 1) return false;
    if (!server && (SSL_set1_host(ssl, "localhost") != 1 || SSL_set_tlsext_host_name(ssl, "localhost") != 1))
      return false;
    return (server ? SSL_accept(ssl) : SSL_connect(ssl)) == 1;
  }
  bool write_all(const unsigned char *data, size_t length) {
    size_t written = 0;
    return SSL_write_ex(ssl, data, length, &written) == 1 && written == length;
  }
  bool read_all(unsigned char *data, size_t length) {
    for (size_t done = 0; done < length;) {
      size_t n = 0;
      if (SSL_read_ex(ssl, data + done, length - done, &n) != 1) return false;
      done += n;
    }
    return true;
  }
  // Some bytes (at most `length`); 0 when the connection ended.
  size_t read_some(unsigned char *data, size_t length) {
    size_t n = 0;
    return SSL_read_ex(ssl, data, length, &n) == 1 ? n : 0;
  }
};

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

// The next connection `listener` accepts, without delayed small writes; -1
// when the listener failed.
int next_connection(int listener) {
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
}

// Echoes every connection of `listener` in turn until the process ends.
void *raw_echo(void *arg) {
  const int listener = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  std::vector<char> buffer(1 << 16);
  for (int fd; (fd = next_connection(listener)) >= 0;) {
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
  return nullptr;
}

// Echoes every TLS connection of `listener` in turn: what it reads it
// writes back, as the raw TCP echo does.
void *raw_tls_echo(void *arg) {
  const int listener = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  std::vector<unsigned char> buffer(1 << 16);
  for (int fd; (fd = next_connection(listener)) >= 0;) {
    RawTls tls;
    if (tls.start(fd, true, nullptr, getenv("ZYNBENCH_SSLCERTLOC"), getenv("ZYNBENCH_SSLPVTKEYLOC"))) {
      for (;;) {
        const size_t n = tls.read_some(buffer.data(), buffer.size());
        if (n == 0 || !tls.write_all(buffer.data(), n)) break;
      }
    } else {
      close(fd);
    }
    ERR_clear_error();
  }
  return nullptr;
}

// The raw echo's port; its thread takes no signal (the supervisor's are
// the kernel task's). `tls`: the TLS echo instead of the TCP one.
int start_raw_echo(bool tls = false) {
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
  const int rc = pthread_create(&thread, nullptr, tls ? raw_tls_echo : raw_echo,
                                reinterpret_cast<void *>(static_cast<intptr_t>(listener)));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) return -1;
  pthread_detach(thread);
  return ntohs(a.sin_port);
}

// The cipher settings a TLS serving session takes from its variables.
void set_registry_text(const char32_t *key, const char *value) {
  TKHandle *h = Exported_TKHandle;
  const std::string narrow = value ? value : "";
  const std::u32string text(narrow.begin(), narrow.end());
  h->registry_set(h, key, std::char_traits<char32_t>::length(key), 1, TK_REG_TEXT, text.c_str(),
                  (text.size() + 1) * sizeof(char32_t), 0, 0);
}

int32_t serve() {
  // Ends with the benchmark process, however that one ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const char *parent = getenv("ZYN_RLINK_BENCH_PARENT");
  if (!parent || getppid() != static_cast<pid_t>(atol(parent))) return 1;
  const bool tls = getenv("ZYNBENCH_SSLCERTLOC") != nullptr;
  if (tls) {
    set_registry_text(U"SSLCERTLOC", getenv("ZYNBENCH_SSLCERTLOC"));
    set_registry_text(U"SSLPVTKEYLOC", getenv("ZYNBENCH_SSLPVTKEYLOC"));
    set_registry_text(U"SSLPVTKEYPASS", kKeyPassword);
    if (wyrcset("NETENCRALG", 10, 0, 0, 0, kCipher, static_cast<int32_t>(strlen(kCipher)), nullptr) != 0) return 1;
  }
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
  const int raw = start_raw_echo(tls);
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

// This program again as the serving session, with `extra` variables; its
// ports from its line.
Partner start_partner(const std::vector<std::string> &extra = {}) {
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
  env_text.emplace_back("ZYN_RLINK_BENCH_PARENT=" + std::to_string(getpid()));
  for (const std::string &e : extra) env_text.push_back(e);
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

// A link to one serving session and the raw connection beside it.
struct Session {
  Partner partner;
  std::string port_text;
  zyn::rlink::RemoteDefinition definition{};
  QLNK *link = nullptr;
  QCCB *ccb = nullptr;
  int raw = -1;
  RawTls *tls = nullptr;  // the raw connection's TLS end, when encrypted
  std::string failure;
};
AMCB *g_amcb = nullptr;
Session g_plain, g_encrypted;
Certificates g_certificates;

// One request on the conversation and its answer, waited for on the
// conversation's gate; false when either failed.
bool exchange(QCCB *ccb, int32_t slot, int16_t code, void *message, int64_t length, void *answer) {
  ccb->minfo.count = 1;
  ccb->minfo.length = kRlinkMinfoFixed;
  ccb->minfo.element[0] = {message, length, nullptr, answer, length, nullptr};
  ccb->request_code = code;
  ccb->posted = 0;
  wtgclr(&ccb->gate);
  if (g_amcb->vector[slot](ccb) < 0) return false;
  ECB *gate = &ccb->gate;
  int32_t index = 0;
  while (!ccb->posted) wtgwait(&index, 1, 1, &gate);
  return true;
}

bool failed(Session &s, const char *why) {
  s.failure = why;
  return false;
}

// Links `s` to a serving session started with `extra` variables (under
// the cipher it offers when `encrypted`: NETENCRYPT, and the name the
// certificate holds), starts the echo conversation and connects the raw
// pair; false with s.failure set when a step failed.
bool connect_session(Session &s, const std::vector<std::string> &extra, bool encrypted) {
  s.partner = start_partner(extra);
  if (s.partner.link_port <= 0) return failed(s, "no serving session");
  if (!g_amcb) g_amcb = install_method();
  if (!g_amcb) return failed(s, "no access method");
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&g_amcb->free_links, &taken) != 0 || !taken) return failed(s, "no free link");
  s.link = reinterpret_cast<QLNK *>(taken);
  s.link->owner = g_amcb;
  s.port_text = std::to_string(s.partner.link_port);
  const char *host = encrypted ? "localhost" : "127.0.0.1";
  s.definition = zyn::rlink::RemoteDefinition{host, static_cast<int32_t>(strlen(host)), s.port_text.c_str(),
                                              static_cast<int32_t>(s.port_text.size()), nullptr, nullptr};
  s.link->remote_definition = &s.definition;
  if (encrypted) wyrcset("NETENCRYPT", 10, 0, 0, 0, nullptr, 0, nullptr);
  const int32_t allocated = g_amcb->vector[kRlinkLinkAllocate](s.link);
  if (encrypted) wyrcset("NONETENCRYPT", 12, 0, 0, 0, nullptr, 0, nullptr);
  if (allocated != 0) return failed(s, "the link's allocation failed");
  if (encrypted && (!s.link->cipher || strcmp(s.link->cipher_name, kCipher) != 0))
    return failed(s, "the link is not under the cipher");
  taken = nullptr;
  if (wtqrem(&g_amcb->free_ccbs, &taken) != 0 || !taken) return failed(s, "no free conversation");
  s.ccb = reinterpret_cast<QCCB *>(reinterpret_cast<uint8_t *>(taken) - kRlinkCcbQueueOffset);
  s.ccb->link = s.link;
  s.ccb->owner = g_amcb;
  s.ccb->minfo.param1 = 0;
  memcpy(s.ccb->application_key, kKey, sizeof s.ccb->application_key);
  memcpy(s.ccb->target, kEcho, sizeof s.ccb->target);
  char hello[8] = "hello", back[8];
  if (!exchange(s.ccb, kRlinkConversationStart, kRlinkStart, hello, sizeof hello, back) ||
      s.ccb->request_code != kRlinkAccept) {
    s.ccb = nullptr;
    return failed(s, "the echo conversation did not start");
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(s.partner.raw_port));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    if (fd >= 0) close(fd);
    return failed(s, "no raw connection");
  }
  if (encrypted) {
    s.tls = new RawTls;
    if (!s.tls->start(fd, false, g_certificates.ca.c_str(), nullptr, nullptr)) {
      delete s.tls;  // closes the socket
      s.tls = nullptr;
      return failed(s, "the raw TLS handshake failed");
    }
  }
  s.raw = fd;
  return true;
}

void end_session(Session &s) {
  if (s.tls) {
    SSL_shutdown(s.tls->ssl);
    delete s.tls;  // closes the socket
    s.raw = -1;
  }
  if (s.raw >= 0) close(s.raw);
  if (s.ccb) {
    s.ccb->request_code = kRlinkEnd;
    g_amcb->vector[kRlinkConversationEnd](s.ccb);
  }
  if (s.partner.pid > 0) {
    kill(s.partner.pid, SIGKILL);
    while (waitpid(s.partner.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (s.partner.out >= 0) close(s.partner.out);
}

// A message of `length` bytes whose text changes along it, so that an echo
// that moved or lost bytes shows.
std::vector<char> message_of(int64_t length) {
  std::vector<char> m(static_cast<size_t>(length));
  for (size_t i = 0; i < m.size(); i++) m[i] = static_cast<char>('a' + (i * 31 + i / 4096) % 26);
  return m;
}

// Processor time of every thread of a process so far, in nanoseconds (the
// first field of each thread's schedstat); this process's own by its clock.
int64_t process_cpu_ns(pid_t pid) {
  if (pid <= 0) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  int64_t total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR *d = opendir(tasks.c_str())) {
    while (const dirent *entry = readdir(d)) {
      if (entry->d_name[0] == '.') continue;
      if (FILE *f = fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "re")) {
        long long ns = 0;
        if (fscanf(f, "%lld", &ns) == 1) total += ns;
        fclose(f);
      }
    }
    closedir(d);
  }
  return total;
}

// The processor time both processes spent over the loop, per iteration,
// as the counter cpu_both_ns that tools/bench-pairs.py compares: the
// serving session works for every exchange as much as this one does.
struct BothProcesses {
  BothProcesses(benchmark::State &state, pid_t partner)
      : state_(state), partner_(partner), ours_(process_cpu_ns(0)), theirs_(process_cpu_ns(partner)) {}
  ~BothProcesses() {
    const int64_t spent = process_cpu_ns(0) - ours_ + process_cpu_ns(partner_) - theirs_;
    if (state_.iterations() > 0)
      state_.counters["cpu_both_ns"] = static_cast<double>(spent) / static_cast<double>(state_.iterations());
  }
  benchmark::State &state_;
  pid_t partner_;
  int64_t ours_, theirs_;
};

void link_exchange(benchmark::State &state, Session &s, int64_t length) {
  if (!s.ccb) return state.SkipWithError(s.failure.c_str());
  std::vector<char> message = message_of(length), answer(static_cast<size_t>(length));
  BothProcesses both(state, s.partner.pid);
  for (auto _ : state) {
    if (!exchange(s.ccb, kRlinkMessageSend, kRlinkSend, message.data(), length, answer.data()) ||
        s.ccb->request_code != kRlinkReply)
      return state.SkipWithError("the link's exchange failed");
  }
  if (message != answer) state.SkipWithError("the echo differs");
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

// The raw pair: the message written and its echo read back, over TCP or,
// for the encrypted session, over its TLS connection.
void raw_exchange(benchmark::State &state, Session &s, int64_t length) {
  if (s.raw < 0 && !s.tls) return state.SkipWithError(s.failure.c_str());
  std::vector<char> message = message_of(length), answer(static_cast<size_t>(length));
  auto *out = reinterpret_cast<unsigned char *>(message.data());
  auto *in = reinterpret_cast<unsigned char *>(answer.data());
  BothProcesses both(state, s.partner.pid);
  for (auto _ : state) {
    const bool ok = s.tls ? s.tls->write_all(out, message.size()) && s.tls->read_all(in, answer.size())
                          : whole(send_some, s.raw, message.data(), length) &&
                                whole(recv_some, s.raw, answer.data(), length);
    if (!ok) return state.SkipWithError("the raw echo failed");
  }
  if (message != answer) state.SkipWithError("the echo differs");
  state.SetBytesProcessed(state.iterations() * length * 2);
}

void link_pair(benchmark::State &state, Session *s, int64_t length) { link_exchange(state, *s, length); }
void raw_pair(benchmark::State &state, Session *s, int64_t length) { raw_exchange(state, *s, length); }

BENCHMARK_CAPTURE(link_pair, 64, &g_plain, kSmall)->Name("round_trip/ours");
BENCHMARK_CAPTURE(raw_pair, 64, &g_plain, kSmall)->Name("round_trip/anchor");
BENCHMARK_CAPTURE(link_pair, 32k, &g_plain, kLarge)->Name("throughput_32k/ours");
BENCHMARK_CAPTURE(raw_pair, 32k, &g_plain, kLarge)->Name("throughput_32k/anchor");
BENCHMARK_CAPTURE(link_pair, 1m, &g_plain, kHuge)->Name("throughput_1m/ours");
BENCHMARK_CAPTURE(raw_pair, 1m, &g_plain, kHuge)->Name("throughput_1m/anchor");
BENCHMARK_CAPTURE(link_pair, 64, &g_encrypted, kSmall)->Name("tls_round_trip/ours");
BENCHMARK_CAPTURE(raw_pair, 64, &g_encrypted, kSmall)->Name("tls_round_trip/openssl");
BENCHMARK_CAPTURE(link_pair, 32k, &g_encrypted, kLarge)->Name("tls_throughput_32k/ours");
BENCHMARK_CAPTURE(raw_pair, 32k, &g_encrypted, kLarge)->Name("tls_throughput_32k/openssl");
BENCHMARK_CAPTURE(link_pair, 1m, &g_encrypted, kHuge)->Name("tls_throughput_1m/ours");
BENCHMARK_CAPTURE(raw_pair, 1m, &g_encrypted, kHuge)->Name("tls_throughput_1m/openssl");

// The client's trust in the run's authority, for the encrypted link.
void trust_certificates() {
  set_registry_text(U"SSLCALISTLOC", g_certificates.ca.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t zyn_supervisor_tests(void) {
  if (getenv("ZYN_RLINK_BENCH_SERVE")) return serve();
  connect_session(g_plain, {}, false);
  g_certificates = make_certificates();
  if (g_certificates.ca.empty()) {
    g_encrypted.failure = "no certificates (openssl)";
  } else {
    trust_certificates();
    connect_session(g_encrypted,
                    {"ZYNBENCH_SSLCERTLOC=" + g_certificates.cert, "ZYNBENCH_SSLPVTKEYLOC=" + g_certificates.key},
                    true);
  }
  benchmark::RunSpecifiedBenchmarks();
  end_session(g_encrypted);
  end_session(g_plain);
  remove_method(g_amcb);
  remove_certificates(g_certificates);
  vy_forget_lost_output();
  return 0;
}

int main(int argc, char **argv) {
  setenv("TCPMSGLEN", kMessageLength, 0);
  if (!getenv("ZYN_RLINK_BENCH_SERVE")) benchmark::Initialize(&argc, argv);
  setenv("ZYNCORVA_ACTION", "tests", 0);
  return zyn_process_main(argc, argv);
}
