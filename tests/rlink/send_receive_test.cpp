// The send/receive task in a booted supervisor: started and stopped by its
// users, accepting on a listen socket of the system's choosing, answering
// pings byte for byte, dropping requests nobody takes, severing on bad or
// hostile frames while a second connection is served throughout, and the
// recovery of the listen socket on an injected clock.
#include <gtest/gtest.h>

#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "access_method.h"
#include "amcb_fixture.h"
#include "base_gcb.h"
#include "hello_client.h"
#include "hello_record.h"
#include "loopback_peer.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "send_receive.h"
#include "send_receive_fixture.h"
#include "session_services.h"
#include "socket_layer.h"
#include "supervisor_harness.h"
#include "tasks_services.h"

namespace rlinksendrcvtest {

using namespace zyn::rlink;
using zyntest::loopback_connect;
using zyntest::wait_at_task_level;

namespace {

class SendReceive : public SendReceiveFixture {};

// Users are counted: the first start_listen creates the task and later ones just raise
// listen_users. The task goes when the count falls from 1 to 0, with task_ended posted, and a stop
// at 0 users still returns 0 and leaves the count at 0.
TEST_F(SendReceive, TheTaskRunsFromTheFirstUserToTheLast) {
  ASSERT_EQ(0, start_listen(amcb.get()));
  void *task = amcb->task;
  ASSERT_NE(nullptr, task);
  EXPECT_EQ(1u, amcb->listen_users);
  ASSERT_EQ(0, start_listen(amcb.get()));
  EXPECT_EQ(task, amcb->task) << "a second user starts nothing";
  EXPECT_EQ(2u, amcb->listen_users);
  EXPECT_EQ(0, stop_listen(amcb.get(), 0));
  EXPECT_EQ(task, amcb->task);
  EXPECT_EQ(0, stop_listen(amcb.get(), 0));
  EXPECT_EQ(nullptr, amcb->task);
  EXPECT_TRUE(amcb->task_ended.posted);
  EXPECT_EQ(0u, amcb->listen_users);
  EXPECT_EQ(0, stop_listen(amcb.get(), 0)) << "nobody left to stop";
  // Started again after the last user went.
  ASSERT_EQ(0, start_listen(amcb.get()));
  EXPECT_NE(nullptr, amcb->task);
  EXPECT_EQ(0, stop_listen(amcb.get(), 1));
  EXPECT_EQ(nullptr, amcb->task);
}

// Losing count of a dropped request's length would make the server take data bytes for the next
// header. The second ping catches this, since it is echoed only if reading resumes exactly behind
// the 1,000 bytes.
TEST_F(SendReceive, PingsAreEchoedByteForByteAndDroppedRequestsAreReadInPieces) {
  const int port = serve();
  const int fd = greeted(port);
  expect_ping_echoed(fd, "first ping");
  // A request no conversation takes (a description of no elements): its
  // 1,000 data bytes are read and dropped, and the next frame is read from
  // where they end.
  std::string request = frame(12, 48, 1000).replace(14, 2, std::string(2, '\0')) + std::string(48, '\0') +
                        std::string(1000, 'd');
  // The request is 48 header bytes, 48 description bytes and 1,000 data bytes, 1,096 in all, so it
  // leaves as three pieces of 300 and one of 196. The first piece ends inside the data, which
  // makes the server carry its drop count across several reads.
  for (size_t at = 0; at < request.size(); at += 300) send_all(fd, request.substr(at, 300));
  expect_ping_echoed(fd, "ping after the dropped request");
  close(fd);
}

// One connection is greeted before the first case and pinged after each, so a sever that reached
// past its own link would show at once. The two cases without a farewell are those where the
// partner itself ended the link.
TEST_F(SendReceive, HostileFramesSeverOnlyTheirOwnLink) {
  const int port = serve();
  const int good = greeted(port);
  const struct Case {
    const char *what;
    std::string bytes;
    bool farewell;  // our sever frame comes back before the close
  } cases[] = {
      {"wrong magic", frame(kFramePing, 0, 0, 0x1baa2bae), true},
      {"sever from the partner", frame(kFrameSever, 0, 0), false},
      {"secure data of 2^31 - 1 bytes", frame(kFrameSecureData, 0, 0x7fffffff), true},
      {"secure data of 2^32 - 1 bytes", frame(kFrameSecureData, 0, 0xffffffff), true},
      {"secure data of 0 bytes", frame(kFrameSecureData, 0, 0), true},
      {"minfo of 2^31 - 1 bytes", frame(12, 0x7fffffff, 0), true},
      {"hang-up halfway through a header", frame(kFramePing, 0, 0).substr(0, 20), false},
  };
  for (const Case &c : cases) {
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link) << c.what;
    send_all(fd, c.bytes);
    // Half closing ends the server's input after 20 of the 48 header bytes while this side can
    // still read what comes back. The case is picked by the word "hang-up" in its label, so
    // rewording the label changes what the test does.
    if (strstr(c.what, "hang-up")) shutdown(fd, SHUT_WR);
    bool closed = false;
    // Asking for 4,096 bytes, far more than any expected answer, keeps the read going until the
    // close, so surplus bytes behind the sever frame would fail the size check too.
    const std::string back = task_read(fd, 4096, &closed);
    EXPECT_TRUE(closed) << c.what;
    const std::string sever = frame(kFrameSever, 0, 0);
    if (c.farewell) {
      ASSERT_EQ(48u, back.size()) << c.what;
      // The first 14 bytes are compared with the test's own sever frame, while the remaining 34 of
      // the 48 must be zero whatever frame() puts there.
      EXPECT_EQ(sever.substr(0, 14), back.substr(0, 14)) << c.what << ": magic, zero lengths, type 1025";
      EXPECT_EQ(std::string(34, '\0'), back.substr(14)) << c.what;
    } else {
      EXPECT_EQ("", back) << c.what;
    }
    // The close seen by the partner does not prove that the link was given back, so its queue
    // owner is watched separately, for up to 20 seconds.
    EXPECT_TRUE(wait_at_task_level([&] { return link->queue.owner == &amcb->free_links; }, 20000))
        << c.what << ": the link is back on the free queue";
    close(fd);
    expect_ping_echoed(good, c.what);
  }
  close(good);
}

// Each byte of the slow header is followed by a full exchange on the other connection, so a server
// that blocked until the header was complete would fail at the first byte. The slow ping must
// still be echoed whole, which shows that its pieces were kept between reads.
TEST_F(SendReceive, AByteAtATimeHoldsUpNoOtherConnection) {
  const int port = serve();
  const int slow = greeted(port);
  const int good = greeted(port);
  const std::string ping = frame(kFramePing, 0, 0);
  // The slow partner's bytes arrive one by one, each while the other
  // connection is answered in full.
  for (size_t i = 0; i < ping.size(); i++) {
    send_all(slow, std::string(1, ping[i]));
    expect_ping_echoed(good, "beside the slow partner");
  }
  EXPECT_EQ(ping, task_read(slow, ping.size()));
  close(slow);
  close(good);
}

TEST_F(SendReceive, ManyConnectionsGrowTheLinksAndElementsAndAllAreServed) {
  const int port = serve();
  std::vector<int> fds;
  for (int i = 0; i < 9; i++) fds.push_back(greeted(port));  // past three links and six elements
  EXPECT_GE(amcb->element_slots, 9);
  // The second round shows that growing the tables and serving the other eight connections left
  // each link usable after its first frame.
  for (int round = 0; round < 2; round++)
    for (size_t i = 0; i < fds.size(); i++) expect_ping_echoed(fds[i], std::to_string(i).c_str());
  for (int fd : fds) close(fd);
}

// recorded_wait is handed over by address and receives just the AMCB and the seconds, so its
// record, the socket it releases and the moment of release are kept at namespace scope.
std::vector<int32_t> g_delays;
int g_held = -1;
size_t g_release_after = 0;

// Stands in for the real wait and returns at once, so delays adding up to 2,822 seconds cost no
// time. On the wait numbered g_release_after it closes the held socket, which lets the next listen
// succeed, and sets g_held to -1 so that the test does not close the descriptor again.
void recorded_wait(AMCB *, int32_t seconds) {
  g_delays.push_back(seconds);
  if (g_delays.size() == g_release_after && g_held >= 0) {
    close(g_held);
    g_held = -1;
  }
}

TEST_F(SendReceive, TheListenSocketIsRecoveredAfterDoublingDelays) {
  // The service port is held by the host until the twelfth wait.
  int port = 0;
  g_held = zyntest::loopback_listener(&port);
  ASSERT_GE(g_held, 0);
  // The service word is "__" and the port number, blank filled to exactly 8 bytes without a
  // terminator: port 40123 gives "__40123 ". Two underscores and at most five digits always fit.
  std::string word = "__" + std::to_string(port);
  word.resize(8, ' ');
  memcpy(amcb->service, word.data(), 8);
  const int other = serve();
  QLNK *link = nullptr;
  const int fd = greeted(other, &link);
  stop_listen(amcb.get(), 1);  // the test runs the recovery in its own task
  amcb->listen_users = 0;
  // The record must be empty before the hook is installed, because the release is triggered by the
  // number of entries: a leftover entry would free the port one wait early.
  g_delays.clear();
  g_release_after = 12;
  set_recovery_wait(&recorded_wait);
  wait_and_listen(amcb.get());
  // Delays double from 2 to 512; the next would be 1,024 and is held at 600. The list stops at
  // twelve entries because the port becomes free during the twelfth wait.
  EXPECT_EQ((std::vector<int32_t>{2, 4, 8, 16, 32, 64, 128, 256, 512, 600, 600, 600}), g_delays);
  EXPECT_TRUE(amcb->main_listen.open);
  // Recovery takes the port named in the service word, not the one the client was greeted on
  // before.
  EXPECT_EQ(static_cast<uint32_t>(port), amcb->listen_port);
  EXPECT_EQ(1, amcb->main_listen.registered);
  bool closed = false;
  EXPECT_EQ("", task_read(fd, 48, &closed)) << "a network error sends no sever frame";
  EXPECT_TRUE(closed);
  EXPECT_EQ(&amcb->free_links, link->queue.owner);
  close(fd);
  // Still open here only if the recovery made fewer than twelve waits.
  if (g_held >= 0) close(g_held);
  g_held = -1;
}

}  // namespace
}  // namespace rlinksendrcvtest

