// Members root writes into a library in a folder anyone may write (sticky,
// as /tmp is), among links and files another user planted there: staging
// files, member names that are links, members another user made first and
// generated member names. After each write root's own files are as they
// were, nothing was made through that user's link, and no file that holds
// root's data belongs to that user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "libio_host.h"
#include "log_lines.h"
#include "open_member_fixture.h"
#include "other_user.h"
#include "shared_folder.h"

namespace libiotest {
namespace {

constexpr char kSecret[] = "root's secret";

class PlantedMembers : public OpenMembers {
 protected:
  void SetUp() override {
    OpenMembers::SetUp();
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
    ASSERT_TRUE(zyntest::write_file(secret_, kSecret, 0600));
    ASSERT_EQ(0, assign("SHARED", shared_.path(), "ZYNE7   ", 0, &shared_lib_));
  }
  // Writes member `name` of the shared library (2 pages): the code of the
  // open, or of the close when the open went through.
  int32_t write_shared(const std::string &name, const char *type = "DATA    ", int gen = 3) {
    MemberOpen *o = request(MEMBER_OPEN_OUTPUT, name, type, shared_lib_);
    if (const int32_t rc = open(o)) return rc;
    buffers(o, 2);
    reserve_pages(o, 2, gen);
    return close(o);
  }
  // What another user's files may not hold: the pages root wrote (their
  // pattern byte, a page's worth) and root's secret.
  void expect_nothing_leaked(const std::string &what) {
    EXPECT_EQ(kSecret, zyntest::read_file(secret_)) << what;
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(std::string(kTestPage, page_byte(1, 3))))
        << what;
    EXPECT_EQ(std::vector<std::string>{}, shared_.others_files_holding(kSecret)) << what;
  }
  zyntest::SharedFolder shared_;
  std::string secret_ = shared_.mine("secret");
  LibraryNameEntry *shared_lib_ = nullptr;
};

// A staging file ("<member file>.lck") planted before the write, as a file
// of that user's or as a link: the write is refused and the planted name
// stays as it was; no member file appears.
TEST_F(PlantedMembers, AStagingFileIsMadeAnewOrNotAtAll) {
  struct Case {
    const char *what;
    std::function<void(const std::string &)> plant;
  } cases[] = {
      {"another user's file", [&](const std::string &n) { shared_.file(n, "theirs", 0666); }},
      {"a link to root's file", [&](const std::string &n) { shared_.link(n, secret_); }},
      {"a dangling link", [&](const std::string &n) { shared_.link(n, shared_.mine(n + ".made")); }},
  };
  int i = 0;
  for (const Case &c : cases) {
    const std::string member = "staged" + std::to_string(i++);
    const std::string staging = member + ".zyn7bdat.lck";
    c.plant(staging);
    const auto before = zyntest::entries_below(shared_.path());
    EXPECT_EQ(RC_LIB_NO_AUTHORITY, write_shared(member)) << c.what;
    EXPECT_EQ(before, zyntest::entries_below(shared_.path())) << c.what;
    EXPECT_NE(0, access(shared_.mine(staging + ".made").c_str(), F_OK)) << c.what;
    expect_nothing_leaked(c.what);
  }
}

// A staging file a writer of root's left behind (nobody holds it) is
// removed and the member written through a new one.
TEST_F(PlantedMembers, RootsOwnLeftOverStagingFileIsReplaced) {
  ASSERT_TRUE(zyntest::write_file(shared_ / "left.zyn7bdat.lck", "left over", 0666));
  EXPECT_EQ(0, write_shared("left"));
  bool ok = false;
  EXPECT_EQ("8192 4096 VW", python_pages(shared_ / "left.zyn7bdat", &ok));
  EXPECT_NE(0, access((shared_ / "left.zyn7bdat.lck").c_str(), F_OK));
}

// A member name that is another user's link, or a member file another
// user made first: the write is refused (the old member is never opened
// through the link nor for writing), and the link, its target and that
// user's file stay as they were.
TEST_F(PlantedMembers, AnotherUsersMemberNameIsNeitherFollowedNorReplaced) {
  zyntest::LogLineCapture capture;
  EXPECT_EQ(0, write_shared("theirs", "DATA    ", 0));
  const std::string theirs = shared_ / "theirs.zyn7bdat";
  ASSERT_EQ(0, chown(theirs.c_str(), zyntest::kOtherUser, zyntest::kOtherUser));
  ASSERT_EQ(0, chmod(theirs.c_str(), 0666));
  shared_.link("linked.zyn7bdat", secret_);
  shared_.link("dangling.zyn7bdat", shared_.mine("made"));
  for (const char *member : {"theirs", "linked", "dangling"}) {
    const auto before = zyntest::entries_below(shared_.path());
    EXPECT_EQ(RC_LIB_NO_AUTHORITY, write_shared(member)) << member;
    EXPECT_EQ(before, zyntest::entries_below(shared_.path())) << member;
    EXPECT_NE(0, access(shared_.mine("made").c_str(), F_OK)) << member;
    expect_nothing_leaked(member);
  }
  for (const std::string &line : zyntest::log_lines())
    EXPECT_EQ(std::string::npos, line.find("Following symbolic link")) << line;
}

// A new INDEX member takes the attributes of its DATA member file; one that
// another user planted in the shared folder gives it nothing: the INDEX
// stays root's.
TEST_F(PlantedMembers, ANewIndexTakesNothingFromAnotherUsersDataFile) {
  shared_.file("indexed.zyn7bdat", "theirs", 0666);
  EXPECT_EQ(0, write_shared("indexed", "INDEX   "));
  struct stat st {};
  ASSERT_EQ(0, stat((shared_ / "indexed.zyn7bndx").c_str(), &st));
  EXPECT_EQ(0u, st.st_uid);
  EXPECT_NE(0666u, st.st_mode & 0777);
  expect_nothing_leaked("index");
}

// Generated member names ("#tfNNNN") another user took first with links:
// passed over, never created through.
TEST_F(PlantedMembers, GeneratedNamesPassOverPlantedLinks) {
  hc_set_tmp_counter(1);
  shared_.link("#tf0001.zyn7butl", shared_.mine("made1"));
  shared_.link("#tf0002.zyn7butl", secret_);
  MemberOpen *o = request(MEMBER_OPEN_OUTPUT, "", "UTILITY ", shared_lib_);
  ASSERT_EQ(0, open(o));
  EXPECT_EQ("#TF0003", std::string(o->member.name, static_cast<size_t>(o->member.name_len)));
  buffers(o, 1);
  reserve_pages(o, 1, 3);
  EXPECT_EQ(0, close(o));
  EXPECT_NE(0, access(shared_.mine("made1").c_str(), F_OK));
  expect_nothing_leaked("generated");
}

// Generated names another user took in advance: a range of them is met no
// sooner than any other name (the numbers come in a random order); all of
// them answer that no name is free, naming the folder, not "no storage".
TEST_F(PlantedMembers, GeneratedNamesTakenInAdvance) {
  std::set<int> made;  // the numbers root's members took
  auto plant_range = [&](int first, int last) {
    shared_.begin_batch();
    for (int n = first; n <= last; ++n) {
      if (made.count(n)) continue;
      char name[32];
      snprintf(name, sizeof name, "#tf%04d.zyn7butl", n);
      shared_.link(name, secret_);
    }
    return shared_.end_batch();
  };
  ASSERT_TRUE(plant_range(1, 5000));
  for (int round = 0; round < 3; ++round) {
    MemberOpen *o = request(MEMBER_OPEN_OUTPUT, "", "UTILITY ", shared_lib_);
    ASSERT_EQ(0, open(o));
    const std::string name(o->member.name, static_cast<size_t>(o->member.name_len));
    made.insert(std::stoi(name.substr(3)));
    EXPECT_GT(std::stoi(name.substr(3)), 5000) << name;
    buffers(o, 1);
    reserve_pages(o, 1, 3);
    EXPECT_EQ(0, close(o));
  }
  expect_nothing_leaked("a planted range");
  ASSERT_TRUE(plant_range(5001, 9999));
  zyntest::LogLineCapture capture;
  MemberOpen *o = request(MEMBER_OPEN_OUTPUT, "", "UTILITY ", shared_lib_);
  EXPECT_EQ(RC_LIB_NEW_NAME_TAKEN, open(o));
  bool named = false;
  for (const std::string &line : zyntest::log_lines())
    named = named || (line.find("No temporary member name is free in " + shared_.path()) != std::string::npos);
  EXPECT_TRUE(named) << testing::PrintToString(zyntest::log_lines());
  expect_nothing_leaked("every name taken");
}

}  // namespace
}  // namespace libiotest
