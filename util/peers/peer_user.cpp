// Who may talk to this process's servers: the peer's user from the
// kernel's socket table, trusted when it is this process's own user or
// root. A peer whose user cannot be found is not trusted.
#include <sys/socket.h>
#include <unistd.h>

#include "util_peers.h"

namespace zyn::peers {

PeerLookup peer_uid(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid) {
  PeerLookup answer = peer_uid_by_netlink(local, peer, uid);
  return answer == PeerLookup::unavailable ? peer_uid_by_proc(local, peer, uid) : answer;
}

bool trusted_user(uid_t uid) { return uid == 0 || uid == getuid() || uid == geteuid(); }

bool peer_is_trusted(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t local_length = sizeof local, peer_length = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_length) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_length) != 0 || local.sin_family != AF_INET ||
      peer.sin_family != AF_INET)
    return false;
  uid_t uid = 0;
  return peer_uid(local, peer, &uid) == PeerLookup::found && trusted_user(uid);
}

}  // namespace zyn::peers