namespace rlinkhelloservertest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::frame;
using rlinksendrcvtest::send_all;
using rlinksendrcvtest::task_read;
using rlinksendrcvtest::client_link;
using rlinksendrcvtest::prepared_hello;
using zyntest::loopback_connect;
using zyntest::wait_at_task_level;

// Stores the high byte first whatever the host's byte order: 0x0357abcd becomes 03 57 ab cd. The
// string must already reach at least 4 bytes past `at`, since nothing here extends it.
void put32(std::string &s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}
// Reads through unsigned bytes, so that values from 0x80 up are not sign extended into the higher
// bytes. There is no bounds check, which is why callers assert the answer's size first.
uint32_t get32(const std::string &s, size_t at) {
  const auto *b = reinterpret_cast<const uint8_t *>(s.data() + at);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A client's hello written from the record's offsets, not with put_hello.
std::string client_hello(uint32_t status, uint32_t max_message, uint32_t flags) {
  // The replacements below are as long as what they replace, so the record stays at 184 bytes. Of
  // the initial blanks, bytes 168 to 183 are left when all fields are written.
  std::string h(184, ' ');
  put32(h, 0, 0x0357abcd);
  h.replace(4, 8, "vqn-QTCP");
  put32(h, 12, 3);
  put32(h, 16, 48);
  put32(h, 20, status);
  put32(h, 24, max_message);
  h.replace(28, 56, std::string(56, '\0'));
  // Must follow the zeroing of bytes 28 to 83, which covers this offset. The server turns this "9"
  // into the partner release 900 checked in the plain hello test.
  h.replace(68, 1, "9");  // release identifier of the client
  put32(h, 84, flags);
  put32(h, 88, 0);
  h.replace(92, 36, "someone.secret" + std::string(22, ' '));
  h.replace(128, 40, std::string(40, '\0'));
  return h;
}

// Builds a vector whose length word agrees with its real size; tests that need a false length
// overwrite bytes 4 to 7 afterwards. The first descriptor starts at byte 8 and has its alignment
// exponent at its byte 22, so the length must be at least 31.
std::string xvec(uint32_t length, uint8_t exponent) {
  std::string x(length, '\0');
  put32(x, 0, 0x0357abcd);
  put32(x, 4, length);
  x[8] = 24;
  x[8 + 22] = static_cast<char>(exponent);
  return x;
}

class HelloServer : public rlinksendrcvtest::SendReceiveFixture {};

TEST_F(HelloServer, APlainHelloIsAnsweredAndTheVectorsTraded) {
  const int port = serve();
  amcb->max_message = 32767;
  amcb->local_reps[0].bytes[0] = 24;
  // The link's alignment mask comes from the larger exponent of the two sides: with 3 here, a
  // peer's 5 gives 2^5 - 1 = 31, while 0, 1 or 2 gives 2^3 - 1 = 7. Without a vector the mask
  // stays 0.
  amcb->local_reps[0].bytes[22] = 3;
  amcb->local_reps[1].bytes[0] = 24;
  // A client that sets flag 0x200 gets the session encoding's name in the
  // credential field (the supervisor's session is Latin-1); every other
  // answer carries no credential bytes.
  const std::string latin1 = "ISO8859_1" + std::string(27, '\0');
  const std::string none(36, '\0');
  const struct Case {
    // The agreed size is the smaller of client_max and our 32767. Client flag 0x001 asks for an
    // exchange vector, of 120 bytes together with 0x400 and of 56 without it. The server's own
    // flags stay 0x401 whatever the client sets, except that 0x200 is taken over.
    uint32_t client_max, agreed, flags, xvec_length;
    uint8_t peer_exponent;
    uint64_t mask;
    uint32_t server_flags;
    // A reference, so the strings it names have to be declared before the table and outlive it.
    const std::string &field;
  } cases[] = {
      {100, 100, 0x401, 120, 5, 31, 0x401, none},
      {0x7fffffff, 32767, 0x401, 120, 0, 7, 0x401, none},
      {32767, 32767, 0x001, 56, 2, 7, 0x401, none},
      {40000, 32767, 0x000, 0, 0, 0, 0x401, none},
      {1000, 1000, 0x601, 120, 1, 7, 0x601, latin1},
  };
  for (const Case &c : cases) {
    const int fd = loopback_connect(port);
    ASSERT_GE(fd, 0);
    send_all(fd, client_hello(0, c.client_max, c.flags));
    const std::string answer = task_read(fd, 184);
    ASSERT_EQ(184u, answer.size()) << c.client_max;
    EXPECT_EQ(0x0357abcdu, get32(answer, 0));
    EXPECT_EQ("vqn-QTCP", answer.substr(4, 8));
    EXPECT_EQ(3u, get32(answer, 12));
    EXPECT_EQ(48u, get32(answer, 16));
    EXPECT_EQ(0u, get32(answer, 20)) << "accepted";
    EXPECT_EQ(c.agreed, get32(answer, 24)) << "never above the client's";
    EXPECT_EQ(c.flags, get32(answer, 84)) << "client flags left as received";
    EXPECT_EQ(c.server_flags, get32(answer, 88));
    EXPECT_EQ(c.field, answer.substr(92, 36)) << c.flags;
    // The client's vector goes first and the server answers with one of the same length. It
    // carries the server's own exponent 3, not the larger one agreed for the link.
    if (c.xvec_length) {
      send_all(fd, xvec(c.xvec_length, c.peer_exponent));
      const std::string back = task_read(fd, c.xvec_length);
      ASSERT_EQ(c.xvec_length, back.size());
      EXPECT_EQ(c.xvec_length, get32(back, 4));
      EXPECT_EQ(3, back[8 + 22]) << "our first descriptor";
    }
    QLNK *link = nullptr;
    // The client holds just a socket, so the server's link is found by its traits: an open element
    // between frames, on the active queue, with the agreed size and mask.
    ASSERT_TRUE(wait_at_task_level(
        [&] {
          for (int64_t i = 0; i < amcb->element_slots; i++) {
            SocketElement *e = amcb->elements[i];
            if (e && e->open && e->state == kReceiveBetween && e->link && e->link->max_message == c.agreed &&
                e->link->queue.owner == &amcb->active_links && e->link->alignment_mask == c.mask)
              link = e->link;
          }
          return link != nullptr;
        },
        20000))
        << c.client_max;
    EXPECT_EQ(900, link->partner_release);
    rlinksendrcvtest::expect_echo(fd, frame(kFramePing, 0, 0));
    // The second and third cases both agree on 32767 and mask 7. A link left active from one would
    // satisfy the search of the other, so it is severed before the next connection.
    severlink(link, kSeverSendFrame);
    close(fd);
  }
}

TEST_F(HelloServer, BadHellosAreAnsweredOrDroppedAndClosed) {
  const int port = serve();
  const int good = greeted(port);
  std::string wrong_tag = client_hello(0, 100, 0x401);
  // Changes the last of the eight tag bytes, and only its case, so a comparison that stopped short
  // or ignored case would let it through.
  wrong_tag[11] = 'p';
  std::string wrong_version = client_hello(0, 100, 0x401);
  put32(wrong_version, 12, 2);
  std::string wrong_magic = client_hello(0, 100, 0x401);
  wrong_magic[3] = 0;
  const struct Case {
    const char *what;
    std::string bytes;
    // A status of -2 means that the hello itself is answered with 184 bytes and the connection
    // then closes without a vector. The 119-byte vector is made of a true 8-byte start announcing
    // 120 bytes and 111 more, one short.
    int32_t status;  // -1: no answer at all
    uint32_t security;
  } cases[] = {
      {"wrong magic", wrong_magic, 20, 0},
      {"wrong tag", wrong_tag, 20, 0},
      {"wrong version", wrong_version, 20, 0},
      {"encryption required, no algorithms", client_hello(81, 100, 0x401), 82, 0},
      {"clear credentials refused", client_hello(0, 100, 0x401), 60, 1},
      {"deferred credentials challenged", client_hello(0, 100, 0x40b), 70, 1},
      {"vector of 119 bytes", client_hello(0, 100, 0x401) + xvec(120, 0).substr(0, 8) + std::string(111, 'x'), -2, 0},
      {"vector with length 2^31 - 1", client_hello(0, 100, 0x401) + [] {
         std::string x = xvec(120, 0);
         put32(x, 4, 0x7fffffff);
         return x;
       }(), -2, 0},
      {"vector asking for 2^40 alignment", client_hello(0, 100, 0x401) + xvec(120, 40), -2, 0},
      {"hello cut short", client_hello(0, 100, 0x401).substr(0, 90), -1, 0},
  };
  for (const Case &c : cases) {
    amcb->security_flags = c.security;
    const int fd = loopback_connect(port);
    ASSERT_GE(fd, 0);
    send_all(fd, c.bytes);
    // The partner says no more, so that a short read ends there; not while
    // its log-on is checked: a partner that leaves then gets no answer.
    if (!(c.security == 1 && c.status == 60)) shutdown(fd, SHUT_WR);
    bool closed = false;
    const std::string back = task_read(fd, 4096, &closed);
    EXPECT_TRUE(closed) << c.what;
    if (c.status >= 0) {
      ASSERT_EQ(c.status == 70 ? 192u : 184u, back.size()) << c.what << ": a challenge follows status 70";
      EXPECT_EQ(static_cast<uint32_t>(c.status), get32(back, 20)) << c.what;
      // The rejected hello carried "someone.secret" at offset 92, and the answer has the same
      // layout, so the field must have been cleared before the record went back.
      EXPECT_EQ(std::string::npos, back.find("secret")) << c.what;
    } else if (c.status == -2) {
      EXPECT_EQ(184u, back.size()) << c.what << ": the hello is answered, the vector is not";
    } else {
      EXPECT_EQ("", back) << c.what;
    }
    amcb->security_flags = 0;
    close(fd);
    rlinksendrcvtest::expect_echo(good, frame(kFramePing, 0, 0));
  }
  close(good);
}

TEST_F(HelloServer, AHelloInSingleBytesHoldsUpNoOtherConnection) {
  const int port = serve();
  const int good = greeted(port);
  const int slow = loopback_connect(port);
  ASSERT_GE(slow, 0);
  // With 0x400 but not 0x001 the greeting is complete after the two hellos, so the slow partner
  // can send a ping straight away.
  const std::string hello = client_hello(0, 100, 0x400);  // no exchange vector
  for (size_t i = 0; i < hello.size(); i++) {
    send_all(slow, hello.substr(i, 1));
    // Every eighth of the 184 bytes is enough to show that the other connection is served, which
    // makes 23 pings.
    if (i % 8 == 0) rlinksendrcvtest::expect_echo(good, frame(kFramePing, 0, 0), "beside a slow hello");
  }
  const std::string answer = task_read(slow, 184);
  ASSERT_EQ(184u, answer.size());
  EXPECT_EQ(0u, get32(answer, 20));
  rlinksendrcvtest::expect_echo(slow, frame(kFramePing, 0, 0), "the slow partner, greeted");
  close(slow);
  close(good);
}

// A client hello with flags 0x40b is answered with status 70 and an 8-byte challenge. The client
// returns the challenge scrambled, then its credentials as a second item, and the server replies
// with a 4-byte verdict. A wrong first item must end the connection without that verdict.
TEST_F(HelloServer, AChallengeIsCheckedBeforeAnyCredentialsAreRead) {
  const int port = serve();
  const int good = greeted(port);
  // An item is a 4-byte length, high byte first, followed by the scrambled bytes. If scramble
  // returns a negative value, the length word carries it and no bytes follow.
  auto item = [](const std::string &plain) {
    uint8_t out[600];
    const int32_t n = scramble(reinterpret_cast<const uint8_t *>(plain.data()), static_cast<int32_t>(plain.size()), 0,
                               out, sizeof out);
    std::string bytes(4, '\0');
    put32(bytes, 0, static_cast<uint32_t>(n));
    return bytes + std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n < 0 ? 0 : n));
  };
  // Claims a length with no bytes behind it, for lengths the server has to turn down.
  auto length_only = [](uint32_t n) {
    std::string bytes(4, '\0');
    put32(bytes, 0, n);
    return bytes;
  };
  const struct Case {
    const char *what;
    int answer;  // 0 wrong challenge, 1 the challenge sent, 2 a bare length word
    uint32_t length;
    bool verdict;  // the verdict -1 arrives before the close
  } cases[] = {
      {"wrong challenge", 0, 0, false},
      {"item of length 0", 2, 0, false},
      {"item of length -1", 2, 0xffffffff, false},
      {"item of length 2^31 - 1", 2, 0x7fffffff, false},
      {"item of 509 bytes", 2, 509, false},
      {"right challenge, credentials refused", 1, 0, true},
  };
  // Set after the good connection was greeted, so that the log-on check applies to the connections
  // of the cases alone.
  amcb->security_flags = 1;
  for (const Case &c : cases) {
    const int fd = loopback_connect(port);
    ASSERT_GE(fd, 0);
    send_all(fd, client_hello(0, 100, 0x40b));
    const std::string answer = task_read(fd, 184 + 8);
    ASSERT_EQ(192u, answer.size()) << c.what;
    EXPECT_EQ(70u, get32(answer, 20)) << c.what;
    const std::string challenge = answer.substr(184);
    // The wrong reply is as long as a real challenge, so it can be told apart by content alone.
    std::string reply = c.answer == 2 ? length_only(c.length) : item(c.answer == 1 ? challenge : "12345678");
    // Both items leave in one send, so the server has to find the second by the first one's length
    // word.
    if (c.answer == 1) reply += item("someone.secret" + std::string(22, '\0'));
    send_all(fd, reply);
    // A partner that leaves while its credentials are checked gets no
    // verdict: only the others say they send no more.
    if (!c.verdict) shutdown(fd, SHUT_WR);
    bool closed = false;
    const std::string back = task_read(fd, 64, &closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_EQ(c.verdict ? std::string(4, '\xff') : std::string(), back) << c.what;
    close(fd);
    rlinksendrcvtest::expect_echo(good, frame(kFramePing, 0, 0), c.what);
  }
  amcb->security_flags = 0;
  close(good);
}

