// The supervisor's password check and the shared verifier under it, against
// the test shadow file (hashes made by `openssl passwd -6` and `-5`).
#include <gtest/gtest.h>

#include <crypt.h>

#include <memory>
#include <string>

#include "base_gcb.h"
#include "boot_password_check.h"
#include "memory_booted.h"
#include "memory_gcb.h"
#include "memory_services.h"
#include "rc_common.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "util_passwords.h"

namespace {

namespace pw = zyn::passwords;

class PasswordCheck : public zyntest::MemoryBootedTest {
 protected:
  zyntest::ScopedEnv env_{{{"ZYN_SHADOW_FILE", ZYN_TEST_SHADOW_FIXTURE}}};
};

TEST_F(PasswordCheck, UsersOfTheSystemAgainstTheShadowFile) {
  struct Case {
    const char *user;
    const char *password;
    int32_t expected;
  } cases[] = {
      {"daemon", "daemon-pass", 0},
      {"bin", "bin pass \xc3\xa9", 0},
      {"daemon", "daemon-pass\n", RC_INTERNAL},
      {"daemon", "", RC_INTERNAL},
      {"sys", "sys-pass", RC_INTERNAL},      // locked
      {"sync", "", RC_INTERNAL},             // "*"
      {"games", "", RC_INTERNAL},            // empty hash
      {"man", "man-pass", RC_INTERNAL},      // expired account
      {"lp", "not-a-hash", RC_INTERNAL},     // crypt_r fails
      {"ghost", "ghost-pass", RC_INTERNAL},  // not a user of the system
      {"nosuchuser", "x", RC_INTERNAL},
      {"root", "", RC_INTERNAL},             // in the user database, not in the file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(hvverfy(c.user, c.password), c.expected);
  }
  EXPECT_EQ(hvverfy(nullptr, "x"), RC_INTERNAL);
  EXPECT_EQ(hvverfy("daemon", nullptr), RC_INTERNAL);
}

// Every answer costs one hash of a method's kind, whatever the path, so
// that its time does not tell a known user from an unknown one or a locked
// account from a wrong password: a refusal with nothing to check hashes
// for its time, and so does one after a hash of the old kind, which costs
// next to nothing.
TEST_F(PasswordCheck, EveryAnswerCostsOneHash) {
  struct Case {
    const char *user;
    const char *password;
    uint64_t real, dummy;  // hashes against the stored one, and for time alone
  } cases[] = {
      {"daemon", "daemon-pass", 1, 0},  // accepted
      {"daemon", "wrong", 1, 0},
      {"man", "man-pass", 1, 0},        // expired: checked, then refused
      {"ghost", "ghost-pass", 1, 0},    // in the file, not a user of the system
      {"sys", "sys-pass", 0, 1},        // locked
      {"sync", "", 0, 1},               // "*"
      {"games", "", 0, 1},              // empty hash
      {"lp", "not-a-hash", 1, 1},       // no method: taken as an old DES hash
      {"nosuchuser", "x", 0, 1},        // nowhere
      {"root", "", 0, 1},               // in the user database, not in the file
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    pw::HashCounts before = pw::hash_counts();
    hvverfy(c.user, c.password);
    pw::HashCounts after = pw::hash_counts();
    EXPECT_EQ(c.real, after.real - before.real);
    EXPECT_EQ(c.dummy, after.dummy - before.dummy);
  }
  zyntest::ScratchDir dir;
  zyntest::ScopedEnv env({{"ZYN_SHADOW_FILE", dir / "missing"}});
  pw::HashCounts before = pw::hash_counts();
  EXPECT_EQ(RC_INTERNAL, hvverfy("daemon", "daemon-pass"));
  EXPECT_EQ(1u, pw::hash_counts().dummy - before.dummy) << "an unreadable database";
}

TEST_F(PasswordCheck, WithoutStorageTheAnswerIsARefusal) {
  vm_.heap_pool = nullptr;
  EXPECT_EQ(hvverfy("daemon", "daemon-pass"), RC_INTERNAL);
}

TEST_F(PasswordCheck, AnUnreadableDatabaseRefuses) {
  zyntest::ScratchDir dir;
  zyntest::ScopedEnv env({{"ZYN_SHADOW_FILE", dir / "missing"}});
  EXPECT_EQ(hvverfy("daemon", "daemon-pass"), RC_INTERNAL);
}

struct Scratch {
  std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
};

TEST(PasswordVerifier, HashesGivenDirectly) {
  Scratch s;
  const char *sha512 = "$6$qsVYSr00JeZA6X8N$ihDuZr5PwHHCAzxAu.2Avt9FVrozk0A4IqCDd6BCTOUQWCFv3MAXt3ZL8xjye/"
                       "WKiM3i/DtKtjHS.X.ydIEIk.";
  EXPECT_EQ(pw::check_hash(sha512, "daemon-pass", s.data.get()), pw::Verdict::accepted);
  EXPECT_EQ(pw::check_hash(sha512, "daemon-pasS", s.data.get()), pw::Verdict::refused);
  // The hash cut short never matches what crypt_r makes.
  std::string cut(sha512, strlen(sha512) - 1);
  EXPECT_EQ(pw::check_hash(cut.c_str(), "daemon-pass", s.data.get()), pw::Verdict::refused);
  EXPECT_EQ(pw::check_hash((std::string("!") + sha512).c_str(), "daemon-pass", s.data.get()), pw::Verdict::locked);
  EXPECT_EQ(pw::check_hash("*", "", s.data.get()), pw::Verdict::locked);
  EXPECT_EQ(pw::check_hash("", "", s.data.get()), pw::Verdict::locked);
  EXPECT_EQ(pw::check_hash("$9$unknown$method", "x", s.data.get()), pw::Verdict::refused);
  EXPECT_EQ(pw::check_hash(nullptr, "x", s.data.get()), pw::Verdict::refused);
}

// A hash the user database holds itself is checked against, with or
// without the shadow database; the shadow database still says whether the
// account has expired.
TEST(PasswordVerifier, AHashOfTheUserDatabaseItself) {
  Scratch s;
  zyntest::ScratchDir dir;
  const char *sha256 = "$5$R8d2Yw2tal09crqa$9LusPe2CMj0z7zUX.ibkU8VXfrYptArxwtOSQOji2n9";
  std::string path = dir.write("shadow", "old:" + std::string(sha256) + ":19000:0:99999:7::1:\n");
  const std::string missing = dir / "missing";
  const struct {
    const char *what;
    const char *path;
    const char *user;
    const char *password;
    pw::Verdict expected;
  } cases[] = {
      {"no database", missing.c_str(), "bin", "bin pass \xc3\xa9", pw::Verdict::accepted},
      {"no database, wrong", missing.c_str(), "bin", "bin pass", pw::Verdict::refused},
      {"not in the database", path.c_str(), "bin", "bin pass \xc3\xa9", pw::Verdict::accepted},
      {"expired in the database", path.c_str(), "old", "bin pass \xc3\xa9", pw::Verdict::expired},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, pw::verify(c.path, c.user, c.password, s.data.get(), sha256));
  }
  EXPECT_EQ(pw::Verdict::locked, pw::verify(path.c_str(), "bin", "bin pass \xc3\xa9", s.data.get(), "!"));
  EXPECT_EQ(pw::Verdict::unavailable, pw::verify(missing.c_str(), "bin", "bin pass \xc3\xa9", s.data.get()));
}

