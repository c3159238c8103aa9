// The user a local TCP peer runs as, read from the kernel's socket table:
// the debug monitor and the socket services serve only peers that run as
// this process's own user or as root. The peer's socket is found by the
// connection's two ends: first through the kernel's socket-diagnostics
// netlink (an exact lookup), else, where netlink is refused (an emulator
// that cannot translate it), in /proc/net/tcp and /proc/net/tcp6.
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

namespace zyn::peers {

// Answers of a lookup.
enum class PeerLookup {
  found,        // the owner is in *uid
  not_found,    // no socket of a running process has these ends (gone, a
                // remote host, a closed or orphaned socket)
  unavailable,  // the table cannot be read this way
};

// The owner of the socket whose local end is `peer` and whose remote end
// is `local` (the connection seen from the server: `local` its own end).
// A socket no open file holds any more (closing, timed wait) has no owner
// the kernel can name and is not found.
PeerLookup peer_uid(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid);

// The two ways of peer_uid, apart, for tests.
PeerLookup peer_uid_by_netlink(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid);
PeerLookup peer_uid_by_proc(const sockaddr_in &local, const sockaddr_in &peer, uid_t *uid,
                            const char *tcp_table = "/proc/net/tcp", const char *tcp6_table = "/proc/net/tcp6");

// True when `uid` is this process's real or effective user, or root.
bool trusted_user(uid_t uid);

// True when the connected IPv4 socket `fd`'s peer runs as a trusted user;
// false too when the peer's user cannot be found.
bool peer_is_trusted(int fd);

}  // namespace zyn::peers