TEST_F(HelloServer, OurClientGreetsOurServerInTheSameProcess) {
  const int port = serve();
  amcb->local_reps[0].bytes[0] = 24;
  amcb->local_reps[0].bytes[22] = 1;
  const struct Case {
    uint32_t security;
    int32_t defer;
    int32_t rc;
    uint32_t status;
    bool scrambled = false;  // NETSCRAMBLEDLOGON
  } cases[] = {
      {0, 0, 0, 0},
      {8, 0, RC_RLINK_NO_CIPHER, 0},        // required here, and the server offers nothing
      {1, 0, RC_RLINK_REFUSED, 60},         // clear credentials refused
      {1, 1, RC_RLINK_SCRAMBLED_REFUSED, 70},  // challenged, and nothing is sent scrambled
      {1, 1, RC_RLINK_REFUSED, 70, true},   // challenged, answered, and no such user on this host
  };
  for (const Case &c : cases) {
    // Client and server share this AMCB, so the setting binds both ends: 8 makes the client insist
    // on a cipher, and 1 makes the server refuse clear credentials.
    amcb->security_flags = c.security;
    amcb->scrambled_logon = c.scrambled;
    QLNK *link = client_link(amcb.get(), port);
    ASSERT_NE(nullptr, link);
    std::string wire = prepared_hello("user.password");
    auto *bytes = reinterpret_cast<uint8_t *>(wire.data());
    EXPECT_EQ(c.rc, helloxchg(bytes, c.defer, link)) << c.security << "/" << c.defer;
    // helloxchg works in the caller's record, so the status the exchange ended with is read from
    // the same bytes that held the outgoing hello.
    EXPECT_EQ(c.status, get32(wire, 20)) << c.security << "/" << c.defer;
    if (c.rc == 0) {
      EXPECT_EQ(0, hello_finish(link, bytes));
      EXPECT_EQ(amcb->max_message, link->max_message);
      // Both ends use exponent 1 here, and 2^1 - 1 is 1.
      EXPECT_EQ(1u, link->alignment_mask);
      EXPECT_EQ(2u, amcb->listen_users) << "the client's link is served by the running task";
      // Gives back the user that hello_finish added, leaving the one from serve(), so that a later
      // successful case would again count 2.
      EXPECT_EQ(0, stop_listen(amcb.get(), 0));
    } else if (c.status == 60) {
      EXPECT_EQ("user.password", wire.substr(92, 13)) << "credentials put back";
    }
    link->element->link = link;
    severlink(link, kSeverSendFrame);
    amcb->security_flags = 0;
    amcb->scrambled_logon = false;
  }
}

