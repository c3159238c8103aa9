// The socket services' name routines, option codes, gather write, ready
// list and the sockets made over descriptors handed in, in a booted
// supervisor through the stubs of destination 443.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>
#include <thread>

#include "loopback_peer.h"
#include "rc_sockets.h"
#include "socket_services.h"
#include "supervisor_harness.h"

namespace zynporslotstest {
namespace {

using zyntest::loopback_connect;
using zyntest::loopback_listener;
using zyntest::read_until;
using zyntest::wait_at_task_level;

// A fatal failure in SetUp keeps the test body from running, so no stub is called outside a
// supervisor.
class ZynporSlots : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
};

TEST_F(ZynporSlots, DottedAddressesBothWays) {
  const struct Case {
    const char *text;
    int64_t length;
    int32_t rc;
    int64_t address;
  } cases[] = {
      {"127.0.0.1", 9, 0, 0x7F000001},
      {"10.1.2.3xyz", 8, 0, 0x0A010203},  // only the length given is read
      {"255.255.255.255", 15, 0, 0xFFFFFFFF},
      {"0.0.0.0", 7, 0, 0},
      {"1.2.3", 5, RC_SOCKET_NOT_FOUND, 0},
      {"256.1.1.1", 9, RC_SOCKET_NOT_FOUND, 0},
      {"localhost", 9, RC_SOCKET_NOT_FOUND, 0},  // never a name lookup
      {"-1.2.3.4", 8, RC_SOCKET_NOT_FOUND, 0},
      {"127.0.0.1", 0, RC_SOCKET_NOT_FOUND, 0},
      {"127.0.0.1", -9, RC_SOCKET_NOT_FOUND, 0},
      {"0127.000.000.001", 16, RC_SOCKET_NOT_FOUND, 0},
      {nullptr, 9, RC_SOCKET_NOT_FOUND, 0},
  };
  for (const Case &c : cases) {
    // Starts at -1, so the 0 expected with each refusal must have been stored by the call.
    int64_t out = -1;
    EXPECT_EQ(c.rc, wqsiadr_DEST_443_20(c.text, c.length, &out)) << (c.text ? c.text : "null");
    EXPECT_EQ(c.address, out) << (c.text ? c.text : "null");
  }
  const struct Back {
    uint32_t address;
    int64_t room;
    int32_t rc;
    const char *text;
  } backs[] = {
      {0x7F000001, 16, 0, "127.0.0.1"},
      {0xFFFFFFFF, 16, 0, "255.255.255.255"},
      {0xC0A80001, 12, 0, "192.168.0.1"},
      {0xFFFFFFFF, 15, RC_SOCKET_BAD_ARGUMENT, ""},  // no room for the NUL
      {0, 0, RC_SOCKET_BAD_ARGUMENT, ""},
  };
  for (const Back &b : backs) {
    char text[20];
    memset(text, '#', sizeof text);
    // Room on the way in, length without the NUL on the way out.
    int64_t length = b.room;
    EXPECT_EQ(b.rc, wqsin2a_DEST_443_21(b.address, text, &length)) << b.address;
    if (b.rc != 0) {
      EXPECT_EQ('#', text[0]) << "nothing is written on a refusal";
      continue;
    }
    EXPECT_EQ(std::string(b.text), std::string(text, static_cast<size_t>(length)));
    EXPECT_EQ('\0', text[length]);
    // The largest room is 16 and the array has 20 bytes, so this byte is the test's own mark.
    EXPECT_EQ('#', text[b.room]) << "never past the room";
  }
}

TEST_F(ZynporSlots, HostsAndServicesByName) {
  // Longer than the 255 bytes a DNS name may have.
  const std::string long_name(300, 'a');
  // As with addresses, only the given length counts: nine characters of "localhost and more" are
  // localhost. A refusal stores address 0.
  const struct Host {
    const char *name;
    int64_t length;
    int32_t rc;
    int64_t address;
  } hosts[] = {
      {"localhost", 9, 0, 0x7F000001},
      {"localhost and more", 9, 0, 0x7F000001},
      {"zz-no-such-host-r84.invalid", 27, RC_SOCKET_NOT_FOUND, 0},
      {long_name.c_str(), 300, RC_SOCKET_NOT_FOUND, 0},
      {"", 0, RC_SOCKET_NOT_FOUND, 0},
      {"localhost", -1, RC_SOCKET_NOT_FOUND, 0},
  };
  for (const Host &h : hosts) {
    int64_t out = -1;
    EXPECT_EQ(h.rc, wqsghbn_DEST_443_13(h.name, h.length, 0, 0, &out)) << h.name;
    EXPECT_EQ(h.address, out) << h.name;
  }
  // Service names are matched in their exact case: "http" is port 80, "HTTP" is not found.
  const struct Service {
    const char *name;
    int32_t rc;
    int64_t port;
  } services[] = {
      {"http", 0, 80}, {"telnet", 0, 23}, {"ssh", 0, 22}, {"HTTP", RC_SOCKET_NOT_FOUND, 0},
      {"zz-no-such-service", RC_SOCKET_NOT_FOUND, 0}, {"", RC_SOCKET_NOT_FOUND, 0},
  };
  for (const Service &s : services) {
    int64_t out = -1;
    EXPECT_EQ(s.rc, wqsgsbn_DEST_443_16(s.name, static_cast<int64_t>(strlen(s.name)), &out)) << s.name;
    EXPECT_EQ(s.port, out) << s.name;
  }
  // "telnet" needs 7 bytes with its NUL, so 6 is refused. Ports outside 16 bits must not be cut
  // down to fit: 70000 would turn into 4464.
  const struct Port {
    int32_t port;
    int64_t room;
    int32_t rc;
    const char *name;
  } ports[] = {
      {80, 32, 0, "http"}, {23, 7, 0, "telnet"}, {23, 6, RC_SOCKET_BAD_ARGUMENT, ""},
      {0, 32, RC_SOCKET_NOT_FOUND, ""}, {70000, 32, RC_SOCKET_NOT_FOUND, ""}, {-80, 32, RC_SOCKET_NOT_FOUND, ""},
  };
  for (const Port &p : ports) {
    char name[40];
    memset(name, '#', sizeof name);
    int64_t length = p.room;
    EXPECT_EQ(p.rc, wqsgsbp_DEST_443_17(p.port, name, &length)) << p.port;
    // A refusal sets the length to 0, whatever room went in.
    EXPECT_EQ(p.rc == 0 ? static_cast<int64_t>(strlen(p.name)) : 0, length) << p.port;
    if (p.rc == 0) {
      EXPECT_STREQ(p.name, name);
    }
    EXPECT_EQ('#', name[p.room]) << "never past the room";
  }
  char host[256];
  ASSERT_EQ(0, gethostname(host, sizeof host));
  char got[256];
  EXPECT_EQ(0, wqshost_DEST_443_19(got, sizeof got));
  EXPECT_STREQ(host, got);
  char small[2] = {'#', '#'};
  if (strlen(host) > 1) {
    EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqshost_DEST_443_19(small, 1));
  }
  // With a room of 1, the second byte lies outside what the call may write.
  EXPECT_EQ('#', small[1]);
}

