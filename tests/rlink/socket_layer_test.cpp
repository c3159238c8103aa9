// The remote link's socket layer in a booted supervisor, over the socket
// services of destination 443 and real loopback sockets: the element table,
// listen sockets on port ranges, connects, sends, receives and waits, with a
// Python partner sending in pieces.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "amcb_fixture.h"
#include "base_gcb.h"
#include "loopback_peer.h"
#include "memory_pool.h"
#include "process.h"
#include "rc_comms.h"
#include "rc_sockets.h"
#include "session_services.h"
#include "socket_layer.h"
#include "supervisor_harness.h"

// Drives the socket layer through its own calls and checks return codes together with the fields
// those calls leave in the control block and its elements. The usual path takes an element with
// vqtzgtc, opens it with vqtzcon or around an accepted descriptor with wqsmksk_DEST_443_33, sets
// its send or receive pointer and count, moves data with vqtzwr, vqtzrd or vqtzrb, and closes it
// with vqtzclo. Plain host sockets or Python partners form the far end. The control block is
// shared state: its service word, port range, counting fields and interrupt state steer later
// calls, so they have to be set before the call under test.
extern char **environ;

namespace rlinksockettest {
namespace {

using namespace zyn::rlink;
using zyntest::loopback_connect;
using zyntest::loopback_listener;
using zyntest::read_until;
using zyntest::ended_well;
using zyntest::read_line;
using zyntest::wait_at_task_level;

// A host socket on 127.0.0.1 at the port (0: the host's choice), listening; -1 when the port is taken.
int hold_port(int port, int *bound = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t n = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
    close(fd);
    return -1;
  }
  // With port 0 the number is known only after bind, so it is taken from the address getsockname
  // filled in and not from the argument.
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

// Three consecutive ports free now, asked from the system: the first port.
int free_range(int count) {
  for (int attempt = 0; attempt < 50; attempt++) {
    int first = 0;
    // The array bounds the argument: count may be 8 at most. A count of 0 or less never equals n
    // after a successful first bind, so it ends in -1.
    int held[8];
    held[0] = hold_port(0, &first);
    int n = held[0] >= 0 ? 1 : 0;
    while (n > 0 && n < count && first + n <= 65535 && (held[n] = hold_port(first + n)) >= 0) n++;
    // All the ports stay bound until the run is complete or broken, then all are released for the
    // caller. If the system gives 40000 and 40001 is taken, n stays 1, the failed -1 in held[1] is
    // not closed, and the next attempt starts from another port.
    for (int i = 0; i < n; i++) close(held[i]);
    if (n == count) return first;
  }
  return -1;
}

// The address the process's listening socket on `port` is bound to
// (network order), found among its descriptors; INADDR_NONE when none is.
in_addr_t listening_address(int port) {
  // Descriptors that are closed or are no sockets fail getsockname and are passed over. The port
  // alone is not enough, because a connection accepted from a listener has the same local port;
  // SO_ACCEPTCONN tells the two apart.
  for (int fd = 0; fd < 4096; fd++) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0 || a.sin_family != AF_INET ||
        ntohs(a.sin_port) != port || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
      continue;
    return a.sin_addr.s_addr;
  }
  return INADDR_NONE;
}

// A connection to `port` at another address of the loopback range than the
// one the tests use: only a socket listening on every address takes it.
int connect_elsewhere(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000002);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SocketLayer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    // The service word is eight characters padded with blanks and has no terminating null.
    // Starting from blanks keeps a test from depending on a word it did not set.
    memcpy(amcb->service, "        ", 8);
  }
  void TearDown() override {
    // Elements are closed first, then freed, and the table goes last because the loop reads it.
    // Slots can be empty after the table has grown, hence the null check. Tests may therefore
    // leave their elements to this method, but no element may claim to be open without a real
    // socket behind it.
    MemoryPool *pool = static_cast<MemoryPool *>(v_global_gcb_anchor->running_pool);
    for (int64_t i = 0; amcb->elements && i < amcb->element_slots; i++) {
      if (!amcb->elements[i]) continue;
      vqtzclo(amcb->elements[i]);
      vmfree_handler(pool, amcb->elements[i], sizeof(SocketElement), 0);
    }
    if (amcb->elements)
      vmfree_handler(pool, amcb->elements, static_cast<uint64_t>(amcb->element_slots) * sizeof(void *), 0);
    // Several tests have already closed the main listen socket when they get here, so vqtzclo has
    // to accept an element that is closed.
    vqtzclo(&amcb->main_listen);
    vqtzclo(&amcb->session_listen);
    if (amcb->local_name) vmfree_handler(pool, amcb->local_name, static_cast<uint64_t>(amcb->local_name_length) + 1, 0);
  }
  void set_service(int port) {
    // Port 40123 gives "__40123", seven characters, and the resize adds one blank to fill the
    // eight bytes copied into the control block.
    std::string word = "__" + std::to_string(port);
    word.resize(8, ' ');
    memcpy(amcb->service, word.data(), 8);
  }
  // An element connected to a host listener; the host's end through *host.
  SocketElement *connected(QLNK *link, int *host) {
    // The caller owns both ends afterwards: it closes *host itself and gives the element to
    // vqtzclo. The element keeps a pointer to the link, so the link must live as long as the
    // connection is used.
    int port = 0;
    int listener = loopback_listener(&port);
    EXPECT_GE(listener, 0);
    SocketElement *e = nullptr;
    EXPECT_EQ(0, vqtzgtc(amcb.get(), &e));
    link->peer = {2, 4, {127, 0, 0, 1}};
    link->one_shot_port = port;
    // The empty port word is enough because the one-shot port set above takes precedence. The
    // connection completes against the listener's backlog before accept is called, which lets a
    // single thread play both ends.
    EXPECT_EQ(0, vqtzcon(amcb.get(), link, "", e));
    *host = accept(listener, nullptr, nullptr);
    close(listener);
    return e;
  }
  rlinktest::RegisteredAmcb amcb;
};

