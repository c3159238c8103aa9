// Two sessions in two processes linked under a cipher the server offers
// and the client requires (NETENCRYPT): the user of a fixture account is
// signed on under the cipher, a conversation is started, answered and
// ended, and a relay between the two records every byte, in which neither
// the password nor any message text may show.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cipher.h"
#include "cipher_settings.h"
#include "conversation_end.h"
#include "conversation_ops.h"
#include "framing.h"
#include "hello_record.h"
#include "log_lines.h"
#include "loopback_peer.h"
#include "options_services.h"
#include "rc_comms.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "test_certificates.h"
#include "test_environment.h"
#include "two_sessions.h"

namespace rlinkencryptedtest {
namespace {

using namespace zyn::rlink;

constexpr char kOfferVariable[] = "ZYNTEST_NETENCRALG";

using rlinktest::set_cipher_setting;
using rlinktest::unset_cipher_settings;

class EncryptedSessionServer : public rlinktest::InstalledMethod {
 protected:
  void TearDown() override {
    rlinktest::InstalledMethod::TearDown();
    unset_cipher_settings();
    wyrcset("NETENCRALG", 10, 0, 0, 0, "", 0, nullptr);
  }
};

// Run in a process of its own by the tests below: a server session that
// offers the algorithms of ZYNTEST_NETENCRALG, with the cipher settings
// of the ZYNTEST_ variables.
TEST_F(EncryptedSessionServer, DISABLED_Serves) {
  rlinktest::cipher_settings_from_environment();
  const char *offer = getenv(kOfferVariable);
  ASSERT_NE(nullptr, offer);
  ASSERT_EQ(0, wyrcset("NETENCRALG", 10, 0, 0, 0, offer, static_cast<int32_t>(strlen(offer)), nullptr));
  ASSERT_EQ(0, install());
  ASSERT_EQ(0, call(kRlinkTargetStart));
  rlinktest::serve_two_applications(*this, amcb_);
}

class EncryptedSessions : public rlinktest::LinkedSessions {
 protected:
  void TearDown() override {
    rlinktest::LinkedSessions::TearDown();
    unset_cipher_settings();
  }
};

// Hexadecimal of a text, as the relay prints what it passed on.
std::string hex_of(const std::string &text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

// True when `text` shows in the hexadecimal bytes `hex` at a byte boundary.
bool shows(const std::string &hex, const std::string &text) {
  const std::string needle = hex_of(text);
  for (size_t at = hex.find(needle); at != std::string::npos; at = hex.find(needle, at + 1))
    if (at % 2 == 0) return true;
  return false;
}

TEST_F(EncryptedSessions, CredentialsAndConversationsCrossOnlyEnciphered) {
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  ASSERT_EQ("", certs.failure);
  zyntest::ScratchDir dir;
  const std::string key_file = dir.write("seal.key", "a sealing key of more than 32 bytes, for both ends", 0600);
  const std::string shadow = zyntest::source_dir() + "/tests/outside/wardex/shadow.fixture";
  const struct Case {
    const char *what;
    const char *algorithm;
  } cases[] = {
      {"TLS", "TLS12-CHACHA20-POLY1305"},
      {"sealed", "SEALED-CHACHA20-POLY1305"},
  };
  const std::string password = "daemon-pass";
  const std::string greeting = "greeting under the cipher", message = "message under the cipher";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::optional<std::string>> env = {
        {kOfferVariable, std::string(c.algorithm)},
        {"TCPSEC", std::string("_SECURE_")},
        {"ZYN_SHADOW_FILE", shadow},
        {"ZYNTEST_SSLCERTLOC", certs.server_cert},
        {"ZYNTEST_SSLPVTKEYLOC", certs.server_key},
        {"ZYNTEST_SSLPVTKEYPASS", certs.key_password},
        {"ZYNTEST_SEALKEYLOC", key_file}};
    rlinktest::SessionChild server("EncryptedSessionServer.DISABLED_Serves", env);
    ASSERT_TRUE(server.started());
    const std::string server_port = server.line_starting("PORT=");
    ASSERT_FALSE(server_port.empty()) << server.seen();
    int in = -1, out = -1;
    const pid_t relay =
        zyntest::spawn_python("tests/rlink", {"python3", "relay_peer.py", server_port.substr(5)}, &in, &out);
    ASSERT_GT(relay, 0);
    const std::string relay_port = rlinktest::line_of(out);

    set_cipher_setting(U"SSLCALISTLOC", certs.ca);
    set_cipher_setting(U"SEALKEYLOC", key_file);
    int32_t code = 0;
    QLNK *link = nullptr;
    {
      rlinktest::EncryptionRequired required;
      // The certificate names localhost: the client checks the name it was given.
      link = link_at("localhost", relay_port, "daemon", password.c_str(), &code);
    }
    ASSERT_NE(nullptr, link) << server.seen();
    ASSERT_EQ(0, code) << server.seen();
    EXPECT_STREQ(c.algorithm, link->cipher_name);
    ASSERT_NE(nullptr, link->cipher);

    QCCB *ccb = conversation(link, rlinktest::kEchoName);
    ASSERT_NE(nullptr, ccb);
    std::string hello = greeting, answer(40, '.');
    one_element(ccb, hello, answer);
    bool answered = false;
    ASSERT_EQ(0, request(ccb, kRlinkConversationStart, kRlinkStart, &answered)) << server.seen();
    ASSERT_TRUE(answered) << server.seen();
    EXPECT_EQ(kRlinkAccept, ccb->request_code);
    EXPECT_EQ(greeting, answer.substr(0, greeting.size()));
    std::string sent = message, reply(40, '.');
    one_element(ccb, sent, reply);
    ASSERT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered)) << server.seen();
    ASSERT_TRUE(answered) << server.seen();
    EXPECT_EQ(kRlinkReply, ccb->request_code);
    EXPECT_EQ(message, reply.substr(0, message.size()));
    ccb->request_code = kRlinkEnd;
    EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
    free_ccb(amcb_, ccb);
    EXPECT_EQ(0, severlink(link, kSeverSendFrame));

