// The cipher extension's stand-in loaded into a booted kernel: TLS 1.2
// contexts between two of its own ciphers and against Python's ssl module,
// the server's settings from the kernel registry, and the sealing algorithm
// keyed by a parameter with its context transfer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "kernel_loader.h"
#include "loopback_peer.h"
#include "outside_ciphkit.h"
#include "process.h"
#include "python_oracle.h"
#include "scratch_dir.h"
#include "shared_folder.h"
#include "test_certificates.h"
#include "test_environment.h"

namespace ciphkittest {
namespace {

using Bytes = std::vector<uint8_t>;

// Widens unit by unit without decoding, so it suits the ASCII paths and keys used here and not
// UTF-8 text.
std::u32string wide(const std::string &s) { return std::u32string(s.begin(), s.end()); }

// Receives a buffer that a cipher operation hands out. take() gives it back to the same cipher; a
// null pointer with length 0 means that nothing was produced.
struct Output {
  uint8_t *bytes = nullptr;
  int64_t length = 0;
};

// Boots a kernel for each test, loads the extension into it and stores a working set of TLS
// settings. Ciphers come from make(), which notes them for TearDown(), so tests do not destroy
// them. build_context() brings a client and a server together, after which wrap() and unwrap()
// carry blocks between them.
class Ciphkit : public ::testing::Test {
 protected:
  void SetUp() override {
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    // Without certificates the settings would be useless, so their creation is checked first and
    // the failure text itself is shown.
    ASSERT_EQ("", certs.failure);
    ASSERT_NE(nullptr, kernel_.get()) << kernel_.message();
    TKHandle *h = kernel_.get();
    ck_ = reinterpret_cast<CiphkitExtension *>(h->load_extension(h, U"ciphkit", 7, nullptr));
    ASSERT_NE(nullptr, ck_);
    settings();
  }
  // The four SSL settings as a working pair of ends has them.
  void settings() {
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    set(U"SSLCERTLOC", certs.server_cert);
    set(U"SSLPVTKEYLOC", certs.server_key);
    set(U"SSLPVTKEYPASS", certs.key_password);
    set(U"SSLCALISTLOC", certs.ca);
  }
  // Ciphers are destroyed through the extension that made them, so they go before it is released.
  // The kernel, a member, outlives both. When SetUp() stopped early, `made_` is empty and `ck_` is
  // null, and nothing is called.
  void TearDown() override {
    for (CiphkitCipher *c : made_) ck_->destroy(ck_, c);
    if (ck_) ck_->header.release(&ck_->header);
  }

  // The value length is in bytes and includes the terminating zero: an 11-character path is stored
  // with 12 * 4 = 48 bytes. The key length, in contrast, counts characters without a terminator.
  void set(const char32_t *key, const std::string &value) {
    TKHandle *h = kernel_.get();
    const std::u32string text = wide(value);
    ASSERT_EQ(TK_OK, h->registry_set(h, key, std::char_traits<char32_t>::length(key), 1, TK_REG_TEXT, text.c_str(),
                                     (text.size() + 1) * sizeof(char32_t), 0, 0));
  }
  // The status is not looked at, so a key that is already absent may be deleted again.
  void unset(const char32_t *key) {
    TKHandle *h = kernel_.get();
    h->registry_delete(h, key, std::char_traits<char32_t>::length(key));
  }

  // A refused name comes back as null and is not noted, which lets the tests for refused names use
  // the same call. The descriptor points into `name` and lasts just for this call.
  CiphkitCipher *make(const std::u32string &name) {
    const CiphkitDescriptor d{name.c_str(), name.size(), 0};
    CiphkitCipher *c = ck_->create(ck_, &d, nullptr);
    if (c) made_.push_back(c);
    return c;
  }

  // Reads the cipher's text by its length and narrows it character by character. The text is not
  // released here, unlike the buffers that take() handles.
  static std::string error_of(CiphkitCipher *c) {
    const char32_t *text = nullptr;
    int64_t length = 0;
    c->ops->error_text(c, &text, &length);
    std::string s;
    for (int64_t i = 0; i < length; i++) s.push_back(static_cast<char>(text[i]));
    return s;
  }

  // The bytes are copied out before the release, since the buffer may not be read after it.
  // Clearing `o` lets the same Output serve the next call and keeps a released pointer from being
  // seen by later checks for null.
  static Bytes take(CiphkitCipher *c, Output *o) {
    Bytes b(o->bytes, o->bytes + o->length);
    c->ops->release(c, o->bytes, o->length);
    *o = Output{};
    return b;
  }

  // Runs the context steps between a client and a server cipher in this
  // process; the status of the first step that fails, else TK_OK.
  TKStatus build_context(CiphkitCipher *client, CiphkitCipher *server, const std::u32string &host = U"localhost") {
    Bytes to_server, to_client;
    int32_t client_more = 1, server_more = 1;
    Output o;
    // The server is called once with no token before the client says anything. This is the step
    // that reads its settings or key, so a server that cannot start fails here, before any token
    // has passed.
    TKStatus rc = server->ops->accept(server, nullptr, 0, &o.bytes, &o.length, &server_more, nullptr);
    if (rc != TK_OK) return rc;
    take(server, &o);
    bool first = true;
    // The bound keeps two ends that never finish from looping for ever. The sealing algorithm
    // needs two rounds: in round 0 the client's token gets the server's answer and the server is
    // done, in round 1 the client takes that answer and is done as well.
    for (int round = 0; round < 10 && (client_more || server_more); round++) {
      if (client_more) {
        // The first call passes a null token, which asks the client to open the exchange; later
        // calls pass what the server answered.
        rc = client->ops->initiate(client, first ? nullptr : to_client.data(), static_cast<int64_t>(to_client.size()),
                                   host.c_str(), static_cast<int64_t>(host.size()), &o.bytes, &o.length, &client_more);
        first = false;
        if (rc != TK_OK) return rc;
        to_server = take(client, &o);
      }
      // A client step may finish without output; the server is then not called with an empty
      // token.
      if (server_more && !to_server.empty()) {
        rc = server->ops->accept(server, to_server.data(), static_cast<int64_t>(to_server.size()), &o.bytes,
                                 &o.length, &server_more, nullptr);
        if (rc != TK_OK) return rc;
        to_client = take(server, &o);
      }
    }
    // Reached with a flag still set when the rounds ran out, which is reported as a failure even
    // though no single step failed.
    return client_more || server_more ? CIPHKIT_E_STATE : TK_OK;
  }

  // A failed wrap is recorded with the cipher's own text, but the test goes on with whatever bytes
  // came out, so callers that need the block see the failure twice at most.
  Bytes wrap(CiphkitCipher *c, const std::string &text) {
    Output o;
    EXPECT_EQ(TK_OK, c->ops->wrap(c, reinterpret_cast<const uint8_t *>(text.data()),
                                  static_cast<int64_t>(text.size()), &o.bytes, &o.length))
        << error_of(c);
    return take(c, &o);
  }

  // An unwrap has two results: the plain text, and bytes the protocol wants sent back to the peer,
  // such as the answer to a closing token. Both are taken, and so released, even after a failure,
  // and `text` is then overwritten too, so a test can check that nothing leaked out of a refused
  // block.
  TKStatus unwrap(CiphkitCipher *c, const Bytes &block, std::string *text, Bytes *reply = nullptr) {
    Output data, back;
    const TKStatus rc = c->ops->unwrap(c, block.data(), static_cast<int64_t>(block.size()), &data.bytes, &data.length,
                                       &back.bytes, &back.length);
    const Bytes plain = take(c, &data);
    const Bytes r = take(c, &back);
    if (text) text->assign(plain.begin(), plain.end());
    if (reply) *reply = r;
    return rc;
  }

  static bool contains(const Bytes &hay, const std::string &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
  }

