// The hello's cipher steps between our client and our server (the test's
// task and the send/receive task of one process), through a relay that
// keeps what the client sent: an offer taken, a context built, credentials
// that cross only under the cipher, refusals, and no cipher to be had
// from the maker. And a hostile client against the
// server's cipher states: unknown choices, wrong tokens, and announced
// lengths out of bounds close the connection and leave no cipher behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher.h"
#include "cipher_messages.h"
#include "client_hello.h"
#include "options_services.h"
#include "rc_common.h"
#include "hello_client.h"
#include "hello_record.h"
#include "rc_comms.h"
#include "send_receive_fixture.h"
#include "test_cipher.h"

namespace rlinkciphertest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::from_hex;
using rlinksendrcvtest::task_line;
using zyntest::wait_at_task_level;

constexpr char kAlgorithms[] = "TESTXOR\0OTHER";  // each name ended by a NUL; the first is chosen

// These are bits of security_flags and are combined with or: offering and requiring together give
// 12, offering and authenticating give 5.
constexpr uint32_t kOffers = 4, kRequired = 8, kAuthenticates = 1;

// Client and server share one process, one amcb and one cipher maker here, so a flag or maker set
// by a test holds for both ends. The count of living ciphers covers both ends too.
class CipherHello : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    amcb->algorithms = const_cast<char *>(kAlgorithms);
    // The size counts both NULs: 8 bytes for TESTXOR and 6 for OTHER, 14 in all. The server sends
    // exactly this many bytes as its offer.
    amcb->algorithm_bytes = sizeof kAlgorithms;
    amcb->algorithm_count = 2;
    amcb->local_reps[0].bytes[0] = 24;
    amcb->local_reps[1].bytes[0] = 24;
  }
  void TearDown() override {
    // The base class is torn down first, so that its links are gone before the count of living
    // ciphers is checked below.
    SendReceiveFixture::TearDown();
    set_cipher_maker(nullptr);
    amcb->algorithms = nullptr;
    EXPECT_EQ(0, rlinktest::test_ciphers_alive) << "every cipher made is destroyed with its link";
  }
  // The server's link of a greeted connection that holds a cipher.
  QLNK *server_link_with_cipher() {
    // A slot can be empty and an element can have no link, so each pointer is tested before the
    // next is followed. Null means no such link yet, which lets a caller poll until the server's
    // task has got that far.
    for (int64_t i = 0; i < amcb->element_slots; i++) {
      SocketElement *e = amcb->elements[i];
      if (e && e->open && e->hello_kind == 0 && e->link && e->link->cipher && e->link->queue.owner) return e->link;
    }
    return nullptr;
  }
};