    const std::string from_client = rlinktest::line_of(out), from_server = rlinktest::line_of(out);
    close(in);
    close(out);
    EXPECT_TRUE(zyntest::ended_well(relay));
    EXPECT_EQ(0, server.exit_code()) << server.seen();
    EXPECT_NE(std::string::npos, server.seen().find("SERVED starts=1 messages=1 ends=1")) << server.seen();
    ASSERT_GT(from_client.size(), 2u * kHelloBytes) << "the relay passed the link's bytes";
    ASSERT_GT(from_server.size(), 2u * kHelloBytes);
    // The hellos cross in the clear: what the relay kept is what passed.
    const std::string tag(kHelloTag, sizeof kHelloTag);
    EXPECT_TRUE(shows(from_client, tag) && shows(from_server, tag));
    for (const std::string &text : {password, greeting, message}) {
      EXPECT_FALSE(shows(from_client, text)) << text << " crossed in the clear to the server";
      EXPECT_FALSE(shows(from_server, text)) << text << " crossed in the clear to the client";
    }
    call(kRlinkTerminate);
  }
}

std::string be32_text(uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  return std::string(reinterpret_cast<char *>(b), 4);
}

// The sealed algorithm between two sessions. Its exchange draws keys for
// each link from randoms of both ends, and the server proves the key before
// the client sends its credentials: two links with the same credentials
// carry other bytes, and an impostor collects the hello (credentials held
// back), the choice and the client's random, and nothing else: neither
// when it answers with what the server sent on an earlier link (its proof
// and its "accepted"), nor when it requires the algorithm (status 81) and
// answers with a proof of its own making.
TEST_F(EncryptedSessions, SealedLinksCarryTheirOwnBytesAndAnImpostorCollectsNothing) {
  zyntest::ScratchDir dir;
  const std::string key_file = dir.write("seal.key", "a sealing key of more than 32 bytes, for both ends", 0600);
  const std::string shadow = zyntest::source_dir() + "/tests/outside/wardex/shadow.fixture";
  const char kSealed[] = "SEALED-CHACHA20-POLY1305";
  rlinktest::SessionChild server("EncryptedSessionServer.DISABLED_Serves",
                                 {{kOfferVariable, std::string(kSealed)},
                                  {"TCPSEC", std::string("_SECURE_")},
                                  {"ZYN_SHADOW_FILE", shadow},
                                  {"ZYNTEST_SEALKEYLOC", key_file}});
  ASSERT_TRUE(server.started());
  const std::string server_port = server.line_starting("PORT=");
  ASSERT_FALSE(server_port.empty()) << server.seen();
  set_cipher_setting(U"SEALKEYLOC", key_file);
  const std::string password = "daemon-pass";
  // Signs on through relay_peer.py with `mode`; what the client sent and
  // what came back to it (empty for an impostor), and the allocation's code.
  struct Seen {
    std::string from_client, from_server;
    int32_t code = 0;
  };
  const auto sign_on = [&](const std::vector<std::string> &mode) {
    Seen seen;
    std::vector<std::string> args = {"python3", "relay_peer.py", server_port.substr(5)};
    args.insert(args.end(), mode.begin(), mode.end());
    int in = -1, out = -1;
    const pid_t relay = zyntest::spawn_python("tests/rlink", args, &in, &out);
    EXPECT_GT(relay, 0);
    if (relay <= 0) return seen;
    const std::string relay_port = rlinktest::line_of(out);
    QLNK *link = nullptr;
    {
      rlinktest::EncryptionRequired required;
      link = link_at("localhost", relay_port, "daemon", password.c_str(), &seen.code);
    }
    if (link && seen.code == 0) {
      EXPECT_STREQ(kSealed, link->cipher_name);
      EXPECT_EQ(0, severlink(link, kSeverSendFrame));
    }
    call(kRlinkTerminate);
    seen.from_client = rlinktest::line_of(out);
    seen.from_server = rlinktest::line_of(out);
    close(in);
    close(out);
    EXPECT_TRUE(zyntest::ended_well(relay));
    return seen;
  };
  // The client's bytes: the hello, the 32-byte choice, its token (the
  // 8-byte prefix, "ZSL2" and its random) and its credential block (the
  // prefix and 8 + 44 + 16 bytes).
  constexpr size_t kChoiceAt = kHelloBytes, kTokenAt = kChoiceAt + 32, kBlockAt = kTokenAt + 8 + 36;
  constexpr size_t kBlockEnd = kBlockAt + 8 + 68;
  const auto bytes_of = [](const std::string &hex) {
    std::string b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
  };
  Seen links[2];
  for (Seen &l : links) {
    l = sign_on({});
    ASSERT_EQ(0, l.code) << server.seen();
    l.from_client = bytes_of(l.from_client);
    l.from_server = bytes_of(l.from_server);
    ASSERT_GT(l.from_client.size(), kBlockEnd);
    EXPECT_EQ(be32_text(68), l.from_client.substr(kBlockAt, 4)) << "the credential block";
  }
  EXPECT_NE(links[0].from_client.substr(kTokenAt, 44), links[1].from_client.substr(kTokenAt, 44));
  EXPECT_NE(links[0].from_client.substr(kBlockAt, kBlockEnd - kBlockAt),
            links[1].from_client.substr(kBlockAt, kBlockEnd - kBlockAt))
      << "the same credentials give other bytes on another link";

  // The first link's answer, offer, proof and "accepted", replayed.
  const std::string &answered = links[0].from_server;
  ASSERT_GT(answered.size(), size_t{kHelloBytes} + 4);
  const size_t offer = get_be32(reinterpret_cast<const uint8_t *>(answered.data()) + kHelloBytes);
  const size_t recorded = kHelloBytes + 4 + offer + (8 + 68) + (8 + 68);
  ASSERT_GE(answered.size(), recorded);
  // An answer requiring the algorithm, its offer, and a proof of the
  // impostor's own making.
  std::string forged = answered.substr(0, kHelloBytes + 4 + offer);
  put_be32(reinterpret_cast<uint8_t *>(forged.data()) + kHelloStatusOffset, 81);
  forged += be32_text(68) + std::string(4, '\0') + "ZSL2" + std::string(64, '\x5a');
  const struct Case {
    const char *what;
    std::string answer;
  } cases[] = {{"a recorded answer", answered.substr(0, recorded)}, {"an impostor requiring the algorithm", forged}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string hex;
    for (unsigned char b : c.answer) {
      char two[3];
      snprintf(two, sizeof two, "%02x", b);
      hex += two;
    }
    const Seen impostor = sign_on({"replay", hex});
    EXPECT_NE(0, impostor.code);
    const std::string collected = bytes_of(impostor.from_client);
    EXPECT_EQ(kBlockAt, collected.size()) << "the hello, the choice and the client's token; no credentials";
    EXPECT_EQ(std::string(kCredentialBytes, '\0'), collected.substr(kHelloCredentialOffset, kCredentialBytes));
    EXPECT_EQ(std::string::npos, collected.find(password));
  }
}

