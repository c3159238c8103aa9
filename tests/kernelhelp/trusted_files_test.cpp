// Trust in the files that decide what a root process runs (configuration,
// start-up programs, message files, modules, the kernel and its
// extensions): the walker's trusted rule with a sticky folder of root's as
// the folder holding the file, which takes root's own file with one name
// there and nothing another user could have put or changed; and the
// elements of QKRN and TKPATH a process in secure-execution mode searches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernelhelp_trust.h"
#include "other_user.h"
#include "shared_folder.h"

namespace {

using zyn::kernelhelp::PathRefusal;
using zyn::kernelhelp::PathWalk;
using zyntest::FolderKind;

TEST(TrustedFiles, InAStickyFolderOfRootsOnlyRootsOwnFileWithOneName) {
  zyntest::SharedFolder shared(FolderKind::kSticky);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  ASSERT_TRUE(zyntest::write_file(shared / "roots", "-PATH /p\n", 0644));
  ASSERT_TRUE(zyntest::write_file(shared / "anyones", "-PATH /p\n", 0666));
  ASSERT_TRUE(zyntest::write_file(shared / "twice", "-PATH /p\n", 0644));
  ASSERT_EQ(0, link((shared / "twice").c_str(), shared.mine("twice").c_str()));
  ASSERT_TRUE(zyntest::write_file(shared.mine("target"), "-PATH /p\n", 0644));
  ASSERT_EQ(0, symlink(shared.mine("target").c_str(), (shared / "rootslink").c_str()));
  ASSERT_TRUE(shared.file("theirs", "-PATH /p\n", 0644));
  ASSERT_TRUE(shared.link("theirlink", shared.mine("target")));
  // A sticky folder of the other user's: its owner may replace any name.
  ASSERT_EQ(0, mkdir((shared / "theirsticky").c_str(), 0755));
  ASSERT_TRUE(zyntest::write_file(shared / "theirsticky/roots", "-PATH /p\n", 0644));
  ASSERT_EQ(0, chown((shared / "theirsticky").c_str(), zyntest::kOtherUser, zyntest::kOtherUser));
  ASSERT_EQ(0, chmod((shared / "theirsticky").c_str(), 01777));
  // Trust is checked from the scratch folder (root's, 0700) down: what lies
  // above the test's folders is not the test's.
  const std::string base = shared.private_folder() + "/..";
  const int from = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(from, 0);
  struct Case {
    const char *path;
    PathRefusal refusal;  // with the sticky folder allowed
  } cases[] = {
      {"shared/roots", PathRefusal::kNone},
      {"shared/rootslink", PathRefusal::kNone},
      {"shared/anyones", PathRefusal::kFileOthersMayWrite},
      {"shared/twice", PathRefusal::kSeveralNames},
      {"shared/theirs", PathRefusal::kFileOfAnotherUser},
      {"shared/theirlink", PathRefusal::kForeignLink},
      {"shared/theirsticky/roots", PathRefusal::kOthersMayWrite},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    PathWalk w;
    int fd = zyn::kernelhelp::path_open_at(from, c.path, O_RDONLY, 0, zyn::kernelhelp::kPathDecidesRuns, &w);
    EXPECT_EQ(c.refusal, w.refusal) << zyn::kernelhelp::path_refusal_text(w.refusal);
    EXPECT_EQ(c.refusal == PathRefusal::kNone, fd >= 0);
    if (fd >= 0) close(fd);
    // The trusted rule alone takes nothing from a folder others may put
    // names in.
    fd = zyn::kernelhelp::path_open_at(from, c.path, O_RDONLY, 0, zyn::kernelhelp::kPathTrusted, &w);
    EXPECT_EQ(-1, fd);
    if (fd >= 0) close(fd);
  }
  close(from);
}

// The answers the callers act on: used, passed by with a reason, or left to
// the caller's own handling (missing, no regular file).
TEST(TrustedFiles, AnswersForTheCallers) {
  zyntest::SharedFolder shared(FolderKind::kSticky);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  ASSERT_TRUE(zyntest::write_file(shared.mine("mine.cfg"), "x", 0644));
  ASSERT_TRUE(shared.file("theirs.cfg", "x", 0644));
  ASSERT_EQ(0, mkdir(shared.mine("folder.cfg").c_str(), 0700));
  struct Case {
    std::string path;
    int answer;
    const char *reason;
  } cases[] = {
      {shared.mine("mine.cfg"), 1, ""},
      {shared / "theirs.cfg", 0, "it belongs to another user"},
      {shared.mine("missing.cfg"), -1, ""},
      {shared.mine("folder.cfg"), -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    PathWalk w;
    const int answer = zyn::kernelhelp::trusted_file(c.path.c_str(), &w);
    // Where the folders above the test's own let nobody else in (as /tmp
    // does, sticky and root's), root's own file passes.
    if (c.answer == 1 && answer == 0 && w.refusal == PathRefusal::kOthersMayWrite) {
      GTEST_SKIP() << "a folder above " << c.path << " is not root's alone";
    }
    EXPECT_EQ(c.answer, answer) << zyn::kernelhelp::untrusted_reason(w);
    if (answer == 0) {
      EXPECT_STREQ(c.reason, zyn::kernelhelp::untrusted_reason(w));
    }
  }
}

// Run in a child with other ids: whether "." is searched and the process
// counts as in secure-execution mode.
int searched_as(uid_t real, uid_t effective) {
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(zyntest::kOtherUser, zyntest::kOtherUser, zyntest::kOtherUser) != 0 ||
        setresuid(real, effective, effective) != 0)
      _exit(3);
    _exit((zyn::kernelhelp::element_searched(".", 1) ? 1 : 0) | (zyn::kernelhelp::secure_execution() ? 0 : 2));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SearchElements, RootAndChangedUsersSearchOnlyAbsoluteOnes) {
  if (geteuid() != 0) GTEST_SKIP() << "changing users needs root";
  struct Case {
    const char *element;
    bool searched;
  } cases[] = {{"/usr/lib", true}, {".", false}, {"lib", false}, {"./lib", false}, {"", false}};
  for (const Case &c : cases)
    EXPECT_EQ(c.searched, zyn::kernelhelp::element_searched(c.element, strlen(c.element))) << c.element;
  // An ordinary user searches what it names; one whose effective user is
  // not the real one does not.
  EXPECT_EQ(3, searched_as(zyntest::kOtherUser, zyntest::kOtherUser)) << "searched, not secure";
  EXPECT_EQ(0, searched_as(0, zyntest::kOtherUser)) << "another effective user than the real one";
}

}  // namespace
