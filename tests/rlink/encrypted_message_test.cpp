// Length-prefixed messages (readEncrMsg, sendEncr) on a loopback connection
// whose other end is the test's own socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cipher.h"
#include "encrypted_message.h"
#include "hello_record.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "send_receive_fixture.h"

namespace rlinkencrmsgtest {
namespace {

using namespace zyn::rlink;
using rlinksendrcvtest::send_all;

// Runs the two message calls on a socket element wired by hand to a loopback pair: e_ gets the
// accepted end and peer_ stays a plain socket. What sendEncr() writes is compared byte for byte at
// peer_, and what prefixed() builds is sent from peer_ for readEncrMsg() to take in. A message
// read lands in the element's hello buffer, which carries over from one read to the next.
std::string prefixed(uint32_t length, const std::string &data) {
  uint8_t prefix[8] = {0, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef};  // the second word is not read
  put_be32(prefix, length);
  return std::string(reinterpret_cast<char *>(prefix), sizeof prefix) + data;
}

class EncryptedMessage : public rlinksendrcvtest::SendReceiveFixture {
 protected:
  void SetUp() override {
    SendReceiveFixture::SetUp();
    int port = 0;
    const int listener = zyntest::loopback_listener(&port);
    ASSERT_GE(listener, 0);
    // The listener's backlog completes the connect, so one thread can connect first and accept
    // afterwards.
    peer_ = zyntest::loopback_connect(port);
    const int accepted = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(peer_, 0);
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(0, vqtzgtc(amcb.get(), &e_));
    // From here the accepted descriptor belongs to the element and is closed through vqtzclo();
    // TearDown() closes only peer_ itself.
    ASSERT_EQ(0, wqsmksk_DEST_443_33(accepted, amcb->reb, &e_->socket));
    e_->open = 1;
    e_->owner = amcb.get();
    e_->link = &link_;
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    // link_ is a member of the fixture and not a link from a queue, so it is detached before the
    // element is closed.
    e_->link = nullptr;
    vqtzclo(e_);
    SendReceiveFixture::TearDown();
  }
  // hello_length is the size of the buffer, not of the last message, so after a short read older
  // bytes may follow and callers cut the result.
  std::string message() {
    return std::string(static_cast<const char *>(e_->hello_buffer), static_cast<size_t>(e_->hello_length));
  }
  int peer_ = -1;
  SocketElement *e_ = nullptr;
  QLNK link_{};
};

TEST_F(EncryptedMessage, AMessageIsSentBehindItsPrefixUnlessTheCipherFramesItsOwn) {
  static const CipherOps kNoOps{};
  // The two ciphers differ only in their flags, so the flag alone decides whether a prefix is
  // written.
  LinkCipher own{&kNoOps, kCipherFramesOwn}, plain{&kNoOps, 0};
  const struct Case {
    const char *what;
    LinkCipher *cipher;
    std::string data;
    // The prefix counts the data alone: "token" gives a big-endian 5, four zero bytes and the
    // text, 13 bytes in all.
    std::string expected;
  } cases[] = {
      {"no cipher", nullptr, "token", std::string("\0\0\0\5\0\0\0\0token", 13)},
      {"a cipher with the prefix", &plain, "abc", std::string("\0\0\0\3\0\0\0\0abc", 11)},
      {"a cipher that frames its own", &own, "abc", "abc"},
      {"nothing", nullptr, "", std::string(8, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    link_.cipher = c.cipher;
    ASSERT_EQ(0, sendEncr(e_, c.data.data(), static_cast<int32_t>(c.data.size())));
    std::string got;
    // The bytes may arrive in pieces. MSG_DONTWAIT ends the loop on a shortfall, so the comparison
    // fails instead of the test hanging.
    while (got.size() < c.expected.size()) {
      char chunk[64];
      const ssize_t n = recv(peer_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    EXPECT_EQ(c.expected, got);
  }
  // The ciphers are locals of this test, while link_ lives on into TearDown().
  link_.cipher = nullptr;
  for (int32_t length : {-1, 65537}) EXPECT_EQ(RC_INVALID_VALUE, sendEncr(e_, "x", length)) << length;
}

TEST_F(EncryptedMessage, AMessageIsReadIntoAHelloBufferGrownToItsLength) {
  const std::string big(5000, 'b');
  // All three messages are sent together, so a read that took a byte too many would spoil the next
  // one.
  send_all(peer_, prefixed(5, "small") + prefixed(5000, big) + "exact");
  int32_t length = 0;
  ASSERT_EQ(0, readEncrMsg(amcb.get(), e_, &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ("small", message().substr(0, 5));
  // length is input as well as output: left at 5, it would make the call read five bytes without
  // looking for a prefix.
  length = 0;
  ASSERT_EQ(0, readEncrMsg(amcb.get(), e_, &length));
  EXPECT_EQ(5000, length);
  EXPECT_EQ(5000, e_->hello_length) << "grown to exactly the length";
  EXPECT_EQ(big, message());
  length = 5;  // the length known: no prefix is read
  ASSERT_EQ(0, readEncrMsg(amcb.get(), e_, &length));
  EXPECT_EQ("exact", message().substr(0, 5));
  EXPECT_EQ(5000, e_->hello_length) << "a buffer large enough is kept";
}

// A length outside 1 to 65,536 is refused before a buffer is sized; a
// partner that hangs up mid-message fails the read.
TEST_F(EncryptedMessage, LengthsOutOfBoundsAndAPartnerThatHangsUpFailTheRead) {
  const struct Case {
    const char *what;
    std::string bytes;
    // 0 has the length taken from the prefix; another value is itself the length and is held to
    // the same upper bound.
    int32_t given;
    int32_t code;
  } cases[] = {
      {"announced 0", prefixed(0, ""), 0, RC_RLINK_READ_FAILED},
      {"announced 65,537", prefixed(65537, ""), 0, RC_RLINK_READ_FAILED},
      {"announced 2^32 - 1", prefixed(0xffffffffu, ""), 0, RC_RLINK_READ_FAILED},
      {"given negative", "", -8, RC_INVALID_VALUE},
      {"given 65,537", "", 65537, RC_INVALID_VALUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.bytes.empty()) send_all(peer_, c.bytes);
    const void *before = e_->hello_buffer;
    int32_t length = c.given;
    EXPECT_EQ(c.code, readEncrMsg(amcb.get(), e_, &length));
    EXPECT_EQ(before, e_->hello_buffer) << "no buffer sized";
  }
  send_all(peer_, prefixed(100, "only part"));
  // 9 of the 100 announced bytes were sent; ending the stream keeps the read from waiting for the
  // other 91.
  shutdown(peer_, SHUT_WR);
  int32_t length = 0;
  EXPECT_EQ(RC_RLINK_READ_FAILED, readEncrMsg(amcb.get(), e_, &length));
}

}  // namespace
}  // namespace rlinkencrmsgtest
