// Root's external files in a folder anyone may write (sticky, as /tmp is),
// among links and files another user planted there, in a booted supervisor:
// DISK names opened for output and append, standalone host handles, copies
// and new folders. After each call root's own files are as they were,
// nothing was made through a link that user planted, and no file that
// holds root's data belongs to that user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "extio_files.h"
#include "extio_host.h"
#include "extio_members.h"
#include "extio_services.h"
#include "name_fixture.h"
#include "other_user.h"
#include "rc_extio.h"
#include "shared_folder.h"

namespace {

using xiotest::Field;
using xiotest::NameTest;

constexpr char kRootData[] = "root's data";
constexpr char kSecret[] = "root's secret";


class PlantedFiles : public NameTest {
 protected:
  void SetUp() override {
    NameTest::SetUp();
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
    ASSERT_TRUE(zyntest::write_file(secret_, kSecret, 0600));
  }
  // Writes root's data into the shared folder's `name` through a DISK name
  // opened with `mode`: the open's code.
  int32_t write_through_name(const std::string &name, uint32_t mode) {
    Field f("PLANTED");
    const std::string phys = shared_ / name;
    EXPECT_EQ(0, wxasgn(f.bytes, reb, "DISK    ", phys.data(), static_cast<int32_t>(phys.size()), nullptr));
    XioOpenRequest request{mode, kRecfmV, 80};
    FCB *file = nullptr;
    const int32_t rc = wxopen(&file, f.bytes, reb, &request);
    if (rc == 0) {
      EXPECT_EQ(0, wxwrite(file, kRootData, sizeof kRootData - 1, 0));
      EXPECT_EQ(0, wxclose(file));
    }
    EXPECT_EQ(0, wxdasgn(f.bytes, reb));
    return rc;
  }
  // The same through a standalone host handle.
  int32_t write_through_handle(const std::string &name, uint32_t mode) {
    const std::string path = shared_ / name;
    HostFileHandle *h = nullptr;
    uint32_t lock = kHxLockExclusive;
    const int32_t rc = hx_disk_open(&h, path.data(), static_cast<int32_t>(path.size()), mode, &lock);
    if (rc == 0) {
      int64_t count = 0;
      EXPECT_EQ(0, hx_disk_write(h, kRootData, sizeof kRootData - 1, &count));
      EXPECT_EQ(0, hx_disk_close(h));
    }
    return rc;
  }
  // Root's secret as it was, and root's data only in root's files.
  void expect_nothing_leaked(const std::string &what) {
    EXPECT_EQ(kSecret, zyntest::read_file(secret_)) << what;
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kRootData)) << what;
  }
  zyntest::SharedFolder shared_;
  std::string secret_ = shared_.mine("secret");
};