TEST_F(SocketLayer, TheElementTableDoublesForTheSeventhConnectionAndReusesFreedElements) {
  std::vector<SocketElement *> handed;
  for (int i = 0; i < 7; i++) {
    SocketElement *e = nullptr;
    ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
    EXPECT_EQ(amcb.get(), e->owner);
    // Without this mark vqtzgtc would see the element as free and could hand the same one out
    // again, so the table would never fill. The first six calls fit in 6 slots; the seventh finds
    // them taken and grows the table to 12.
    e->open = 1;  // in use as a connection would be
    handed.push_back(e);
    EXPECT_EQ(i < 6 ? 6 : 12, amcb->element_slots) << i;
  }
  EXPECT_EQ(handed[6], amcb->elements[6]);
  EXPECT_EQ(7u, std::set<SocketElement *>(handed.begin(), handed.end()).size());
  // A closed element is free again; one reserved for a started session is not.
  handed[2]->open = 0;
  // Elements 2 and 4 are now both closed, and 2 comes first in the table. Getting 4 back shows
  // that a nonzero client number keeps a closed element out of reuse.
  handed[2]->client_number = 9;
  handed[4]->open = 0;
  SocketElement *e = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
  EXPECT_EQ(handed[4], e);
  handed[4]->open = 1;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
  EXPECT_EQ(amcb->elements[7], e) << "the next empty slot";
  // These elements were marked open by hand and never had a socket, so the marks are taken back
  // before TearDown passes them to vqtzclo.
  for (SocketElement *h : handed) h->open = 0;
  handed[2]->client_number = 0;
  vqtzclo(nullptr);
}

