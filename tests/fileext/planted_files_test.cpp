// Lock requests that may write, made by root in a folder anyone may write
// (sticky, as /tmp is) among links and files another user planted there:
// nothing is created or written through a link that user made, no file of
// that user is filled with root's data, and root's own files stay as they
// were; what the caller or root put there itself is still reached.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "lkmgr_fixture.h"
#include "other_user.h"
#include "shared_folder.h"

namespace lkmgrtest {
namespace {

constexpr char kRootData[] = "root's data";

constexpr char kSecret[] = "root's secret";

class PlantedFiles : public LkmgrTest {
 protected:
  void SetUp() override {
    LkmgrTest::SetUp();
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
  }
  // Requests `name` of the shared folder; when granted, writes root's data
  // through the descriptor and releases it. Whether it was granted.
  bool request(const std::string &path, uint32_t flags, uint32_t type) {
    LockHandle *lh = get(path, type, flags);
    if (!lh) return false;
    if ((flags & O_ACCMODE) != O_RDONLY) {
      EXPECT_EQ(static_cast<ssize_t>(sizeof kRootData - 1), write(descriptor(lh), kRootData, sizeof kRootData - 1));
    }
    EXPECT_EQ(TK_OK, release(lh));
    return true;
  }
  zyntest::SharedFolder shared_;
};

constexpr uint32_t kOutput = O_RDWR | O_CREAT | O_TRUNC, kAppend = O_WRONLY | O_APPEND | O_CREAT,
                   kUpdate = O_RDWR, kInput = O_RDONLY;

TEST_F(PlantedFiles, WritingOpensNeverGoThroughAnotherUsersLinkOrIntoTheirFile) {
  const std::string secret = shared_.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, kSecret, 0600));
  struct Case {
    const char *what;
    std::function<void(const std::string &name)> plant;
    uint32_t flags;
    uint32_t type;
    bool granted;
  } cases[] = {
      {"output at a dangling link", [&](const std::string &n) { shared_.link(n, shared_.mine(n + ".made")); },
       kOutput, 2, false},
      {"output at a link to root's file", [&](const std::string &n) { shared_.link(n, secret); }, kOutput, 2, false},
      {"append at a link to root's file", [&](const std::string &n) { shared_.link(n, secret); }, kAppend, 2, false},
      {"update at a link to root's file", [&](const std::string &n) { shared_.link(n, secret); }, kUpdate, 2, false},
      {"output at a chain of links",
       [&](const std::string &n) {
         shared_.link(n + ".hop", secret);
         shared_.link(n, shared_ / (n + ".hop"));
       },
       kOutput, 2, false},
      {"output into another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }, kOutput,
       2, false},
      {"append into another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }, kAppend,
       0, false},
      {"update of another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }, kUpdate,
       18, false},
      {"output at a free name", [](const std::string &) {}, kOutput, 2, true},
      {"input through another user's link", [&](const std::string &n) { shared_.link(n, secret); }, kInput, 1, true},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "out" + std::to_string(i++);
    c.plant(name);
    const auto before = zyntest::entries_below(shared_.path());
    EXPECT_EQ(c.granted, request(shared_ / name, c.flags, c.type));
    if (!c.granted) {
      EXPECT_EQ(LKMGR_E_ACCESS, last_status);
      EXPECT_EQ(EACCES, last_request->r.error_number);
      EXPECT_EQ(before, zyntest::entries_below(shared_.path())) << "the shared folder as it was";
      EXPECT_FALSE(exists(shared_.mine(name + ".made"))) << "nothing made through the link";
    }
    EXPECT_EQ(kSecret, zyntest::read_file(secret));
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kRootData));
  }
  EXPECT_EQ(lm->nodes, nullptr);
}

// What root put in the shared folder itself is reached as before: its own
// link is followed, also to a file it makes there; another user's file in
// a folder only root may write is root's to fill. An explicit O_NOFOLLOW
// follows no link at all.
TEST_F(PlantedFiles, RootsOwnLinksAndFoldersAreReached) {
  const std::string target = shared_.mine("target");
  ASSERT_TRUE(zyntest::write_file(target, "old", 0600));
  ASSERT_EQ(0, symlink(target.c_str(), (shared_ / "mine").c_str()));
  EXPECT_TRUE(request(shared_ / "mine", kOutput, 2));
  EXPECT_EQ(kRootData, zyntest::read_file(target));

  ASSERT_EQ(0, symlink(shared_.mine("new").c_str(), (shared_ / "dangling").c_str()));
  EXPECT_TRUE(request(shared_ / "dangling", kOutput, 2));
  EXPECT_EQ(kRootData, zyntest::read_file(shared_.mine("new")));

  EXPECT_FALSE(request(shared_ / "mine", kOutput | O_NOFOLLOW, 2));
  EXPECT_EQ(ELOOP, last_request->r.error_number);

  const std::string theirs = shared_.mine("theirs");
  ASSERT_TRUE(zyntest::write_file(theirs, "theirs", 0644));
  ASSERT_EQ(0, chown(theirs.c_str(), zyntest::kOtherUser, zyntest::kOtherUser));
  EXPECT_TRUE(request(theirs, kOutput, 2)) << "a folder nobody else may write";
  EXPECT_EQ(kRootData, zyntest::read_file(theirs));
  EXPECT_EQ(lm->nodes, nullptr);
}

// A file root holds open is one node; a link another user plants to it is
// opened as itself, never through the node's idle descriptor or name.
TEST_F(PlantedFiles, AnotherNameOfAHeldFileIsCheckedAsItself) {
  const std::string secret = shared_.mine("secret");
  ASSERT_TRUE(zyntest::write_file(secret, kSecret, 0600));
  LockHandle *reader = get(secret, 0, kOutput & ~O_TRUNC);
  ASSERT_NE(reader, nullptr);
  LockHandle *second = get(secret, 0, kOutput & ~O_TRUNC);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TK_OK, release(second));  // its descriptor stays idle
  ASSERT_TRUE(shared_.link("out", secret));
  EXPECT_FALSE(request(shared_ / "out", kOutput & ~O_TRUNC, 0));
  EXPECT_FALSE(request(shared_ / "out", kOutput, 0));
  EXPECT_EQ(TK_OK, release(reader));
  EXPECT_EQ(kSecret, zyntest::read_file(secret));
}

}  // namespace
}  // namespace lkmgrtest