TEST_F(HelloServer, AnIndependentClientGreetsOurServer) {
  const int port = serve();
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "hello_peer.py", "client", std::to_string(port)},
                                          &in, &out);
  ASSERT_GT(pid, 0);
  std::string line;
  EXPECT_TRUE(wait_at_task_level(
      [&] {
        // Polling with no timeout hands control back to the wait whenever the pipe is empty, so
        // the server in this process can answer the client meanwhile. A partial line is kept in
        // `line` between calls; if the pipe ends without a newline, the wait runs out after 30
        // seconds.
        pollfd p{out, POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 0) > 0 && read(out, &c, 1) == 1) {
          if (c == '\n') return true;
          line += c;
        }
        return false;
      },
      30000));
  EXPECT_EQ("ok", line);
  EXPECT_TRUE(zyntest::ended_well(pid));
  close(in);
  close(out);
}

TEST_F(HelloServer, OurClientReadsEveryStatusOfAnIndependentServer) {
  const struct Case {
    const char *status, *flags;
    bool bad_magic;
    uint32_t security;
    int32_t defer;
    int32_t rc;
    // The status left in the client's record, which need not be the one the server sent: 20, 40
    // and 82 are all refused and read back as 60, while 81 stays 81.
    uint32_t final_status;
    bool scrambled = true;  // NETSCRAMBLEDLOGON
  } cases[] = {
      {"0", "0x401", false, 0, 0, 0, 0},
      {"0", "0x001", false, 0, 0, 0, 0},          // the short exchange vector
      {"0", "0x400", false, 0, 0, 0, 0},          // no exchange vector wanted
      {"20", "0x401", false, 0, 0, RC_RLINK_REFUSED, 60},
      {"40", "0x401", false, 0, 0, RC_RLINK_REFUSED, 60},
      {"60", "0x401", false, 0, 0, RC_RLINK_REFUSED, 60},
      {"70", "0x401", false, 0, 1, 0, 70},        // challenge answered, credentials accepted
      {"70", "0x409", false, 0, 1, RC_RLINK_REFUSED, 70},  // the peer refuses (its flag 0x008 here)
      {"70", "0x441", false, 0, 1, 0, 0},         // the server needs no credentials
      // Not allowed: a client that offered ciphers sends nothing scrambled.
      {"70", "0x401", false, 0, 1, RC_RLINK_SCRAMBLED_REFUSED, 70, false},
      {"70", "0x441", false, 0, 1, 0, 0, false},
      {"80", "0x403", false, 0, 1, RC_RLINK_NO_CIPHER, 60},
      {"81", "0x403", false, 0, 1, RC_RLINK_NO_CIPHER, 81},
      {"82", "0x401", false, 0, 0, RC_RLINK_REFUSED, 60},
      {"0", "0x401", false, 8, 0, RC_RLINK_NO_CIPHER, 0},
      {"0", "0x401", true, 0, 0, RC_RLINK_NO_NAME, 0},
  };
  for (const Case &c : cases) {
    const std::string what = std::string(c.status) + " " + c.flags + (c.bad_magic ? " bad magic" : "");
    int in = -1, out = -1;
    std::vector<std::string> args = {"python3", "hello_peer.py", "server", c.status, c.flags};
    if (c.bad_magic) args.push_back("badmagic");
    const pid_t pid = zyntest::spawn_python("tests/rlink", args, &in, &out);
    ASSERT_GT(pid, 0);
    const int port = atoi(zyntest::read_line(out).c_str());
    ASSERT_GT(port, 0) << what;
    amcb->security_flags = c.security;
    amcb->scrambled_logon = c.scrambled;
    QLNK *link = client_link(amcb.get(), port);
    ASSERT_NE(nullptr, link) << what;
    std::string wire = prepared_hello("user.password");
    auto *bytes = reinterpret_cast<uint8_t *>(wire.data());
    EXPECT_EQ(c.rc, helloxchg(bytes, c.defer, link)) << what;
    EXPECT_EQ(c.final_status, get32(wire, 20)) << what;
    // The row with status 70 and flags 0x441 also ends with code 0 and status 0, so the server's
    // own status has to be tested to keep it out of the vector exchange.
    if (c.rc == 0 && c.final_status == 0 && strcmp(c.status, "0") == 0) {
      EXPECT_EQ(0, hello_finish(link, bytes)) << what;
      // The values 500, 800 and 15 are set nowhere in this test but follow from what hello_peer.py
      // sends, so the two must change together. The mask 15 is 2^4 - 1; with flags 0x400 no vector
      // is traded and it stays 0.
      EXPECT_EQ(500u, link->max_message) << what;
      EXPECT_EQ(800, link->partner_release) << what;
      EXPECT_EQ(strcmp(c.flags, "0x400") == 0 ? 0u : 15u, link->alignment_mask) << what;
      EXPECT_EQ(0, stop_listen(amcb.get(), 1));
    }
    // The socket is closed before the peer's last line is read, because a peer still waiting for a
    // vector or a challenge reply learns of the end through this close. Clearing the element then
    // keeps severlink from meeting it again.
    vqtzclo(link->element);
    link->element = nullptr;
    severlink(link, 0);
    amcb->security_flags = 0;
    amcb->scrambled_logon = false;
    // The peer reports "closed" when the client leaves while something is still owed: the vector,
    // as in the row where security 8 makes the client give up after status 0, or the reply to a
    // challenge. With bad magic no vector is expected, and the peer reports "ok".
    const bool vector_due = strcmp(c.status, "0") == 0 && strcmp(c.flags, "0x400") != 0 && !c.bad_magic;
    const bool challenge_unanswered = c.rc == RC_RLINK_SCRAMBLED_REFUSED;
    EXPECT_EQ((vector_due && c.rc != 0) || challenge_unanswered ? "closed" : "ok", zyntest::read_line(out)) << what;
    EXPECT_TRUE(zyntest::ended_well(pid)) << what;
    close(in);
    close(out);
  }
}