TEST_F(SocketLayer, ListenSocketsOnPortRanges) {
  memcpy(amcb->service, "0       ", 8);  // the service's port is 0: the range serves
  const int first = free_range(3);
  ASSERT_GT(first, 0);
  // Holding the first two of the three ports leaves first + 2 as the one port the range search can
  // bind. Both stay held through the whole case loop, since the last case needs them taken as
  // well.
  int a = hold_port(first), b = hold_port(first + 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  struct Case {
    const char *what;
    uint32_t first, last;
    int32_t rc;
    int expected_port;  // 0: any the system chose
  };
  // The expected port is compared only when the return code is 0, so the -1 in the failing rows is
  // a filler. The reversed range fails with a code of its own, while a range whose ports are all
  // taken reports the address as in use.
  const Case cases[] = {
      {"the first two taken", static_cast<uint32_t>(first), static_cast<uint32_t>(first + 2), 0, first + 2},
      {"first above last", static_cast<uint32_t>(first + 2), static_cast<uint32_t>(first), RC_RLINK_PORT_RANGE, -1},
      {"two taken of two", static_cast<uint32_t>(first), static_cast<uint32_t>(first + 1), RC_SOCKET_ADDRESS_IN_USE, -1},
  };
  for (const Case &c : cases) {
    amcb->first_port = c.first;
    amcb->last_port = c.last;
    WqsHandle s = 0;
    int32_t port = 0;
    EXPECT_EQ(c.rc, vqtzsok(amcb.get(), &s, &port, nullptr)) << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(1, amcb->main_listen.open) << c.what;
      EXPECT_EQ(s, amcb->main_listen.socket) << c.what;
      EXPECT_EQ(static_cast<uint32_t>(c.expected_port), amcb->listen_port) << c.what;
      EXPECT_EQ(0, port) << "a port asked as 0 stays 0";
      int client = loopback_connect(c.expected_port);
      EXPECT_GE(client, 0) << "it listens";
      close(client);
      // The successful case has to give up its socket here, because the later cases expect
      // main_listen.open to be 0 after their failure.
      vqtzclo(&amcb->main_listen);
    } else {
      EXPECT_EQ(-1, s) << c.what;
      EXPECT_EQ(0, amcb->main_listen.open) << c.what << ": the socket was closed";
    }
  }
  close(a);
  close(b);
}

TEST_F(SocketLayer, ListenPortsFromTheServiceWordOrTheSystem) {
  int port = 0;
  int probe = hold_port(0, &port);
  // The probe is used to learn a free port number and must be closed before vqtzsok can bind the
  // same port.
  close(probe);
  set_service(port);
  WqsHandle s = 0;
  int32_t asked = 0;
  char address[16] = {};
  ASSERT_EQ(0, vqtzsok(amcb.get(), &s, &asked, address));
  EXPECT_EQ(static_cast<uint32_t>(port), amcb->listen_port);
  EXPECT_EQ(2u, amcb->host.family);
  EXPECT_EQ(htonl(INADDR_ANY), listening_address(port));
  vqtzclo(&amcb->main_listen);

  // A nonzero port asks for the system's choice and receives it.
  asked = 1;
  ASSERT_EQ(0, vqtzsok(amcb.get(), &s, &asked, nullptr));
  EXPECT_GT(asked, 1);
  EXPECT_EQ(static_cast<uint32_t>(asked), amcb->listen_port);
  vqtzclo(&amcb->main_listen);

  // This word is neither two underscores with digits nor a known service name. The call refuses
  // it, and the check below makes sure no half-opened listen socket stays behind.
  memcpy(amcb->service, "zz-nosv ", 8);
  asked = 0;
  EXPECT_EQ(RC_RLINK_BAD_PORT_WORD, vqtzsok(amcb.get(), &s, &asked, nullptr));
  EXPECT_EQ(0, amcb->main_listen.open);
}

// A serving session's listen socket takes partners at every address of the
// machine; the listener for locally started sessions stays on loopback.
TEST_F(SocketLayer, TheMainListenSocketTakesEveryAddressTheSessionListenerLoopbackOnly) {
  WqsHandle s = 0;
  int32_t asked = 1;
  ASSERT_EQ(0, vqtzsok(amcb.get(), &s, &asked, nullptr));
  EXPECT_EQ(htonl(INADDR_ANY), listening_address(asked));
  int elsewhere = connect_elsewhere(asked);
  ASSERT_GE(elsewhere, 0);
  WqsHandle accepted = 0;
  // vqtzacc does not wait: it returns 0 while no connection is pending, so it is polled until it
  // yields a handle. That handle belongs to no element, which is why the test closes it with
  // wqsclos_DEST_443_4 instead of leaving it to TearDown.
  EXPECT_TRUE(wait_at_task_level([&] { return (accepted = vqtzacc(amcb.get(), 0)) != 0; }));
  wqsclos_DEST_443_4(accepted);
  close(elsewhere);

  ASSERT_EQ(0, vqtzmpl(amcb.get()));
  const int session = static_cast<int>(amcb->session_port);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), listening_address(session));
  EXPECT_EQ(-1, connect_elsewhere(session));
}

