// A sign-on server that takes over a socket its spawner handed down also
// takes over the spawner's cipher state: the sealing algorithm's context
// transfer comes over the daemon connection into a second cipher object,
// which goes on protecting where the spawner stopped. Here the test is the
// spawner (its daemon listener and its side of the sealed link) and the
// client the spawner talked to.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_strings.h"
#include "cipher.h"
#include "cipher_extension.h"
#include "cipher_object.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "outside_sockhub.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "records.h"
#include "scratch_dir.h"
#include "session_child.h"
#include "supervisor_harness.h"

namespace rlinkinheritedcontexttest {
namespace {

using namespace zyn::rlink;
using Bytes = std::vector<uint8_t>;

constexpr char kSignOn[] = "ZYNMERL ";
constexpr char kSealed[] = "SEALED-CHACHA20-POLY1305";
constexpr char kKeyVariable[] = "ZYNTEST_SEALKEYLOC";
constexpr char kProbe[] = "probe";

void set_key_file(const std::string &path) {
  TKHandle *h = Exported_TKHandle;
  const std::u32string text(path.begin(), path.end());
  ASSERT_EQ(TK_OK, h->registry_set(h, U"SEALKEYLOC", 10, 1, TK_REG_TEXT, text.c_str(),
                                   (text.size() + 1) * sizeof(char32_t), 0, 0));
}

void unset_key_file() {
  TKHandle *h = Exported_TKHandle;
  h->registry_delete(h, U"SEALKEYLOC", 10);
}

std::string hex_of(const Bytes &b) {
  std::string s;
  char two[3];
  for (uint8_t c : b) {
    snprintf(two, sizeof two, "%02x", c);
    s += two;
  }
  return s;
}

Bytes bytes_of_hex(const std::string &hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return b;
}

class InheritedContextServer : public rlinktest::InstalledMethod {
 protected:
  void TearDown() override {
    rlinktest::InstalledMethod::TearDown();
    unset_key_file();
  }
};

// Run in a process of its own by the tests below: the start's code, and
// with a link that took the socket over, whether its context is complete
// and a block its cipher sealed.
TEST_F(InheritedContextServer, DISABLED_Serves) {
  if (const char *key = getenv(kKeyVariable)) set_key_file(key);
  ASSERT_EQ(0, install(kSignOn));
  const int32_t rc = call(kRlinkTargetStart);
  printf("\nSTART %08x\n", static_cast<unsigned>(rc));
  for (int64_t i = 0; rc == 0 && i < amcb_->element_slots; i++) {
    SocketElement *e = amcb_->elements[i];
    if (!e || !(e->flags & kElementFlagOnlyLink) || !e->link || !e->link->cipher) continue;
    auto *cipher = static_cast<LinkCipher *>(e->link->cipher);
    CipherBytes block;
    ASSERT_EQ(0, cipher->ops->wrap(cipher, reinterpret_cast<const uint8_t *>(kProbe), sizeof kProbe - 1, &block));
    printf("CONTEXT %d %s BLOCK %s\n", (e->flags & kElementContextDone) ? 1 : 0, e->link->cipher_name,
           hex_of(Bytes(block.bytes, block.bytes + block.length)).c_str());
    cipher->ops->release(cipher, &block);
  }
  fflush(stdout);
}

// Reads `count` bytes within 30 seconds; fewer when the peer ended.
Bytes receive(int fd, size_t count) {
  Bytes got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    uint8_t chunk[256];
    const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, count - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

int accept_within(int listener) {
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    const int ready = poll(&p, 1, 30000);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 ? accept(listener, nullptr, nullptr) : -1;
  }
}

class InheritedContext : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    amcb_.kernel = Exported_TKHandle;
    amcb_.journal = Exported_TKHandle->journal;
    amcb_.pool = v_global_gcb_anchor->running_pool;
    key_file_ = dir_.write("seal.key", "the key the spawner and the session share", 0600);
    set_key_file(key_file_);
  }
  void TearDown() override {
    for (LinkCipher *c : made_) c->ops->destroy(c);
    if (auto *ck = static_cast<CiphkitExtension *>(amcb_.cipher_extension)) ck->header.release(&ck->header);
    unset_key_file();
  }
  LinkCipher *sealed() {
    LinkCipher *c = nullptr;
    EXPECT_EQ(0, newCipher(&amcb_, kSealed, sizeof kSealed - 1, &c, 0));
    if (c) made_.push_back(c);
    return c;
  }
  // A block sealed by `from` and opened by `to`; false when it did not open.
  static bool pass(LinkCipher *from, LinkCipher *to) {
    CipherBytes block, data, reply;
    if (from->ops->wrap(from, reinterpret_cast<const uint8_t *>("x"), 1, &block) != 0) return false;
    const int32_t rc = to->ops->unwrap(to, block.bytes, block.length, &data, &reply);
    from->ops->release(from, &block);
    to->ops->release(to, &data);
    to->ops->release(to, &reply);
    return rc == 0;
  }
  zyntest::ScratchDir dir_;
  std::string key_file_;
  AMCB amcb_{};
  std::vector<LinkCipher *> made_;
};

