// The security stand-in's instance layout, sign-on and identity operations.
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rc_kernel.h"
#include "rc_security.h"
#include "scratch_dir.h"
#include "wardex_fixture.h"

namespace wardextest {
namespace {

using WardexSignOn = WardexFixture;

// Reads the instance at fixed byte offsets instead of through the struct's members, so a member
// that moves in the declaration fails here even though code using its name would still compile.
TEST_F(WardexSignOn, InstanceKeepsTheFixedFieldsTheSecurityOptionsRead) {
  auto *bytes = reinterpret_cast<const uint8_t *>(wx_);
  int32_t at72, at232, at236;
  // Copying the bytes avoids reading an int32_t through a pointer to another type.
  memcpy(&at72, bytes + 72, 4);
  memcpy(&at232, bytes + 232, 4);
  memcpy(&at236, bytes + 236, 4);
  EXPECT_EQ(at72, 232);
  EXPECT_EQ(at232, 8648);
  EXPECT_EQ(at236, 1) << "the host's own provider; the installation root names no others";
  uint64_t major = 0, minor = 0, patch = 0;
  ASSERT_EQ(wx_->header.version(&wx_->header, &major, &minor, &patch), 0);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 1u);
  EXPECT_NE(wx_->header.release, nullptr);  // the loader's, third slot
  ASSERT_NE(wx_->providers[0].name, nullptr);
  EXPECT_EQ(std::u32string(wx_->providers[0].name, wx_->providers[0].name_length), U"LOCAL");
}

TEST_F(WardexSignOn, StatusesForEachKindOfAccount) {
  // The man rows fix an order: the right password gives SEC_E_EXPIRED and a wrong one
  // SEC_E_REFUSED, so expiry is told only to someone who knows the password. The daemon rows that
  // differ by one missing or one trailing character show that passwords are compared whole,
  // without trimming.
  struct Case {
    const char32_t *user;
    const char32_t *password;
    TKStatus expected;
    // Not looked at in rows that expect a failure; the 0 there is only a filler.
    uint32_t uid;  // of the current identity after a success
  } cases[] = {
      {U"daemon", U"daemon-pass", 0, 1},           // SHA-512 hash
      {U"bin", U"bin pass \u00e9", 0, 2},           // SHA-256 hash, non-ASCII password as UTF-8
      {U"daemon", U"daemon-pas", SEC_E_REFUSED, 0},
      {U"daemon", U"daemon-pass ", SEC_E_REFUSED, 0},
      {U"daemon", U"", SEC_E_REFUSED, 0},
      {U"bin", U"bin pass e", SEC_E_REFUSED, 0},
      {U"sys", U"sys-pass", SEC_E_ACCOUNT, 0},     // "!" before a right hash
      {U"sync", U"", SEC_E_ACCOUNT, 0},             // "*"
      {U"games", U"", SEC_E_ACCOUNT, 0},            // empty hash: never a pass
      {U"man", U"man-pass", SEC_E_EXPIRED, 0},      // account expired in 1970
      {U"man", U"wrong", SEC_E_REFUSED, 0},
      {U"ghost", U"ghost-pass", SEC_E_REFUSED, 0},  // in the file, not a user of the host
      {U"lp", U"not-a-hash", SEC_E_REFUSED, 0},     // crypt_r fails on the stored field
      {U"nosuchuser", U"x", SEC_E_REFUSED, 0},
      {U"daemon:", U"daemon-pass", SEC_E_REFUSED, 0},
      {U"SRV\\daemon", U"daemon-pass", 0, 1},       // qualified by a server
      {U"realm/bin", U"bin pass \u00e9", 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.user, c.user + std::char_traits<char32_t>::length(c.user)));
    // Drops whatever an earlier row left current, so the check for SEC_E_NO_IDENTITY below speaks
    // for this row alone.
    ASSERT_EQ(wx_->sign_on(wx_, nullptr, nullptr, nullptr), 0);  // clear
    EXPECT_EQ(sign_on(c.user, c.password), c.expected);
    WardexIdentity *id = nullptr;
    TKStatus rc = wx_->current_identity(wx_, &id);
    if (c.expected == 0) {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(id->uid, c.uid);
      // The accounts that succeed, daemon and bin, have equal user and group numbers (1 and 2), so
      // one column serves both checks.
      EXPECT_EQ(id->gid, c.uid);
      std::string name(c.user, c.user + std::char_traits<char32_t>::length(c.user));
      // The qualifier is set aside only for finding the account: "SRV\daemon" gives uid 1 but
      // keeps its full name in the identity.
      EXPECT_EQ(std::string(id->name), name);  // the name as given
      // current_identity hands out a reference of the caller's own, which has to be released once.
      EXPECT_EQ(id->release(id), 0);
    } else {
      EXPECT_EQ(rc, SEC_E_NO_IDENTITY);  // a refusal leaves nothing current
    }
  }
}

TEST_F(WardexSignOn, MalformedCredentialsAreRefusedAsBadRequests) {
  // Three texts that are not valid: a zero inside the counted length, a lone surrogate, and
  // 0x110000, one past the last Unicode code point.
  const char32_t with_nul[] = {U'd', 0, U'x'};
  const char32_t surrogate[] = {U'd', 0xD800};
  const char32_t too_big[] = {U'd', 0x110000};
  // The last two records have valid text but bad lengths: an empty user name and a password length
  // of -1.
  WardexCredential records[5] = {};
  records[0] = {with_nul, 3, U"p", 1, nullptr, 0};
  records[1] = {surrogate, 2, U"p", 1, nullptr, 0};
  records[2] = {U"daemon", 6, too_big, 2, nullptr, 0};
  records[3] = {U"daemon", 0, U"p", 1, nullptr, 0};
  records[4] = {U"daemon", 6, U"p", -1, nullptr, 0};
  for (const WardexCredential &r : records) EXPECT_EQ(wx_->sign_on(wx_, &r, nullptr, nullptr), SEC_E_BAD_REQUEST);
  WardexIdentity *id = nullptr;
  // A null credential is an error here, while sign_on takes null as a request to restore or clear
  // the current identity.
  EXPECT_EQ(wx_->create_identity(wx_, nullptr, &id), SEC_E_BAD_REQUEST);
  EXPECT_EQ(id, nullptr);
}