TEST_F(SocketLayer, TheSessionListenSocketPostsTheGateAndAccepts) {
  ASSERT_EQ(0, vqtzmpl(amcb.get()));
  ASSERT_GT(amcb->session_port, 0u);
  EXPECT_EQ(1, amcb->session_listen.open);
  // The second argument picks the listener: 1 the session listen socket, 0 the main one.
  EXPECT_EQ(0, vqtzacc(amcb.get(), 1)) << "nothing pending";
  int client = loopback_connect(static_cast<int>(amcb->session_port));
  ASSERT_GE(client, 0);
  // The gate is posted some time after the client's connect has returned, so the test waits for
  // the post before it accepts.
  ASSERT_TRUE(wait_at_task_level([&] { return amcb->gate.posted != 0; }));
  WqsHandle accepted = vqtzacc(amcb.get(), 1);
  EXPECT_NE(0, accepted);
  EXPECT_EQ(0, vqtzacc(amcb.get(), 0)) << "the main listen socket is not open";
  wqsclos_DEST_443_4(accepted);
  close(client);
}

TEST_F(SocketLayer, ConnectsByPortWordOrOneShotPort) {
  int port = 0;
  int listener = loopback_listener(&port);
  ASSERT_GE(listener, 0);
  QLNK link{};
  link.peer = {2, 4, {127, 0, 0, 1}};
  const std::string word = "__" + std::to_string(port);
  SocketElement *e = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
  // A stale state is planted so that the check after the connect can see vqtzcon reset it to 0.
  e->state = 7;
  ASSERT_EQ(0, vqtzcon(amcb.get(), &link, word.c_str(), e));
  EXPECT_EQ(1, e->open);
  EXPECT_EQ(0, e->state);
  EXPECT_EQ(&link, e->link);
  // Taking this connection off the backlog matters for the second half: the later accept on the
  // same listener must find the connection made through the one-shot port.
  int host = accept(listener, nullptr, nullptr);
  EXPECT_GE(host, 0);
  close(host);
  vqtzclo(e);

  SocketElement *f = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &f));
  link.one_shot_port = port;
  // The word given here would fail as a port word if it were looked at, so success shows that the
  // one-shot port wins. The connect also sets that port back to 0, which makes the calls on g
  // below depend on their words again.
  ASSERT_EQ(0, vqtzcon(amcb.get(), &link, "zz-ignored", f));
  EXPECT_EQ(0, link.one_shot_port) << "used once";
  close(accept(listener, nullptr, nullptr));
  vqtzclo(f);
  close(listener);

  SocketElement *g = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &g));
  EXPECT_EQ(RC_RLINK_BAD_PORT_WORD, vqtzcon(amcb.get(), &link, "zz-no-such-service", g));
  EXPECT_EQ(0, g->open);
  EXPECT_NE(0, vqtzcon(amcb.get(), &link, word.c_str(), g)) << "nothing listens there now";
  EXPECT_EQ(0, g->open);
}

