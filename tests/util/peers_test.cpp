// The user a local TCP peer runs as, from the kernel's socket table: real
// loopback connections made by this process and by a client running as
// another user, peers that are gone, and the text tables in both byte
// orders the kernel may print them in.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "loopback_peer.h"
#include "other_user.h"
#include "process.h"
#include "scratch_dir.h"
#include "util_peers.h"

namespace peerstest {
namespace {

using zyn::peers::PeerLookup;

// Reads one end of a connected socket, its own or the far one. A failed call is not reported and
// leaves the address zeroed, so callers check the descriptor first.
sockaddr_in end_of(int fd, bool local) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (local) getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  else getpeername(fd, reinterpret_cast<sockaddr *>(&a), &n);
  return a;
}

// Both the address and the port are stored in network byte order, the form in which the socket
// calls return them, so the result can stand in for an end read from a real socket.
sockaddr_in address(const char *dotted, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, dotted, &a.sin_addr);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// The server's end of a loopback connection the test made itself.
struct Connection {
  // Minus one marks a descriptor that is not open; the destructor skips it.
  int listener = -1, client = -1, server = -1;
  Connection() {
    int port = 0;
    listener = zyntest::loopback_listener(&port);
    // The connection can be made before accept is called, because the kernel completes it in the
    // listener's queue. One thread can therefore play both sides.
    client = zyntest::loopback_connect(port);
    server = accept(listener, nullptr, nullptr);
  }
  ~Connection() {
    for (int fd : {listener, client, server})
      if (fd >= 0) close(fd);
  }
};

// The ends are given as the server sees them, but the user wanted is the client's. The uid is
// reset to 12345 before each lookup, so that a result left by the previous one cannot satisfy the
// next check.
TEST(PeerUser, ThisProcessesOwnConnectionBothWays) {
  Connection c;
  ASSERT_GE(c.server, 0);
  sockaddr_in local = end_of(c.server, true), peer = end_of(c.server, false);
  uid_t uid = 12345;
  ASSERT_EQ(PeerLookup::found, zyn::peers::peer_uid_by_proc(local, peer, &uid));
  EXPECT_EQ(geteuid(), uid);
  uid = 12345;
  PeerLookup by_netlink = zyn::peers::peer_uid_by_netlink(local, peer, &uid);
  // An emulator refuses the netlink family it cannot translate.
  if (by_netlink != PeerLookup::unavailable) {
    ASSERT_EQ(PeerLookup::found, by_netlink);
    EXPECT_EQ(geteuid(), uid);
  } else {
    // Unavailable is accepted only under emulation; on a native run it fails the test, so a broken
    // netlink lookup cannot hide behind the fallback.
    EXPECT_TRUE(zyntest::emulated()) << "the netlink lookup works natively";
  }
  uid = 12345;
  ASSERT_EQ(PeerLookup::found, zyn::peers::peer_uid(local, peer, &uid));
  EXPECT_EQ(geteuid(), uid);
  EXPECT_TRUE(zyn::peers::peer_is_trusted(c.server));
}

TEST(PeerUser, APeerThatIsGoneHasNoUser) {
  Connection c;
  ASSERT_GE(c.server, 0);
  sockaddr_in local = end_of(c.server, true), peer = end_of(c.server, false);
  close(c.client);
  // Keeps the destructor from closing the number a second time, when it might already belong to
  // another descriptor.
  c.client = -1;
  // Its end reaches the server, which has read it: the peer's socket is
  // closing and no open file holds it any more.
  char byte;
  EXPECT_EQ("", zyntest::read_until(c.server, "", 30000));
  // Zero means end of stream. An open connection with nothing to read would give -1 here, so this
  // confirms that the close has arrived before the lookups start.
  EXPECT_EQ(0, recv(c.server, &byte, 1, MSG_DONTWAIT));
  uid_t uid = 0;
  EXPECT_EQ(PeerLookup::not_found, zyn::peers::peer_uid(local, peer, &uid));
  EXPECT_EQ(PeerLookup::not_found, zyn::peers::peer_uid_by_proc(local, peer, &uid));
  EXPECT_FALSE(zyn::peers::peer_is_trusted(c.server));
  // Ends no socket has: a peer on another host, a port nobody uses.
  EXPECT_EQ(PeerLookup::not_found, zyn::peers::peer_uid(local, address("192.0.2.1", 40000), &uid));
  EXPECT_FALSE(zyn::peers::peer_is_trusted(-1));
}

TEST(PeerUser, AClientOfAnotherUser) {
  int port = 0;
  int listener = zyntest::loopback_listener(&port);
  ASSERT_GE(listener, 0);
  std::string why;
  std::vector<std::string> line = zyntest::other_user_client(port, &why);
  // An empty command line means that no client can be started as another user here; the reason
  // goes into the skip message.
  if (line.empty()) {
    close(listener);
    GTEST_SKIP() << why;
  }
  // The starting values are the opposite of what is expected, so the checks at the end can pass
  // only if the callback really did the lookups.
  bool looked = false, trusted = true;
  PeerLookup by_proc = PeerLookup::unavailable, either = PeerLookup::unavailable;
  uid_t proc_uid = 0, uid = 0;
  zyntest::ProcessOptions o;
  o.emulate = false;
  // The lookups run inside the output callback because the client must still hold its socket: once
  // it has closed, the answer would be not_found. The output is searched as a whole, and the flag
  // limits the work to the first call that sees the word.
  o.on_output = [&](int, const zyntest::ProcessResult &so_far) {
    if (looked || so_far.out.find("CONNECTED") == std::string::npos) return;
    looked = true;
    int server = accept(listener, nullptr, nullptr);
    if (server < 0) return;
    sockaddr_in local = end_of(server, true), peer = end_of(server, false);
    by_proc = zyn::peers::peer_uid_by_proc(local, peer, &proc_uid);
    either = zyn::peers::peer_uid(local, peer, &uid);
    trusted = zyn::peers::peer_is_trusted(server);
    close(server);
  };
  zyntest::ProcessResult r = zyntest::run_program(line[0], std::vector<std::string>(line.begin() + 1, line.end()), o);
  // The callback accepts on this listener, so it is closed only after the run has ended.
  close(listener);
  EXPECT_EQ(0, r.exit_code) << r.err;
  ASSERT_TRUE(looked) << r.out << r.err;
  ASSERT_EQ(PeerLookup::found, by_proc);
  EXPECT_EQ(zyntest::kOtherUser, proc_uid);
  ASSERT_EQ(PeerLookup::found, either);
  EXPECT_EQ(zyntest::kOtherUser, uid);
  EXPECT_FALSE(trusted);
}

TEST(PeerUser, TrustedUsers) {
  EXPECT_TRUE(zyn::peers::trusted_user(0));
  EXPECT_TRUE(zyn::peers::trusted_user(getuid()));
  EXPECT_TRUE(zyn::peers::trusted_user(geteuid()));
  // If the tests themselves run as that user, it counts as trusted, and the refusal cannot be
  // checked.
  if (getuid() != zyntest::kOtherUser && geteuid() != zyntest::kOtherUser) {
    EXPECT_FALSE(zyn::peers::trusted_user(zyntest::kOtherUser));
  }
}

// Text tables as a kernel of either byte order prints them: the peer
// 127.0.0.1:40000 (9C40) connected to 127.0.0.2:5000 (1388).
TEST(PeerUser, TextTablesInEitherByteOrder) {
  const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                             "timeout inode\n";
  const std::string header6 = "  sl  local_address                         remote_address                        st "
                              "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // Builds one row as seen from the socket's owner, so the peer's address comes first and the
  // server's end second. The variable fields are the two addresses, the state, the uid and the
  // inode.
  auto row = [](const std::string &own, const std::string &remote, const char *state, int uid, long inode) {
    return "   0: " + own + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 " +
           std::to_string(uid) + "        0 " + std::to_string(inode) + " 1 0000000000000000 20 4 30 10 -1\n";
  };
  // The address is printed as a 32-bit word in host order: bytes 7F 00 00 01 read as 0100007F on a
  // little-endian kernel and 7F000001 on a big-endian one. The port reads 9C40 in both.
  const std::string le_peer = "0100007F:9C40", le_local = "0200007F:1388";
  const std::string be_peer = "7F000001:9C40", be_local = "7F000002:1388";
  // An IPv6 address is four such words, each swapped on its own, so the 0000FFFF that marks a
  // mapped IPv4 address appears as FFFF0000.
  const std::string le6_peer = "0000000000000000FFFF00000100007F:9C40";
  const std::string le6_local = "0000000000000000FFFF00000200007F:1388";
  const std::string be6_peer = "000000000000000000000FFFF7F000001:9C40";
  // Rows with inode 0 belong to no open file, and their uid 0 must not be taken for root. A
  // listening socket is no peer either. Two matching rows are accepted only if they name the same
  // user: 0 against 1004 gives not_found, 1005 twice gives 1005.
  const struct {
    const char *what;
    std::string tcp, tcp6;
    PeerLookup expected;
    uid_t uid;
  } cases[] = {
      {"little-endian", row(le_peer, le_local, "01", 1000, 777), "", PeerLookup::found, 1000},
      {"big-endian", row(be_peer, be_local, "01", 1001, 777), "", PeerLookup::found, 1001},
      {"mapped IPv6, little-endian", "", row(le6_peer, le6_local, "01", 1002, 778), PeerLookup::found, 1002},
      {"half-closed peer", row(le_peer, le_local, "05", 1003, 779), "", PeerLookup::found, 1003},
      {"the orders mixed name no one", row(le_peer, be_local, "01", 0, 780), "", PeerLookup::not_found, 0},
      {"timed wait, user 0", row(le_peer, le_local, "06", 0, 0), "", PeerLookup::not_found, 0},
      {"orphaned", row(le_peer, le_local, "04", 0, 0), "", PeerLookup::not_found, 0},
      {"listening", row(le_peer, le_local, "0A", 0, 781), "", PeerLookup::not_found, 0},
      {"another port", row("0100007F:9C41", le_local, "01", 0, 782), "", PeerLookup::not_found, 0},
      {"rows that disagree", row(le_peer, le_local, "01", 0, 783) + row(be_peer, be_local, "01", 1004, 784), "",
       PeerLookup::not_found, 0},
      {"the same owner twice", row(le_peer, le_local, "01", 1005, 785), row(le6_peer, le6_local, "01", 1005, 786),
       PeerLookup::found, 1005},
      {"not an address", row("0100007G:9C40", le_local, "01", 0, 787) + row(be6_peer, be_local, "01", 0, 788), "",
       PeerLookup::not_found, 0},
  };
  zyntest::ScratchDir dir;
  const sockaddr_in peer = address("127.0.0.1", 40000), local = address("127.0.0.2", 5000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string tcp = dir.write("tcp", header + c.tcp), tcp6 = dir.write("tcp6", header6 + c.tcp6);
    // No row uses 99999, so a lookup that reports success without storing a uid is noticed.
    uid_t uid = 99999;
    EXPECT_EQ(c.expected, zyn::peers::peer_uid_by_proc(local, peer, &uid, tcp.c_str(), tcp6.c_str()));
    if (c.expected == PeerLookup::found) {
      EXPECT_EQ(c.uid, uid);
    }
  }
  uid_t uid = 0;
  // With neither table readable the answer is unavailable, which is kept apart from not_found:
  // nothing was searched, so nothing is known about the peer.
  EXPECT_EQ(PeerLookup::unavailable,
            zyn::peers::peer_uid_by_proc(local, peer, &uid, (dir / "none").c_str(), (dir / "none6").c_str()));
}

}  // namespace
}  // namespace peerstest