  // TKPATH tells the kernel where to find loadable extensions, which load_extension() in SetUp()
  // depends on.
  zyntest::BootedKernel kernel_{{{"TKPATH", zyntest::root_dir()}}};
  CiphkitExtension *ck_ = nullptr;
  std::vector<CiphkitCipher *> made_;
};

// Names are compared exactly: another case, a trailing blank or an overlong name gives no cipher.
// In particular there is no algorithm that would leave blocks unprotected. The flag tells callers
// which algorithms are usable only after a context is built from settings.
TEST_F(Ciphkit, AlgorithmsByNameOnlyAndNoneInTheClear) {
  struct Case {
    std::u32string name;
    bool made;
    uint32_t flags;
  };
  const Case cases[] = {
      {U"TLS12-AES-GCM", true, CIPHKIT_NEEDS_CONTEXT},
      {U"TLS12-CHACHA20-POLY1305", true, CIPHKIT_NEEDS_CONTEXT},
      {U"SEALED-CHACHA20-POLY1305", true, 0},
      {U"tls12-aes-gcm", false, 0},  // names arrive upper-cased
      {U"NULL", false, 0},
      {U"", false, 0},
      {U"TLS12-AES-GCM ", false, 0},
      {std::u32string(65, U'A'), false, 0},
  };
  for (const Case &c : cases) {
    CiphkitCipher *cipher = make(c.name);
    EXPECT_EQ(c.made, cipher != nullptr) << std::string(c.name.begin(), c.name.end());
    if (cipher) {
      EXPECT_EQ(c.flags, cipher->flags);
    }
  }
  // A null name with a length of 5 must be refused before the name is read.
  const CiphkitDescriptor none{nullptr, 5, 0};
  EXPECT_EQ(nullptr, ck_->create(ck_, &none, nullptr));
  EXPECT_EQ(TK_E_INVALID, ck_->destroy(ck_, nullptr));
}

TEST_F(Ciphkit, TlsContextThenBlocksBothWays) {
  // Each algorithm gets a fresh pair, because the forged block at the end of the body leaves the
  // receiving end of this pair in a failed state.
  for (const std::u32string name : {U"TLS12-AES-GCM", U"TLS12-CHACHA20-POLY1305"}) {
    CiphkitCipher *client = make(name);
    CiphkitCipher *server = make(name);
    ASSERT_TRUE(client && server);
    ASSERT_EQ(TK_OK, build_context(client, server)) << error_of(client) << " / " << error_of(server);
    const std::string secret = "user kiwi password mango-42";
    const Bytes block = wrap(client, secret);
    EXPECT_FALSE(contains(block, secret));
    EXPECT_FALSE(contains(block, "mango-42"));
    std::string got;
    ASSERT_EQ(TK_OK, unwrap(server, block, &got)) << error_of(server);
    EXPECT_EQ(secret, got);
    // A block larger than one record, back the other way.
    const std::string big(40000, 'q');
    // A TLS record carries at most 16,384 bytes of text, so 40,000 bytes need three records: two
    // full ones and one of 7,232. unwrap() has to join them again.
    ASSERT_EQ(TK_OK, unwrap(client, wrap(server, big), &got)) << error_of(client);
    EXPECT_EQ(big, got);
    // The size answer covers what a wrap gives.
    int64_t size = 0;
    // A null output pointer turns wrap into a question for the size, answered with its own status.
    // The size is an upper bound and need not be exact, hence the comparison with >= below.
    EXPECT_EQ(CIPHKIT_S_SIZE, server->ops->wrap(server, nullptr, 40000, nullptr, &size));
    EXPECT_GE(size, static_cast<int64_t>(wrap(server, big).size()));
    // A block that was tampered with is refused.
    Bytes forged = wrap(client, secret);
    // Both algorithms end a record with a 16-byte authentication tag, so the third byte from the
    // end lies in the tag. The text is intact, and the refusal comes from the check of the tag
    // alone.
    forged[forged.size() - 3] ^= 0x20;
    EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(server, forged, &got));
    EXPECT_EQ("", got);
  }
}

// Records reach the receiver however the link cut them: several blocks in
// one piece, a record split between pieces (what the engine has not taken
// must wait for the next piece), a megabyte block of 64 records. The text
// comes out whole and in order, and the context goes on after it.
TEST_F(Ciphkit, TlsBlocksCutOrJoinedAnywhereComeOutWhole) {
  const std::vector<size_t> sizes = {1, 40000, size_t{1} << 20, 7};
  std::string sent;
  // The letters step by 7, and the start depends on the block's size: the four blocks begin with
  // b, m, w and h. A block lost, doubled or put in the wrong place therefore changes the text and
  // not just its length.
  for (size_t size : sizes)
    for (size_t i = 0; i < size; i++) sent.push_back(static_cast<char>('a' + (i * 7 + size) % 26));
  // A TLS record starts with a 5-byte header. The cuts 3 and 2 deliver the first header in two
  // parts and nothing after it, so the receiver must hold on to an unfinished header and then to a
  // header without its body.
  struct Case {
    const char *what;
    std::vector<size_t> cuts;  // piece lengths; the rest is the last piece
  } cases[] = {
      {"all at once", {}},
      {"a header cut", {3, 2}},
      {"a record cut inside", {1000, 17000, 9}},
      {"every piece small", std::vector<size_t>(40, 4093)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A context per case: the stream's records carry its sequence numbers.
    CiphkitCipher *from = make(U"TLS12-AES-GCM");
    CiphkitCipher *to = make(U"TLS12-AES-GCM");
    ASSERT_EQ(TK_OK, build_context(from, to)) << error_of(from) << " / " << error_of(to);
    Bytes stream;
    size_t at = 0;
    for (size_t size : sizes) {
      const Bytes block = wrap(from, sent.substr(at, size));
      stream.insert(stream.end(), block.begin(), block.end());
      at += size;
    }
    std::string got, piece_text;
    size_t piece_at = 0;
    std::vector<size_t> pieces = c.cuts;
    // The last piece is what the listed cuts leave over. The min() keeps the unsigned subtraction
    // from wrapping round if the cuts ever add up to more than the stream.
    pieces.push_back(stream.size() - std::min(stream.size(), std::accumulate(c.cuts.begin(), c.cuts.end(), size_t{0})));
    for (size_t cut : pieces) {
      const Bytes piece(stream.begin() + static_cast<std::ptrdiff_t>(piece_at),
                        stream.begin() + static_cast<std::ptrdiff_t>(piece_at + cut));
      // A piece that completes no record is no error: it gives TK_OK and empty text, and its bytes
      // count towards the next call.
      ASSERT_EQ(TK_OK, unwrap(to, piece, &piece_text)) << error_of(to);
      got += piece_text;
      piece_at += cut;
    }
    ASSERT_EQ(sent.size(), got.size());
    // Compared as a bool so that a mismatch does not print two texts of more than a megabyte.
    EXPECT_TRUE(sent == got);
    // Sends the other way as well, to show that the cut stream left the receiving end able to
    // protect blocks of its own.
    ASSERT_EQ(TK_OK, unwrap(from, wrap(to, "after"), &got));
    EXPECT_EQ("after", got);
  }
}

TEST_F(Ciphkit, TlsClientRefusesAServerItCannotTrust) {
  // Each row changes one thing about a pair that otherwise works: the authorities the client
  // trusts or the host name it expects. The server is the same in all three, so its certificate is
  // good and the refusal is the client's.
  struct Case {
    const char *what;
    std::string ca;
    std::u32string host;
    const char *text;
  };
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  const Case cases[] = {
      {"another authority", certs.other_ca, U"localhost", "not trusted"},
      {"another host name", certs.ca, U"elsewhere.example", "not trusted"},
      {"no authority file", certs.ca + ".missing", U"localhost", "certificate authorities"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    set(U"SSLCALISTLOC", c.ca);
    CiphkitCipher *client = make(U"TLS12-AES-GCM");
    CiphkitCipher *server = make(U"TLS12-AES-GCM");
    // build_context() returns the status of the first failing step; the text is then read from the
    // client to make sure that the failure is its own.
    EXPECT_EQ(CIPHKIT_E_FAILED, build_context(client, server, c.host));
    EXPECT_NE(std::string::npos, error_of(client).find(c.text)) << error_of(client);
    // Nothing can be protected without the context.
    Output o;
    EXPECT_EQ(CIPHKIT_E_STATE, client->ops->wrap(client, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length));
    EXPECT_EQ(nullptr, o.bytes);
  }
  // With no authorities set at all the client fails in its opening step, without having seen a
  // server, and its text names the setting to fill in.
  unset(U"SSLCALISTLOC");
  CiphkitCipher *client = make(U"TLS12-AES-GCM");
  Output o;
  int32_t more = 0;
  EXPECT_EQ(CIPHKIT_E_FAILED, client->ops->initiate(client, nullptr, 0, U"localhost", 9, &o.bytes, &o.length, &more));
  EXPECT_NE(std::string::npos, error_of(client).find("SSLCALISTLOC"));
  // An empty host name is an argument error: with no name there would be nothing to check the
  // server's certificate against.
  EXPECT_EQ(CIPHKIT_E_ARGUMENT, client->ops->initiate(client, nullptr, 0, U"", 0, &o.bytes, &o.length, &more));
}

TEST_F(Ciphkit, TlsServerNeedsItsSettings) {
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  // The password rows work because the test key is encrypted: with a wrong password or none it
  // cannot be opened. The last row points the certificate setting at the key file, a readable file
  // of the wrong content.
  struct Case {
    const char *what;
    const char32_t *key;
    std::string value;  // empty: the key is deleted
    const char *text;
  };
  const Case cases[] = {
      {"no certificate", U"SSLCERTLOC", "", "SSLCERTLOC"},
      {"no key", U"SSLPVTKEYLOC", "", "SSLPVTKEYLOC"},
      {"wrong password", U"SSLPVTKEYPASS", "not-the-password", "private key"},
      {"no password for an encrypted key", U"SSLPVTKEYPASS", "", "private key"},
      {"a certificate that is no certificate", U"SSLCERTLOC", certs.server_key, "server certificate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the four settings back before each row, so that a row has its own fault and not the one
    // left by the row before.
    settings();
    if (c.value.empty())
      unset(c.key);
    else
      set(c.key, c.value);
    CiphkitCipher *server = make(U"TLS12-CHACHA20-POLY1305");
    Output o;
    int32_t more = 0;
    // The opening call without a token already loads the certificate and the key, so no client is
    // needed to see these failures.
    EXPECT_EQ(CIPHKIT_E_FAILED, server->ops->accept(server, nullptr, 0, &o.bytes, &o.length, &more, nullptr));
    EXPECT_NE(std::string::npos, error_of(server).find(c.text)) << error_of(server);
    // The password never shows in what the cipher says.
    EXPECT_EQ(std::string::npos, error_of(server).find(certs.key_password));
  }
}

// A file handed to another user as the test runs as root; false when this
// process may not give files away.
bool give_to_nobody(const std::string &path) { return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0; }

// The server's private key must be its owner's alone, and the client's
// authorities a file or folder no other user can change; each refusal
// names the file.
TEST_F(Ciphkit, TlsKeyAndAuthorityFilesOthersCouldReadOrChangeAreRefused) {
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  zyntest::ScratchDir dir;
  const std::string key = zyntest::read_file(certs.server_key);
  const std::string ca = zyntest::read_file(certs.ca);
  const std::string others_key = dir.write("others.key", key, 0600);
  const std::string others_ca = dir.write("others-ca.pem", ca, 0644);
  // Both files have acceptable modes, so once they are given away their owner is the one thing
  // wrong with them. Without root this is false, the two rows that need it are left out, and the
  // test is marked as skipped at its end, after the other rows have run.
  const bool given = give_to_nobody(others_key) && give_to_nobody(others_ca);
  const std::string folder = dir.mkdir("authorities");
  dir.write("authorities/ca.pem", ca, 0644);
  const std::string open_folder = dir.mkdir("open-authorities");
  // Set by chmod because a mode given when a folder is created is narrowed by the umask, while
  // chmod applies it as it stands.
  chmod(open_folder.c_str(), 0777);
  dir.write("open-authorities/ca.pem", ca, 0644);
  // Here the folder and ca.pem are acceptable and zz.pem alone is writable by others. It shows
  // that the files inside a folder of authorities are checked one by one, not just the folder.
  const std::string planted = dir.mkdir("planted-authorities");
  dir.write("planted-authorities/ca.pem", ca, 0644);
  const std::string planted_file = dir.write("planted-authorities/zz.pem", ca, 0666);
  struct Case {
    const char *what;
    const char32_t *key;
    std::string path;
    const char *text;  // empty: the context is built
  };
  // A vector and not an array, because the rows about another user's files are added when the test
  // could give files away. The modes of the rows lie on both sides of the rule: a key may be read
  // by its owner alone, while authorities may be read by anyone but written by the owner alone.
  std::vector<Case> cases = {
      {"a key of mode 0600", U"SSLPVTKEYLOC", dir.write("owner.key", key, 0600), ""},
      {"a key the group may read", U"SSLPVTKEYLOC", dir.write("group.key", key, 0640), "may be read by group or others"},
      {"a key anyone may read", U"SSLPVTKEYLOC", dir.write("world.key", key, 0644), "may be read by group or others"},
      {"a key anyone may write", U"SSLPVTKEYLOC", dir.write("open.key", key, 0666), "may be written by group or others"},
      {"authorities anyone may read", U"SSLCALISTLOC", dir.write("ca.pem", ca, 0644), ""},
      {"authorities anyone may write", U"SSLCALISTLOC", dir.write("open-ca.pem", ca, 0666),
       "may be written by group or others"},
      {"a folder of authorities", U"SSLCALISTLOC", folder, ""},
      {"a folder anyone may write", U"SSLCALISTLOC", open_folder, "may be written by group or others"},
      {"a folder with a file anyone may write", U"SSLCALISTLOC", planted, "may be written by group or others"},
  };
  if (given) {
    cases.push_back({"a key another user owns", U"SSLPVTKEYLOC", others_key, "belongs to another user"});
    cases.push_back({"authorities another user owns", U"SSLCALISTLOC", others_ca, "belongs to another user"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings();
    set(c.key, c.path);
    CiphkitCipher *client = make(U"TLS12-AES-GCM");
    CiphkitCipher *server = make(U"TLS12-AES-GCM");
    // Rows with no expected text are the positive cases; they prove that the check does not refuse
    // files that are in order.
    if (!*c.text) {
      EXPECT_EQ(TK_OK, build_context(client, server)) << error_of(client) << error_of(server);
      continue;
    }
    EXPECT_EQ(CIPHKIT_E_FAILED, build_context(client, server));
    // The server loads the key and the client loads the authorities, so the setting tells which of
    // the two holds the error. The comparison goes through a string view because two equal
    // literals need not have the same address.
    const std::string error = error_of(c.key == std::u32string_view(U"SSLPVTKEYLOC") ? server : client);
    EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    // For the folder that holds a writable file the message must name that file, since the
    // folder's own path would not tell the user what to mend. In the other rows it names the path
    // that was set.
    const std::string named = std::string(c.what).find("folder with") != std::string::npos ? planted_file : c.path;
    EXPECT_NE(std::string::npos, error.find(named)) << error;
    EXPECT_EQ(std::string::npos, error.find(certs.key_password));
  }
  // Placed after the loop, so the rows that need no root have been checked by the time the test is
  // reported as skipped.
  if (!given) GTEST_SKIP() << "files of another user need root";
}

// The folder holding a key or authorities file and every link on the way
// count as the file does: a root key in a folder anyone may write, or one
// reached through another user's link, is refused with the path named.
TEST_F(Ciphkit, TlsKeysInFoldersOthersMayWriteOrThroughTheirLinksAreRefused) {
  zyntest::SharedFolder shared(zyntest::FolderKind::kWorldWritable);
  // The helper says itself why it cannot set up such a folder, and the test is skipped with that
  // reason.
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  const std::string key = zyntest::read_file(certs.server_key);
  const std::string ca = zyntest::read_file(certs.ca);
  // Owner and mode of these files are in order. What is wrong lies around them: the folder they
  // are in, or, for the rows that go through "keys", the link used to reach a private folder.
  ASSERT_TRUE(zyntest::write_file(shared / "root.key", key, 0600));
  ASSERT_TRUE(zyntest::write_file(shared / "root-ca.pem", ca, 0644));
  ASSERT_TRUE(zyntest::write_file(shared.mine("server.key"), key, 0600));
  ASSERT_TRUE(zyntest::write_file(shared.mine("ca.pem"), ca, 0644));
  ASSERT_TRUE(shared.link("keys", shared.private_folder()));
  struct Case {
    const char *what;
    const char32_t *setting;
    std::string path;
  } cases[] = {
      {"a key in a folder anyone may write", U"SSLPVTKEYLOC", shared / "root.key"},
      {"authorities in a folder anyone may write", U"SSLCALISTLOC", shared / "root-ca.pem"},
      {"a key through another user's link", U"SSLPVTKEYLOC", shared / "keys/server.key"},
      {"authorities through another user's link", U"SSLCALISTLOC", shared / "keys/ca.pem"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    settings();
    set(c.setting, c.path);
    CiphkitCipher *client = make(U"TLS12-AES-GCM");
    CiphkitCipher *server = make(U"TLS12-AES-GCM");
    EXPECT_EQ(CIPHKIT_E_FAILED, build_context(client, server));
    const std::string error = error_of(c.setting == std::u32string_view(U"SSLPVTKEYLOC") ? server : client);
    // The message must hold the path as it was set, before any link is resolved, because that is
    // the one the user can find in the settings.
    EXPECT_NE(std::string::npos, error.find(c.path + " is refused")) << error;
  }
  // The same files by root's own path are taken.
  settings();
  set(U"SSLPVTKEYLOC", shared.mine("server.key"));
  set(U"SSLCALISTLOC", shared.mine("ca.pem"));
  // The control case: the very files refused through the link are accepted by their direct path,
  // so the link was the cause.
  CiphkitCipher *client = make(U"TLS12-AES-GCM");
  CiphkitCipher *server = make(U"TLS12-AES-GCM");
  EXPECT_EQ(TK_OK, build_context(client, server)) << error_of(client) << error_of(server);
}

TEST_F(Ciphkit, HostileLengthsAreRefusedBeforeUse) {
  CiphkitCipher *client = make(U"TLS12-AES-GCM");
  CiphkitCipher *server = make(U"TLS12-AES-GCM");
  ASSERT_EQ(TK_OK, build_context(client, server));
  // One real byte stands behind each of the claimed lengths, so code that used a length before
  // checking it would run past the byte.
  const uint8_t byte = 0;
  // The values cover a plain negative, both ends of the 64-bit range, where adding an overhead
  // would overflow, and 16,777,217, one more than 2 to the power of 24.
  const int64_t lengths[] = {-1, INT64_MIN, INT64_MAX, (int64_t{1} << 24) + 1};
  for (int64_t n : lengths) {
    SCOPED_TRACE(n);
    Output o, r;
    int32_t more = 0;
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, client->ops->wrap(client, &byte, n, &o.bytes, &o.length));
    // The question for a size goes through the same check, so that no size is computed from a
    // length that would be refused.
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, client->ops->wrap(client, &byte, n, nullptr, &o.length));
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, server->ops->unwrap(server, &byte, n, &o.bytes, &o.length, &r.bytes, &r.length));
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, server->ops->accept(server, &byte, n, &o.bytes, &o.length, &more, nullptr));
    // The first entry is good and the second bad, so the lengths must be checked past the first
    // one. With INT64_MAX the sum of the two would overflow as well.
    const CiphkitEntry entries[] = {{&byte, 1}, {&byte, n}};
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, client->ops->wrap_entries(client, 2, entries, &o.bytes, &o.length));
    EXPECT_EQ(nullptr, o.bytes);
  }
  // The context still works after the refusals.
  std::string got;
  // A refused argument must not use up a sequence number or close the context, so the next block
  // still opens at the other end.
  EXPECT_EQ(TK_OK, unwrap(server, wrap(client, "still here"), &got));
  EXPECT_EQ("still here", got);
}

TEST_F(Ciphkit, EntriesAreOneBlockAndClosingTokenEndsTheContext) {
  CiphkitCipher *client = make(U"TLS12-CHACHA20-POLY1305");
  CiphkitCipher *server = make(U"TLS12-CHACHA20-POLY1305");
  ASSERT_EQ(TK_OK, build_context(client, server));
  // The three entries are joined in order into one block, 5 + 0 + 4 = 9 characters of text. An
  // entry of length 0 is allowed and adds nothing.
  const CiphkitEntry entries[] = {{"head-", 5}, {"", 0}, {"tail", 4}};
  Output o;
  ASSERT_EQ(TK_OK, client->ops->wrap_entries(client, 3, entries, &o.bytes, &o.length));
  std::string got;
  ASSERT_EQ(TK_OK, unwrap(server, take(client, &o), &got));
  EXPECT_EQ("head-tail", got);

  // Starts at 1 so that the 0 checked below must have been written by the call.
  uint8_t more = 1;
  ASSERT_EQ(TK_OK, client->ops->next_closing_token(client, nullptr, 0, &o.bytes, &o.length, nullptr, &more));
  EXPECT_EQ(0, more);
  const Bytes closing = take(client, &o);
  ASSERT_FALSE(closing.empty());
  Bytes reply;
  // The closing token is given to unwrap() like a block. It holds no text, so `got` is emptied,
  // and the server's own closing message comes back as the reply.
  ASSERT_EQ(TK_OK, unwrap(server, closing, &got, &reply));
  EXPECT_EQ("", got);
  EXPECT_FALSE(reply.empty()) << "the server closes its side in answer";
  // Closed on both sides: nothing more goes out, and no second token.
  EXPECT_EQ(CIPHKIT_E_STATE, server->ops->wrap(server, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length));
  // Asking again after the close is not an error; the answer is simply empty, and `more` is not
  // looked at here.
  ASSERT_EQ(TK_OK, client->ops->next_closing_token(client, nullptr, 0, &o.bytes, &o.length, nullptr, &more));
  EXPECT_EQ(0, o.length);
}

TEST_F(Ciphkit, SealedAlgorithmKeyedByItsParameter) {
  CiphkitCipher *client = make(U"SEALED-CHACHA20-POLY1305");
  CiphkitCipher *server = make(U"SEALED-CHACHA20-POLY1305");
  const CiphkitText *names = nullptr;
  int32_t count = 0;
  // The names come from the cipher and are used below for the server as well, since
  // set_parameters() wants the names along with the values.
  ASSERT_EQ(TK_OK, client->ops->parameter_names(client, &names, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(U"SEALKEY", std::u32string(names[0].text, names[0].length));
  // Without a key it takes no side: no block could be protected.
  Output o;
  int32_t more = 0;
  // Neither SEALKEY nor a key file has been set in this test, so the cipher refuses to start
  // instead of going on without protection.
  EXPECT_EQ(CIPHKIT_E_STATE, client->ops->initiate(client, nullptr, 0, U"h", 1, &o.bytes, &o.length, &more));
  const char32_t *key[] = {U"correct horse battery"};
  ASSERT_EQ(TK_OK, client->ops->set_parameters(client, names, key, 1));
  ASSERT_EQ(TK_OK, server->ops->set_parameters(server, names, key, 1));
  ASSERT_EQ(TK_OK, build_context(client, server));

  // Both blocks are made before either is opened, which gives two blocks with consecutive numbers
  // to present in the wrong order.
  const Bytes first = wrap(client, "first block");
  const Bytes second = wrap(client, "second block");
  EXPECT_FALSE(contains(first, "first"));
  std::string got;
  // Out of turn (the second before the first), then in turn, then replayed.
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(server, second, &got));
  // Opens although the second block was offered before it: a refused block does not move the
  // number the server expects next.
  ASSERT_EQ(TK_OK, unwrap(server, first, &got));
  EXPECT_EQ("first block", got);
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(server, first, &got));
  Bytes forged = second;
  // A block starts with 8 bytes of sequence number, so byte 10 lies in the encrypted text. The
  // refusal leaves the expected number alone, and the genuine second block still opens afterwards.
  forged[10] ^= 1;
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(server, forged, &got));
  ASSERT_EQ(TK_OK, unwrap(server, second, &got));
  EXPECT_EQ("second block", got);
  // A block of one direction is no block of the other.
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(client, wrap(client, "mirror"), &got));
  // Short and hostile blocks.
  for (int64_t n : {int64_t{-1}, int64_t{0}, int64_t{23}, INT64_MAX}) {
    // The shortest possible block is 24 bytes, 8 of sequence number and 16 of tag around an empty
    // text, so 23 is one too few. The other lengths are negative, zero or far beyond the buffer,
    // which holds a real block.
    Output d, r;
    EXPECT_EQ(CIPHKIT_E_ARGUMENT, server->ops->unwrap(server, first.data(), n, &d.bytes, &d.length, &r.bytes, &r.length));
  }
  // Another key reads nothing: a server of another key cannot prove it to
  // the client, which then protects nothing.
  CiphkitCipher *stranger = make(U"SEALED-CHACHA20-POLY1305");
  CiphkitCipher *trusting = make(U"SEALED-CHACHA20-POLY1305");
  const char32_t *other[] = {U"wrong horse"};
  ASSERT_EQ(TK_OK, stranger->ops->set_parameters(stranger, names, other, 1));
  ASSERT_EQ(TK_OK, trusting->ops->set_parameters(trusting, names, key, 1));
  // The server takes the client's opening token, because nothing in it shows which secret the
  // client has. The mismatch comes out at the client, when the server's answer does not fit its
  // own key.
  EXPECT_EQ(CIPHKIT_E_FAILED, build_context(trusting, stranger));
  EXPECT_NE(std::string::npos, error_of(trusting).find("did not prove")) << error_of(trusting);
  EXPECT_EQ(CIPHKIT_E_STATE, trusting->ops->wrap(trusting, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length));
  EXPECT_EQ(nullptr, o.bytes);
  // An empty secret is refused as an argument, so a cipher cannot be keyed with nothing by
  // accident.
  const char32_t *empty[] = {U""};
  EXPECT_EQ(CIPHKIT_E_ARGUMENT, stranger->ops->set_parameters(stranger, names, empty, 1));
}

