// Severing a link that holds a cipher closes its security context first:
// our closing token goes out as a secure-data frame before the farewell and
// the partner's answer is taken; a partner's closing token is taken and
// answered, and then nothing of ours follows. A partner that hangs up,
// stalls or answers with garbage during the exchange holds the severing
// task no longer than the closing wait, and the other links are served on.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cipher.h"
#include "loopback_peer.h"
#include "rc_comms.h"
#include "framing.h"
#include "secure_data.h"
#include "send_receive_fixture.h"
#include "test_cipher.h"

namespace rlinkclosetest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::frame;
using rlinksendrcvtest::from_hex;
using rlinksendrcvtest::send_all;
using rlinksendrcvtest::task_line;
using rlinksendrcvtest::task_read;
using zyntest::wait_at_task_level;

constexpr int32_t kTestClosingWaitMs = 300;

// A frame as our side writes it: the header's other words are 0.
std::string our_frame(uint16_t type, const std::string &token = "") {
  std::string h(kFrameHeaderBytes, '\0');
  auto *b = reinterpret_cast<uint8_t *>(h.data());
  put_be32(b, kFrameMagic);
  put_be32(b + 8, static_cast<uint32_t>(token.size()));
  b[12] = static_cast<uint8_t>(type >> 8);
  b[13] = static_cast<uint8_t>(type);
  return h + token;
}

std::string secure(const std::string &token) { return our_frame(kFrameSecureData, token); }
const std::string kFarewell = our_frame(kFrameSever);

class CipherClose : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    set_closing_wait(kTestClosingWaitMs);
    rlinktest::test_closing_tokens = 0;
    rlinktest::test_closings_answered = 0;
  }
  void TearDown() override {
    SendReceiveFixture::TearDown();
    set_closing_wait(0);
    EXPECT_EQ(0, rlinktest::test_ciphers_alive) << "every cipher is destroyed with its link";
  }
  // A test cipher whose context stands, or (`built` false) is still being
  // built.
  static void give_cipher(QLNK *link, bool built = true) {
    LinkCipher *cipher = nullptr;
    ASSERT_EQ(0, rlinktest::make_test_cipher(nullptr, rlinktest::kTestCipherName, 7, &cipher));
    static_cast<rlinktest::TestCipher *>(cipher)->round = 2;
    link->cipher = cipher;
    if (built) link->element->flags |= kElementContextDone;
  }
  // A client link connected to a listener of the test's: the test's end of
  // the connection in *fd, the listener (still open) in *listener.
  void connected_link(QLNK **link, int *fd, int *listener) {
    int port = 0;
    *listener = zyntest::loopback_listener(&port);
    ASSERT_GE(*listener, 0);
    *link = rlinksendrcvtest::client_link(amcb.get(), port);
    ASSERT_NE(nullptr, *link);
    *fd = accept(*listener, nullptr, nullptr);
    ASSERT_GE(*fd, 0);
  }
  // Everything the peer gets until the connection ends (bounded).
  static std::string rest_of(int fd) {
    bool closed = false;
    std::string got = task_read(fd, 1 << 16, &closed);
    EXPECT_TRUE(closed) << "the connection ends";
    return got;
  }
};

// Our client link severs through a relay to our own server: the relay
// keeps what the client sent.
TEST_F(CipherClose, SeveringSendsTheClosingTokenBeforeTheFarewellAndTakesTheAnswer) {
  const int port = serve();
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "relay_peer.py", std::to_string(port)}, &in, &out);
  ASSERT_GT(pid, 0);
  const int relay = atoi(task_line(out).c_str());
  ASSERT_GT(relay, 0);
  const int before = elements_in(kReceiveHello);
  QLNK *client = rlinksendrcvtest::client_link(amcb.get(), relay);
  ASSERT_NE(nullptr, client);
  QLNK *server = past_greeting(before);
  ASSERT_NE(nullptr, server);
  give_cipher(client);
  give_cipher(server);
  client->element->link = client;

  EXPECT_EQ(0, severlink(client, kSeverSendFrame)) << "the server's answer was taken";
  EXPECT_EQ(1, rlinktest::test_closings_answered);
  EXPECT_EQ(nullptr, client->cipher);
  EXPECT_EQ(secure("TCCQ") + kFarewell, from_hex(task_line(out))) << "the client's bytes, in order";
  EXPECT_TRUE(zyntest::ended_well(pid));
  // The server took the client's closing token and, its context closed,
  // sent no closing token of its own when the farewell came.
  EXPECT_TRUE(wait_at_task_level([] { return rlinktest::test_ciphers_alive == 0; }, 20000));
  EXPECT_EQ(1, rlinktest::test_closing_tokens);
  EXPECT_EQ(0, elements_in(kReceiveBetween));
  close(in);
  close(out);
}