// A socket made over the test's own descriptor: every option code shows in
// what the host reports for that descriptor.
TEST_F(ZynporSlots, OptionCodesReachTheHostSocket) {
  // The test keeps the number after handing the descriptor over, so it can ask the host directly
  // what each call changed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  WqsHandle s = 0;
  ASSERT_EQ(0, wqsmksk_DEST_443_33(fd, nullptr, &s));
  // If getsockopt fails the result stays -1, which matches no expected value.
  auto option = [&](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
  };
  // Keep-alive is switched on and, in the last row, off again, so a call that ignores its value
  // and only switches on is noticed.
  const struct Case {
    int32_t code;
    int64_t value;
    int level, name;
    int expected;
  } cases[] = {
      {kSocketOptionReuse, 1, SOL_SOCKET, SO_REUSEADDR, 1},
      {kSocketOptionNoDelay, 1, IPPROTO_TCP, TCP_NODELAY, 1},
      {kSocketOptionKeepAlive, 1, SOL_SOCKET, SO_KEEPALIVE, 1},
      {kSocketOptionUrgentInline, 1, SOL_SOCKET, SO_OOBINLINE, 1},
      {kSocketOptionKeepAlive, 0, SOL_SOCKET, SO_KEEPALIVE, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(0, wqssopt_DEST_443_27(s, c.code, c.value)) << std::hex << c.code;
    EXPECT_EQ(c.expected, option(c.level, c.name)) << std::hex << c.code;
  }
  // 32767 + 256 is 33023, more than a signed 16-bit number holds. Linux reports twice the size
  // asked for, hence "at least" and not "equal".
  EXPECT_EQ(0, wqssopt_DEST_443_27(s, kSocketOptionSendBuffer, 32767 + 256));
  EXPECT_GE(option(SOL_SOCKET, SO_SNDBUF), 32767 + 256);
  EXPECT_EQ(0, wqssopt_DEST_443_27(s, kSocketOptionReceiveBuffer, 32767 + 256));
  EXPECT_GE(option(SOL_SOCKET, SO_RCVBUF), 32767 + 256);
  EXPECT_EQ(0, wqssopt_DEST_443_27(s, kSocketOptionLinger, 5));
  linger l{};
  socklen_t size = sizeof l;
  ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &size));
  EXPECT_EQ(1, l.l_onoff);
  EXPECT_EQ(5, l.l_linger);
  // A linger of 0 has to switch the option off; left on with 0 seconds, it would make the close
  // reset the connection.
  EXPECT_EQ(0, wqssopt_DEST_443_27(s, kSocketOptionLinger, 0));
  ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &size));
  EXPECT_EQ(0, l.l_onoff);
  EXPECT_EQ(0, wqssopt_DEST_443_27(s, kSocketOptionNonBlocking, 0));
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqssopt_DEST_443_27(s, kSocketOptionNoDelay, 2));
  // Cut to 32 bits this size would be 0; it has to be refused by its full value.
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqssopt_DEST_443_27(s, kSocketOptionReceiveBuffer, int64_t{1} << 40));
  EXPECT_EQ(0, wqsclos_DEST_443_4(s));
  EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << "the module closed the descriptor it took over";
}

