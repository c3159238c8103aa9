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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "byte_strings.h"
#include "cipher.h"
#include "cipher_extension.h"
#include "cipher_object.h"
#include "cipher_settings.h"
#include "client_hello.h"
#include "hello_client.h"
#include "hello_record.h"
#include "installed_method.h"
#include "loopback_peer.h"
#include "outside_sockhub.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "records.h"
#include "scratch_dir.h"
#include "test_certificates.h"
#include "session_child.h"
#include "socket_layer.h"
#include "supervisor_harness.h"

namespace rlinkinheritedcontexttest {
namespace {

using namespace zyn::rlink;
using Bytes = std::vector<uint8_t>;

constexpr char kSignOn[] = "ZYNMERL ";
constexpr char kSealed[] = "SEALED-CHACHA20-POLY1305";
constexpr char kKeyVariable[] = "ZYNTEST_SEALKEYLOC";
constexpr char kProbe[] = "probe";

void set_key_file(const std::string &path) { rlinktest::set_cipher_setting(U"SEALKEYLOC", path); }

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
    rlinktest::unset_cipher_settings();
  }
};

// Run in a process of its own by the tests below: the start's code, and
// with a link that took the socket over, whether its context is complete
// and a block its cipher sealed.
TEST_F(InheritedContextServer, DISABLED_Serves) {
  rlinktest::cipher_settings_from_environment();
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
  // The session serves the handed-down socket until the test is done.
  if (rc == 0)
    zyntest::wait_at_task_level(
        [] {
          pollfd p{0, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        },
        60000);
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
    rlinktest::unset_cipher_settings();
  }
  LinkCipher *made(const char *name) {
    LinkCipher *c = nullptr;
    EXPECT_EQ(0, newCipher(&amcb_, name, static_cast<int32_t>(strlen(name)), &c, 0));
    if (c) made_.push_back(c);
    return c;
  }
  LinkCipher *sealed() { return made(kSealed); }
  static constexpr char kTls[] = "TLS12-AES-GCM";
  // A TLS cipher of the spawner's, trusting the test certificates' authority.
  LinkCipher *tls_spawner() {
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    EXPECT_EQ("", certs.failure);
    if (!certs.failure.empty()) return nullptr;
    rlinktest::set_cipher_setting(U"SSLCALISTLOC", certs.ca);
    return made(kTls);
  }
  // The variables of a TLS session on the handed-down descriptor `theirs`.
  std::map<std::string, std::optional<std::string>> tls_session_env(int theirs) const {
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    auto env = session_env(theirs, kTls);
    env["ZYNTEST_SSLCERTLOC"] = certs.server_cert;
    env["ZYNTEST_SSLPVTKEYLOC"] = certs.server_key;
    env["ZYNTEST_SSLPVTKEYPASS"] = certs.key_password;
    return env;
  }
  // The handed-down socket's pair (ours_ the client's end, the other
  // end's descriptor for the session) and the daemon's listener.
  void sockets(int *theirs) {
    int port = 0;
    listener_ = zyntest::loopback_listener(&daemon_port_);
    ASSERT_GE(listener_, 0);
    const int pair_listener = zyntest::loopback_listener(&port);
    ASSERT_GE(pair_listener, 0);
    ours_ = zyntest::loopback_connect(port);
    *theirs = accept(pair_listener, nullptr, nullptr);
    close(pair_listener);
    ASSERT_GE(ours_, 0);
    ASSERT_GE(*theirs, 0);
  }
  // The session's variables for the algorithm `name`.
  std::map<std::string, std::optional<std::string>> session_env(int theirs, const char *name) const {
    return {{"INHERIT", "1"},
            {SOCKHUB_DESCRIPTOR_VARIABLE, std::to_string(theirs)},
            {"ZYNDAEMONPORT", std::to_string(daemon_port_)},
            {"ZYNDAEMONHOST", "127.0.0.1"},
            {"ZYNCLIENTPORT", "5"},
            {"NETENCRALG", std::string(name)},
            {kKeyVariable, std::nullopt}};
  }
  // The daemon connection once the session made it, its daemon message
  // read when one is `told` (the length 8 of no text, the client number
  // 5); -1 when none came.
  int daemon_connection(rlinktest::SessionChild &session, bool told = true) {
    const int daemon = accept_within(listener_);
    close(listener_);
    listener_ = -1;
    if (daemon < 0 || !told) return daemon;
    const Bytes message = receive(daemon, 8);
    EXPECT_EQ(8u, message.size()) << session.seen();
    if (message.size() == 8) {
      EXPECT_EQ(8u, get_be32(message.data()));
      EXPECT_EQ(5u, get_be32(message.data() + 4));
    }
    return daemon;
  }
  // The block the session's link cipher sealed, from its report.
  static Bytes reported_block(rlinktest::SessionChild &session, const char *name) {
    const std::string context = session.line_starting("CONTEXT");
    const std::string head = std::string("CONTEXT 1 ") + name + " BLOCK ";
    EXPECT_EQ(head, context.substr(0, head.size())) << session.seen();
    return context.size() > head.size() ? bytes_of_hex(context.substr(head.size())) : Bytes{};
  }
  static std::string opened(LinkCipher *by, const Bytes &block) {
    const Bytes plain = opened_bytes(by, block);
    return std::string(plain.begin(), plain.end());
  }
  static bool send_all(int fd, const Bytes &b) {
    return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
  }
  // Bytes behind the 8-byte prefix whose first word is their length.
  static Bytes framed(const CipherBytes &out) {
    Bytes f(kTokenPrefixBytes, 0);
    put_be32(f.data(), static_cast<uint32_t>(out.length));
    f.insert(f.end(), out.bytes, out.bytes + out.length);
    return f;
  }
  static Bytes read_framed(int fd) {
    const Bytes prefix = receive(fd, kTokenPrefixBytes);
    if (prefix.size() != size_t{kTokenPrefixBytes}) return {};
    const uint32_t length = get_be32(prefix.data());
    return length > 0 && length <= 65536 ? receive(fd, length) : Bytes{};
  }
  static Bytes opened_bytes(LinkCipher *by, const Bytes &block) {
    CipherBytes data, reply;
    EXPECT_EQ(0, by->ops->unwrap(by, block.data(), static_cast<int64_t>(block.size()), &data, &reply));
    Bytes plain(data.bytes, data.bytes + data.length);
    by->ops->release(by, &data);
    by->ops->release(by, &reply);
    return plain;
  }
  // A context built between two ciphers of this process.
  static void local_context(LinkCipher *initiator, LinkCipher *acceptor) {
    CipherBytes to_acceptor, to_initiator;
    bool initiator_again = true, acceptor_again = true;
    ASSERT_EQ(0, acceptor->ops->accept(acceptor, nullptr, 0, &to_initiator, &acceptor_again));
    for (int step = 0; step < 8 && (initiator_again || acceptor_again); step++) {
      if (initiator_again) {
        ASSERT_EQ(0, initiator->ops->initiate(initiator, to_initiator.bytes, to_initiator.length, "localhost",
                                              &to_acceptor, &initiator_again));
        acceptor->ops->release(acceptor, &to_initiator);
      }
      if (acceptor_again && to_acceptor.length > 0) {
        ASSERT_EQ(0, acceptor->ops->accept(acceptor, to_acceptor.bytes, to_acceptor.length, &to_initiator,
                                           &acceptor_again));
        initiator->ops->release(initiator, &to_acceptor);
      }
    }
    initiator->ops->release(initiator, &to_acceptor);
    acceptor->ops->release(acceptor, &to_initiator);
    EXPECT_FALSE(initiator_again || acceptor_again) << "the context was complete within eight steps";
  }
  // A context built by `initiator` with the partner at `fd`, tokens framed.
  static void initiate_over(LinkCipher *initiator, int fd) {
    Bytes token;
    bool again = true;
    for (int step = 0; step < 8 && again; step++) {
      CipherBytes out;
      ASSERT_EQ(0, initiator->ops->initiate(initiator, token.empty() ? nullptr : token.data(),
                                            static_cast<int64_t>(token.size()), "localhost", &out, &again));
      const bool sent = out.length == 0 || send_all(fd, framed(out));
      initiator->ops->release(initiator, &out);
      ASSERT_TRUE(sent);
      if (!again) break;
      token = read_framed(fd);
      ASSERT_FALSE(token.empty());
    }
    EXPECT_FALSE(again) << "the context was complete within eight steps";
  }
  void close_sockets() {
    if (listener_ >= 0) close(listener_);
    if (ours_ >= 0) close(ours_);
    listener_ = ours_ = -1;
  }
  int listener_ = -1, ours_ = -1, daemon_port_ = 0;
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
  ASSERT_NO_FATAL_FAILURE(local_context(client, spawner));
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
    int32_t code;
  } cases[] = {
      {"the transfer", transfer, true, 0},
      {"a transfer of another kind", altered, true, RC_NO_TEXT_CONVERSION},
      {"a transfer cut short", Bytes(transfer.begin(), transfer.begin() + 12), true, RC_NO_TEXT_CONVERSION},
      {"no key for the cipher", transfer, false, RC_RLINK_NO_NAME},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int theirs = -1;
    sockets(&theirs);
    auto env = session_env(theirs, kSealed);
    if (c.key) env[kKeyVariable] = key_file_;
    rlinktest::SessionChild session("InheritedContextServer.DISABLED_Serves", env);
    close(theirs);
    ASSERT_TRUE(session.started());
    const int daemon = daemon_connection(session, c.key);
    if (c.key) {
      ASSERT_GE(daemon, 0) << session.seen();
      // The session proves the key to the spawner before the transfer.
      LinkCipher *toward_session = sealed();
      ASSERT_NE(nullptr, toward_session);
      ASSERT_NO_FATAL_FAILURE(initiate_over(toward_session, daemon));
      ASSERT_EQ(static_cast<ssize_t>(c.sent.size()), send(daemon, c.sent.data(), c.sent.size(), MSG_NOSIGNAL));
      if (c.sent.size() < transfer.size()) shutdown(daemon, SHUT_WR);
    }
    char expected[20];
    snprintf(expected, sizeof expected, "START %08x", static_cast<unsigned>(c.code));
    EXPECT_EQ(expected, session.line_starting("START")) << session.seen();
    if (c.code == 0) {
      const Bytes block = reported_block(session, kSealed);
      ASSERT_GE(block.size(), 8u);
      EXPECT_EQ(3u, get_be32(block.data() + 4)) << "the session's first block follows the spawner's three";
      EXPECT_EQ(kProbe, opened(client, block));
    }
    if (daemon >= 0) close(daemon);
    close_sockets();
  }
}