// The send/receive task severs a link whose peer sent a bad header; what
// the peer does with our closing token decides the rest. A second link is
// served after every case.
TEST_F(CipherClose, APeerThatFailsTheClosingExchangeHoldsNothing) {
  const int port = serve();
  const int other = greeted(port);
  const struct Case {
    const char *what;
    int cipher;          // 0 none, 1 its context stands, 2 still being built
    std::string answer;  // what the peer sends after our closing token
    bool hang_up;        // the peer closes instead of reading on
    std::string after;   // what reaches the peer after the closing token
    int answered;
  } cases[] = {
      {"the peer answers", 1, secure("TCCA"), false, kFarewell, 1},
      {"the peer hangs up", 1, "", true, "", 0},
      {"the peer stalls", 1, "", false, kFarewell, 0},
      {"half a header, then a stall", 1, secure("TCCA").substr(0, 20), false, kFarewell, 0},
      {"a token announced of 2^31 - 1 bytes", 1, frame(kFrameSecureData, 0, 0x7fffffff), false, kFarewell, 0},
      {"a token announced of 0 bytes", 1, frame(kFrameSecureData, 0, 0), false, kFarewell, 0},
      {"a ping instead of an answer", 1, frame(kFramePing, 0, 0), false, kFarewell, 0},
      {"a wrong answer", 1, secure("TCXX"), false, kFarewell, 0},
      {"a wrong magic", 1, frame(kFrameSecureData, 0, 4, 0x1baa2bae) + "TCCA", false, kFarewell, 0},
      {"no cipher: the farewell alone", 0, "", false, kFarewell, 0},
      {"a context still being built: the farewell alone", 2, "", false, kFarewell, 0},
  };
  for (const Case &c : cases) {
    rlinktest::test_closings_answered = 0;
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link) << c.what;
    if (c.cipher) give_cipher(link, c.cipher == 1);
    send_all(fd, frame(kFramePing, 0, 0, 0x0badf00d));
    if (c.cipher == 1) {
      ASSERT_EQ(secure("TCCQ"), task_read(fd, secure("TCCQ").size())) << c.what;
      if (!c.answer.empty()) send_all(fd, c.answer);
      if (c.hang_up) shutdown(fd, SHUT_RDWR);
    }
    if (!c.hang_up) {
      EXPECT_EQ(c.after, rest_of(fd)) << c.what;
    }
    EXPECT_TRUE(wait_at_task_level([] { return rlinktest::test_ciphers_alive == 0; }, 20000)) << c.what;
    EXPECT_EQ(c.answered, rlinktest::test_closings_answered) << c.what;
    expect_ping_echoed(other, c.what);
    close(fd);
  }
  close(other);
}

// The peer closes the context first and then severs: its token is answered,
// and our severing adds neither a closing token nor a farewell. A peer that
// severs without closing gets our closing token and may simply go.
TEST_F(CipherClose, APeersClosingTokenIsTakenAndAnswered) {
  const int port = serve();
  const int other = greeted(port);
  const struct Case {
    const char *what;
    bool closes_first;
    std::string after_sever;
  } cases[] = {
      {"closing, then the sever frame", true, ""},
      {"the sever frame alone", false, secure("TCCQ")},
  };
  for (const Case &c : cases) {
    rlinktest::test_closing_tokens = 0;
    QLNK *link = nullptr;
    const int fd = greeted(port, &link);
    ASSERT_NE(nullptr, link) << c.what;
    give_cipher(link);
    if (c.closes_first) {
      send_all(fd, secure("TCCQ"));
      EXPECT_EQ(secure("TCCA"), task_read(fd, secure("TCCA").size())) << c.what;
    }
    send_all(fd, frame(kFrameSever, 0, 0));
    bool closed = false;
    const std::string got = task_read(fd, c.after_sever.size(), &closed);
    EXPECT_EQ(c.after_sever, got) << c.what;
    shutdown(fd, SHUT_WR);  // a peer that severed does not answer
    EXPECT_EQ("", rest_of(fd)) << c.what << ": no farewell to a peer that severed";
    EXPECT_TRUE(wait_at_task_level([] { return rlinktest::test_ciphers_alive == 0; }, 20000)) << c.what;
    EXPECT_EQ(c.closes_first ? 0 : 1, rlinktest::test_closing_tokens) << c.what;
    expect_ping_echoed(other, c.what);
    close(fd);
  }
  close(other);
}

// A cipher without a closing step of its own (only a test's can lack one)
// is destroyed without the exchange; the severing reports it, and the
// farewell still goes.
TEST_F(CipherClose, ACipherWithoutAClosingStepIsDestroyedAndTheFarewellGoes) {
  const int port = serve();
  QLNK *link = nullptr;
  const int fd = greeted(port, &link);
  ASSERT_NE(nullptr, link);
  static CipherOps no_closing = rlinktest::kTestCipherOps;
  no_closing.close_step = nullptr;
  give_cipher(link);
  static_cast<LinkCipher *>(link->cipher)->ops = &no_closing;
  EXPECT_EQ(RC_RLINK_NO_CIPHER, severlink(link, kSeverSendFrame));
  EXPECT_EQ(nullptr, link->cipher);
  EXPECT_EQ(kFarewell, rest_of(fd));
  close(fd);
}

