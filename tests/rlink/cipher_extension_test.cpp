// The cipher extension loaded through the kernel handle of a booted
// supervisor, once per access method, and the link ciphers made from it:
// a TLS context between two of them through the link's cipher interface,
// their parameters from options, and their failures as messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher.h"
#include "cipher_extension.h"
#include "cipher_object.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_comms.h"
#include "rc_options.h"
#include "supervisor_harness.h"
#include "test_certificates.h"

namespace rlinkcipherextensiontest {
namespace {

using namespace zyn::rlink;

// Each byte of the value becomes one char32_t, which is right for the ASCII paths and passwords
// used here. The size handed over is in bytes and counts the ending NUL, so a value of 3
// characters is passed as 16 bytes. A failed assertion leaves only this helper, not the test that
// called it.
void set_registry(TKHandle *h, const char32_t *key, const std::string &value) {
  const std::u32string text(value.begin(), value.end());
  ASSERT_EQ(TK_OK, h->registry_set(h, key, std::char_traits<char32_t>::length(key), 1, TK_REG_TEXT, text.c_str(),
                                   (text.size() + 1) * sizeof(char32_t), 0, 0));
}

// The access method block is built by hand with just the kernel handle, its journal and the
// running pool. The extension hangs on that block once it is loaded, so each test starts without
// one. Ciphers made through make() belong to the test, which destroys them in its body, before
// TearDown releases the extension.
class CipherExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    kernel_ = Exported_TKHandle;
    // This has to stop the setup, since the journal is read through the handle two lines below.
    ASSERT_NE(nullptr, kernel_);
    amcb_.kernel = kernel_;
    amcb_.journal = kernel_->journal;
    amcb_.pool = v_global_gcb_anchor->running_pool;
  }
  void TearDown() override {
    // A test that loaded no extension leaves the pointer null, and then there is nothing to
    // release.
    if (auto *ck = static_cast<CiphkitExtension *>(amcb_.cipher_extension)) ck->header.release(&ck->header);
  }
  // Called before the ciphers are made, so that the server finds its certificate and key and the
  // client its authorities.
  void certificates() {
    const zyntest::TestCertificates &certs = zyntest::test_certificates();
    ASSERT_EQ("", certs.failure);
    set_registry(kernel_, U"SSLCERTLOC", certs.server_cert);
    set_registry(kernel_, U"SSLPVTKEYLOC", certs.server_key);
    set_registry(kernel_, U"SSLPVTKEYPASS", certs.key_password);
    set_registry(kernel_, U"SSLCALISTLOC", certs.ca);
  }
  // A failure is recorded but does not stop the test, and null comes back, so callers check the
  // result before they go through its ops.
  LinkCipher *make(const char *name) {
    LinkCipher *c = nullptr;
    EXPECT_EQ(0, newCipher(&amcb_, name, static_cast<int32_t>(strlen(name)), &c, 0)) << name;
    return c;
  }
  // Output bytes go back through the ops of the same cipher that filled them, once the test has
  // copied what it needs.
  static void give_back(LinkCipher *c, CipherBytes *b) { c->ops->release(c, b); }

  TKHandle *kernel_ = nullptr;
  AMCB amcb_{};
};

TEST_F(CipherExtension, LoadedOnceForTheAccessMethod) {
  AMCB bare{};
  EXPECT_EQ(nullptr, cipher_extension(&bare)) << "no kernel handle";
  EXPECT_EQ(nullptr, cipher_extension(nullptr));
  CiphkitExtension *ck = cipher_extension(&amcb_);
  ASSERT_NE(nullptr, ck);
  EXPECT_EQ(ck, cipher_extension(&amcb_)) << "kept, not loaded again";
  LinkCipher *c = nullptr;
  // The name is a good one and 13 is its full length, so the missing extension is the only reason
  // left for this refusal.
  EXPECT_EQ(RC_RLINK_NO_NAME, newCipher(&bare, "TLS12-AES-GCM", 13, &c, 0)) << "no extension";
  for (const char *name : {"AES256", "", "DES", "NULL"}) {
    EXPECT_EQ(RC_NO_TEXT_CONVERSION, newCipher(&amcb_, name, static_cast<int32_t>(strlen(name)), &c, 0)) << name;
    EXPECT_EQ(nullptr, c);
  }
  // A negative length is refused with the same code as an unknown name.
  EXPECT_EQ(RC_NO_TEXT_CONVERSION, newCipher(&amcb_, "X", -1, &c, 0));
  EXPECT_TRUE(encr_reason(70) && encr_reason(80) && encr_reason(81));
  // 60 and 82 are the near misses on either side of the accepted values, and -80 shows that the
  // sign counts.
  EXPECT_FALSE(encr_reason(0) || encr_reason(60) || encr_reason(82) || encr_reason(-80));
}

