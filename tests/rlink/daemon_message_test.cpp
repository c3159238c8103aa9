// The message a locally started session sends back to its starter: read by
// the starter's task on its session listen socket (the reserved element is
// connected where the message says and its waiter woken; hostile lengths,
// unknown client numbers and hang-ups close the connection and wake
// nobody), and written by the started session (checked by an independent
// reader, and by our own starter in the same process).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "daemon_message.h"
#include "loopback_peer.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "scoped_env.h"
#include "send_receive_fixture.h"
#include "socket_layer.h"

namespace rlinkdaemontest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::task_line;
using zyntest::wait_at_task_level;

// Checks both ends of the call-back over real sockets. reserve() ties an element and a link to a
// client number; a Python peer or send2daemon() then sends a message to the session port, and a
// wake shows as session_ready being posted, which the tests poll at task level. For the sending
// side, connect_daemon() hangs a connection on the control block and send2daemon() writes through
// it. release() undoes reserve(), and drop_daemon() undoes connect_daemon() unless a failed send
// has already cleared it.
constexpr int32_t kNumber = 7;

// A connection from a test listener, accepted at task level; -1 if none came.
int task_accept(int listener) {
  int fd = -1;
  wait_at_task_level(
      [&] {
        // The zero timeout makes poll return at once, so the waiting is left to wait_at_task_level
        // and accept runs only when a connection is pending.
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        fd = accept(listener, nullptr, nullptr);
        return true;
      },
      20000);
  return fd;
}

std::string announcement(const char *address, int port) {
  std::string text;
  if (address) {
    std::string line = std::string("ZYN(R) TCPIP REMOTE LINK IP ADDRESS=") + address;
    line.resize(51, ' ');
    text += line + ",";
  }
  std::string line = "ZYN(R) TCPIP REMOTE LINK PORT=" + std::to_string(port);
  line.resize(39, ' ');
  return text + line + "SESSION ESTABLISHED.";
}

class DaemonMessage : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    port_ = serve();
    ASSERT_EQ(0, vqtzmpl(amcb.get()));
    amcb->host = {2, 4, {127, 0, 0, 1}};
  }
  // An element reserved for a started session, with its link, as link
  // allocation leaves it before the session calls back.
  QLNK *reserve(int32_t number) {
    SocketElement *r = nullptr;
    if (vqtzgtc(amcb.get(), &r) != 0) return nullptr;
    TaskQueueElement *taken = nullptr;
    if (wtqrem(&amcb->free_links, &taken) != 0 || !taken) return nullptr;
    // The cast needs the queue member to stand at the start of QLNK, since the free queue holds
    // links by that member; release() hands back &link->queue to match.
    auto *link = reinterpret_cast<QLNK *>(taken);
    link->owner = amcb.get();
    link->element = r;
    r->owner = amcb.get();
    r->client_number = number;
    r->link = link;
    // 3 marks the element as still waiting for its session: the tests expect 0 once a message is
    // taken and 3 after a refused one.
    r->hello_kind = 3;
    // Links are reused from the free queue, so a post left by an earlier case would end the next
    // wait at once.
    wtgclr(&link->session_ready);
    return link;
  }
  // The number is zeroed first so that no later message can match the element, and the link is
  // queued last, because from then on a new connection may take it.
  void release(QLNK *link) {
    SocketElement *r = link->element;
    r->client_number = 0;
    vqtzclo(r);
    link->element = nullptr;
    link->queue.owner = nullptr;
    wtqadd(&amcb->free_links, &link->queue);
  }
  int port_ = 0;
  // Walks the queue from a null cursor until wtqfwd fails or leaves the cursor null.
  int free_links() {
    int n = 0;
    TaskQueueElement *cursor = nullptr;
    while (wtqfwd(&amcb->free_links, &cursor) == 0 && cursor) n++;
    return n;
  }
};

