// Members of a directory over the concatenation ('/a' '/b'), in a booted
// supervisor: opens by mode with wildcards and backslash escapes, the
// existence test, unreadable members (also as another user), the close's
// bookkeeping and what an open that fails leaves behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "extio_files.h"
#include "extio_members.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "other_user.h"
#include "process.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace memberopen {

// Each case works through d, a directory block that SetUp opens on the name AB, assigned to folder
// a and then folder b. What lies in which folder therefore decides the result, and the cases read
// the choice from three places: the return code, the path wxinfo reports for an opened member, and
// the substitution value after a failure. The open helper closes what it opened unless the caller
// passes kept, in which case closing becomes the caller's duty. Members still open hang on
// d->members, which two cases inspect directly.
class MemberOpens : public xiotest::NameTest {
 protected:
  std::string a, b;
  DirectoryBlock *d = nullptr;
  void SetUp() override {
    NameTest::SetUp();
    a = dir.mkdir("a");
    b = dir.mkdir("b");
    // The order in this list matters: a is the first directory and b the second in every
    // expectation below.
    ASSERT_EQ(0, assign("AB", "('" + a + "' '" + b + "')"));
    // The name goes in as eight bytes padded with blanks; assign pads "AB" through Field, but this
    // call takes the bytes as they are.
    ASSERT_EQ(0, wxdopen(&d, "AB      ", reb));
  }
  void TearDown() override {
    // The directory was opened under reb, so it is closed before the base class deletes that REB.
    // d is still null when SetUp stopped early.
    if (d) wxdclos(d);
    NameTest::TearDown();
  }
  // Opens a member; answers the code and, when it opened, the path in use.
  int32_t open(const std::string &member, uint32_t mode, const char *type, std::string *path, FCB **kept = nullptr) {
    XioOpenRequest request{mode, 0x408, 80};
    FCB *f = nullptr;
    const int32_t rc = wxmopen(&f, d, member.data(), static_cast<int32_t>(member.size()), type, &request);
    // The path has to be asked for while the member is open, so this comes before the close below.
    if (rc == 0 && path) {
      XioInfo info{};
      EXPECT_EQ(0, wxinfo(f, nullptr, reb, kXinfoPhys, nullptr, &info));
      *path = std::string(info.phys, static_cast<size_t>(info.phys_len));
    }
    if (rc == 0 && !kept) { EXPECT_EQ(0, wxmclos(f)); }
    // With kept the member stays open for the caller, who must call wxmclos once rc is 0.
    if (kept) *kept = f;
    return rc;
  }
};

// data is only in b, both is in each folder, and sub.lst in b is a folder, so the path shows which
// directory was chosen. The LISTING type supplies .lst: "data" becomes b/data.lst, while
// "data.lst" keeps its own extension even under MESSAGE. Input and update search on into b,
// whereas output goes to a.
TEST_F(MemberOpens, ByModeOverTheConcatenation) {
  dir.write("b/data.lst", "in b\n");
  dir.write("a/both.lst", "in a\n");
  dir.write("b/both.lst", "in b\n");
  dir.mkdir("b/sub.lst");
  struct Case {
    const char *what;
    std::string member;
    uint32_t mode;
    const char *type;
    int32_t rc;
    std::string path;  // in use, or the substitution value of a failure
  } cases[] = {
      {"input found in the second directory", "data", kModeInput, "LISTING ", 0, b + "/data.lst"},
      {"input takes the first directory that has it", "both", kModeInput, "LISTING ", 0, a + "/both.lst"},
      {"input of a name found nowhere names the last path", "none", kModeInput, "LISTING ", RC_XIO_NOT_FOUND,
       b + "/none.lst"},
      {"input of a directory", "sub", kModeInput, "LISTING ", RC_XIO_IS_DIRECTORY, b + "/sub.lst"},
      {"an own extension ignores the type", "data.lst", kModeInput, "MESSAGE ", 0, b + "/data.lst"},
      {"flag 1 of the type lower-cases the name", "DATA", kModeInput, "LISTING ", 0, b + "/data.lst"},
      {"output makes it in the first directory", "new", kModeOutput, "LISTING ", 0, a + "/new.lst"},
      {"output with a wildcard", "n*", kModeOutput, "LISTING ", RC_XIO_PATH_TOO_LONG, a + "/n*.lst"},
      {"update found only in the second directory", "data", kModeUpdate, "LISTING ", 0, b + "/data.lst"},
      {"update found nowhere uses the first", "fresh", kModeUpdate, "LISTING ", 0, a + "/fresh.lst"},
      {"append of the first directory's", "both", kModeAppend, "LISTING ", 0, a + "/both.lst"},
      {"append with a wildcard", "b*", kModeAppend, "LISTING ", RC_XIO_PATH_TOO_LONG, a + "/b*.lst"},
      {"an open mode of two kinds", "data", kModeInput | kModeOutput, "LISTING ", RC_XIO_BAD_OPEN_MODE, ""},
  };
  for (const Case &c : cases) {
    std::string path;
    const int32_t rc = open(c.member, c.mode, c.type, &path);
    EXPECT_EQ(c.rc, rc) << c.what;
    if (rc == 0) {
      EXPECT_EQ(c.path, path) << c.what;
    } else if (!c.path.empty()) {
      // A failed open leaves path empty, so the table's path is compared with the substitution
      // value instead. An empty path in the table, as for the mode of two kinds, skips this check.
      EXPECT_EQ(c.path, xiotest::substitution()) << c.what;
    }
  }
  struct stat st;
  // Looks at the disk itself, since the path reported by the open does not prove that the file was
  // made.
  EXPECT_EQ(0, stat((a + "/new.lst").c_str(), &st));
  EXPECT_EQ(nullptr, d->members) << "every member closed";
}