// Each case sends one hello through a fresh relay, compares the return code and the status left in
// the hello, then severs the link and searches the bytes the relay recorded. The credentials must
// be absent from them whether the log-on succeeded or not.
TEST_F(CipherHello, CredentialsCrossOnlyUnderTheAgreedCipher) {
  const int port = serve();
  const struct Case {
    const char *what;
    uint32_t security;
    bool maker;
    int32_t rc;
    uint32_t status;
  } cases[] = {
      {"offered and agreed", kOffers, true, 0, 80},
      {"required here and agreed", kOffers | kRequired, true, 0, 81},
      {"agreed, credentials refused", kOffers | kAuthenticates, true, RC_RLINK_REFUSED, 0},
      {"offered, no cipher can be made", kOffers, false, RC_RLINK_NO_CIPHER, 60},
      {"required, no cipher can be made", kOffers | kRequired, false, RC_RLINK_NO_CIPHER, 81},
  };
  const char credentials[] = "user.password";
  // The field is padded with zeros to its full width and the string's NUL is left out, so scramble
  // works on the whole fixed field and not just on the 13 characters.
  uint8_t held[kCredentialBytes] = {};
  memcpy(held, credentials, sizeof credentials - 1);
  uint8_t scrambled[4 + kMaxScrambled];
  const int32_t scrambled_length = scramble(held, kCredentialBytes, 0, scrambled, kMaxScrambled);
  // The first 16 bytes serve as the pattern searched for in the relay's record, so the result has
  // to be longer than that.
  ASSERT_GT(scrambled_length, 16);
  for (const Case &c : cases) {
    amcb->security_flags = c.security;
    // With no maker neither end can make a cipher. That gives status 60 when ciphers were only
    // offered and 81 when they are required, with the same return code for both.
    set_cipher_maker(c.maker ? &rlinktest::make_test_cipher : nullptr);
    int in = -1, out = -1;
    const pid_t pid = zyntest::spawn_python("tests/rlink", {"python3", "relay_peer.py", std::to_string(port)}, &in, &out);
    ASSERT_GT(pid, 0);
    // The relay's first line is the port it listens on. The client connects there and not to the
    // server's port, so its bytes pass through the recorder.
    const int relay = atoi(task_line(out).c_str());
    ASSERT_GT(relay, 0) << c.what;
    QLNK *link = rlinksendrcvtest::client_link(amcb.get(), relay);
    ASSERT_NE(nullptr, link) << c.what;
    std::string wire = rlinksendrcvtest::prepared_hello(credentials);
    auto *bytes = reinterpret_cast<uint8_t *>(wire.data());
    // The exchange works in the caller's buffer: the status checked next is read from the same
    // bytes that held the outgoing hello.
    EXPECT_EQ(c.rc, helloxchg(bytes, 1, link)) << c.what;
    EXPECT_EQ(c.status, get_be32(bytes + kHelloStatusOffset)) << c.what;
    if (c.rc == 0) {
      ASSERT_NE(nullptr, link->cipher) << c.what;
      EXPECT_EQ(std::string(rlinktest::kTestCipherName), std::string(link->cipher_name)) << c.what;
      EXPECT_TRUE(link->element->flags & kElementContextDone) << c.what;
      EXPECT_EQ(0, hello_finish(link, bytes)) << c.what << ": the exchange vectors follow";
      QLNK *server = nullptr;
      // The server's end is finished by another task, so its link is waited for. The test's task
      // has to wait in a way that lets that task run.
      EXPECT_TRUE(wait_at_task_level([&] { return (server = server_link_with_cipher()) != nullptr; }, 20000))
          << c.what;
      if (server) {
        EXPECT_TRUE(server->element->flags & kElementContextDone) << c.what;
      }
      EXPECT_EQ(0, stop_listen(amcb.get(), 0));
    } else {
      // Refused credentials come after the agreement, so the client's link still holds its cipher
      // then. Where no cipher could be made the link has none.
      EXPECT_EQ(c.maker, link->cipher != nullptr) << c.what;
    }
    link->element->link = link;
    severlink(link, kSeverSendFrame);
    // The relay's record is read after the link is severed, so it also covers what the client
    // sends while closing.
    const std::string sent = from_hex(task_line(out));
    EXPECT_TRUE(zyntest::ended_well(pid)) << c.what;
    // An empty or short record would let the searches below succeed without proving anything.
    EXPECT_GE(sent.size(), static_cast<size_t>(kHelloBytes)) << c.what;
    EXPECT_EQ(std::string::npos, sent.find("password")) << c.what << ": no password in the clear";
    EXPECT_EQ(std::string::npos, sent.find(std::string(reinterpret_cast<char *>(scrambled), 16)))
        << c.what << ": nor scrambled";
    // The hello's own credential field must have been zeroed before it was sent, though the
    // caller's hello was prepared with credentials.
    EXPECT_EQ(std::string(kCredentialBytes, '\0'), sent.substr(kHelloCredentialOffset, kCredentialBytes)) << c.what;
    // Both ends must have dropped their ciphers before the next case changes the maker and counts
    // again.
    EXPECT_TRUE(wait_at_task_level([] { return rlinktest::test_ciphers_alive == 0; }, 20000)) << c.what;
    amcb->security_flags = 0;
    close(in);
    close(out);
  }
}