TEST_F(WardexSignOn, RestoreAndClearTheCurrentIdentity) {
  WardexIdentity *none = nullptr;
  EXPECT_EQ(wx_->current_identity(wx_, &none), SEC_E_NO_IDENTITY);
  ASSERT_EQ(sign_on(U"daemon", U"daemon-pass"), 0);
  WardexIdentity *daemon = nullptr;
  ASSERT_EQ(wx_->current_identity(wx_, &daemon), 0);
  // Replaces the current identity while the test still holds its reference to daemon, which must
  // stay usable for the restore.
  ASSERT_EQ(sign_on(U"bin", U"bin pass \u00e9"), 0);
  // Back to daemon through the same operation, then nothing.
  ASSERT_EQ(wx_->sign_on(wx_, nullptr, daemon, nullptr), 0);
  WardexIdentity *now = nullptr;
  ASSERT_EQ(wx_->current_identity(wx_, &now), 0);
  // Restoring puts back the very same object and not a copy of it.
  EXPECT_EQ(now, daemon);
  EXPECT_EQ(now->release(now), 0);
  ASSERT_EQ(wx_->sign_on(wx_, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(wx_->current_identity(wx_, &now), SEC_E_NO_IDENTITY);
  // The caller's reference outlives the current one.
  EXPECT_EQ(daemon->uid, 1u);
  // Gives back the reference taken by the first current_identity; the one taken through now was
  // released separately.
  EXPECT_EQ(daemon->release(daemon), 0);
}

TEST_F(WardexSignOn, OwnIdentityIsTheProcesssRealUser) {
  WardexIdentity *own = nullptr;
  ASSERT_EQ(wx_->own_identity(wx_, nullptr, &own), 0);
  EXPECT_EQ(own->uid, getuid());
  EXPECT_EQ(own->gid, getgid());
  EXPECT_EQ(own->release(own), 0);
}

// Compares the two ways of checking a password: create_identity returns the identity to its caller
// only, while sign_on also makes it current for the instance.
TEST_F(WardexSignOn, CreatedIdentityIsNotMadeCurrent) {
  WardexIdentity *bin = identity_of(U"bin", U"bin pass \u00e9");
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->uid, 2u);
  WardexIdentity *none = nullptr;
  EXPECT_EQ(wx_->current_identity(wx_, &none), SEC_E_NO_IDENTITY);
  // This gives up the only reference the test took, so the second release has to report an error
  // instead of succeeding again.
  EXPECT_EQ(bin->release(bin), 0);
  // A released identity is no longer one.
  EXPECT_EQ(bin->release(bin), SEC_E_BAD_REQUEST);
}

class WardexWithoutDatabase : public WardexFixture {
 protected:
  // The base class calls this from SetUp, after construction, so the override is in effect and
  // dir_ exists. Nothing writes "missing"; loading still succeeds and the error appears at
  // sign-on.
  std::string shadow() const override { return dir_ / "missing"; }
  zyntest::ScratchDir dir_;
};

TEST_F(WardexWithoutDatabase, AnUnreadableDatabaseIsNotARefusal) {
  EXPECT_EQ(sign_on(U"daemon", U"daemon-pass"), SEC_E_DATABASE);
}

TEST_F(WardexSignOn, IdentitiesFromSeveralThreads) {
  // Makes sure there is a current identity from the start. The threads only replace it and never
  // clear it, so SEC_E_NO_IDENTITY would be a real failure.
  ASSERT_EQ(sign_on(U"daemon", U"daemon-pass"), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        WardexIdentity *id = nullptr;
        // Adding t makes neighbouring threads use different operations in the same round. Swaps
        // fall on even rounds, so threads 0 and 2 install their own identity while 1 and 3 put
        // back the one they just read.
        TKStatus rc = (i + t) % 2 ? wx_->current_identity(wx_, &id) : wx_->own_identity(wx_, nullptr, &id);
        if (rc != 0 || !id) {
          ++failures;
          // There is no identity to install or release after a failure.
          continue;
        }
        // Swap the current identity while others read it.
        if (i % 50 == 0 && wx_->sign_on(wx_, nullptr, id, nullptr) != 0) ++failures;
        // Comes after the swap because sign_on needs a live identity; from then on the instance
        // must hold a reference of its own.
        if (id->release(id) != 0) ++failures;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(WardexSignOn, ManyIdentitiesHeldAtOnceFromSeveralThreads) {
  // Far more live identities than the pool's first chunk holds, made and
  // then released from four threads at once.
  constexpr int kPerThread = 400;
  // One list for each thread, sized beforehand, so the threads append without a lock.
  std::vector<std::vector<WardexIdentity *>> held(4);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        WardexIdentity *id = nullptr;
        if (wx_->own_identity(wx_, nullptr, &id) != 0 || !id || id->uid != getuid()) ++failures;
        if (id) held[t].push_back(id);
      }
    });
  }
  // All makers finish before any release begins, so 4 times 400, or 1,600, identities are alive
  // together.
  for (auto &th : threads) th.join();
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The lists are released by new threads, so no identity is given back by the thread that
      // made it.
      for (WardexIdentity *id : held[t])
        if (id->release(id) != 0) ++failures;
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace wardextest