// The sealing algorithm draws every link's keys from the secret and both
// ends' randoms, and the server proves the secret before the client
// protects anything: the same text on two links under the same key gives
// unrelated blocks, and nothing recorded on one link (the server's answer,
// a block either way) passes on another.
TEST_F(Ciphkit, SealedLinksDrawTheirOwnKeysAndTheServerProvesItsKeyFirst) {
  const char32_t *key[] = {U"one key for every link"};
  // Takes the value array as set_parameters() wants it and returns a cipher that has its secret
  // but no context yet. The capture by reference is there for make(), which belongs to the
  // fixture.
  const auto keyed = [&](const char32_t *const *value) {
    CiphkitCipher *c = make(U"SEALED-CHACHA20-POLY1305");
    const CiphkitText *names = nullptr;
    int32_t count = 0;
    EXPECT_EQ(TK_OK, c->ops->parameter_names(c, &names, &count));
    EXPECT_EQ(TK_OK, c->ops->set_parameters(c, names, value, 1));
    return c;
  };
  // Two links, each context step's tokens kept.
  struct Link {
    CiphkitCipher *client, *server;
    Bytes hello, answer;
  };
  Link links[2];
  // The context is built step by step here and not through build_context(), because the tokens
  // must be kept: the first link's answer is later given to the second link's client.
  for (Link &l : links) {
    l.client = keyed(key);
    l.server = keyed(key);
    Output o;
    int32_t more = 0;
    ASSERT_EQ(TK_OK, l.server->ops->accept(l.server, nullptr, 0, &o.bytes, &o.length, &more, nullptr));
    EXPECT_EQ(1, more) << "the server waits for the client";
    EXPECT_EQ(0, o.length);
    ASSERT_EQ(TK_OK, l.client->ops->initiate(l.client, nullptr, 0, U"h", 1, &o.bytes, &o.length, &more));
    EXPECT_EQ(1, more);
    l.hello = take(l.client, &o);
    // Before the server proved anything the client protects nothing.
    EXPECT_EQ(CIPHKIT_E_STATE, l.client->ops->wrap(l.client, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length));
    // The server is finished after this one token, while the client still waits for the answer.
    // The exchange is one token each way.
    ASSERT_EQ(TK_OK, l.server->ops->accept(l.server, l.hello.data(), static_cast<int64_t>(l.hello.size()), &o.bytes,
                                           &o.length, &more, nullptr))
        << error_of(l.server);
    EXPECT_EQ(0, more);
    l.answer = take(l.server, &o);
  }
  EXPECT_NE(links[0].hello, links[1].hello) << "each client draws its own random";
  EXPECT_NE(links[0].answer, links[1].answer) << "each server draws its own random";
  // The first client takes its own server's answer; the second is given the
  // first link's (recorded) answer and refuses it.
  Output o;
  int32_t more = 1;
  // The answer is bound to this client's own opening token and is therefore accepted here, while
  // the same bytes fail for the other client, which holds the same secret but drew another random.
  ASSERT_EQ(TK_OK, links[0].client->ops->initiate(links[0].client, links[0].answer.data(),
                                                  static_cast<int64_t>(links[0].answer.size()), U"h", 1, &o.bytes,
                                                  &o.length, &more))
      << error_of(links[0].client);
  EXPECT_EQ(0, more);
  EXPECT_EQ(CIPHKIT_E_FAILED, links[1].client->ops->initiate(links[1].client, links[0].answer.data(),
                                                             static_cast<int64_t>(links[0].answer.size()), U"h", 1,
                                                             &o.bytes, &o.length, &more));
  EXPECT_NE(std::string::npos, error_of(links[1].client).find("did not prove")) << error_of(links[1].client);
  EXPECT_EQ(CIPHKIT_E_STATE,
            links[1].client->ops->wrap(links[1].client, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length))
      << "a client that refused the answer protects nothing";
  // Nor does it try again with its own server's answer.
  EXPECT_NE(TK_OK, links[1].client->ops->initiate(links[1].client, links[1].answer.data(),
                                                  static_cast<int64_t>(links[1].answer.size()), U"h", 1, &o.bytes,
                                                  &o.length, &more));
  // A third link, proved: the same credentials as the first link's give
  // other bytes, and blocks and answers of one link open on no other.
  Link third{keyed(key), keyed(key), {}, {}};
  // The second link cannot be used after its refusal, so a third one is built the regular way for
  // the comparison with the first.
  ASSERT_EQ(TK_OK, build_context(third.client, third.server)) << error_of(third.client);
  const std::string credentials = "alice.s3cretpw";
  // This is the first block on its link, as `again` is on the third. Text, secret and sequence
  // number are the same, so a difference can come from nothing but the keys drawn for each link.
  const Bytes first = wrap(links[0].client, credentials);
  const Bytes again = wrap(third.client, credentials);
  ASSERT_EQ(first.size(), again.size());
  EXPECT_NE(first, again);
  // Were both blocks encrypted with the same key stream, the stream would cancel out in the XOR
  // and, the texts being equal, leave 14 zero bytes in a row. The equal sequence numbers in front
  // give just 8, too few to be taken for that.
  Bytes keystream_xor(first.size());
  for (size_t i = 0; i < first.size(); i++) keystream_xor[i] = first[i] ^ again[i];
  EXPECT_FALSE(contains(keystream_xor, std::string(credentials.size(), '\0')));
  std::string got;
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(third.server, first, &got)) << "a block of another link";
  // Opens after the foreign block was refused, so a block of another link does not disturb the
  // count of this one.
  ASSERT_EQ(TK_OK, unwrap(third.server, again, &got));
  EXPECT_EQ(credentials, got);
  ASSERT_EQ(TK_OK, unwrap(links[0].server, first, &got));
  // The same check in the other direction: the server's block opens at its own client and not at
  // the third link's, although it is the first block each of these clients receives.
  const Bytes accepted = wrap(links[0].server, "accepted");
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(third.client, accepted, &got)) << "an answer of another link";
  ASSERT_EQ(TK_OK, unwrap(links[0].client, accepted, &got));
  EXPECT_EQ("accepted", got);
  // Malformed tokens: the wrong length or kind, and a second context.
  CiphkitCipher *server = keyed(key);
  ASSERT_EQ(TK_OK, server->ops->accept(server, nullptr, 0, &o.bytes, &o.length, &more, nullptr));
  Bytes wrong_kind = links[0].hello;
  // Changes the first byte, which tells the kind of token, and leaves length and random as they
  // were. The other token in the loop has the right kind but is one byte short.
  wrong_kind[0] ^= 1;
  for (const Bytes &token : {Bytes(links[0].hello.begin(), links[0].hello.end() - 1), wrong_kind}) {
    EXPECT_EQ(CIPHKIT_E_FAILED, server->ops->accept(server, token.data(), static_cast<int64_t>(token.size()), &o.bytes,
                                                    &o.length, &more, nullptr));
    EXPECT_EQ(nullptr, o.bytes);
  }
  // This server finished its context above. A further opening token is an error of state, not a
  // fresh start, so an established link cannot be rekeyed from outside.
  EXPECT_EQ(CIPHKIT_E_STATE, third.server->ops->accept(third.server, links[0].hello.data(),
                                                       static_cast<int64_t>(links[0].hello.size()), &o.bytes, &o.length,
                                                       &more, nullptr));
  // A fresh client that has not sent its own token has no random to check an answer against, so an
  // answer given first is refused as out of order.
  CiphkitCipher *client = keyed(key);
  EXPECT_EQ(CIPHKIT_E_STATE, client->ops->initiate(client, links[0].answer.data(),
                                                   static_cast<int64_t>(links[0].answer.size()), U"h", 1, &o.bytes,
                                                   &o.length, &more))
      << "the client speaks first";
}