TEST_F(SocketLayer, WritesGoOutWholeInPiecesAndFailuresMarkTheElement) {
  QLNK link{};
  link.max_message = 1000;
  int host = -1;
  SocketElement *e = connected(&link, &host);
  ASSERT_GE(host, 0);
  std::string big(5003, 'w');
  // The finished message is 5008 bytes, well over the link's max_message of 1000. The letters
  // repeat every 26 bytes, and 1000 is no multiple of 26, so lost or swapped blocks of that size
  // would change the text the host reads.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 26);
  big += "<end>";
  e->send_pointer = reinterpret_cast<const uint8_t *>(big.data());
  e->send_count = static_cast<int64_t>(big.size());
  ASSERT_EQ(0, vqtzwr(e));
  EXPECT_EQ(0, e->send_count);
  EXPECT_EQ(big, read_until(host, "<end>"));

  const WqsPiece pieces[] = {{"one,", 4}, {"two", 3}};
  ASSERT_EQ(0, vqtzwrv(e, 2, pieces));
  EXPECT_EQ("one,two", read_until(host, "one,two"));

  // The peer resets the connection: the failed write breaks the element.
  linger hard{1, 0};
  // Linger switched on with a time of 0 makes close send a reset instead of an orderly end, and a
  // reset is what makes later writes fail.
  setsockopt(host, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(host);
  e->send_pointer = reinterpret_cast<const uint8_t *>(big.data());
  e->send_count = static_cast<int64_t>(big.size());
  int32_t rc = 0;
  for (int i = 0; i < 3 && rc == 0; i++) {  // the reset may be seen one write late
    // A write that still succeeds runs send_count down to 0, and a further call would then have
    // nothing to send and return 0. Refilling the count lets the next round meet the reset.
    e->send_count = static_cast<int64_t>(big.size());
    rc = vqtzwr(e);
  }
  EXPECT_NE(0, rc);
  EXPECT_EQ(kElementBroken, e->state);
  EXPECT_GT(e->send_count, 0) << "what was not sent is left to see";

  vqtzclo(e);
  SocketElement *closed = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &closed));
  closed->send_pointer = reinterpret_cast<const uint8_t *>("x");
  closed->send_count = 1;
  EXPECT_EQ(RC_RLINK_WRITE_NOT_OPEN, vqtzwr(closed));
  EXPECT_EQ(RC_RLINK_WRITE_NOT_OPEN, vqtzwrv(closed, 2, pieces));
  EXPECT_EQ(kElementBroken, closed->state);
  // An empty send succeeds even on an element that is not open, so the count is looked at before
  // the connection is.
  closed->send_count = 0;
  EXPECT_EQ(0, vqtzwr(closed)) << "nothing to send";
}

TEST_F(SocketLayer, ReadsAndTheirStatistics) {
  QLNK link{};
  int host = -1;
  SocketElement *e = connected(&link, &host);
  ASSERT_GE(host, 0);
  amcb->trace_flags = kTraceStatistics;
  amcb->counting = 1;
  ASSERT_EQ(5, send(host, "hello", 5, 0));
  char buffer[16] = {};
  e->receive_pointer = reinterpret_cast<uint8_t *>(buffer);
  // Asking for 3 of the 5 waiting bytes returns 3. The next read asks for 16 and returns with the
  // remaining 2 instead of waiting for more, giving the recorded pairs 3/3 and 16/2.
  e->receive_count = 3;
  int32_t received = -1;
  ASSERT_EQ(0, vqtzrd(e, &received));
  EXPECT_EQ(3, received);
  EXPECT_EQ("hel", std::string(buffer, 3));
  e->receive_count = sizeof buffer;
  ASSERT_EQ(0, vqtzrd(e, &received));
  EXPECT_EQ(2, received);
  ASSERT_EQ(2, amcb->read_pairs);
  EXPECT_EQ(3, amcb->reads[0].asked);
  EXPECT_EQ(3, amcb->reads[0].received);
  EXPECT_EQ(16, amcb->reads[1].asked);
  EXPECT_EQ(2, amcb->reads[1].received);
  EXPECT_EQ(2, amcb->message_segments);
  // The count is set to its limit by hand, so the next read would write beyond the table if it
  // added a pair. That same read also meets the closed peer and must set received back from 2 to
  // 0.
  amcb->read_pairs = kReadPairs;
  close(host);
  EXPECT_NE(0, vqtzrd(e, &received)) << "the peer went";
  EXPECT_EQ(0, received);
  EXPECT_EQ(kElementBroken, e->state);
  EXPECT_EQ(kReadPairs, amcb->read_pairs) << "no pair past the table";
  vqtzclo(e);
  SocketElement *closed = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &closed));
  EXPECT_EQ(RC_RLINK_READ_NOT_OPEN, vqtzrd(closed, &received));
}

