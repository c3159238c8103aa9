// The sign-on dialogue without a script against the independent Python
// service sign_on_peer.py, one connection per case: scrambled and
// enciphered dialogues, the verdicts, the only-link option, encryption
// required, and lengths from the service that must be bounded before they
// size anything. The service reports what crossed the wire, so a case
// also fails when the client sent what it must not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cipher.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "kernelhelp.h"
#include "options_services.h"
#include "rc_comms.h"
#include "records.h"
#include "remote_definition.h"
#include "sign_on.h"
#include "socket_layer.h"
#include "start_settings.h"
#include "telnet_terminal.h"
#include "test_certificates.h"
#include "test_cipher.h"

namespace rlinksignontest {
namespace {

using namespace zyn::rlink;
using rlinktest::counted;

std::string substitution(int32_t index = 0) {
  const char *a = nullptr;
  int32_t n = 0;
  if (wrgtsub(nullptr, index, &a, &n) != 0 || !a) return "<none>";
  std::string s(a, static_cast<size_t>(n));
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

struct Case {
  const char *name;
  bool required;
  int32_t rc;
  int32_t port;            // the link's one-shot port afterwards
  uint8_t address[4];      // the peer address afterwards
  bool only_link;
  const char *substitution;  // null: not looked at
  const char *report;      // what the service saw
};

constexpr const char *kAccepted = "challenge ok credentials zynuser.s3cret.pw answered";

const Case kCases[] = {
    {"wont", false, RC_RLINK_NO_SIGN_ON, 0, {127, 0, 0, 1}, false, nullptr, "replies  challenge sent"},
    {"zero", false, RC_RLINK_SIGN_ON_ZERO, 0, {127, 0, 0, 1}, false, nullptr, "zero sent"},
    {"neither", false, RC_RLINK_NO_SIGN_ON, 0, {127, 0, 0, 1}, false, nullptr,
     "replies fffc01,fffbfd challenge sent"},
    {"port16", false, 0, 4711, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"port20", false, 0, 4712, {10, 9, 8, 7}, false, nullptr, nullptr},
    // A subnegotiation is read on within the work buffer only.
    {"sbnoend", false, RC_RLINK_NO_SIGN_ON, 0, {127, 0, 0, 1}, false, nullptr,
     "replies fffbfe,fffbfd unended subnegotiation sent"},
    {"onlylink", false, 0, 0, {127, 0, 0, 1}, true, nullptr, nullptr},
    {"refusedtext", false, RC_RLINK_SIGN_ON_REFUSED, 0, {127, 0, 0, 1}, false, "no such user here", nullptr},
    {"refused12", false, RC_RLINK_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"badrequest", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"verdict7", false, RC_RLINK_TIMED_OUT, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"badport", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    // Scrambling is no cipher: nothing is protected by it when one is required.
    {"required", true, RC_RLINK_NO_CIPHER, 0, {127, 0, 0, 1}, false, nullptr, "replies fffbfe,fffbfd challenge sent"},
    {"cipher", false, 0, 4711, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"cipher600", false, 0, 4712, {10, 9, 8, 7}, false, nullptr, nullptr},
    // Without algorithms of its own the client takes the service's first it
    // can make; none: scrambling, unless a cipher is required.
    {"ciphernone", false, 0, 4711, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"ciphernonerequired", true, RC_RLINK_NO_CIPHER, 0, {127, 0, 0, 1}, false, nullptr,
     "replies fffbfc,fffbfd choice - challenge sent"},
    // With algorithms of its own, none offered ends the dialogue.
    {"cipherunmatched", false, RC_RLINK_NO_CIPHER, 0, {127, 0, 0, 1}, false, nullptr,
     "stopped: closed after 0 of 32 bytes"},
    {"listnegative", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr,
     "replies fffbfc,fffbfd list -16 sent"},
    {"listhuge", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr,
     "replies fffbfc,fffbfd list 2147483647 sent"},
    {"answershort", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"answernegative", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
    {"answerhuge", false, RC_RLINK_SERVICE_REFUSED, 0, {127, 0, 0, 1}, false, nullptr, nullptr},
};

// The service's report when the case's own is not given.
std::string expected_report(const Case &c) {
  if (c.report) return c.report;
  const std::string name = c.name;
  const std::string scrambled = "replies fffbfe,fffbfd ";
  if (name == "port16") return "replies fffbfe,fffbfd,fffc18,fffa1800747479fff0 " + std::string(kAccepted);
  if (name == "onlylink") return "replies fffbfe,fffbfd,fffbfb " + std::string(kAccepted);
  if (name == "cipher" || name == "cipher600") return "replies fffbfc,fffbfd choice TESTXOR token TCI1 " + std::string(kAccepted);
  if (name == "ciphernone") return "replies fffbfc,fffbfd choice - " + std::string(kAccepted);
  if (name.rfind("answer", 0) == 0) {
    const char *length = name == "answershort" ? "4" : name == "answernegative" ? "-8" : "2147483632";
    return scrambled + "challenge ok credentials zynuser.s3cret.pw length " + length + " sent";
  }
  return scrambled + kAccepted;
}

class SignOn : public rlinktest::InstalledMethod {
 protected:
  // A link of the installed method whose definition names the user's
  // credentials; null when none is free.
  QLNK *definition_link() {
    QLNK *link = free_link();
    if (link) link->remote_definition = &definition_;
    return link;
  }
  const std::vector<uint8_t> user_ = counted("zynuser"), password_ = counted("s3cret.pw");
  RemoteDefinition definition_{"localhost", 9, "telnet", 6, user_.data(), password_.data()};
};

TEST_F(SignOn, TheServiceCasesEndAsTheirVerdictsSay) {
  std::vector<std::string> args = {"python3", "sign_on_peer.py"};
  for (const Case &c : kCases) args.push_back(c.name);
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python("tests/rlink", args, &in, &out);
  ASSERT_GT(pid, 0);
  const int port = std::stoi("0" + zyntest::read_line(out));
  ASSERT_GT(port, 0);
  ASSERT_EQ(0, install());
  set_cipher_maker(rlinktest::make_test_cipher);
  char algorithms[] = "TESTXOR";
  amcb_->algorithm_count = 1;
  QLNK *link = definition_link();
  ASSERT_NE(nullptr, link);
  for (const Case &c : kCases) {
    link->one_shot_port = port;
    link->peer = {2, 4, {127, 0, 0, 1}};
    const bool own = std::string(c.name).rfind("ciphernone", 0) != 0;
    amcb_->algorithms = own ? algorithms : nullptr;
    amcb_->algorithm_bytes = own ? sizeof algorithms : 0;
    if (c.required)
      amcb_->security_flags |= kSecurityEncryptionRequired;
    else
      amcb_->security_flags &= ~kSecurityEncryptionRequired;
    SocketElement *e = nullptr;
    EXPECT_EQ(c.rc, do_noscript(link, &e)) << c.name;
    ASSERT_NE(nullptr, e) << c.name;
    EXPECT_EQ(c.only_link, (e->flags & kElementFlagOnlyLink) != 0) << c.name;
    if (c.substitution) {
      EXPECT_EQ(c.substitution, substitution()) << c.name;
    }
    vqtzclo(e);
    EXPECT_EQ(c.port, link->one_shot_port) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(c.address, c.address + 4), std::vector<uint8_t>(link->peer.address, link->peer.address + 4))
        << c.name;
    EXPECT_EQ(nullptr, link->cipher) << c.name << ": the cipher served the sign-on only";
    EXPECT_EQ("case " + std::string(c.name) + ": " + expected_report(c), zyntest::read_line(out)) << c.name;
  }
  EXPECT_EQ(0, rlinktest::test_ciphers_alive);
  amcb_->security_flags &= ~kSecurityEncryptionRequired;
  link->remote_definition = nullptr;
  amcb_->algorithms = nullptr;
  amcb_->algorithm_bytes = 0;
  set_cipher_maker(nullptr);
  close(in);
  close(out);
  EXPECT_TRUE(zyntest::ended_well(pid));
}

void set_registry(const char32_t *key, const std::string &value) {
  const std::u32string text(value.begin(), value.end());
  ASSERT_EQ(TK_OK, Exported_TKHandle->registry_set(Exported_TKHandle, key, std::char_traits<char32_t>::length(key), 1,
                                                   TK_REG_TEXT, text.c_str(), (text.size() + 1) * sizeof(char32_t), 0, 0));
}

// The cipher extension's TLS algorithm against Python's ssl as the
// service's end: the challenge and the credentials cross only inside TLS
// records, and the service's answer comes back the same way.
TEST_F(SignOn, TheDialogueRunsUnderTlsWithPythonsSslAsTheService) {
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  ASSERT_EQ("", certs.failure);
  int in = -1, out = -1;
  const pid_t pid = zyntest::spawn_python(
      "tests/rlink", {"python3", "sign_on_peer.py", "--tls", certs.server_cert, certs.server_key, certs.key_password, "tls"},
      &in, &out);
  ASSERT_GT(pid, 0);
  const int port = std::stoi("0" + zyntest::read_line(out));
  ASSERT_GT(port, 0);
  ASSERT_EQ(0, install());
  ASSERT_NE(nullptr, Exported_TKHandle);
  set_registry(U"SSLCALISTLOC", certs.ca);
  char algorithms[] = "TLS12-AES-GCM";
  amcb_->algorithms = algorithms;
  amcb_->algorithm_bytes = sizeof algorithms;
  amcb_->algorithm_count = 1;
  QLNK *link = definition_link();
  ASSERT_NE(nullptr, link);
  strcpy(link->host_name, "localhost");  // the name the server's certificate carries
  link->one_shot_port = port;
  link->peer = {2, 4, {127, 0, 0, 1}};
  SocketElement *e = nullptr;
  EXPECT_EQ(0, do_noscript(link, &e));
  if (e) vqtzclo(e);
  EXPECT_EQ(4712, link->one_shot_port);
  EXPECT_EQ((std::vector<uint8_t>{10, 9, 8, 7}), std::vector<uint8_t>(link->peer.address, link->peer.address + 4));
  EXPECT_EQ(nullptr, link->cipher) << "the cipher served the sign-on only";
  EXPECT_EQ("case tls: replies fffbfc,fffbfd choice TLS12-AES-GCM TLSv1.2 " + std::string(kAccepted),
            zyntest::read_line(out));
  link->remote_definition = nullptr;
  amcb_->algorithms = nullptr;
  amcb_->algorithm_bytes = 0;
  close(in);
  close(out);
  EXPECT_TRUE(zyntest::ended_well(pid));
}

// Protecting and unprotecting: the scrambler's room is respected, and a
// cipher's output that would not fit the caller's buffer is refused
// instead of written past it.
TEST_F(SignOn, EncodeAndDecodeKeepToTheOutputsRoom) {
  ASSERT_EQ(0, install());
  set_cipher_maker(rlinktest::make_test_cipher);
  QLNK *link = free_link();
  ASSERT_NE(nullptr, link);
  SocketElement element{};
  element.flags = kElementScrambled;
  const uint8_t clear[] = {'a', 'b', 'c', 'd'};
  uint8_t wire[16] = {}, back[16] = {};
  int32_t length = sizeof wire;
  ASSERT_EQ(0, encode(link, &element, clear, sizeof clear, wire, &length));
  EXPECT_EQ(2 + 4 + 1, length);
  int32_t room = sizeof back;
  ASSERT_EQ(0, decode(link, &element, wire, length, back, &room));
  EXPECT_EQ(std::string("abcd"), std::string(reinterpret_cast<char *>(back), static_cast<size_t>(room)));
  // One byte, as a missing credential item is sent, scrambles whole.
  const uint8_t zero = 0;
  length = sizeof wire;
  ASSERT_EQ(0, encode(link, &element, &zero, 1, wire, &length));
  EXPECT_EQ(3, length);
  room = sizeof back;
  ASSERT_EQ(0, decode(link, &element, wire, length, back, &room));
  EXPECT_EQ(1, room);
  length = 5;
  EXPECT_NE(0, encode(link, &element, clear, sizeof clear, wire, &length)) << "no room";
  element.flags = 0;
  ASSERT_EQ(0, make_cipher(amcb_, "TESTXOR", 7, reinterpret_cast<LinkCipher **>(&link->cipher)));
  length = sizeof wire;
  ASSERT_EQ(0, encode(link, &element, clear, sizeof clear, wire, &length));
  EXPECT_EQ(6, length);
  room = sizeof back;
  ASSERT_EQ(0, decode(link, &element, wire, length, back, &room));
  EXPECT_EQ(4, room);
  length = 5;
  EXPECT_EQ(RC_INVALID_VALUE, encode(link, &element, clear, sizeof clear, wire, &length));
  room = 16;
  EXPECT_EQ(RC_RLINK_NO_NAME, decode(link, &element, clear, sizeof clear, back, &room)) << "not a wrapped block";
  drop_cipher(link);
  set_cipher_maker(nullptr);
}

}  // namespace
}  // namespace rlinksignontest