// The literals are doubled for C++: the second file in a is named d, one backslash, x. In the path
// list a backslash from a matched name comes back escaped by another, while the star of a matched
// name comes back bare. The member d\* is one literal name, and its path keeps the escape.
TEST_F(MemberOpens, WildcardsAndEscapes) {
  dir.write("b/data.lst", "1\n");
  dir.write("b/dx.lst", "2\n");
  dir.write("a/d*.lst", "star\n");
  dir.write("a/d\\x.lst", "backslash\n");
  struct Case {
    const char *what;
    std::string member;
    int32_t rc;
    std::vector<std::string> paths;
  } cases[] = {
      {"d* matches the star file in a only", "d*", 0, {a + "/d*.lst", a + "/d\\\\x.lst"}},
      {"d\\* is no wildcard: the file named d*", "d\\*", 0, {a + "/d\\*.lst"}},
      {"d\\\\* is a wildcard after a backslash", "d\\\\*", 0, {a + "/d\\\\x.lst"}},
      {"x* matches nothing in a: b is not tried", "x*", RC_XIO_NOT_FOUND, {}},
  };
  for (const Case &c : cases) {
    FCB *f = nullptr;
    const int32_t rc = open(c.member, kModeInput, "LISTING ", nullptr, &f);
    EXPECT_EQ(c.rc, rc) << c.what;
    if (rc != 0) continue;
    std::vector<std::string> paths;
    // The list holds the path of each file the member matched, in order, so "d*" must give two
    // entries and the escaped star one.
    for (int32_t i = 0; i < f->pfi->count; ++i) paths.emplace_back(f->pfi->paths[i], static_cast<size_t>(f->pfi->lengths[i]));
    EXPECT_EQ(c.paths, paths) << c.what;
    // The helper was given kept and left the member open, so it is closed here.
    EXPECT_EQ(0, wxmclos(f));
  }
  // In b only, a wildcard matches for the existence test, which goes on.
  EXPECT_EQ(0, wxmexst(d, "da*", 3, "LISTING "));
  // The existence test reports the path it found even on success. Nothing in a begins with "da",
  // so the hit in b proves that it went on past a.
  EXPECT_EQ(b + "/data.lst", xiotest::substitution());
  std::string path;
  EXPECT_EQ(RC_XIO_NOT_FOUND, open("da*", kModeInput, "LISTING ", &path)) << "the open stops at a";
}