// A relay that turns the server's cipher offer into a request for the
// credentials scrambled: a client that offered ciphers sends none of them
// unless scrambled log-on is allowed, and then sends them as it always did.
TEST_F(CipherHello, AForgedRequestForScrambledCredentialsGetsNothingUnlessAllowed) {
  const int port = serve();
  const char credentials[] = "user.password";
  uint8_t held[kCredentialBytes] = {};
  memcpy(held, credentials, sizeof credentials - 1);
  uint8_t scrambled[4 + kMaxScrambled];
  const int32_t scrambled_length = scramble(held, kCredentialBytes, 0, scrambled, kMaxScrambled);
  ASSERT_GT(scrambled_length, 16);
  const std::string scrambled_text(reinterpret_cast<char *>(scrambled), 16);
  // The same forged request is played twice, and only scrambled_logon differs. Credentials are
  // refused both times, but with different codes: without permission the client stops by itself,
  // with it the scrambled credentials are sent first.
  for (const bool allowed : {false, true}) {
    amcb->security_flags = kOffers | kAuthenticates;
    amcb->scrambled_logon = allowed;
    set_cipher_maker(&rlinktest::make_test_cipher);
    int in = -1, out = -1;
    const pid_t pid =
        zyntest::spawn_python("tests/rlink", {"python3", "relay_peer.py", std::to_string(port), "forge70"}, &in, &out);
    ASSERT_GT(pid, 0);
    const int relay = atoi(task_line(out).c_str());
    ASSERT_GT(relay, 0);
    QLNK *link = rlinksendrcvtest::client_link(amcb.get(), relay);
    ASSERT_NE(nullptr, link);
    std::string wire = rlinksendrcvtest::prepared_hello(credentials);
    EXPECT_EQ(allowed ? RC_RLINK_REFUSED : RC_RLINK_SCRAMBLED_REFUSED,
              helloxchg(reinterpret_cast<uint8_t *>(wire.data()), 1, link))
        << allowed;
    link->element->link = link;
    severlink(link, 0);
    const std::string sent = from_hex(task_line(out));
    task_line(out);
    EXPECT_TRUE(zyntest::ended_well(pid)) << allowed;
    if (allowed) {
      EXPECT_NE(std::string::npos, sent.find(scrambled_text)) << "the credentials went scrambled, as allowed";
    } else {
      // The exact size is the stronger check: no byte at all may follow the hello, in whatever
      // form.
      EXPECT_EQ(static_cast<size_t>(kHelloBytes), sent.size()) << "nothing but the hello";
      EXPECT_EQ(std::string::npos, sent.find(scrambled_text));
    }
    EXPECT_EQ(std::string::npos, sent.find("password"));
    amcb->security_flags = 0;
    amcb->scrambled_logon = false;
    close(in);
    close(out);
  }
}

// The string is built with an explicit length because the bytes may be zero: 65537 becomes 00 01
// 00 01.
std::string be32(uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  return std::string(reinterpret_cast<char *>(b), 4);
}

// A token or block travels behind 8 bytes, its length and four zero bytes. "TCI1" thus becomes 00
// 00 00 04, 00 00 00 00 and the four letters, 12 bytes in all.
std::string framed(const std::string &bytes) { return be32(static_cast<uint32_t>(bytes.size())) + std::string(4, '\0') + bytes; }

// A choice has a fixed width and is padded with NULs, so an empty name is a field of NULs only.
// The name must not be longer than kCipherNameBytes, or the result would outgrow the field.
std::string choice(const char *name) {
  std::string c(kCipherNameBytes, '\0');
  c.replace(0, strlen(name), name);
  return c;
}