TEST_F(Ciphkit, SealedContextHandedOverGoesOnWhereItStopped) {
  const CiphkitText *names = nullptr;
  int32_t count = 0;
  const char32_t *key[] = {U"handover key"};
  CiphkitCipher *client = make(U"SEALED-CHACHA20-POLY1305");
  CiphkitCipher *spawner = make(U"SEALED-CHACHA20-POLY1305");
  CiphkitCipher *taker = make(U"SEALED-CHACHA20-POLY1305");
  // The three are keyed with the same secret before any context exists, because a transfer does
  // not bring the key along. `names` is left set by the loop and is used again for the stranger.
  for (CiphkitCipher *c : {client, spawner, taker}) {
    ASSERT_EQ(TK_OK, c->ops->parameter_names(c, &names, &count));
    ASSERT_EQ(TK_OK, c->ops->set_parameters(c, names, key, 1));
  }
  ASSERT_EQ(TK_OK, build_context(client, spawner));
  std::string got;
  // One block each way moves both counters off zero, so a taker that started counting afresh would
  // fail on the next block.
  ASSERT_EQ(TK_OK, unwrap(spawner, wrap(client, "before"), &got));
  ASSERT_EQ(TK_OK, unwrap(client, wrap(spawner, "reply"), &got));
  int64_t size = 0;
  // The status CIPHKIT_S_SIZE is the good answer of a size query and is distinct from TK_OK. The
  // export must then have exactly this length.
  ASSERT_EQ(CIPHKIT_S_SIZE, spawner->ops->size_query(spawner, &size));
  const uint8_t *transfer = nullptr;
  int64_t length = 0;
  ASSERT_EQ(TK_OK, spawner->ops->export_context(spawner, &transfer, &length));
  ASSERT_EQ(size, length);
  // Copied so that one byte can be changed for the refusal below and the good bytes be imported
  // into two ciphers, without leaning on memory the spawner handed out.
  const Bytes copy(transfer, transfer + length);
  // A transfer of the wrong size or kind is refused.
  EXPECT_EQ(CIPHKIT_E_ARGUMENT, taker->ops->import_context(taker, copy.data(), length - 1));
  Bytes bad = copy;
  bad[0] ^= 1;
  EXPECT_EQ(CIPHKIT_E_ARGUMENT, taker->ops->import_context(taker, bad.data(), length));
  // The transfer holds counters and randoms, never keys: a taker with
  // another secret takes it but reads nothing.
  CiphkitCipher *stranger = make(U"SEALED-CHACHA20-POLY1305");
  const char32_t *other[] = {U"another key"};
  ASSERT_EQ(TK_OK, stranger->ops->set_parameters(stranger, names, other, 1));
  ASSERT_EQ(TK_OK, stranger->ops->import_context(stranger, copy.data(), length));
  // Wrapped once and offered to both takers. The stranger imports the same counters and randoms,
  // so its failure shows that the secret alone separates the two.
  const Bytes after = wrap(client, "after");
  EXPECT_EQ(CIPHKIT_E_FAILED, unwrap(stranger, after, &got));
  ASSERT_EQ(TK_OK, taker->ops->import_context(taker, copy.data(), length));
  ASSERT_EQ(TK_OK, unwrap(taker, after, &got));
  EXPECT_EQ("after", got);
  // Proves the sending counter: the client expects the block after "reply", so the taker must
  // number on from the spawner and not from zero.
  ASSERT_EQ(TK_OK, unwrap(client, wrap(taker, "answer"), &got));
  EXPECT_EQ("answer", got);
  EXPECT_EQ(CIPHKIT_E_STATE, taker->ops->import_context(taker, copy.data(), length)) << "once only";
  // TLS contexts are not handed over.
  CiphkitCipher *tls = make(U"TLS12-AES-GCM");
  EXPECT_EQ(CIPHKIT_E_STATE, tls->ops->size_query(tls, &size));
}