TEST_F(DaemonMessage, AnIndependentSessionCallsBackAndTheReservedElementIsConnected) {
  int port = 0;
  const int target = zyntest::loopback_listener(&port);
  ASSERT_GE(target, 0);
  // The port word is "__" and the six characters after "PORT=".
  const std::string digits = (std::to_string(port) + "      ").substr(0, 6);
  const struct Case {
    const char *what;
    std::string text;
    bool connected;
    std::string port_word;
  } cases[] = {
      {"address and port lines", announcement("127.0.0.1", port), true, "__" + digits},
      {"port line alone: the local host", announcement(nullptr, port), true, "__" + digits},
      {"no text: nothing to connect to", "", false, "__"},
  };
  for (const Case &c : cases) {
    QLNK *link = reserve(kNumber);
    ASSERT_NE(nullptr, link) << c.what;
    SocketElement *r = link->element;
    // Counted after reserve() has taken its link, so a difference later can only come from the
    // incoming connection's link.
    const int links_before = free_links();
    int in = -1, out = -1;
    const pid_t pid = zyntest::spawn_python(
        "tests/rlink", {"python3", "daemon_peer.py", "send", std::to_string(amcb->session_port), "7", "-", c.text}, &in,
        &out);
    ASSERT_GT(pid, 0);
    // The wake is expected even for the empty text, where nothing gets connected; the waiter
    // learns the outcome from r->open.
    ASSERT_TRUE(wait_at_task_level([&] { return link->session_ready.posted != 0; }, 20000)) << c.what;
    EXPECT_EQ("closed", task_line(out)) << c.what << ": the starter closes the connection";
    EXPECT_TRUE(zyntest::ended_well(pid)) << c.what;
    EXPECT_EQ(c.port_word, std::string(link->port_word)) << c.what;
    EXPECT_EQ(0, r->hello_kind) << c.what;
    EXPECT_TRUE(r->flags & kElementFlagClientPrefix) << c.what;
    EXPECT_EQ(c.connected ? 1 : 0, r->open) << c.what;
    EXPECT_EQ(0, memcmp(link->peer.address, "\x7f\0\0\x01", 4)) << c.what;
    EXPECT_EQ(links_before, free_links()) << c.what << ": the calling-back connection's link is given back";
    if (c.connected) {
      // The connection waits in the listener's backlog until now. Taking it in its own case keeps
      // a later case from accepting an old one.
      const int fd = task_accept(target);
      EXPECT_GE(fd, 0) << c.what;
      if (fd >= 0) close(fd);
    }
    release(link);
    close(in);
    close(out);
  }
  close(target);
}

TEST_F(DaemonMessage, HostileMessagesCloseTheConnectionAndWakeNobody) {
  QLNK *link = reserve(kNumber);
  ASSERT_NE(nullptr, link);
  SocketElement *r = link->element;
  // Greeted before the hostile connections and echoed on after each of them, to show that the
  // session still serves its other partners.
  const int good = greeted(port_);
  // Well formed, so in the cases that use it only the number, the length or the "cut" can cause
  // the refusal.
  const std::string text = announcement("127.0.0.1", 1);
  const struct Case {
    const char *what;
    const char *number;
    // An announced length counts the 8-byte prefix: 7 is one too small, and 8 + 4097 is one more
    // than the longest text of 4096 allows.
    std::string announced;
    std::string text;
    bool cut;
  } cases[] = {
      {"unknown client number", "8", "-", text, false},
      {"client number 0", "0", "-", text, false},
      {"length below the prefix", "7", "7", "", false},
      {"length 0", "7", "0", "", false},
      {"length -1", "7", "0xffffffff", "", false},
      {"length 2^31 - 1", "7", "0x7fffffff", text, false},
      {"text one byte past its bound", "7", std::to_string(8 + 4097), text, false},
      {"hang-up before the text is complete", "7", "200", "ZYN(R)", true},
      {"hang-up inside the prefix", "7", "half", "", true},
      {"an address of another machine", "7", "-", announcement("192.0.2.1", 1), false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"python3", "daemon_peer.py", "send", std::to_string(amcb->session_port),
                                     c.number, c.announced, c.text};
    if (c.cut) args.push_back("cut");
    const int links_before = free_links();
    int in = -1, out = -1;
    const pid_t pid = zyntest::spawn_python("tests/rlink", args, &in, &out);
    ASSERT_GT(pid, 0);
    // With no wake to wait for, the peer's report of the close is the sign that the message has
    // been dealt with and the state can be checked.
    EXPECT_EQ("closed", task_line(out)) << c.what;
    EXPECT_TRUE(zyntest::ended_well(pid)) << c.what;
    EXPECT_EQ(0, link->session_ready.posted) << c.what;
    EXPECT_EQ(3, r->hello_kind) << c.what << ": the reserved element is untouched";
    EXPECT_EQ(0, r->open) << c.what;
    EXPECT_FALSE(r->flags & kElementFlagClientPrefix) << c.what;
    // The close can reach the peer before the link is queued again, so the count is awaited.
    EXPECT_TRUE(wait_at_task_level([&] { return free_links() == links_before; }, 20000))
        << c.what << ": the connection's link is back";
    rlinksendrcvtest::expect_echo(good, rlinksendrcvtest::frame(kFramePing, 0, 0), c.what);
    close(in);
    close(out);
  }
  release(link);
  close(good);
}

// A daemon connection of the control block to `port`, as the target start
// makes it for a started session.
bool connect_daemon(AMCB *amcb, int port) {
  // This link comes from the control block's pool and not from free_links, so it must be freed to
  // that pool with the same size.
  auto *link = static_cast<QLNK *>(
      vmalloc_handler(static_cast<MemoryPool *>(amcb->pool), sizeof(QLNK), WM_ZERO | WM_NOWAIT));
  SocketElement *e = nullptr;
  if (!link || vqtzgtc(amcb, &e) != 0) return false;
  link->owner = amcb;
  link->peer = {2, 4, {127, 0, 0, 1}};
  link->one_shot_port = port;
  if (vqtzcon(amcb, link, "", e) != 0) return false;
  e->owner = amcb;
  // The control block alone keeps the link, which is why drop_daemon() closes the element and
  // frees the link as separate steps.
  e->link = nullptr;
  amcb->daemon_element = e;
  amcb->daemon_link = link;
  return true;
}