TEST(PasswordVerifier, ConstantTimeEquality) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {{"", "", true},   {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
               {"ab", "abc", false}, {"", "a", false},    {"xbc", "abc", false}};
  for (const Case &c : cases) EXPECT_EQ(pw::equal_in_constant_time(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(PasswordVerifier, DatabaseLinesAreMatchedWholeAndLongLinesSkipped) {
  zyntest::ScratchDir dir;
  const char *hash = "$5$R8d2Yw2tal09crqa$9LusPe2CMj0z7zUX.ibkU8VXfrYptArxwtOSQOji2n9";
  // A prefix of the user's name, a line longer than the reader's 4,095
  // characters whose rest looks like an entry for "bin" with an empty hash
  // (a refusal if it were taken), then the entry.
  std::string text = "bi:" + std::string(hash) + ":::::::\n" + "x:" + std::string(4093, 'a') + "bin::::::::\n" +
                     "bin:" + hash + ":::::::\n";
  std::string path = dir.write("shadow", text);
  Scratch s;
  EXPECT_EQ(pw::verify(path.c_str(), "bin", "bin pass \xc3\xa9", s.data.get()), pw::Verdict::accepted);
  EXPECT_EQ(pw::verify(path.c_str(), "bin", "", s.data.get()), pw::Verdict::refused);
  EXPECT_EQ(pw::verify(path.c_str(), "b", "bin pass \xc3\xa9", s.data.get()), pw::Verdict::refused);
  EXPECT_EQ(pw::verify(path.c_str(), "", "", s.data.get()), pw::Verdict::refused);
}

}  // namespace