TEST_F(CipherHello, TheServerClosesOnHostileCipherSteps) {
  set_cipher_maker(&rlinktest::make_test_cipher);
  amcb->security_flags = kOffers;
  const int port = serve();
  // This greeted connection stays open through all cases. An echo on it after each one shows that
  // closing the hostile connection did not disturb the others.
  const int good = greeted(port);
  const std::string hello =
      rlinktest::client_hello(1000, kClientXvec | kClientLongXvec | kClientDeferred | kClientCanCipher);
  // A valid choice and first token, which bring the server past the context so that the later
  // cases can fail at the credentials block.
  const std::string context = choice("TESTXOR") + framed("TCI1");
  // Once the context stands, the severed link closes it: its closing token
  // is the last thing to come back.
  constexpr size_t kClosing = kFrameHeaderBytes + 4;
  // The counts follow the steps reached. Before a context stands nothing comes back. A good token
  // is answered with 12 bytes, a prefix of 8 and a token of 4. The block that is too short also
  // draws a refusal of 8 + 46 bytes, and after that comes the closing frame.
  const struct Case {
    const char *what;
    std::string after_offer;
    size_t answered;  // bytes that come back after the offer before the close
  } cases[] = {
      {"a cipher we do not offer", choice("NOPE"), 0},
      {"an empty choice", choice(""), 0},
      {"a wrong context token", choice("TESTXOR") + framed("TCX9"), 0},
      {"a token of length 0", choice("TESTXOR") + be32(0) + be32(0), 0},
      {"a token of length -1", choice("TESTXOR") + be32(0xffffffff) + be32(0), 0},
      {"a token of 65,537 bytes", choice("TESTXOR") + be32(65537) + be32(0), 0},
      {"a block of length 2^31 - 1", context + be32(0x7fffffff) + be32(0), 12 + kClosing},
      {"a block the cipher cannot unwrap", context + framed("ZZuser.password"), 12 + kClosing},
      {"a block too short for credentials", context + framed("XW\xa5\xa5"), 12 + 8 + 46 + kClosing},
  };
  for (const Case &c : cases) {
    const int fd = zyntest::loopback_connect(port);
    ASSERT_GE(fd, 0);
    rlinksendrcvtest::send_all(fd, hello);
    // The offer is the answered hello, a length of four bytes and the list of names. It is read in
    // full first, so that later reads see only what the hostile bytes caused.
    const std::string answer = rlinksendrcvtest::task_read(fd, kHelloBytes + 4 + sizeof kAlgorithms);
    ASSERT_EQ(kHelloBytes + 4 + sizeof kAlgorithms, answer.size()) << c.what;
    EXPECT_EQ(80u, get_be32(reinterpret_cast<const uint8_t *>(answer.data()) + kHelloStatusOffset)) << c.what;
    EXPECT_EQ(be32(sizeof kAlgorithms) + std::string(kAlgorithms, sizeof kAlgorithms), answer.substr(kHelloBytes))
        << c.what;
    rlinksendrcvtest::send_all(fd, c.after_offer);
    // Only the sending half is shut. The server then meets the end of input where a case sends too
    // little, while its answer and its close can still be read.
    shutdown(fd, SHUT_WR);
    bool closed = false;
    // 4096 is far more than any case expects, so the read ends at the close and surplus bytes
    // would show in the size.
    const std::string back = rlinksendrcvtest::task_read(fd, 4096, &closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_EQ(c.answered, back.size()) << c.what;
    // Only the last case passes this limit. The size is compared again because the index below
    // would otherwise run past a short answer.
    if (c.answered > 12 + kClosing && back.size() == c.answered) {
      // The offset skips the 12 bytes of the context answer, the block's prefix of 8 and the 2
      // bytes before the scrambled data, and lands on byte 7 of the refusal. The test cipher
      // applies exclusive or with a5, so kind 3 arrives as a6.
      EXPECT_EQ(0x03u ^ 0xa5u, static_cast<uint8_t>(back[12 + 8 + 2 + 7])) << c.what << ": kind 3";
    }
    if (c.answered >= kClosing && back.size() == c.answered) {
      EXPECT_EQ("TCCQ", back.substr(back.size() - 4)) << c.what;
      // The closing frame is found from the end: its header starts kClosing bytes before it, and
      // the frame's type is the upper half of the word at offset 12.
      EXPECT_EQ(kFrameSecureData, get_be32(reinterpret_cast<const uint8_t *>(back.data()) + back.size() - kClosing + 12) >> 16)
          << c.what;
    }
    close(fd);
    rlinksendrcvtest::expect_echo(good, rlinksendrcvtest::frame(kFramePing, 0, 0), c.what);
    EXPECT_TRUE(wait_at_task_level([] { return rlinktest::test_ciphers_alive == 0; }, 20000)) << c.what;
  }
  amcb->security_flags = 0;
  close(good);
}

}  // namespace
}  // namespace rlinkciphertest