// Secure-data frames read and written in the caller's task: a frame goes
// out whole; one read comes into the element's buffers; a header that is no
// secure-data frame or announces a hostile length is refused before any
// buffer is sized, and a partner that hangs up ends the read.
TEST_F(CipherClose, SecureDataFramesInTheCallersTask) {
  int listener = -1, fd = -1;
  QLNK *link = nullptr;
  ASSERT_NO_FATAL_FAILURE(connected_link(&link, &fd, &listener));
  SocketElement *e = link->element;
  ASSERT_EQ(0, sendSecData(e, reinterpret_cast<const uint8_t *>("token"), 5));
  EXPECT_EQ(secure("token"), task_read(fd, kFrameHeaderBytes + 5));
  EXPECT_NE(0, sendSecData(e, nullptr, 5));
  EXPECT_NE(0, sendSecData(e, reinterpret_cast<const uint8_t *>("x"), -1));

  send_all(fd, secure("abcdef"));
  int64_t length = 0;
  ASSERT_EQ(0, readSecData(e, &length));
  ASSERT_EQ(6, length);
  EXPECT_EQ("abcdef", std::string(static_cast<char *>(e->secure_buffer), 6));
  release_secure_buffer(e);

  std::string huge = secure("");
  put_be32(reinterpret_cast<uint8_t *>(huge.data()) + 8, 0xFFFFFFFFu);
  std::string past = secure("");
  put_be32(reinterpret_cast<uint8_t *>(past.data()) + 8, 65537);
  const struct {
    const char *what;
    std::string bytes;
  } hostile[] = {
      {"no token", secure("")},
      {"a length near 2^32", huge},
      {"past the largest token", past},
      {"a request frame", our_frame(1)},
  };
  for (const auto &h : hostile) {
    send_all(fd, h.bytes);
    EXPECT_EQ(RC_RLINK_READ_FAILED, readSecData(e, &length)) << h.what;
    EXPECT_EQ(0, length) << h.what;
    EXPECT_EQ(nullptr, e->secure_buffer) << h.what;
  }
  close(fd);
  close(listener);
  EXPECT_NE(0, readSecData(e, &length)) << "the partner hung up";
  EXPECT_EQ(nullptr, e->secure_buffer);
}

// A request's data on a link with a cipher goes out as one protected block
// behind the header, whose data length becomes the block's, and the
// description; none of the data travels in the clear.
TEST_F(CipherClose, RequestDataTravelsAsOneProtectedBlock) {
  int listener = -1, fd = -1;
  QLNK *link = nullptr;
  ASSERT_NO_FATAL_FAILURE(connected_link(&link, &fd, &listener));
  give_cipher(link);
  QCCB ccb{};
  ccb.link = link;
  const std::string header = our_frame(8);
  const std::string minfo(24, 'm');
  const WqsPiece pieces[] = {{header.data(), kFrameHeaderBytes}, {minfo.data(), 24}, {"secret ", 7}, {"", 0},
                             {"payload", 7}};
  ASSERT_EQ(0, encrbuf(&ccb, 5, pieces));
  const std::string sent = task_read(fd, kFrameHeaderBytes + 24 + 16);
  ASSERT_EQ(static_cast<size_t>(kFrameHeaderBytes + 24 + 16), sent.size());
  EXPECT_EQ(16u, get_be32(reinterpret_cast<const uint8_t *>(sent.data()) + 8)) << "the block's length";
  EXPECT_EQ(minfo, sent.substr(kFrameHeaderBytes, 24));
  EXPECT_EQ(std::string::npos, sent.find("secret"));
  EXPECT_EQ(std::string::npos, sent.find("payload"));
  std::string data = sent.substr(kFrameHeaderBytes + 24 + 2);
  for (char &c : data) c = static_cast<char>(c ^ 0xA5);
  EXPECT_EQ("secret payload", data);
  // Hostile entries are refused before anything is sized or sent.
  const WqsPiece hostile[] = {{header.data(), kFrameHeaderBytes}, {minfo.data(), 24}, {"x", -1}};
  EXPECT_EQ(RC_INVALID_VALUE, encrbuf(&ccb, 3, hostile));
  const WqsPiece huge[] = {{header.data(), kFrameHeaderBytes}, {minfo.data(), 24}, {"x", INT64_MAX}};
  EXPECT_EQ(RC_INVALID_VALUE, encrbuf(&ccb, 3, huge));
  drop_cipher(link);
  EXPECT_EQ(RC_RLINK_NO_CIPHER, encrbuf(&ccb, 5, pieces)) << "never in the clear without the cipher";
  close(fd);
  close(listener);
}

}  // namespace
}  // namespace rlinkclosetest