// A client that cannot trust the server's certificate ends the link with
// the cipher's own reason: in the link owner's log and as the code's
// substitution value, beside 0x80005850.
TEST_F(EncryptedSessions, ARefusedCertificateKeepsTheCiphersReason) {
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  ASSERT_EQ("", certs.failure);
  rlinktest::SessionChild server("EncryptedSessionServer.DISABLED_Serves",
                                 {{kOfferVariable, std::string("TLS12-CHACHA20-POLY1305")},
                                  {"ZYNTEST_SSLCERTLOC", certs.server_cert},
                                  {"ZYNTEST_SSLPVTKEYLOC", certs.server_key},
                                  {"ZYNTEST_SSLPVTKEYPASS", certs.key_password}});
  ASSERT_TRUE(server.started());
  const std::string server_port = server.line_starting("PORT=");
  ASSERT_FALSE(server_port.empty()) << server.seen();
  set_cipher_setting(U"SSLCALISTLOC", certs.other_ca);
  zyntest::LogLineCapture capture;
  int32_t code = 0;
  {
    rlinktest::EncryptionRequired required;
    link_at("localhost", server_port.substr(5), "", "", &code);
  }
  EXPECT_EQ(RC_RLINK_NO_NAME, code);
  const std::string reason = "vqtcp: the cipher TLS12-CHACHA20-POLY1305 failed: the server certificate is not trusted";
  bool logged = false;
  for (const std::string &line : zyntest::log_lines()) logged = logged || line.rfind(reason, 0) == 0;
  EXPECT_TRUE(logged) << testing::PrintToString(zyntest::log_lines());
  const char *text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(0, wrgtsub(nullptr, 1, &text, &length));
  EXPECT_EQ(0u, std::string(text, static_cast<size_t>(length)).rfind("the server certificate is not trusted", 0));
  call(kRlinkTerminate);
}

// A serving session that a test ends by killing it leaves no work folder
// behind (it cannot remove its own; the test's end of it does).
TEST_F(EncryptedSessions, ASessionKilledAtTheEndLeavesNoWorkFolder) {
  zyntest::ScratchDir dir;
  const std::string key_file = dir.write("seal.key", "a sealing key of more than 32 bytes, for both ends", 0600);
  pid_t session = -1;
  {
    rlinktest::SessionChild server("EncryptedSessionServer.DISABLED_Serves",
                                   {{kOfferVariable, std::string("SEALED-CHACHA20-POLY1305")},
                                    {"TCPSEC", std::string("_SECURE_")},
                                    {"ZYNTEST_SEALKEYLOC", key_file}});
    ASSERT_TRUE(server.started());
    ASSERT_FALSE(server.line_starting("PORT=").empty()) << server.seen();
    session = server.pid();
    ASSERT_FALSE(zyntest::work_folders_of(session).empty()) << "a serving session has its work folder";
  }
  EXPECT_EQ(std::vector<std::string>{}, zyntest::work_folders_of(session));
}

}  // namespace
}  // namespace rlinkencryptedtest