TEST_F(MemberOpens, ExistenceTest) {
  dir.write("b/data.lst", "");
  dir.mkdir("a/folder.lst");
  // Neither target is ever created, so both links dangle. The pattern ghost* then matches an entry
  // in each directory without finding a file behind it.
  ASSERT_EQ(0, symlink((dir / "nowhere1").c_str(), (a + "/ghost1.lst").c_str()));
  ASSERT_EQ(0, symlink((dir / "nowhere2").c_str(), (b + "/ghost2.lst").c_str()));
  struct Case {
    const char *what;
    const char *member;
    int32_t rc;
    std::string path;
  } cases[] = {
      {"a file in b", "data", 0, b + "/data.lst"},
      {"a directory in a", "folder", RC_XIO_MEMBER_IS_DIRECTORY, a + "/folder.lst"},
      {"missing names the first directory's path as given", "Missing", RC_XIO_FILE_MISSING, a + "/Missing.lst"},
      {"only dangling links match", "ghost*", RC_XIO_FILE_MISSING, a + "/ghost*.lst"},
      {"a pattern matching nothing", "zz*", RC_XIO_FILE_MISSING, a + "/zz*.lst"},
  };
  // The substitution value is checked for successes too. When nothing is found it names the first
  // directory and keeps the member's spelling, so "Missing" retains its capital although LISTING
  // lower-cases names on an open.
  for (const Case &c : cases) {
    EXPECT_EQ(c.rc, wxmexst(d, c.member, static_cast<int32_t>(strlen(c.member)), "LISTING ")) << c.what;
    EXPECT_EQ(c.path, xiotest::substitution()) << c.what;
  }
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxmexst(nullptr, "data", 4, "LISTING "));
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, wxmexst(d, std::string(9000, 'n').data(), 9000, "LISTING "));
  std::string path;
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, open(std::string(9000, 'n'), kModeInput, "LISTING ", &path))
      << "a name longer than its buffer";
  // Follows the two refused 9000-byte names on the same d. The file in b is empty, which does not
  // matter for existence.
  EXPECT_EQ(0, wxmexst(d, "data", 4, "LISTING ")) << "the directory is still usable";
}

TEST_F(MemberOpens, UnreadableMembers) {
  // Mode 0200 lets the owner write but not read. The copy in b is readable, so an open that went
  // on to b would return 0 instead of the access error.
  dir.write("a/secret.lst", "x\n", 0200);
  dir.write("b/secret.lst", "y\n");
  if (geteuid() != 0) {
    std::string path;
    EXPECT_EQ(RC_XIO_NO_ACCESS, open("secret", kModeInput, "LISTING ", &path)) << "b is not tried";
    EXPECT_EQ(a + "/secret.lst", xiotest::substitution());
    return;
  }
  // As root every file is readable: this case runs again as user 65534,
  // where the open itself must be refused.
  std::string why;
  // The answer is the start of a command line that switches user; when it is empty, why holds the
  // reason and the test is skipped.
  std::vector<std::string> line = zyntest::as_other_user({}, &why);
  if (line.empty()) GTEST_SKIP() << why;
  zyntest::ProcessOptions run;
  run.limit = std::chrono::seconds(60);
  // The other user may not reach the build tree: a copy of the program and
  // its installation root where every user can.
  zyntest::ScratchDir reachable;
  std::string root;
  const std::string self = zyntest::reachable_self(reachable, true, &root, &why);
  ASSERT_FALSE(self.empty()) << why;
  run.env["ZYN_TEST_ROOT"] = root;
  // The filter limits the second run to this test. There the effective user is no longer root, so
  // it takes the direct branch above and starts no further process.
  const std::vector<std::string> again =
      zyntest::command_of(self, {"--gtest_filter=MemberOpens.UnreadableMembers"}, run);
  line.insert(line.end(), again.begin(), again.end());
  run.emulate = false;  // the emulator is already in the command
  const zyntest::ProcessResult r = zyntest::run_program(line[0], {line.begin() + 1, line.end()}, run);
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  // An exit code of 0 would also come from a run that skipped the test or matched no test, so the
  // OK line is needed to prove that it ran and passed.
  EXPECT_NE(std::string::npos, r.out.find("[       OK ] MemberOpens.UnreadableMembers")) << r.out;
}

TEST_F(MemberOpens, CloseWarnsOfAMemberNotInItsList) {
  dir.write("a/one.lst", "1\n");
  FCB *f = nullptr;
  ASSERT_EQ(0, open("one", kModeInput, "LISTING ", nullptr, &f));
  ASSERT_EQ(f, d->members);
  // Emptying the list makes the close search for an FCB it cannot find; it must warn and still
  // return 0.
  d->members = nullptr;  // as if the list had lost it
  zyntest::LogLineCapture log;
  EXPECT_EQ(0, wxmclos(f));
  ASSERT_EQ(1u, zyntest::log_lines().size());
  // The expected text is 50 characters long, so anything logged after it is ignored.
  EXPECT_EQ("WARNING: wxmclos: member not found in member list.", zyntest::log_lines()[0].substr(0, 50));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxmclos(f)) << "closed all the same";
}

}  // namespace memberopen