// Runs `call` with a few kilobytes of this frame between the caller's and
// its own, so that what its frames leave behind lies below the caller's
// next call.
__attribute__((noinline)) int32_t deeper(const std::function<int32_t()> &call) {
  // Pushes the frames of `call` at least 4 KB down, out of reach of the shallow frames that the
  // scan itself uses; volatile keeps the array and its writes from being dropped.
  volatile char pad[4096];
  for (size_t i = 0; i < sizeof pad; i += 64) pad[i] = 0;
  const int32_t rc = call();
  // Touching the array after the call keeps it in use until then, so its space cannot be given up
  // and the call cannot become a tail call.
  pad[0] = pad[64];
  return rc;
}

// Whether `text` lies in the stack below this call's frame: what the calls
// made just before it left there.
__attribute__((noinline, no_sanitize_address)) bool left_on_stack(const std::string &text) {
  volatile char here = 0;
  const volatile char *top = &here;
  // Has to exceed the 4 KB gap made by deeper(): 16 KB leaves about 12 KB for the frames of the
  // exchange.
  constexpr size_t kScanned = 16 * 1024;
  // Far too long to be kept inside the string object, so the copy goes to the heap and does not
  // overwrite the stack being examined.
  std::string seen(kScanned, '\0');
  // Copies from the lowest address upwards, from 16,384 bytes below `here` to 1 byte below it, so
  // that text left in memory keeps its order and find can match it. This relies on a stack that
  // grows downwards.
  for (size_t i = 0; i < kScanned; i++) seen[i] = top[-static_cast<ptrdiff_t>(kScanned) + static_cast<ptrdiff_t>(i)];
  return seen.find(text) != std::string::npos;
}

