// The supervisor's password check and the shared verifier under it, against
// the test shadow file (hashes made by `openssl passwd -6` and `-5`).
#include <gtest/gtest.h>

#include <crypt.h>

#include <memory>
#include <string>

#include "boot_gcb.h"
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