TEST_F(InheritedContext, TheSealedStateComesOverTheDaemonConnectionAndGoesOn) {
  // The spawner's link with the client: two blocks in, three out.
  LinkCipher *client = sealed();
  LinkCipher *spawner = sealed();
  ASSERT_TRUE(client && spawner);
  CipherBytes none;
  bool again = false;
  ASSERT_EQ(0, client->ops->initiate(client, nullptr, 0, "localhost", &none, &again));
  ASSERT_EQ(0, spawner->ops->accept(spawner, nullptr, 0, &none, &again));
  for (int i = 0; i < 2; i++) ASSERT_TRUE(pass(client, spawner));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(pass(spawner, client));
  const uint8_t *exported = nullptr;
  int64_t length = 0;
  CiphkitCipher *kit = kit_of(spawner);
  ASSERT_EQ(TK_OK, kit->ops->export_context(kit, &exported, &length));
  const Bytes transfer(exported, exported + length);

  Bytes altered = transfer;
  altered[0] ^= 1;
  const struct Case {
    const char *what;
    Bytes sent;  // what the spawner sends after the daemon message
    bool key;    // the session has the key file
    uint32_t code;
  } cases[] = {
      {"the transfer", transfer, true, 0},
      {"a transfer of another kind", altered, true, 0x80005878u},
      {"a transfer cut short", Bytes(transfer.begin(), transfer.begin() + 12), true, 0x80005878u},
      {"no key for the cipher", transfer, false, 0x80005850u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int daemon_port = 0;
    const int listener = zyntest::loopback_listener(&daemon_port);
    ASSERT_GE(listener, 0);
    int pair_port = 0;
    const int pair_listener = zyntest::loopback_listener(&pair_port);
    ASSERT_GE(pair_listener, 0);
    const int ours = zyntest::loopback_connect(pair_port);
    const int theirs = accept(pair_listener, nullptr, nullptr);
    close(pair_listener);
    ASSERT_GE(ours, 0);
    ASSERT_GE(theirs, 0);
    std::map<std::string, std::optional<std::string>> env = {{"INHERIT", "1"},
                                                              {SOCKHUB_DESCRIPTOR_VARIABLE, std::to_string(theirs)},
                                                              {"ZYNDAEMONPORT", std::to_string(daemon_port)},
                                                              {"ZYNDAEMONHOST", "127.0.0.1"},
                                                              {"ZYNCLIENTPORT", "5"},
                                                              {"NETENCRALG", std::string(kSealed)},
                                                              {kKeyVariable, std::nullopt}};
    if (c.key) env[kKeyVariable] = key_file_;
    rlinktest::SessionChild session("InheritedContextServer.DISABLED_Serves", env);
    close(theirs);
    ASSERT_TRUE(session.started());
    const int daemon = accept_within(listener);
    close(listener);
    if (c.key) {
      ASSERT_GE(daemon, 0) << session.seen();
      // The daemon message: its length (8, no text) and the client number.
      const Bytes message = receive(daemon, 8);
      ASSERT_EQ(8u, message.size()) << session.seen();
      EXPECT_EQ(8u, get_be32(message.data()));
      EXPECT_EQ(5u, get_be32(message.data() + 4));
      ASSERT_EQ(static_cast<ssize_t>(c.sent.size()), send(daemon, c.sent.data(), c.sent.size(), MSG_NOSIGNAL));
      if (c.sent.size() < transfer.size()) shutdown(daemon, SHUT_WR);
    }
    const std::string start = session.line_starting("START");
    char expected[20];
    snprintf(expected, sizeof expected, "START %08x", c.code);
    EXPECT_EQ(expected, start) << session.seen();
    if (c.code == 0) {
      const std::string context = session.line_starting("CONTEXT");
      const std::string head = std::string("CONTEXT 1 ") + kSealed + " BLOCK ";
      ASSERT_EQ(head, context.substr(0, head.size())) << session.seen();
      const Bytes block = bytes_of_hex(context.substr(head.size()));
      ASSERT_GE(block.size(), 8u);
      EXPECT_EQ(3u, get_be32(block.data() + 4)) << "the session's first block follows the spawner's three";
      CipherBytes data, reply;
      ASSERT_EQ(0, client->ops->unwrap(client, block.data(), static_cast<int64_t>(block.size()), &data, &reply));
      EXPECT_EQ(kProbe, std::string(reinterpret_cast<char *>(data.bytes), static_cast<size_t>(data.length)));
      client->ops->release(client, &data);
      client->ops->release(client, &reply);
    }
    if (daemon >= 0) close(daemon);
    close(ours);
  }
}

}  // namespace
}  // namespace rlinkinheritedcontexttest