TEST_F(ZynporSlots, DescriptorsHandedInMustBeOfTheirKind) {
  int p[2];
  ASSERT_EQ(0, pipe(p));
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
  // Each row hands one maker a descriptor it must refuse. 1 << 33 cut to 32 bits would be 0, a
  // number that may well be open, so the range has to be checked before narrowing.
  const struct Case {
    const char *what;
    int32_t (*call)(int64_t, void *, WqsHandle *);
    int64_t fd;
  } cases[] = {
      {"a socket over a pipe", &wqsmksk_DEST_443_33, p[0]},
      {"a pipe over a socket", &wqsmkfd_DEST_443_34, sock},
      {"a socket over a datagram socket", &wqsmksk_DEST_443_33, datagram},
      {"a closed descriptor", &wqsmksk_DEST_443_33, 1000000},
      {"a negative descriptor", &wqsmkfd_DEST_443_34, -1},
      {"a descriptor past 32 bits", &wqsmkfd_DEST_443_34, int64_t{1} << 33},
  };
  for (const Case &c : cases) {
    // Starts at -1, so the 0 below shows that the refusal cleared the handle.
    WqsHandle out = -1;
    EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, c.call(c.fd, nullptr, &out)) << c.what;
    EXPECT_EQ(0, out) << c.what;
  }
  EXPECT_NE(-1, fcntl(sock, F_GETFD)) << "a refused descriptor stays the caller's";
  close(p[0]);
  close(p[1]);
  close(sock);
  close(datagram);
}

// Over a pipe: bytes both ways, the writer's end read as the peer's close,
// and a reader gone answered without ending the process.
TEST_F(ZynporSlots, APipeCarriesBytesAndReportsItsEnd) {
  // `in` carries bytes to the module and `out` carries them back. The module takes over in[0] and
  // out[1], which wqsclos closes at the end; the test closes only in[1] and out[0].
  int in[2], out[2];
  ASSERT_EQ(0, pipe(in));
  ASSERT_EQ(0, pipe(out));
  WqsHandle reader = 0, writer = 0;
  ASSERT_EQ(0, wqsmkfd_DEST_443_34(in[0], nullptr, &reader));
  ASSERT_EQ(0, wqsmkfd_DEST_443_34(out[1], nullptr, &writer));
  ASSERT_EQ(5, write(in[1], "hello", 5));
  int64_t pending = 0;
  EXPECT_EQ(0, wqsdrdy_DEST_443_6(reader, &pending));
  EXPECT_EQ(5, pending);
  char buffer[16];
  int64_t length = sizeof buffer;
  ASSERT_EQ(0, wqsrecv_DEST_443_23(reader, buffer, &length));
  EXPECT_EQ("hello", std::string(buffer, static_cast<size_t>(length)));
  ASSERT_EQ(0, wqssend_DEST_443_25(writer, "back", 4, 0));
  char back[8] = {};
  EXPECT_EQ(4, read(out[0], back, sizeof back));
  EXPECT_STREQ("back", back);
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqssopt_DEST_443_27(reader, kSocketOptionNoDelay, 1)) << "no socket options on a pipe";
  // This was the last write end, so the empty pipe now reads as ended instead of making the
  // receive wait.
  close(in[1]);
  length = sizeof buffer;
  EXPECT_EQ(RC_SOCKET_PEER_CLOSED, wqsrecv_DEST_443_23(reader, buffer, &length));
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process; the send
  // has to come back with a return code instead.
  close(out[0]);
  EXPECT_EQ(RC_SOCKET_PEER_CLOSED, wqssend_DEST_443_25(writer, "gone", 4, 0));
  EXPECT_EQ(0, wqsclos_DEST_443_4(reader));
  EXPECT_EQ(0, wqsclos_DEST_443_4(writer));
}