// A DISK name opened for output or append, and a standalone handle opened
// for output, update or append, at a planted name: refused, and nothing
// changes; at a free name or root's own link the open goes on.
TEST_F(PlantedFiles, OutputOpensAtPlantedNames) {
  struct Plant {
    const char *what;
    std::function<void(const std::string &name)> plant;
  } plants[] = {
      {"a dangling link", [&](const std::string &n) { shared_.link(n, shared_.mine(n + ".made")); }},
      {"a link to root's file", [&](const std::string &n) { shared_.link(n, secret_); }},
      {"another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }},
  };
  struct Open {
    const char *what;
    std::function<int32_t(const std::string &name)> open;
    int32_t refused;
  } opens[] = {
      {"DISK output", [&](const std::string &n) { return write_through_name(n, kModeOutput); }, RC_XIO_NO_ACCESS},
      {"DISK append", [&](const std::string &n) { return write_through_name(n, kModeAppend); }, RC_XIO_NO_ACCESS},
      {"handle output", [&](const std::string &n) { return write_through_handle(n, kHxModeOutput); }, EACCES},
      {"handle update", [&](const std::string &n) { return write_through_handle(n, kHxModeUpdate); }, EACCES},
      {"handle append", [&](const std::string &n) { return write_through_handle(n, kHxModeAppend); }, EACCES},
  };
  int i = 0;
  for (const Plant &p : plants) {
    for (const Open &o : opens) {
      const std::string what = std::string(o.what) + " at " + p.what;
      const std::string name = "out" + std::to_string(i++);
      p.plant(name);
      const auto before = zyntest::entries_below(shared_.path());
      EXPECT_EQ(o.refused, o.open(name)) << what;
      EXPECT_EQ(before, zyntest::entries_below(shared_.path())) << what;
      EXPECT_FALSE(access(shared_.mine(name + ".made").c_str(), F_OK) == 0) << what << ": made through the link";
      expect_nothing_leaked(what);
    }
  }
  EXPECT_EQ(0, write_through_name("free", kModeOutput));
  EXPECT_EQ(std::string(kRootData) + "\n", zyntest::read_file(shared_ / "free"));
  const std::string own = shared_.mine("own");
  ASSERT_EQ(0, symlink(own.c_str(), (shared_ / "own").c_str()));
  EXPECT_EQ(0, write_through_name("own", kModeOutput)) << "root's own link";
  EXPECT_EQ(std::string(kRootData) + "\n", zyntest::read_file(own));
  expect_nothing_leaked("root's own names");
}

// A copy whose target is another user's link or file in the shared
// folder: written to a new file of root's that takes the name, never
// through the link nor into their file. Root's own link at the target is
// followed, and a file of root's keeps its permission bits.
TEST_F(PlantedFiles, CopiesReplaceTheTargetNameNeverWriteThroughIt) {
  const std::string source = shared_.mine("source");
  ASSERT_TRUE(zyntest::write_file(source, kRootData, 0600));
  auto copy = [&](const std::string &name) {
    const std::string to = shared_ / name;
    return wxcopy(source.data(), static_cast<int32_t>(source.size()), to.data(), static_cast<int32_t>(to.size()), reb);
  };
  struct Case {
    const char *what;
    std::function<void(const std::string &)> plant;
  } cases[] = {
      {"a link to root's file", [&](const std::string &n) { shared_.link(n, secret_); }},
      {"a dangling link", [&](const std::string &n) { shared_.link(n, shared_.mine(n + ".made")); }},
      {"another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string name = "copy" + std::to_string(i++);
    c.plant(name);
    EXPECT_EQ(0, copy(name)) << c.what;
    const auto after = zyntest::entries_below(shared_.path());
    ASSERT_EQ(1u, after.count(name)) << c.what;
    const zyntest::FolderEntry &e = after.at(name);
    EXPECT_EQ('f', e.kind) << c.what;
    EXPECT_EQ(0u, e.owner) << c.what;
    EXPECT_EQ(kRootData, e.text) << c.what;
    EXPECT_NE(0, access(shared_.mine(name + ".made").c_str(), F_OK)) << c.what;
    expect_nothing_leaked(c.what);
  }
  const std::string own = shared_.mine("own");
  ASSERT_TRUE(zyntest::write_file(own, "old", 0640));
  ASSERT_EQ(0, symlink(own.c_str(), (shared_ / "own").c_str()));
  EXPECT_EQ(0, copy("own")) << "root's own link";
  EXPECT_EQ(kRootData, zyntest::read_file(own));
  struct stat st {};
  ASSERT_EQ(0, lstat((shared_ / "own").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
  ASSERT_EQ(0, stat(own.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777) << "the target's permission bits stay";
  for (const std::string &name : zyntest::names_in(shared_.path()))
    EXPECT_EQ(std::string::npos, name.find('~')) << "a staged copy left behind: " << name;
}

// "Already there" is an answer for a folder of root's only: another user's
// folder or link at the name is not taken for root's own.
TEST_F(PlantedFiles, MakingAFolderWhereAnotherUserMadeOneFirst) {
  char path[1025];
  int32_t n = 0;
  auto make = [&](const std::string &name) {
    return wxmkdir(path, &n, shared_.path().data(), static_cast<int32_t>(shared_.path().size()), name.data(),
                   static_cast<int32_t>(name.size()), nullptr, nullptr);
  };
  ASSERT_TRUE(shared_.folder("theirs", 0777));
  ASSERT_TRUE(shared_.link("linked", shared_.private_folder()));
  EXPECT_EQ(RC_XIO_EXISTS, make("theirs"));
  EXPECT_EQ(shared_ / "theirs", xiotest::substitution());
  EXPECT_EQ(RC_XIO_EXISTS, make("linked"));
  EXPECT_EQ(0, make("mine"));
  EXPECT_EQ(RC_XIO_ALREADY_THERE, make("mine"));
  struct stat st {};
  ASSERT_EQ(0, lstat((shared_ / "mine").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0u, st.st_uid);
}

}  // namespace