// The link's keys are HKDF-SHA256 of the secret salted with both randoms,
// and a block is ChaCha20-Poly1305 under the direction and sequence number:
// a block of a transfer with known randoms and counters, against the bytes
// an independent implementation (Python's cryptography package) gives, the
// same on both targets.
TEST_F(Ciphkit, SealedBlocksAreTheKnownAnswersOfTheKeysDrawnFromBothRandoms) {
  // The transfer is 84 bytes: 4 that mark its kind, two counters of 8 bytes with the high byte
  // first, here 5 and 7, and the 64 bytes of both randoms. Fixed values in place of drawn ones
  // make the block below repeatable.
  Bytes transfer = {'Z', 'S', 'C', '2', 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 7};
  for (uint8_t b = 0; b < 64; b++) transfer.push_back(b);  // client random 0..31, server random 32..63
  CiphkitCipher *taker = make(U"SEALED-CHACHA20-POLY1305");
  const CiphkitText *names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(TK_OK, taker->ops->parameter_names(taker, &names, &count));
  const char32_t *key[] = {U"a known sealing key for the test"};
  ASSERT_EQ(TK_OK, taker->ops->set_parameters(taker, names, key, 1));
  ASSERT_EQ(TK_OK, taker->ops->import_context(taker, transfer.data(), static_cast<int64_t>(transfer.size())));
  // The importing cipher can protect a block at once, without accept or initiate, because the
  // transfer stands for a finished context.
  const Bytes block = wrap(taker, "known text");
  std::string hex;
  for (uint8_t b : block) {
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  // The 34 bytes are the sequence number 5 in 8 bytes, the 10 bytes of encrypted text and a
  // 16-byte tag. The number shows that the first counter of the transfer is the one for sending. A
  // change to the way keys are drawn or blocks are laid out breaks this check and would also cut
  // the link to ends that run the former code.
  EXPECT_EQ("0000000000000005d31fa101fe7a09424090afea11db961417f9466be14f4f63211c", hex);
}

// The sealing key from the key file SEALKEYLOC names when no SEALKEY is
// given: only a regular file of 32 to 4,096 bytes that group and others
// can neither read nor write keys the cipher, and the refusal never shows
// the key.
class SealingKeyFile : public Ciphkit {
 protected:
  // SEALKEYLOC is not one of the keys settings() writes, so the tests that set it take it away
  // again here.
  void TearDown() override {
    unset(U"SEALKEYLOC");
    Ciphkit::TearDown();
  }
  // A sealing cipher that took the server's side, or the status it failed with.
  TKStatus accepting(CiphkitCipher **made) {
    *made = make(U"SEALED-CHACHA20-POLY1305");
    // The opening call without a token is where the key file is read. `*made` is filled before it,
    // so callers can ask the cipher for its error text when the status is a failure.
    Output o;
    int32_t more = 1;
    return (*made)->ops->accept(*made, nullptr, 0, &o.bytes, &o.length, &more, nullptr);
  }
  // A cipher keyed by the parameter SEALKEY.
  CiphkitCipher *keyed(const std::string &key) {
    CiphkitCipher *c = make(U"SEALED-CHACHA20-POLY1305");
    const CiphkitText *names = nullptr;
    int32_t count = 0;
    EXPECT_EQ(TK_OK, c->ops->parameter_names(c, &names, &count));
    // `text` must be a named variable: the value array holds a pointer into it that has to stay
    // valid during set_parameters().
    const std::u32string text = wide(key);
    const char32_t *values[] = {text.c_str()};
    EXPECT_EQ(TK_OK, c->ops->set_parameters(c, names, values, 1));
    return c;
  }
  zyntest::ScratchDir dir_;
};

TEST_F(SealingKeyFile, RefusedUnlessTheOwnersAloneAndLongEnough) {
  // 32 bytes is the least that is accepted, so the rows about modes, owner and kind of file cannot
  // fail because of the length.
  const std::string key(32, 'k');
  const std::string fifo = dir_ / "fifo";
  // Opening a pipe for reading waits for a writer in the ordinary case, and here there is none.
  // The row therefore also shows that the cipher refuses a pipe without hanging on it.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Case {
    const char *what;
    std::string path;  // empty: SEALKEYLOC not set
    const char *why;
  };
  // The mode rows take one forbidden bit at a time: 0640, 0604, 0620 and 0602. The lengths 31 and
  // 4,097 lie one outside the accepted range at either end.
  std::vector<Case> cases = {
      {"no setting", "", "no key file is set"},
      {"no such file", dir_ / "missing", "cannot be opened"},
      {"group may read", dir_.write("group-read", key, 0640), "group or others"},
      {"others may read", dir_.write("others-read", key, 0604), "group or others"},
      {"group may write", dir_.write("group-write", key, 0620), "group or others"},
      {"others may write", dir_.write("others-write", key, 0602), "group or others"},
      {"31 bytes", dir_.write("short", std::string(31, 'k'), 0600), "too few bytes"},
      {"empty", dir_.write("empty", "", 0600), "too few bytes"},
      {"4,097 bytes", dir_.write("long", std::string(4097, 'k'), 0600), "too many bytes"},
      {"a folder", dir_.mkdir("folder"), "not a regular file"},
      {"a pipe", fifo, "not a regular file"},
  };
  const std::string others = dir_.write("others", key, 0600);
  // The mode stays 0600, so the owner is the only thing wrong. The row is left out when the test
  // may not give files away.
  if (give_to_nobody(others)) cases.push_back({"another user's", others, "belongs to another user"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path.empty()) {
      unset(U"SEALKEYLOC");
    } else {
      set(U"SEALKEYLOC", c.path);
    }
    CiphkitCipher *cipher = nullptr;
    EXPECT_EQ(CIPHKIT_E_STATE, accepting(&cipher));
    const std::string error = error_of(cipher);
    EXPECT_NE(std::string::npos, error.find(c.why)) << error;
    // The test keys are runs of the letter k, so four in a row in the message would mean that part
    // of a key was quoted.
    EXPECT_EQ(std::string::npos, error.find("kkkk")) << "the key stays out of the text";
    Output o;
    EXPECT_EQ(CIPHKIT_E_STATE, cipher->ops->wrap(cipher, reinterpret_cast<const uint8_t *>("x"), 1, &o.bytes, &o.length))
        << "nothing is protected without a key";
  }
}