// The first two are module handles and host_end is a plain descriptor, so they are closed by
// different calls.
struct Pair {
  WqsHandle listener = 0, module_end = 0;
  int host_end = -1;
};
// Binding to port 0 lets the host pick a port, which can be asked for only after the bind. The
// connect completes in the listener's backlog, so this one thread can connect first and accept
// afterwards. The listener is non-blocking: the accept is tried again until it returns 0.
Pair connected() {
  Pair p;
  int32_t port = 0;
  EXPECT_EQ(0, wqssock_DEST_443_26(kSocketKindStream, kSocketNonBlocking, 0, nullptr, &p.listener));
  EXPECT_EQ(0, wqsbind_DEST_443_3(p.listener, INADDR_LOOPBACK, 0, 0, kSocketBindReuse));
  EXPECT_EQ(0, wqslist_DEST_443_22(p.listener, 5));
  EXPECT_EQ(0, wqsgtpt_DEST_443_18(p.listener, &port));
  p.host_end = loopback_connect(port);
  EXPECT_TRUE(wait_at_task_level([&] { return wqsacpt_DEST_443_2(p.listener, nullptr, &p.module_end) == 0; }));
  return p;
}
void close_pair(Pair &p) {
  wqsclos_DEST_443_4(p.module_end);
  wqsclos_DEST_443_4(p.listener);
  close(p.host_end);
}

TEST_F(ZynporSlots, GatherWriteSendsEveryPieceInOrder) {
  Pair p = connected();
  const std::string big(100000, 'g');
  // An empty piece may have a null pointer. The pieces add up to 5 + 0 + 100000 + 5 = 100010
  // bytes.
  const WqsPiece pieces[] = {{"head:", 5}, {nullptr, 0}, {big.data(), static_cast<int64_t>(big.size())}, {":tail", 5}};
  ASSERT_EQ(0, wqswrtv_DEST_443_30(p.module_end, pieces, 4, 0));
  const std::string expected = "head:" + big + ":tail";
  // Nothing reads until the write has returned, so the loopback buffers must be able to hold all
  // the pieces.
  EXPECT_EQ(expected, read_until(p.host_end, expected));
  // The bad piece comes second: the whole list must be checked before anything is sent, or the "x"
  // would already be on its way.
  const WqsPiece bad[] = {{"x", 1}, {"y", -1}};
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqswrtv_DEST_443_30(p.module_end, bad, 2, 0));
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqswrtv_DEST_443_30(p.module_end, nullptr, 1, 0));
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqswrtv_DEST_443_30(p.module_end, pieces, -1, 0));
  EXPECT_EQ(0, wqswrtv_DEST_443_30(p.module_end, pieces, 0, 0));
  EXPECT_EQ(0, wqswrtv_DEST_443_30(p.module_end, pieces, 1, 0));
  // TCP keeps the order, so a stray "x" from the refused list would arrive ahead of this text.
  EXPECT_EQ("head:", read_until(p.host_end, "head:")) << "a refused list sent nothing";
  close_pair(p);
}