TEST_F(SocketLayer, WaitsForReadabilityWithTimeOuts) {
  QLNK link{};
  int host = -1;
  SocketElement *e = connected(&link, &host);
  ASSERT_GE(host, 0);
  const struct Case {
    const char *what;
    bool data_first;
    int32_t timeout;
    int32_t ready;
  } cases[] = {
      {"a look at a silent socket", false, 0, 0},
      {"a short wait on a silent socket", false, 30, 0},
      {"a look at waiting bytes", true, 0, 1},
      {"no time-out with waiting bytes", true, -1, 1},
      {"a wait with waiting bytes", true, 60000, 1},
  };
  char buffer[8];
  for (const Case &c : cases) {
    if (c.data_first) {
      ASSERT_EQ(1, send(host, "d", 1, 0));
      // A byte sent over loopback need not be readable at once. Without this wait the case with a
      // time-out of 0 could look too early and report the socket as silent.
      ASSERT_TRUE(wait_at_task_level([&] { return vqtzrdy(e->socket) == 1; }));
    }
    int32_t ready = -1;
    EXPECT_EQ(0, vqtzsel(e, e->socket, c.timeout, &ready)) << c.what;
    EXPECT_EQ(c.ready, ready) << c.what;
    // Reading the byte back empties the socket, so one case's data cannot make the next one ready.
    if (c.data_first) {
      e->receive_pointer = reinterpret_cast<uint8_t *>(buffer);
      e->receive_count = sizeof buffer;
      int32_t received = 0;
      ASSERT_EQ(0, vqtzrd(e, &received));
      EXPECT_EQ(1, received);
    }
  }
  // The abort is reported even with a time-out of 0, where no waiting takes place. The state is
  // cleared afterwards because it belongs to the shared control block.
  amcb->interrupt_state = kInterruptAbort;
  int32_t ready = -1;
  EXPECT_EQ(RC_RLINK_ABORTED, vqtzsel(e, e->socket, 0, &ready));
  amcb->interrupt_state = 0;
  close(host);
  vqtzclo(e);
}

// A Python partner sends three pieces, each after an answer, and closes,
// while this task waits in vqtzsel and reads with vqtzrd.
TEST_F(SocketLayer, APythonPartnerSendsInPiecesAndCloses) {
  int port = 0;
  int listener = loopback_listener(&port);
  ASSERT_GE(listener, 0);
  const std::string script = zyntest::source_dir() + "/tests/rlink/piece_peer.py";
  const std::string port_text = std::to_string(port);
  std::vector<std::string> args = {"python3", script, port_text, "first", "second piece", "3"};
  std::vector<char *> argv;
  // The argument vector points into the strings of args, so args must not change until the spawn
  // has returned. The list ends with a null pointer, as posix_spawnp requires.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(0, posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ));
  const int accepted = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(accepted, 0);
  SocketElement *e = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
  ASSERT_EQ(0, wqsmksk_DEST_443_33(accepted, amcb->reb, &e->socket));
  // This connection was accepted and not made by vqtzcon, so the open flag and the link are set by
  // hand; vqtzrd and vqtzwr refuse an element that is not open.
  e->open = 1;
  QLNK link{};
  e->link = &link;
  std::string got;
  char buffer[64];
  int32_t rc = 0;
  // Three pieces and the close take at least four rounds, and the limit of ten stops a partner
  // that never closes. The close also makes the socket ready, so the last vqtzsel still reports 1
  // and it is vqtzrd that returns the error and ends the loop.
  for (int round = 0; round < 10 && rc == 0; round++) {
    int32_t ready = 0;
    ASSERT_EQ(0, vqtzsel(e, e->socket, -1, &ready));
    ASSERT_EQ(1, ready);
    e->receive_pointer = reinterpret_cast<uint8_t *>(buffer);
    e->receive_count = sizeof buffer;
    int32_t received = 0;
    rc = vqtzrd(e, &received);
    if (rc == 0) {
      got.append(buffer, static_cast<size_t>(received));
      e->send_pointer = reinterpret_cast<const uint8_t *>("k");
      e->send_count = 1;
      ASSERT_EQ(0, vqtzwr(e));
    }
  }
  EXPECT_EQ("firstsecond piece3", got);
  EXPECT_EQ(RC_SOCKET_PEER_CLOSED, rc);
  EXPECT_EQ(kElementBroken, e->state);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  vqtzclo(e);
}