TEST_F(SealingKeyFile, KeysBothEndsAndAgreesWithTheSameKeyAsParameter) {
  // Exactly 32 bytes, the shortest key file accepted.
  const std::string key = "0123456789abcdef0123456789abcdef";
  set(U"SEALKEYLOC", dir_.write("key", key, 0600));
  CiphkitCipher *server = nullptr;
  // The server took its key from the file and the client below gets the same text as its
  // parameter. That they build a context proves that both ways lead to the same key.
  ASSERT_EQ(TK_OK, accepting(&server)) << error_of(server);
  CiphkitCipher *client = keyed(key);
  ASSERT_EQ(TK_OK, build_context(client, server));
  std::string got;
  ASSERT_EQ(TK_OK, unwrap(server, wrap(client, "over the link"), &got));
  EXPECT_EQ("over the link", got);
  ASSERT_EQ(TK_OK, unwrap(client, wrap(server, "and back"), &got));
  EXPECT_EQ("and back", got);
  // A parameter given wins over the file: a server keyed so cannot prove
  // the file's key to its client.
  EXPECT_EQ(CIPHKIT_E_FAILED, build_context(keyed(key), keyed("another key given as parameter")));
  // Another file keys another cipher; read-only for its owner is enough.
  set(U"SEALKEYLOC", dir_.write("other", std::string(40, 'o'), 0400));
  // The file is read by the cipher made here, so the new setting holds for this one, while
  // `server` above keeps the key it started with.
  CiphkitCipher *stranger = nullptr;
  ASSERT_EQ(TK_OK, accepting(&stranger)) << error_of(stranger);
  EXPECT_EQ(CIPHKIT_E_FAILED, build_context(keyed(key), stranger));
  // A new cipher is made because the one before has been through a failed context. The same file
  // now pairs with a client of the same 40 letters, so the failure above was due to the key and
  // not to the file or its mode of 0400.
  ASSERT_EQ(TK_OK, accepting(&stranger)) << error_of(stranger);
  CiphkitCipher *friendly = keyed(std::string(40, 'o'));
  ASSERT_EQ(TK_OK, build_context(friendly, stranger));
  ASSERT_EQ(TK_OK, unwrap(stranger, wrap(friendly, "first"), &got));
  EXPECT_EQ("first", got);
}