// A cipher with a security context of its own builds it with the spawner:
// the tokens of the two sides cross the daemon connection behind their
// 8-byte prefixes, and the session's cipher then protects for the spawner.
// The client on the handed-down socket then builds a context of its own
// with the session after its hello, and signs on under it.
TEST_F(InheritedContext, ATlsContextIsBuiltWithTheSpawnerOverTheDaemonConnection) {
  LinkCipher *spawner = tls_spawner();
  ASSERT_NE(nullptr, spawner);
  int theirs = -1;
  sockets(&theirs);
  rlinktest::SessionChild session("InheritedContextServer.DISABLED_Serves", tls_session_env(theirs));
  close(theirs);
  ASSERT_TRUE(session.started());
  const int daemon = daemon_connection(session);
  ASSERT_GE(daemon, 0) << session.seen();
  ASSERT_NO_FATAL_FAILURE(initiate_over(spawner, daemon));
  EXPECT_EQ("START 00000000", session.line_starting("START")) << session.seen();
  EXPECT_EQ(kProbe, opened(spawner, reported_block(session, kTls)));
  close(daemon);

  // The client on the handed-down socket greets the session and builds a
  // context of its own with it, under which its credentials go.
  const std::string hello = rlinktest::client_hello(32767, 0);
  ASSERT_TRUE(send_all(ours_, Bytes(hello.begin(), hello.end())));
  const Bytes answer = receive(ours_, kHelloBytes);
  ASSERT_EQ(size_t{kHelloBytes}, answer.size()) << session.seen();
  LinkHello h;
  get_hello(answer.data(), &h);
  EXPECT_EQ(0u, h.status);
  LinkCipher *client = made(kTls);
  ASSERT_NE(nullptr, client);
  ASSERT_NO_FATAL_FAILURE(initiate_over(client, ours_));
  Bytes credentials(44, 0);
  put_be32(credentials.data(), 44);
  put_be32(credentials.data() + 4, 1);
  CipherBytes block;
  ASSERT_EQ(0, client->ops->wrap(client, credentials.data(), static_cast<int64_t>(credentials.size()), &block));
  ASSERT_TRUE(send_all(ours_, framed(block)));
  client->ops->release(client, &block);
  const Bytes verdict = opened_bytes(client, read_framed(ours_));
  ASSERT_GE(verdict.size(), 8u) << session.seen();
  EXPECT_EQ(2u, get_be32(verdict.data() + 4)) << "accepted";
  close_sockets();
}