TEST_F(CipherExtension, TlsContextThroughTheLinkInterface) {
  certificates();
  LinkCipher *client = make("TLS12-AES-GCM");
  LinkCipher *server = make("TLS12-AES-GCM");
  ASSERT_TRUE(client && server);
  EXPECT_EQ(kCipherNeedsContext, client->flags);
  CipherBytes out;
  bool client_again = true, server_again = true;
  // The server is started with no token before the client has spoken. What it gives out here is
  // released without being passed on.
  ASSERT_EQ(0, server->ops->accept(server, nullptr, 0, &out, &server_again));
  give_back(server, &out);
  std::string to_server, to_client;
  // Both flags start true and each side clears its own. The limit of 8 rounds turns a handshake
  // that does not end into a failed assertion after the loop, not a hang.
  for (int round = 0; round < 8 && (client_again || server_again); round++) {
    if (client_again) {
      // In the first round to_client is still empty, so the client starts from a token of length
      // 0.
      ASSERT_EQ(0, client->ops->initiate(client, reinterpret_cast<const uint8_t *>(to_client.data()),
                                         static_cast<int64_t>(to_client.size()), "localhost", &out, &client_again));
      // The token is copied before the bytes go back, because out is filled again by the other
      // side.
      to_server.assign(reinterpret_cast<char *>(out.bytes), static_cast<size_t>(out.length));
      give_back(client, &out);
    }
    // The server runs after the client in the same round, so the client's last token still reaches
    // it when the client has just finished.
    if (server_again && !to_server.empty()) {
      ASSERT_EQ(0, server->ops->accept(server, reinterpret_cast<const uint8_t *>(to_server.data()),
                                       static_cast<int64_t>(to_server.size()), &out, &server_again));
      to_client.assign(reinterpret_cast<char *>(out.bytes), static_cast<size_t>(out.length));
      give_back(server, &out);
    }
  }
  ASSERT_FALSE(client_again || server_again);
  const std::string secret = "fixture-user secret-password";
  ASSERT_EQ(0, client->ops->wrap(client, reinterpret_cast<const uint8_t *>(secret.data()),
                                 static_cast<int64_t>(secret.size()), &out));
  const std::string block(reinterpret_cast<char *>(out.bytes), static_cast<size_t>(out.length));
  give_back(client, &out);
  EXPECT_EQ(std::string::npos, block.find("secret-password"));
  // One unwrap can yield both plain data and a token for the partner, so both are given back,
  // whatever their length.
  CipherBytes data, reply;
  ASSERT_EQ(0, server->ops->unwrap(server, reinterpret_cast<const uint8_t *>(block.data()),
                                   static_cast<int64_t>(block.size()), &data, &reply));
  EXPECT_EQ(secret, std::string(reinterpret_cast<char *>(data.bytes), static_cast<size_t>(data.length)));
  give_back(server, &data);
  give_back(server, &reply);
  // Starting from true shows that close_step itself clears the flag: one step is enough on this
  // side, and it yields a closing token.
  bool more = true;
  ASSERT_EQ(0, client->ops->close_step(client, nullptr, 0, &out, &more));
  EXPECT_GT(out.length, 0);
  EXPECT_FALSE(more);
  give_back(client, &out);
  client->ops->destroy(client);
  server->ops->destroy(server);
}

TEST_F(CipherExtension, FailuresBecomeMessagesWithTheCiphersText) {
  set_registry(kernel_, U"SSLCALISTLOC", "/nonexistent/ca.pem");
  LinkCipher *client = make("TLS12-CHACHA20-POLY1305");
  ASSERT_NE(nullptr, client);
  CipherBytes out;
  bool again = false;
  const int32_t status = client->ops->initiate(client, nullptr, 0, "localhost", &out, &again);
  EXPECT_EQ(RC_CIPHER_FAILED, status);
  // vqeamer turns the cipher's status into the link's return code and leaves the message
  // substitutions behind: number 0 holds the status, number 1 the cipher's own text.
  EXPECT_EQ(RC_RLINK_NO_NAME, vqeamer(&amcb_, client, status));
  const char *text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(0, wrgtsub(nullptr, 1, &text, &length));
  EXPECT_NE(std::string::npos, std::string(text, static_cast<size_t>(length)).find("certificate authorities"));
  ASSERT_EQ(0, wrgtsub(nullptr, 0, &text, &length));
  ASSERT_EQ(4, length);
  int32_t word = 0;
  // Substitution 0 is the status as four raw bytes, not digits. It is copied out because a char
  // pointer promises no alignment for an int32_t.
  memcpy(&word, text, 4);
  EXPECT_EQ(status, word);
  client->ops->destroy(client);
}

TEST_F(CipherExtension, ASealingCipherWithoutItsKeyRefusesToWork) {
  // SEALKEY names no option of this session and SEALKEYLOC no key file:
  // setEAMParms gives the cipher no value, and it takes no side rather
  // than protect with no key.
  LinkCipher *sealed = make("SEALED-CHACHA20-POLY1305");
  LinkCipher *tls = make("TLS12-AES-GCM");
  ASSERT_TRUE(sealed && tls);
  EXPECT_EQ(0u, sealed->flags) << "no security context of its own";
  // The missing key is no error at this point. It shows only when the cipher is asked to work, in
  // accept and wrap below.
  EXPECT_EQ(0, setEAMParms(&amcb_, sealed));
  EXPECT_EQ(0, setEAMParms(&amcb_, tls)) << "TLS takes no parameters";
  CipherBytes out;
  bool again = true;
  EXPECT_EQ(RC_CIPHER_STATE, sealed->ops->accept(sealed, nullptr, 0, &out, &again));
  EXPECT_EQ(RC_CIPHER_STATE, sealed->ops->wrap(sealed, reinterpret_cast<const uint8_t *>("x"), 1, &out));
  // A refused wrap hands out no bytes, so the plain "x" cannot be taken for a protected block and
  // there is nothing to give back.
  EXPECT_EQ(nullptr, out.bytes);
  for (LinkCipher *c : {sealed, tls}) c->ops->destroy(c);
}

}  // namespace
}  // namespace rlinkcipherextensiontest