// Frames of the Python peer: a 4-byte big-endian length and the bytes.
bool send_frame(int fd, const Bytes &b) {
  // The highest byte goes first: a block of 300 bytes gets the header 00 00 01 2c.
  uint8_t head[4] = {static_cast<uint8_t>(b.size() >> 24), static_cast<uint8_t>(b.size() >> 16),
                     static_cast<uint8_t>(b.size() >> 8), static_cast<uint8_t>(b.size())};
  Bytes all(head, head + 4);
  all.insert(all.end(), b.begin(), b.end());
  // Header and bytes leave in a single send, and a partial send counts as failure. MSG_NOSIGNAL
  // turns a write to a closed connection into an error return, where the signal would end the
  // whole test program.
  return send(fd, all.data(), all.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(all.size());
}

// A stream socket may deliver fewer bytes than asked for, so the loop goes on until `n` have come.
// A closed connection or an error ends it with false, as does a wait of 30 seconds without data;
// the time counts per wait, not for the whole read.
bool read_exact(int fd, uint8_t *into, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    const ssize_t r = recv(fd, into + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool read_frame(int fd, Bytes *b) {
  uint8_t head[4];
  if (!read_exact(fd, head, 4)) return false;
  // The widening to 32 bits comes before the shifts, since a byte would otherwise be promoted to
  // int and a high first byte would shift into the sign.
  const uint32_t n = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
  // Checked before the buffer is sized, so a garbled header cannot ask for gigabytes. The limit is
  // 1 MiB, with that size itself still allowed.
  if (n > (1u << 20)) return false;
  b->assign(n, 0);
  // A frame of length 0 is complete with its header and gives an empty block.
  return n == 0 || read_exact(fd, b->data(), n);
}

class CiphkitAgainstPython : public Ciphkit {
 protected:
  // Runs the peer with `args` after its role and port; `exchange` talks to
  // it over the accepted connection.
  zyntest::ProcessResult with_peer(const std::vector<std::string> &args, const std::function<void(int fd)> &exchange) {
    int port = 0;
    // The listener is open before the peer is started, and the peer learns the port from its
    // arguments, so its connection attempt finds someone listening.
    const int listener = zyntest::loopback_listener(&port);
    EXPECT_GE(listener, 0);
    std::vector<std::string> line = {zyntest::source_dir() + "/tests/outside/ciphkit/tls_peer.py", args[0],
                                     std::to_string(port)};
    line.insert(line.end(), args.begin() + 1, args.end());
    zyntest::ProcessOptions options;
    // The peer runs under the host's Python, so it must not be started through an emulator even
    // when the tests themselves are built for another target.
    options.emulate = false;
    options.limit = std::chrono::seconds(60);
    bool ran = false;
    options.on_output = [&](int, const zyntest::ProcessResult &so_far) {
      // The callback comes with each piece of output and gets all of it so far, so READY is found
      // even when it arrives in two parts. `ran` makes sure that the exchange takes place once.
      if (ran || so_far.out.find("READY") == std::string::npos) return;
      ran = true;
      const int fd = accept(listener, nullptr, nullptr);
      EXPECT_GE(fd, 0);
      if (fd >= 0) {
        // Runs inside the callback, while run_program() waits for the peer. An ASSERT that fails
        // in there leaves the exchange alone, and the connection is still closed afterwards, which
        // lets the peer come to its end.
        exchange(fd);
        close(fd);
      }
    };
    zyntest::ProcessResult r = zyntest::run_program(zyntest::host_python(), line, options);
    close(listener);
    // Fails when the peer ended before it said READY; what it printed is shown as the likely
    // reason.
    EXPECT_TRUE(ran) << r.out << r.err;
    return r;
  }
};

TEST_F(CiphkitAgainstPython, OurClientToPythonServer) {
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  // The same exchange for both algorithms, as the peer reports which cipher suite was agreed and
  // the checks below compare it with the name.
  for (const std::u32string name : {U"TLS12-AES-GCM", U"TLS12-CHACHA20-POLY1305"}) {
    CiphkitCipher *client = make(name);
    ASSERT_NE(nullptr, client);
    std::string answer;
    const zyntest::ProcessResult r = with_peer(
        {"server", certs.server_cert, certs.server_key, certs.key_password}, [&](int fd) {
          Bytes token;
          int32_t more = 1;
          // Each round sends what the client has to say and then waits for an answer, but only
          // while the client still wants one; reading after the last step would wait for a frame
          // that does not come. Ten rounds are far more than a TLS 1.2 handshake takes.
          for (int round = 0; more && round < 10; round++) {
            Output o;
            ASSERT_EQ(TK_OK, client->ops->initiate(client, token.empty() ? nullptr : token.data(),
                                                   static_cast<int64_t>(token.size()), U"localhost", 9, &o.bytes,
                                                   &o.length, &more))
                << error_of(client);
            const Bytes out = take(client, &o);
            if (!out.empty()) {
              ASSERT_TRUE(send_frame(fd, out));
            }
            if (more) {
              ASSERT_TRUE(read_frame(fd, &token));
            }
          }
          ASSERT_EQ(0, more);
          ASSERT_TRUE(send_frame(fd, wrap(client, "hello from the link")));
          Bytes block;
          ASSERT_TRUE(read_frame(fd, &block));
          ASSERT_EQ(TK_OK, unwrap(client, block, &answer)) << error_of(client);
          Output o;
          uint8_t closing_more = 1;
          // Closing properly is part of the test: the peer prints CLOSED for it, which is checked
          // below along with its exit code.
          ASSERT_EQ(TK_OK, client->ops->next_closing_token(client, nullptr, 0, &o.bytes, &o.length, nullptr,
                                                           &closing_more));
          ASSERT_TRUE(send_frame(fd, take(client, &o)));
        });
    // The peer sends the text back in capitals, so the answer proves that it read the block and
    // did not merely return it.
    EXPECT_EQ("HELLO FROM THE LINK", answer);
    EXPECT_EQ(0, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("TLSv1.2")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(name == U"TLS12-AES-GCM" ? "GCM" : "CHACHA20")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("CLOSED")) << r.out;
  }
}

TEST_F(CiphkitAgainstPython, PythonClientToOurServer) {
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  const zyntest::TestCertificates &certs = zyntest::test_certificates();
  // The rows differ in the authorities the Python client trusts. The settings of the server are
  // the same in both, so in the second it is the client that ends the handshake.
  struct Case {
    const char *what;
    std::string ca;
    bool trusted;
  };
  const Case cases[] = {{"our authority", certs.ca, true}, {"another authority", certs.other_ca, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CiphkitCipher *server = make(U"TLS12-AES-GCM");
    std::string got;
    const zyntest::ProcessResult r = with_peer({"client", c.ca, "localhost"}, [&](int fd) {
      Output o;
      int32_t more = 1;
      // The opening call loads the server's certificate and key; it has no token to send yet, and
      // the first frame comes from the client.
      ASSERT_EQ(TK_OK, server->ops->accept(server, nullptr, 0, &o.bytes, &o.length, &more, nullptr));
      take(server, &o);
      while (more) {
        Bytes token;
        // Leaves the exchange without a failure, because this is the expected course with the
        // other authority. `got` stays empty, and the checks after with_peer() decide whether that
        // was right.
        if (!read_frame(fd, &token)) return;  // the client gave up
        ASSERT_EQ(TK_OK, server->ops->accept(server, token.data(), static_cast<int64_t>(token.size()), &o.bytes,
                                             &o.length, &more, nullptr))
            << error_of(server);
        const Bytes out = take(server, &o);
        if (!out.empty()) {
          ASSERT_TRUE(send_frame(fd, out));
        }
      }
      // The server speaks first once the context stands, and the client answers with the text in
      // capitals.
      ASSERT_TRUE(send_frame(fd, wrap(server, "greetings from the server")));
      Bytes block;
      ASSERT_TRUE(read_frame(fd, &block));
      ASSERT_EQ(TK_OK, unwrap(server, block, &got)) << error_of(server);
      uint8_t closing_more = 1;
      ASSERT_EQ(TK_OK, server->ops->next_closing_token(server, nullptr, 0, &o.bytes, &o.length, nullptr,
                                                       &closing_more));
      ASSERT_TRUE(send_frame(fd, take(server, &o)));
    });
    if (c.trusted) {
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
      EXPECT_EQ("GREETINGS FROM THE SERVER", got);
    } else {
      EXPECT_NE(0, r.exit_code) << r.out;
      // The name Python's ssl module gives the failure, which shows that the client stopped over
      // the certificate and not over a broken connection.
      EXPECT_NE(std::string::npos, r.out.find("CERTIFICATE_VERIFY_FAILED")) << r.out;
      EXPECT_EQ("", got);
    }
  }
}

}  // namespace
}  // namespace ciphkittest