// A spawner token's length is bounded before anything is sized or read:
// a prefix naming no bytes, more than a token may hold or a negative
// length ends the start at once, while the spawner still holds the
// connection open.
TEST_F(InheritedContext, ASpawnerTokenLengthOutOfBoundsIsRefusedBeforeItsBytesAreAwaited) {
  const uint32_t lengths[] = {0, static_cast<uint32_t>(kMaxToken) + 1, 0xFFFFFFFFu};
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    int theirs = -1;
    sockets(&theirs);
    rlinktest::SessionChild session("InheritedContextServer.DISABLED_Serves", tls_session_env(theirs));
    close(theirs);
    ASSERT_TRUE(session.started());
    const int daemon = daemon_connection(session);
    ASSERT_GE(daemon, 0) << session.seen();
    Bytes prefix(kTokenPrefixBytes, 0);
    put_be32(prefix.data(), length);
    ASSERT_TRUE(send_all(daemon, prefix));
    char expected[20];
    snprintf(expected, sizeof expected, "START %08x", static_cast<unsigned>(RC_NO_TEXT_CONVERSION));
    EXPECT_EQ(expected, session.line_starting("START")) << session.seen();
    close(daemon);
    close_sockets();
  }
}

// Our own client on the other end: a sign-on connection that became the
// link's only connection (element flag 0x20), holding the cipher of its
// sign-on. Its hello makes the cipher anew and builds a context with the
// session whatever the answer's status, and signs on under it.
TEST_F(InheritedContext, AClientWhoseSignOnConnectionBecameTheLinkBuildsItsOwnContext) {
  LinkCipher *spawner = tls_spawner();
  ASSERT_NE(nullptr, spawner);
  listener_ = zyntest::loopback_listener(&daemon_port_);
  ASSERT_GE(listener_, 0);
  int port = 0;
  const int pair_listener = zyntest::loopback_listener(&port);
  ASSERT_GE(pair_listener, 0);
  QLNK link{};
  link.owner = &amcb_;
  link.peer = {2, 4, {127, 0, 0, 1}};
  link.one_shot_port = port;
  memcpy(link.host_name, "localhost", 10);
  SocketElement *e = nullptr;
  ASSERT_EQ(0, vqtzgtc(&amcb_, &e));
  ASSERT_EQ(0, vqtzcon(&amcb_, &link, "", e));
  e->owner = &amcb_;
  e->link = &link;
  link.element = e;
  const int theirs = accept(pair_listener, nullptr, nullptr);
  close(pair_listener);
  ASSERT_GE(theirs, 0);

  rlinktest::SessionChild session("InheritedContextServer.DISABLED_Serves", tls_session_env(theirs));
  close(theirs);
  ASSERT_TRUE(session.started());
  const int daemon = daemon_connection(session);
  ASSERT_GE(daemon, 0) << session.seen();
  ASSERT_NO_FATAL_FAILURE(initiate_over(spawner, daemon));
  EXPECT_EQ("START 00000000", session.line_starting("START")) << session.seen();
  close(daemon);

  // The cipher the sign-on left with the link.
  LinkCipher *signed_on = nullptr;
  ASSERT_EQ(0, newCipher(&amcb_, kTls, static_cast<int32_t>(strlen(kTls)), &signed_on, 0));
  link.cipher = signed_on;
  memcpy(link.cipher_name, kTls, sizeof kTls);
  e->flags |= kElementFlagOnlyLink;
  std::string wire = rlinktest::client_hello(32767, 0);
  wire.resize(kHelloBytes);
  EXPECT_EQ(0, helloxchg(reinterpret_cast<uint8_t *>(wire.data()), 1, &link)) << session.seen();
  EXPECT_NE(static_cast<void *>(signed_on), link.cipher) << "the cipher was made anew";
  EXPECT_TRUE(e->flags & kElementContextDone);
  drop_cipher(&link);
  vqtzclo(e);
}

}  // namespace
}  // namespace rlinkinheritedcontexttest