namespace rlinkciphertest {
namespace {

TEST_F(CipherHello, SecureDataFramesGoToTheLinksCipher) {
  const int port = serve();
  QLNK *link = nullptr;
  const int fd = greeted(port, &link);
  ASSERT_NE(nullptr, link);
  LinkCipher *cipher = nullptr;
  ASSERT_EQ(0, rlinktest::make_test_cipher(amcb.get(), "TESTXOR", 7, &cipher));
  // The greeted link has no cipher of its own, so one is put in by hand. It belongs to the link
  // from here on and goes with it, as the count in TearDown requires.
  link->cipher = cipher;
  const struct Case {
    const char *what;
    std::string token;
    std::string reply;  // empty: nothing comes back
  } cases[] = {
      {"a token with a reply", "TCRQ", "TCRA"},
      {"a block, no reply", "XW\x01\x02", ""},
      {"a token the cipher refuses", "ZZZZ", ""},
  };
  for (const Case &c : cases) {
    rlinksendrcvtest::send_all(fd, rlinksendrcvtest::frame(kFrameSecureData, 0, static_cast<uint32_t>(c.token.size())) +
                                       c.token);
    // Where no reply is expected nothing is read here. A stray byte would still be noticed,
    // because the ping's echo below would be read from the wrong place.
    if (!c.reply.empty()) {
      const std::string back = rlinksendrcvtest::task_read(fd, kFrameHeaderBytes + c.reply.size());
      ASSERT_EQ(kFrameHeaderBytes + c.reply.size(), back.size()) << c.what;
      // The expected header is built field by field: the magic at 0, the token's length at 8, the
      // frame's type in bytes 12 and 13 with the high byte first, and zeros elsewhere.
      std::string header(kFrameHeaderBytes, '\0');
      put_be32(reinterpret_cast<uint8_t *>(header.data()), kFrameMagic);
      put_be32(reinterpret_cast<uint8_t *>(header.data()) + 8, static_cast<uint32_t>(c.reply.size()));
      header[12] = static_cast<char>(kFrameSecureData >> 8);
      header[13] = static_cast<char>(kFrameSecureData & 0xff);
      EXPECT_EQ(header, back.substr(0, kFrameHeaderBytes)) << c.what;
      EXPECT_EQ(c.reply, back.substr(kFrameHeaderBytes)) << c.what;
    }
    // The link stays, and the next frame is read where the token ended.
    rlinksendrcvtest::expect_echo(fd, rlinksendrcvtest::frame(kFramePing, 0, 0), c.what);
  }
  close(fd);
}

// NETENCRALG read into a list: split at blanks, quotes, parentheses and
// commas, every name upper-cased; an empty value offers nothing.
TEST_F(CipherHello, NetencralgBecomesAListOfUpperCaseNames) {
  // Separators in a row or at the end make no empty names, so "one,two,Three,," gives three. A
  // value made of separators alone counts as naming nothing and has its own return code.
  const struct {
    const char *value;
    int32_t rc;
    std::vector<std::string> names;
  } cases[] = {
      {"(aes, 'tls')", 0, {"AES", "TLS"}},
      {"testxor", 0, {"TESTXOR"}},
      {"one,two,Three,,", 0, {"ONE", "TWO", "THREE"}},
      {"  ( , '' ) ", RC_RLINK_NO_ALGORITHM, {}},
      {"()", RC_RLINK_NO_ALGORITHM, {}},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(0, wyrcset("NETENCRALG", 10, 0, 0, 0, c.value, static_cast<int32_t>(strlen(c.value)), nullptr)) << c.value;
    char *list = nullptr;
    // Starting from -1 shows that getalg sets the count to 0 when it finds no name.
    int32_t count = -1;
    EXPECT_EQ(c.rc, getalg(amcb->pool, &list, &count, nullptr)) << c.value;
    std::vector<std::string> names;
    // The names lie one behind the other, each ended by a NUL, so each step moves by the name's
    // length and one: for AES and TLS the positions are 0 and 4. The list may be null when nothing
    // was named.
    for (int32_t i = 0, at = 0; list && i < count; i++) {
      names.emplace_back(list + at);
      at += static_cast<int32_t>(names.back().size()) + 1;
    }
    EXPECT_EQ(c.names, names) << c.value;
    EXPECT_EQ(c.rc == 0 ? static_cast<int32_t>(c.names.size()) : 0, count) << c.value;
  }
  // The option belongs to the session and would outlast this test, so it is set back to a value
  // that names nothing.
  EXPECT_EQ(0, wyrcset("NETENCRALG", 10, 0, 0, 0, "()", 2, nullptr));
}

// The choice: this session's order when NETENCRALG names algorithms, else
// the partner's; the chosen name is answered, kept in the link and logged.
TEST_F(CipherHello, TheChoiceFollowsTheConfiguredOrderElseThePartners) {
  set_cipher_maker(&rlinktest::make_test_cipher);  // only TESTXOR can be made
  // The length is given because the constructor would otherwise stop at the first NUL and keep
  // only OTHER.
  const std::string kOffer("OTHER\0TESTXOR\0", 14);
  // With names configured, the first one that is also offered decides. If it cannot be made the
  // call fails, although TESTXOR further on could be. In the partner's order a name that cannot be
  // made is passed over, and finding none at all is no error: the code is 0 and the choice is
  // empty.
  const struct {
    const char *what;
    const char *configured;  // null: NETENCRALG names nothing
    std::string offered;
    int32_t rc;
    const char *chosen;
  } cases[] = {
      {"configured first is offered", "testxor other", kOffer, 0, "TESTXOR"},
      {"configured first cannot be made", "other testxor", kOffer, RC_RLINK_ALGORITHM_UNUSABLE, ""},
      {"none configured is offered", "(aes, 'des')", kOffer, RC_RLINK_NO_CIPHER, ""},
      {"nothing offered", "testxor", "", RC_RLINK_NO_CIPHER, ""},
      {"partner's order, second can be made", nullptr, kOffer, 0, "TESTXOR"},
      {"partner offers nothing that can be made", nullptr, std::string("OTHER\0", 6), 0, ""},
      {"offered name too long to keep", nullptr, std::string(40, 'T') + '\0', 0, ""},
  };
  for (const auto &c : cases) {
    const char *value = c.configured ? c.configured : "()";
    ASSERT_EQ(0, wyrcset("NETENCRALG", 10, 0, 0, 0, value, static_cast<int32_t>(strlen(value)), nullptr)) << c.what;
    amcb->algorithms = nullptr;  // read again for this case
    amcb->algorithm_bytes = 0;
    amcb->algorithm_count = 0;
    QLNK link{};
    char choice[kCipherNameBytes];
    // The filling shows that an empty choice is really written, since an untouched field would
    // read as a row of x.
    memset(choice, 'x', sizeof choice);
    EXPECT_EQ(c.rc, vqtpalg(amcb.get(), &link, c.offered.data(), static_cast<int64_t>(c.offered.size()), choice))
        << c.what;
    EXPECT_EQ(std::string(c.chosen), std::string(choice, strnlen(choice, sizeof choice))) << c.what;
    EXPECT_EQ(std::string(c.chosen), std::string(link.cipher_name, strnlen(link.cipher_name, sizeof link.cipher_name)))
        << c.what;
    // A name and a cipher go together: the link has a cipher exactly when a name was chosen.
    EXPECT_EQ(*c.chosen != 0, link.cipher != nullptr) << c.what;
    if (c.rc == RC_RLINK_ALGORITHM_UNUSABLE) {
      const char *text = nullptr;
      int32_t length = 0;
      ASSERT_EQ(0, wrgtsub(nullptr, 0, &text, &length));
      EXPECT_EQ("OTHER", std::string(text, static_cast<size_t>(length))) << "the name is the substitution";
    }
    // This link is a local that is not severed, so its cipher is dropped by hand. Otherwise the
    // count in TearDown would not return to zero.
    drop_cipher(&link);
  }
  EXPECT_EQ(0, wyrcset("NETENCRALG", 10, 0, 0, 0, "()", 2, nullptr));
  amcb->algorithms = nullptr;
}

// The messaging routines' texts, and one written to the session log.
TEST_F(CipherHello, MessagingRoutinesGiveTheirTextsWithinTheRoom) {
  EXPECT_EQ(0, log_cipher_choice(amcb.get(), "TLS12-AES-GCM"));
  char text[128];
  for (int32_t number : {68, 269, 270}) {
    // The length is the room on the way in and the text's length on the way out, so it is set
    // again before each call.
    int32_t length = sizeof text;
    ASSERT_EQ(0, wqwmsg_DEST_297_8(number, text, &length)) << number;
    EXPECT_NE(std::string::npos, std::string(text, static_cast<size_t>(length)).find("%s")) << number;
    length = 4;
    EXPECT_EQ(RC_NOT_AVAILABLE, wqwmsg_DEST_297_8(number, text, &length)) << "too little room";
  }
  int32_t length = sizeof text;
  EXPECT_EQ(RC_NOT_AVAILABLE, wqwmsg_DEST_297_8(67, text, &length));
  EXPECT_EQ(RC_NOT_AVAILABLE, wqwmsg_DEST_297_8(68, text, nullptr));
  std::string line;
  // The lambda captures nothing. The string to fill reaches it through the context pointer that is
  // passed along with it.
  auto keep = [](void *context, const char *l) { *static_cast<std::string *>(context) = l; };
  ASSERT_EQ(0, wqpslog_DEST_297_3("cipher %s chosen", 16, "AEAD", 4, keep, &line));
  EXPECT_EQ("cipher AEAD chosen", line);
  const std::string long_value(2000, 'v');
  // A value longer than the line is cut and the call still succeeds. A negative length, below, is
  // refused.
  ASSERT_EQ(0, wqpslog_DEST_297_3("%s", 2, long_value.data(), 2000, keep, &line));
  EXPECT_EQ(511u, line.size()) << "cut to the line's room";
  EXPECT_EQ(RC_NOT_AVAILABLE, wqpslog_DEST_297_3("x", 1, "v", -1, keep, &line));
}

}  // namespace
}  // namespace rlinkciphertest
