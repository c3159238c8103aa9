// Deadlines of a library's exchanges. neon bounds each wait for a read on
// its own (and restarts it with every byte a server trickles) and never a
// write, so a thread of the library's watches every exchange: at its
// deadline, or when the caller's stop word turns, it shuts the
// connection's socket down, which ends whatever neon waits for on it. neon
// keeps that socket to itself: it is found right after each connect as the
// one new socket of the process connected to the address neon announced,
// while no other library connects to that address.
#include <dirent.h>
#include <pthread.h>
#include <ne_session.h>
#include <ne_socket.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "webcoll_internal.h"

namespace zyn::webcoll {

using Clock = std::chrono::steady_clock;

// Why an exchange was cut.
enum class Cut { none, deadline, stop };

// A peer address as the kernel gives it back for a connected socket.
struct Peer {
  sockaddr_storage address{};
  socklen_t length = 0;
  bool operator==(const Peer &o) const { return length == o.length && memcmp(&address, &o.address, length) == 0; }
};

namespace {

// How often a running exchange looks at the stop word.
constexpr auto kStopLook = std::chrono::milliseconds(100);
// neon's own bound on a connect, within the exchange's deadline.
constexpr unsigned kConnectSeconds = 10;

// Sockets being connected, one library at a time per peer: a second
// connect to the same peer waits until the first has found its socket.
std::mutex g_gate;
std::condition_variable g_gate_free;
std::vector<Peer> g_connecting;

}  // namespace

struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  pthread_t thread;
  bool quit = false;
  // The exchange under way.
  bool active = false;
  Clock::time_point deadline;
  bool stop_armed = false;  // the stop word was 0 when the exchange began
  Cut cut = Cut::none;
  // The connection's socket while it is known and open.
  int fd = -1;
  // The connect under way: its peer and the sockets there were before it.
  Peer peer;
  bool gated = false;
  std::vector<std::pair<int, ino_t>> before;
};

namespace {

Clock::duration seconds_of(const Library *lib) { return std::chrono::seconds(lib->timeout); }

void release_gate(Watch *w) {
  if (!w->gated) return;
  std::lock_guard<std::mutex> hold(g_gate);
  const auto at = std::find(g_connecting.begin(), g_connecting.end(), w->peer);
  if (at != g_connecting.end()) g_connecting.erase(at);
  w->gated = false;
  g_gate_free.notify_all();
}

// The process's sockets: descriptor and inode.
std::vector<std::pair<int, ino_t>> open_sockets() {
  std::vector<std::pair<int, ino_t>> found;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return found;
  while (const dirent *e = readdir(d)) {
    char *end = nullptr;
    const long fd = strtol(e->d_name, &end, 10);
    struct stat st;
    if (end == e->d_name || *end || fd < 0 || fd == dirfd(d)) continue;
    if (fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
      found.emplace_back(static_cast<int>(fd), st.st_ino);
  }
  closedir(d);
  return found;
}

bool peer_of(const Library *lib, const ne_inet_addr *ia, Peer *out) {
  if (!ia) return false;
  unsigned char raw[16];
  ne_iaddr_raw(ia, raw);
  *out = Peer{};
  if (ne_iaddr_typeof(ia) == ne_iaddr_ipv4) {
    auto *a = reinterpret_cast<sockaddr_in *>(&out->address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(lib->connect_port));
    memcpy(&a->sin_addr, raw, 4);
    out->length = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&out->address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(lib->connect_port));
    memcpy(&a->sin6_addr, raw, 16);
    out->length = sizeof *a;
  }
  return true;
}

// Before neon's connect: the peer is held for this library and the
// sockets open now are noted.
void connecting(Library *lib, const ne_inet_addr *ia) {
  Watch *w = lib->watch;
  release_gate(w);
  Peer peer;
  if (!peer_of(lib, ia, &peer)) return;
  {
    std::unique_lock<std::mutex> hold(g_gate);
    // Another library's connect to the same peer ends within its own
    // connect timeout; past that this one goes on without the socket.
    const auto until = Clock::now() + std::chrono::seconds(kConnectSeconds + 1);
    while (std::find(g_connecting.begin(), g_connecting.end(), peer) != g_connecting.end())
      if (g_gate_free.wait_until(hold, until) == std::cv_status::timeout) return;
    g_connecting.push_back(peer);
  }
  w->peer = peer;
  w->gated = true;
  w->before = open_sockets();
}

// After it: the one new socket connected to the peer is the connection's.
void connected(Library *lib) {
  Watch *w = lib->watch;
  if (!w->gated) return;
  int found = -1, candidates = 0;
  for (const auto &[fd, inode] : open_sockets()) {
    if (std::find(w->before.begin(), w->before.end(), std::make_pair(fd, inode)) != w->before.end()) continue;
    Peer p;
    p.length = sizeof p.address;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&p.address), &p.length) != 0) continue;
    // The port and address fields are all that compare: the kernel leaves
    // the rest of an IPv6 address (flow, scope) as the connect gave them.
    if (p.address.ss_family == AF_INET6 && w->peer.address.ss_family == AF_INET6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&p.address);
      a->sin6_flowinfo = 0;
      a->sin6_scope_id = 0;
    }
    if (p == w->peer) found = fd, ++candidates;
  }
  w->before.clear();
  release_gate(w);
  if (candidates != 1) return;
  std::lock_guard<std::mutex> hold(w->lock);
  w->fd = found;
  if (w->active && w->cut != Cut::none) shutdown(found, SHUT_RDWR);
}

