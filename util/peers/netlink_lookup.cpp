// The peer's socket through the kernel's socket-diagnostics netlink: one
// request names the connection's four ends and the kernel answers with
// that one socket, however many the host has. A kernel without the TCP
// handler answers "no such socket" too; the server's own end tells the two
// apart.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "socket_states.h"
#include "util_peers.h"

namespace zyn::peers {
namespace {

// NLMSG_OK, without its comparison of the signed count left with the
// header's unsigned length.
bool netlink_message_fits(const nlmsghdr *h, int left) {
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<uint32_t>(left);
}

constexpr int kAnswerWaitSeconds = 2;

// True when the kernel's address words name `address`: an IPv4 socket's
// first word, or an IPv6 socket's address mapped from IPv4.
bool names(const __be32 words[4], uint8_t family, in_addr address) {
  if (family == AF_INET) return words[0] == address.s_addr;
  return family == AF_INET6 && words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) &&
         words[3] == address.s_addr;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// What the kernel answers for the socket whose own end is `own` and whose
// remote end is `remote`.
enum class Exact { found, absent, failed };

Exact exact_lookup(int fd, const sockaddr_in &own, const sockaddr_in &remote, inet_diag_msg *out) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = own.sin_port;
  message.request.id.idiag_dport = remote.sin_port;
  message.request.id.idiag_src[0] = own.sin_addr.s_addr;
  message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return Exact::failed;
  alignas(nlmsghdr) char answer[8192];
  ssize_t n;
  do n = recv(fd, answer, sizeof answer, 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return Exact::failed;
  int left = static_cast<int>(n);
  for (auto *h = reinterpret_cast<nlmsghdr *>(answer); netlink_message_fits(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Exact::failed;
      return -static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error == ENOENT ? Exact::absent : Exact::failed;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    *out = *static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
    return Exact::found;
  }
  return Exact::failed;
}

}  // namespace

PeerLookup peer_uid_by_netlink(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid) {
  Descriptor fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (fd.get() < 0) return PeerLookup::unavailable;
  timeval wait{kAnswerWaitSeconds, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  inet_diag_msg m{};
  switch (exact_lookup(fd.get(), peer, local, &m)) {
    case Exact::failed:
      return PeerLookup::unavailable;
    case Exact::absent:
      // The kernel says the same when it has no handler for the lookup at
      // all: the server's own end, which surely exists, tells which.
      return exact_lookup(fd.get(), local, peer, &m) == Exact::found ? PeerLookup::not_found
                                                                     : PeerLookup::unavailable;
    case Exact::found:
      break;
  }
  // The kernel answers an exact request with that socket, but a listening
  // socket may stand in for a connection that is gone: only the very
  // connection, still held by its process, names a user.
  if (m.id.idiag_sport != peer.sin_port || m.id.idiag_dport != local.sin_port ||
      !names(m.id.idiag_src, m.idiag_family, peer.sin_addr) || !names(m.id.idiag_dst, m.idiag_family, local.sin_addr) ||
      !owned_connection(m.idiag_state, m.idiag_inode))
    return PeerLookup::not_found;
  *uid = m.idiag_uid;
  return PeerLookup::found;
}

}  // namespace zyn::peers