// An element on the connection a Python partner makes to a listener here.
SocketElement *partner_element(AMCB *amcb, int listener) {
  const int accepted = accept(listener, nullptr, nullptr);
  // The listener is used up by this function whether it succeeds or not, so callers must not close
  // it again.
  close(listener);
  SocketElement *e = nullptr;
  if (accepted < 0 || vqtzgtc(amcb, &e) != 0 || wqsmksk_DEST_443_33(accepted, amcb->reb, &e->socket) != 0)
    return nullptr;
  e->open = 1;
  return e;
}

// 184 bytes sent in pieces of 100 and 84: the second piece goes out only
// once the first receive has been counted, so the read takes two rounds.
TEST_F(SocketLayer, AnExactReadCompletesOverTwoReceives) {
  int port = 0;
  int listener = loopback_listener(&port);
  ASSERT_GE(listener, 0);
  std::string data;
  // The 184 byte values all differ, so a misplaced byte shows in the comparison. They include
  // zero, which no program argument can carry, and so the partner gets them as hexadecimal text.
  for (int i = 0; i < 184; i++) data += static_cast<char>(i);
  auto hex = [](const std::string &bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
      snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  };
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "exact_read_peer.py", std::to_string(port), hex(data.substr(0, 100)),
                                  hex(data.substr(100))}, &in, &out);
  ASSERT_GT(pid, 0);
  SocketElement *e = partner_element(amcb.get(), listener);
  ASSERT_NE(nullptr, e);
  amcb->trace_flags |= kTraceStatistics;
  amcb->counting = 1;
  // The pacer thread waits for this count to reach 1, so it is cleared before the thread starts; a
  // leftover count would release the second piece too early.
  amcb->read_pairs = 0;
  // Writes the go-ahead for the second piece once the first has been read.
  std::thread pacer([&] {
    // The exact read blocks the test's own thread until all 184 bytes are in, so the go-ahead has
    // to come from another thread. After 60 seconds it is sent anyway, which keeps the read and
    // the partner from waiting forever. The acquire load is needed because the count changes in
    // the other thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (__atomic_load_n(&amcb->read_pairs, __ATOMIC_ACQUIRE) < 1 && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    EXPECT_EQ(3, write(in, "go\n", 3));
  });
  std::string got(184, '\0');
  e->receive_pointer = reinterpret_cast<uint8_t *>(got.data());
  e->receive_count = 184;
  int64_t total = -1;
  EXPECT_EQ(0, vqtzrb(amcb.get(), e, &total, 0));
  pacer.join();
  EXPECT_EQ(184, total);
  EXPECT_EQ(data, got);
  ASSERT_EQ(2, amcb->read_pairs);
  EXPECT_EQ(184, amcb->reads[0].asked);
  EXPECT_EQ(100, amcb->reads[0].received);
  // The second receive asks for what is still missing, 184 - 100 = 84, and not for the full count
  // again.
  EXPECT_EQ(84, amcb->reads[1].asked);
  EXPECT_EQ(84, amcb->reads[1].received);
  EXPECT_EQ(reinterpret_cast<uint8_t *>(got.data()), e->receive_pointer) << "the element's area as it was";
  EXPECT_EQ(184, e->receive_count);
  amcb->counting = 0;
  amcb->trace_flags = 0;
  vqtzclo(e);
  close(in);
  close(out);
  EXPECT_TRUE(ended_well(pid));
}