// More pieces than one gathered send takes, empty ones among them and a
// piece larger than the socket's buffer: every byte arrives, in order.
TEST_F(ZynporSlots, AGatherWriteOfManyPiecesArrivesWholeAndInOrder) {
  Pair p = connected();
  std::vector<std::string> texts;
  std::vector<WqsPiece> pieces;
  std::string expected;
  for (int i = 0; i < 200; i++) {
    // Lengths run from 0 to 6, with every seventh piece empty, and piece 100 has 3000000 bytes.
    // With the end mark that makes 3000597 bytes.
    const size_t length = i == 100 ? 3000000 : static_cast<size_t>(i % 7);
    texts.emplace_back(length, static_cast<char>('a' + i % 26));
  }
  // The letters above never contain '<', so the reader cannot stop before the real end.
  texts.emplace_back("<end>");
  // The pieces are built only once `texts` is complete: growing the vector moves its strings, and
  // pointers taken earlier to short ones would dangle.
  for (const std::string &t : texts) {
    pieces.push_back(WqsPiece{t.data(), static_cast<int64_t>(t.size())});
    expected += t;
  }
  // The host end is read while the module writes: the large piece cannot
  // wait in the buffers whole. The reading thread takes no signal (the
  // supervisor's are its own threads').
  std::string got;
  sigset_t all, before;
  sigfillset(&all);
  // A new thread inherits its creator's signal mask, so signals are blocked just around the
  // creation and the old mask is put back at once.
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread reader([&] { got = read_until(p.host_end, "<end>"); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  const int32_t rc = wqswrtv_DEST_443_30(p.module_end, pieces.data(), static_cast<int64_t>(pieces.size()), 0);
  // `got` is written by the thread without a lock and may be read only after the join.
  reader.join();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(expected.size(), got.size());
  // Compared as a bool, so a mismatch does not print megabytes of text.
  EXPECT_TRUE(got == expected) << "the bytes arrive in the pieces' order";
  close_pair(p);
}

TEST_F(ZynporSlots, TheReadyListNamesTheReadableRegisteredSockets) {
  Pair a = connected(), b = connected();
  // Both sockets share this ECB: its post tells only that one of them is ready, and the list tells
  // which.
  ECB gate{};
  gate.flags = ECB_EXTERNAL_POST;
  ASSERT_EQ(0, wqsrsoc_DEST_443_24(a.module_end, &gate));
  ASSERT_EQ(0, wqsrsoc_DEST_443_24(b.module_end, &gate));
  ASSERT_EQ(1, send(b.host_end, "x", 1, 0));
  ASSERT_TRUE(wait_at_task_level([&] { return gate.posted != 0; }));
  int64_t count = -1;
  WqsHandle *list = nullptr;
  ASSERT_EQ(0, wqsgmsk_DEST_443_14(&count, &list));
  // Stops the test before list[0] is read from an empty list.
  ASSERT_EQ(1, count);
  EXPECT_EQ(b.module_end, list[0]);
  // The list comes from the module and is handed back to it; a null list is accepted.
  EXPECT_EQ(0, wqsfmsk_DEST_443_11(list));
  EXPECT_EQ(0, wqsfmsk_DEST_443_11(nullptr));
  EXPECT_EQ(RC_SOCKET_BAD_ARGUMENT, wqsgmsk_DEST_443_14(nullptr, &list));
  // The registrations end before `gate` leaves the stack, since a later post would write into a
  // dead frame.
  wqsureg_DEST_443_29(a.module_end);
  wqsureg_DEST_443_29(b.module_end);
  close_pair(a);
  close_pair(b);
}

TEST_F(ZynporSlots, ANonBlockingSocketAnswersAtOnce) {
  Pair p = connected();
  ASSERT_EQ(0, wqssopt_DEST_443_27(p.module_end, kSocketOptionNonBlocking, 1));
  char buffer[8];
  int64_t length = sizeof buffer;
  EXPECT_EQ(RC_SOCKET_WOULD_BLOCK, wqsrecv_DEST_443_23(p.module_end, buffer, &length));
  // The refused receive sets the length to 0, so the room has to be set again before the next
  // call.
  EXPECT_EQ(0, length);
  // Waiting again, the receive below does not depend on the two bytes having arrived already.
  ASSERT_EQ(0, wqssopt_DEST_443_27(p.module_end, kSocketOptionNonBlocking, 0));
  ASSERT_EQ(2, send(p.host_end, "ok", 2, 0));
  length = sizeof buffer;
  EXPECT_EQ(0, wqsrecv_DEST_443_23(p.module_end, buffer, &length));
  EXPECT_EQ(2, length);
  close_pair(p);
}

}  // namespace
}  // namespace zynporslotstest
