// Access checks of the security stand-in on a scratch tree with real owners
// and modes. Owners other than the test's own need the superuser (CI runs
// as root); without it those cases are skipped.
#include <sys/stat.h>
#include <unistd.h>

#include "rc_security.h"
#include "scratch_dir.h"
#include "wardex_fixture.h"

namespace wardextest {
namespace {

// Files are given to these numbers while identities are looked up by account name, so the system's
// daemon and bin accounts must carry them. They also serve as group numbers and have to match the
// primary groups.
constexpr uid_t kDaemon = 1, kBin = 2;

class WardexAccess : public WardexFixture {
 protected:
  void SetUp() override {
    WardexFixture::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "files owned by other users need the superuser to make";
    daemon_ = identity_of(U"daemon", U"daemon-pass");
    bin_ = identity_of(U"bin", U"bin pass \u00e9");
    ASSERT_NE(daemon_, nullptr);
    ASSERT_NE(bin_, nullptr);
    // Both users must be able to search the scratch folder, or their checks would be refused there
    // before reaching the file under test.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  }
  void TearDown() override {
    // TearDown also runs when SetUp has skipped or stopped early, so an identity may still be null
    // here.
    if (daemon_) daemon_->release(daemon_);
    if (bin_) bin_->release(bin_);
    WardexFixture::TearDown();
  }
  std::string make(const std::string &name, uid_t uid, gid_t gid, mode_t mode, bool folder = false) {
    std::string path = folder ? dir_.mkdir(name) : dir_.write(name, "x");
    EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
    // The mode is set separately so that the process's umask cannot remove bits from it.
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
  // Mode 1 asks to read, 2 to write, 3 for both, and 0 only whether the path exists. The path goes
  // with its length, so it may contain a zero byte.
  int32_t check(WardexIdentity *id, const std::string &path, int32_t mode) {
    return wx_->check_access(wx_, id, path.data(), static_cast<int32_t>(path.size()), mode, 0, 0);
  }

  zyntest::ScratchDir dir_;
  WardexIdentity *daemon_ = nullptr;
  WardexIdentity *bin_ = nullptr;
};

TEST_F(WardexAccess, OwnerGroupAndOtherBits) {
  std::string own = make("own", kDaemon, 0, 0600);
  std::string group = make("group", 0, kBin, 0640);
  std::string other = make("other", 0, 0, 0604);
  std::string none = make("none", kDaemon, kDaemon, 0000);
  std::string wonly = make("wonly", kDaemon, 0, 0200);
  // Only one set of mode bits counts for each user. On the file with 0640, bin matches the group
  // and gets 4, so reading passes and writing fails, while daemon falls to the last digit, 0, and
  // is refused.
  struct Case {
    const std::string *path;
    WardexIdentity **who;
    int32_t mode;
    int32_t expected;
  } cases[] = {
      {&own, &daemon_, 1, 0},
      {&own, &daemon_, 2, 0},
      {&own, &daemon_, 3, 0},
      {&own, &bin_, 1, SEC_E_ACCESS_DENIED},
      {&group, &bin_, 1, 0},  // through the primary group
      {&group, &bin_, 2, SEC_E_ACCESS_DENIED},
      {&group, &daemon_, 1, SEC_E_ACCESS_DENIED},
      {&other, &daemon_, 1, 0},
      {&other, &bin_, 2, SEC_E_ACCESS_DENIED},
      {&none, &daemon_, 1, SEC_E_ACCESS_DENIED},  // the owner's bits decide, not the others'
      {&wonly, &daemon_, 2, 0},
      {&wonly, &daemon_, 3, SEC_E_ACCESS_DENIED},  // both asked: both needed
      {&own, &daemon_, 0, 0},                      // existence only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(*c.path + " mode " + std::to_string(c.mode) + ((*c.who == daemon_) ? " daemon" : " bin"));
    EXPECT_EQ(check(*c.who, *c.path, c.mode), c.expected);
  }
}

TEST_F(WardexAccess, FoldersOnTheWayMustBeSearchable) {
  std::string closed = make("closed", 0, 0, 0700, true);
  std::string inside = make("closed/open", kDaemon, kDaemon, 0666);
  EXPECT_EQ(check(daemon_, inside, 1), SEC_E_ACCESS_DENIED);
  // 0711 adds search but not read permission for others, and that is enough to reach a file whose
  // name is known.
  ASSERT_EQ(chmod(closed.c_str(), 0711), 0);
  EXPECT_EQ(check(daemon_, inside, 1), 0);
  // A file in the middle of a path is no folder.
  EXPECT_EQ(check(daemon_, inside + "/x", 1), SEC_E_NOT_FOUND);
}

TEST_F(WardexAccess, NewPathsNeedAWritableFolder) {
  std::string mine = make("mine", kDaemon, kDaemon, 0755, true);
  // For a missing file the folder decides: 0755 lets its owner create files there, while bin may
  // only list and search. Reading a missing file, or writing below a missing folder, is answered
  // as not found.
  EXPECT_EQ(check(daemon_, mine + "/new", 2), 0);
  EXPECT_EQ(check(bin_, mine + "/new", 2), SEC_E_ACCESS_DENIED);
  EXPECT_EQ(check(daemon_, mine + "/new", 1), SEC_E_NOT_FOUND);
  EXPECT_EQ(check(daemon_, mine + "/no/new", 2), SEC_E_NOT_FOUND);
}

TEST_F(WardexAccess, SymbolicLinksAreFollowedToTheRealFile) {
  std::string target = make("target", kDaemon, kDaemon, 0600);
  std::string link = dir_ / "link";
  // The link is made by the superuser, so access for daemon can only come from the target's owner
  // and its mode 0600.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(check(daemon_, link, 3), 0);
  EXPECT_EQ(check(bin_, link, 1), SEC_E_ACCESS_DENIED);
}

TEST_F(WardexAccess, TheSuperuserReadsAndWritesEverything) {
  std::string none = make("none", kDaemon, kDaemon, 0000);
  WardexIdentity *own = nullptr;
  // This is the identity of the test process, which is the superuser because SetUp skips the test
  // otherwise.
  ASSERT_EQ(wx_->own_identity(wx_, nullptr, &own), 0);
  EXPECT_EQ(check(own, none, 3), 0);
  own->release(own);
}

TEST_F(WardexAccess, MalformedRequests) {
  std::string own = make("own", kDaemon, 0, 0600);
  // The part before the zero byte names a file that daemon may read, so a check that stopped there
  // would wrongly succeed.
  std::string with_nul = own + std::string(1, '\0') + "x";
  std::string huge(5000, 'a');
  EXPECT_EQ(check(daemon_, own, 4), SEC_E_BAD_REQUEST);
  EXPECT_EQ(check(daemon_, own, -1), SEC_E_BAD_REQUEST);
  EXPECT_EQ(check(daemon_, with_nul, 1), SEC_E_BAD_REQUEST);
  EXPECT_EQ(check(daemon_, huge, 1), SEC_E_BAD_REQUEST);
  EXPECT_EQ(check(nullptr, own, 1), SEC_E_BAD_REQUEST);
  EXPECT_EQ(wx_->check_access(wx_, daemon_, own.data(), 0, 1, 0, 0), SEC_E_BAD_REQUEST);
  EXPECT_EQ(wx_->check_access(wx_, daemon_, own.data(), -5, 1, 0, 0), SEC_E_BAD_REQUEST);
  // Only the given length counts: a longer buffer names the shorter path.
  std::string longer = own + "/ignored";
  // The full text would lead through a plain file and be answered as not found, so a result of 0
  // shows that reading stopped at the given length, although no terminator stands there.
  EXPECT_EQ(wx_->check_access(wx_, daemon_, longer.data(), static_cast<int32_t>(own.size()), 1, 0, 0), 0);
}

}  // namespace
}  // namespace wardextest