void drop_daemon(AMCB *amcb) {
  vqtzclo(amcb->daemon_element);
  amcb->daemon_element = nullptr;
  // A failed send2daemon() may already have given the link back and nulled the pointer.
  if (amcb->daemon_link)
    vmfree_handler(static_cast<MemoryPool *>(amcb->pool), amcb->daemon_link, sizeof(QLNK), 0);
  amcb->daemon_link = nullptr;
}

TEST_F(DaemonMessage, TheMessageWeSendIsReadByAnIndependentStarter) {
  const struct Case {
    // The value of ZYNCLIENTPORT, or nullopt to unset it, which sends number 0. Blanks around the
    // digits are accepted; 2147483647 is the largest number, and one more is refused.
    std::optional<std::string> client;
    std::string text;
    int32_t rc;
    // The reader prints length, client number and text: 34 characters of text and the 8-byte
    // prefix make 42.
    const char *line;  // what the reader printed; null: nothing was sent
  } cases[] = {
      {std::nullopt, "ZYN(R) TCPIP REMOTE LINK PORT=4321", 0, "42 0 ZYN(R) TCPIP REMOTE LINK PORT=4321"},
      {"123", "", 0, "8 123 "},
      {" 2147483647 ", "x", 0, "9 2147483647 x"},
      {"4x", "x", RC_RLINK_BAD_PORT_WORD, nullptr},
      {"-3", "x", RC_RLINK_BAD_PORT_WORD, nullptr},
      {"2147483648", "x", RC_RLINK_BAD_PORT_WORD, nullptr},
  };
  for (const Case &c : cases) {
    const std::string what = c.client.value_or("(unset)");
    zyntest::ScopedEnv env({{"ZYNCLIENTPORT", c.client}});
    int in = -1, out = -1;
    const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "daemon_peer.py", "listen"}, &in, &out);
    ASSERT_GT(pid, 0);
    const int port = atoi(task_line(out).c_str());
    ASSERT_GT(port, 0) << what;
    ASSERT_TRUE(connect_daemon(amcb.get(), port)) << what;
    EXPECT_EQ(c.rc, send2daemon(amcb.get(), c.text.data(), static_cast<int32_t>(c.text.size()))) << what;
    // Closing our end before reading the report lets a reader that got no message see the end of
    // the connection and say so.
    drop_daemon(amcb.get());
    const std::string line = task_line(out);
    if (c.line) {
      EXPECT_EQ(c.line, line) << what;
      EXPECT_TRUE(zyntest::ended_well(pid)) << what;
    } else {
      EXPECT_EQ(0u, line.rfind("fail", 0)) << what << ": nothing arrives";
      int status = 0;
      // Reaped directly, since a peer that reports a failure is not expected to end well.
      waitpid(pid, &status, 0);
    }
    close(in);
    close(out);
  }
}

TEST_F(DaemonMessage, AFailedSendClosesTheDaemonConnectionAndGivesItsLinkBack) {
  ASSERT_TRUE(connect_daemon(amcb.get(), port_));
  SocketElement *e = amcb->daemon_element;
  // Closes the socket but leaves both pointers in the control block set, so the send itself has to
  // fail and clear them.
  vqtzclo(e);  // the connection is gone before the message
  EXPECT_NE(0, send2daemon(amcb.get(), "x", 1));
  EXPECT_EQ(nullptr, amcb->daemon_element) << "nothing reaches the cleared element through the control block";
  EXPECT_EQ(nullptr, amcb->daemon_link);
  EXPECT_EQ(RC_INVALID_VALUE, send2daemon(amcb.get(), "x", -1));
  EXPECT_EQ(RC_INVALID_VALUE, send2daemon(amcb.get(), "x", 4097));
}

TEST_F(DaemonMessage, OurStartedSessionReachesOurStarterInTheSameProcess) {
  int port = 0;
  const int target = zyntest::loopback_listener(&port);
  ASSERT_GE(target, 0);
  QLNK *link = reserve(kNumber);
  ASSERT_NE(nullptr, link);
  // Set before the connection and the send, with the number of the element reserved above; that
  // number is what leads the message to it.
  zyntest::ScopedEnv env({{"ZYNCLIENTPORT", std::to_string(kNumber)}});
  // The control block connects to its own session port, so both ends are in this process and the
  // wait below must let the reading task run.
  ASSERT_TRUE(connect_daemon(amcb.get(), static_cast<int>(amcb->session_port)));
  const std::string text = announcement("127.0.0.1", port);
  ASSERT_EQ(0, send2daemon(amcb.get(), text.data(), static_cast<int32_t>(text.size())));
  ASSERT_TRUE(wait_at_task_level([&] { return link->session_ready.posted != 0; }, 20000));
  EXPECT_EQ(1, link->element->open);
  const int fd = task_accept(target);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  drop_daemon(amcb.get());
  release(link);
  close(target);
}

}  // namespace
}  // namespace rlinkdaemontest