// The client's copies of the credentials (the record it read them from and
// the field it held back) are wiped whichever way the exchange ends: the
// stack its frames used holds them nowhere afterwards.
TEST_F(HelloServer, TheClientLeavesNoCopyOfTheCredentialsBehind) {
  const struct Case {
    const char *status;
    int32_t defer;
  } cases[] = {{"0", 1}, {"0", 0}, {"60", 1}, {"80", 1}};
  for (const Case &c : cases) {
    const std::string what = std::string(c.status) + "/" + std::to_string(c.defer);
    int in = -1, out = -1;
    const pid_t pid =
        zyntest::spawn_python("tests/rlink", {"python3", "hello_peer.py", "server", c.status, "0x403"}, &in, &out);
    ASSERT_GT(pid, 0);
    const int port = atoi(zyntest::read_line(out).c_str());
    ASSERT_GT(port, 0) << what;
    QLNK *link = client_link(amcb.get(), port);
    ASSERT_NE(nullptr, link) << what;
    // Differs from the credentials of the other tests, so remains of an earlier exchange cannot be
    // taken for a copy left by this one.
    std::string wire = prepared_hello("usr.Pw-4wiping");
    auto *bytes = reinterpret_cast<uint8_t *>(wire.data());
    // The return code is ignored because the wipe must hold on success and failure alike. The scan
    // has to come directly after, since any call placed between them could overwrite what it looks
    // for.
    deeper([&] { return helloxchg(bytes, c.defer, link); });
    EXPECT_FALSE(left_on_stack("usr.Pw-4wiping")) << what;
    vqtzclo(link->element);
    link->element = nullptr;
    severlink(link, 0);
    // The text does not matter here; reading it lets the peer finish its report before its exit
    // status is checked and the pipes are closed.
    zyntest::read_line(out);
    EXPECT_TRUE(zyntest::ended_well(pid)) << what;
    close(in);
    close(out);
  }
}

}  // namespace
}  // namespace rlinkhelloservertest