TEST_F(SocketLayer, ExactReadsTellATelnetServerFromAPartner) {
  // The telnet check looks at the first three bytes. With "fffe01" and a count of 6 the read fails
  // at total 3 without waiting for three more bytes. A count of 2 is too short for the check and
  // is read as plain data. When the partner hangs up, total still tells how much arrived: 1 for
  // "41 -", 2 for "fffb -".
  struct Case {
    const char *sent;      // hexadecimal; a trailing " -": the partner closes after it
    int64_t count;
    int32_t telnet;
    int32_t result;
    int64_t total;
  } cases[] = {
      {"fffd18", 3, 1, RC_RLINK_READ_FAILED, 3},       // DO: a telnet server
      {"fffe01", 6, 1, RC_RLINK_READ_FAILED, 3},       // DONT
      {"fffb01414243", 6, 1, 0, 6},                    // WILL is data
      {"fffd18414243", 6, 0, 0, 6},                    // no telnet check asked for
      {"4142", 2, 1, 0, 2},                            // shorter than the probe
      {"41 -", 3, 0, RC_RLINK_READ_FAILED, 1},         // the partner hangs up
      {"fffb -", 6, 1, RC_RLINK_READ_FAILED, 2},       // hangs up inside the probe
  };
  for (const Case &c : cases) {
    int port = 0;
    int listener = loopback_listener(&port);
    ASSERT_GE(listener, 0);
    std::vector<std::string> args = {"python3", "exact_read_peer.py", std::to_string(port)};
    std::string sent = c.sent;
    // The trailing mark is no hexadecimal: it is cut off here and passed to the partner as a
    // separate argument, so "41 -" becomes the arguments "41" and "-".
    const bool hang_up = sent.size() > 2 && sent.substr(sent.size() - 2) == " -";
    if (hang_up) sent.resize(sent.size() - 2);
    args.push_back(sent);
    if (hang_up) args.push_back("-");
    int in = -1, out = -1;
    const pid_t pid = zyntest::spawn_python("tests/rlink", args, &in, &out);
    ASSERT_GT(pid, 0);
    SocketElement *e = partner_element(amcb.get(), listener);
    ASSERT_NE(nullptr, e);
    uint8_t area[8] = {};
    e->receive_pointer = area;
    e->receive_count = c.count;
    int64_t total = -1;
    EXPECT_EQ(c.result, vqtzrb(amcb.get(), e, &total, c.telnet)) << c.sent;
    EXPECT_EQ(c.total, total) << c.sent;
    if (c.result == 0) {
      std::string want;
      // Two digits make one byte, so "fb" becomes 251.
      for (size_t i = 0; i < sent.size(); i += 2) want += static_cast<char>(std::stoi(sent.substr(i, 2), nullptr, 16));
      EXPECT_EQ(want, std::string(reinterpret_cast<char *>(area), static_cast<size_t>(c.count))) << c.sent;
    }
    vqtzclo(e);
    close(in);
    close(out);
    EXPECT_TRUE(ended_well(pid)) << c.sent;
  }
}

// A real telnet server behind a small listener: it opens by offering
// options (WILL, read as data) and then asks for the terminal type (DO),
// which an exact read in telnet mode refuses.
TEST_F(SocketLayer, ARealTelnetServerIsRefusedAtItsFirstRequest) {
  const char *server = "/usr/sbin/telnetd";
  if (access(server, X_OK) != 0) GTEST_SKIP() << "no telnet server (tools/setup-debian.sh installs inetutils-telnetd)";
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "telnet_listener.py", server,
                                  zyntest::source_dir() + "/tests/rlink/telnet_login.sh"}, &in, &out);
  ASSERT_GT(pid, 0);
  const std::string port_line = read_line(out);
  ASSERT_FALSE(port_line.empty());
  QLNK link{};
  link.peer = {2, 4, {127, 0, 0, 1}};
  link.one_shot_port = std::stoi(port_line);
  SocketElement *e = nullptr;
  ASSERT_EQ(0, vqtzgtc(amcb.get(), &e));
  ASSERT_EQ(0, vqtzcon(amcb.get(), &link, "", e));
  uint8_t area[6] = {};
  int64_t total = 0;
  // The offers of authentication and encryption: IAC WILL 37, IAC WILL 38.
  e->receive_pointer = area;
  e->receive_count = 6;
  ASSERT_EQ(0, vqtzrb(amcb.get(), e, &total, 1));
  EXPECT_EQ(std::vector<uint8_t>({255, 251, 37, 255, 251, 38}), std::vector<uint8_t>(area, area + 6));
  // The second read reuses the same area. It stops after the three bytes 255, 253, 24, so only the
  // first half of the area is compared; the other half still holds bytes of the first read.
  e->receive_count = 6;
  EXPECT_EQ(RC_RLINK_READ_FAILED, vqtzrb(amcb.get(), e, &total, 1)) << "IAC DO TERMINAL-TYPE";
  EXPECT_EQ(3, total);
  EXPECT_EQ(std::vector<uint8_t>({255, 253, 24}), std::vector<uint8_t>(area, area + 3));
  vqtzclo(e);
  close(in);
  close(out);
  EXPECT_TRUE(ended_well(pid));
}

}  // namespace
}  // namespace rlinksockettest