void notify(void *userdata, ne_session_status status, const ne_session_status_info *info) {
  auto *lib = static_cast<Library *>(userdata);
  switch (status) {
    case ne_status_connecting: connecting(lib, info ? info->ci.address : nullptr); break;
    case ne_status_connected: connected(lib); break;
    case ne_status_disconnected: {
      // neon closes the socket right after this: the watch lets it go first.
      std::lock_guard<std::mutex> hold(lib->watch->lock);
      lib->watch->fd = -1;
      break;
    }
    default: break;
  }
}

bool stop_turned(const Library *lib, const Watch *w) {
  return w->stop_armed && __atomic_load_n(const_cast<const int64_t *>(lib->stop), __ATOMIC_RELAXED) != 0;
}

void *run(void *userdata) {
  auto *lib = static_cast<Library *>(userdata);
  Watch *w = lib->watch;
  std::unique_lock<std::mutex> hold(w->lock);
  while (!w->quit) {
    if (!w->active || w->cut != Cut::none) {
      w->changed.wait(hold);
      continue;
    }
    const Clock::time_point now = Clock::now();
    const Cut cut = stop_turned(lib, w) ? Cut::stop : now >= w->deadline ? Cut::deadline : Cut::none;
    if (cut != Cut::none) {
      w->cut = cut;
      if (w->fd >= 0) shutdown(w->fd, SHUT_RDWR);
      continue;
    }
    w->changed.wait_until(hold, w->stop_armed ? std::min(w->deadline, now + kStopLook) : w->deadline);
  }
  return nullptr;
}

}  // namespace

bool watch_exchanges(Library *lib) {
  if (lib->timeout == 0) lib->timeout = WEBCOLL_DEFAULT_TIMEOUT_SECONDS;
  auto *w = new (std::nothrow) Watch();
  if (!w) return false;
  lib->watch = w;
  if (pthread_create(&w->thread, nullptr, run, lib) != 0) {
    lib->watch = nullptr;
    delete w;
    return false;
  }
  // Each wait for a read is bounded too, should the socket not be found.
  ne_set_connect_timeout(lib->session, static_cast<int>(std::min(lib->timeout, kConnectSeconds)));
  ne_set_read_timeout(lib->session, static_cast<int>(lib->timeout));
  ne_set_notifier(lib->session, notify, lib);
  return true;
}

void end_watch(Library *lib) {
  Watch *w = lib->watch;
  if (!w) return;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->quit = true;
  }
  w->changed.notify_all();
  pthread_join(w->thread, nullptr);
  release_gate(w);
  delete w;
  lib->watch = nullptr;
}

Exchange::Exchange(Library *lib) : lib_(lib), next_step_(WEBCOLL_PROGRESS_BYTES) {
  Watch *w = lib->watch;
  if (!w) return;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->active = true;
    w->cut = Cut::none;
    w->deadline = Clock::now() + seconds_of(lib);
    w->stop_armed = lib->stop && __atomic_load_n(const_cast<const int64_t *>(lib->stop), __ATOMIC_RELAXED) == 0;
  }
  w->changed.notify_all();
}

Exchange::~Exchange() {
  Watch *w = lib_->watch;
  if (!w) return;
  bool cut;
  {
    std::lock_guard<std::mutex> hold(w->lock);
    w->active = false;
    cut = w->cut != Cut::none;
  }
  release_gate(w);
  // A cut connection is no use to the next exchange.
  if (cut) ne_close_connection(lib_->session);
}

void Exchange::moved(uint64_t bytes) {
  moved_ += bytes;
  Watch *w = lib_->watch;
  if (!w || moved_ < next_step_) return;
  while (next_step_ <= moved_) next_step_ += WEBCOLL_PROGRESS_BYTES;
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->cut == Cut::none) w->deadline = std::max(w->deadline, Clock::now() + seconds_of(lib_));
}

int Exchange::code(int http) const {
  Watch *w = lib_->watch;
  if (!w) return http;
  std::lock_guard<std::mutex> hold(w->lock);
  switch (w->cut) {
    case Cut::deadline: return kTimedOut;
    case Cut::stop: return 0;
    default: return http;
  }
}

}  // namespace zyn::webcoll
