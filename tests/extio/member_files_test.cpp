// Logical names, directories and members read as fixed records, in a
// booted supervisor: generated and validated names, implicit assignment
// from the environment, directory and member opens over path lists, and
// record reads with note and point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "extio_members.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_tcb.h"

namespace {

// The chain from the global anchor is followed without a null check, so call this only once the
// supervisor is up, which SetUp asserts first.
TCB *self() { return v_global_gcb_anchor->task_block->current_task; }

// Every test gets its own REB and scratch directory, so names assigned in reb do not carry over to
// the next test.
class Names : public testing::Test {
 protected:
  REB *reb = nullptr;
  zyntest::ScratchDir dir;
  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
        // It governs itself, so that its children's names lead to it.
    ASSERT_EQ(0, wtrcrt(self(), self()->current_reb, "XIOTEST", 7, REB_OWN_POOL_FLAG | REB_GOVERNOR, 65536, 65536,
                        &reb));
  }
  // The pointer is null when SetUp stopped before creating the REB, or when a test has deleted the
  // REB itself and cleared it.
  void TearDown() override {
    if (reb) wtrdel(reb);
  }
  // The name is an eight-byte, blank-padded buffer without a terminator, and it works both ways:
  // eight blanks come back replaced by a generated name.
  int32_t assign(char *name, const std::string &path, const char *device = "DISK    ") {
    return wxasgn(name, reb, device, path.data(), static_cast<int32_t>(path.size()), nullptr);
  }
};

// The position of a special character matters: `_` and `#` may come first, while `$` passes inside
// `_X1$#@` but not at the start of `$ABC`. Digits are likewise refused only in front.
TEST_F(Names, Validation) {
  struct Case {
    const char *name;
    int32_t code;
  } cases[] = {{"ABC     ", 0},           {"_X1$#@  ", 0},          {"#LN00001", 0},
               {"A2345678", 0},           {"1ABC    ", RC_XIO_BAD_NAME}, {"AB C    ", RC_XIO_BAD_NAME},
               {"AB-C    ", RC_XIO_BAD_NAME}, {"        ", RC_XIO_BAD_NAME}, {"$ABC    ", RC_XIO_BAD_NAME}};
  for (const Case &c : cases) EXPECT_EQ(c.code, wxvalid(c.name)) << c.name;
}

TEST_F(Names, AssignAndDeassign) {
  char first[8], second[8];
  memset(first, ' ', 8);
  memset(second, ' ', 8);
  ASSERT_EQ(0, assign(first, dir.path()));
  ASSERT_EQ(0, assign(second, dir.path()));
  EXPECT_EQ(0, memcmp(first, "#LN", 3));
  EXPECT_NE(0, memcmp(first, second, 8)) << "two generated names differ";
  EXPECT_NE(nullptr, vx_find_lname(first, reb, kFindOwnReb));

  // Assignment folds case: the entry made from `mine` is found as `MINE`.
  char lower[8];
  memcpy(lower, "mine    ", 8);
  ASSERT_EQ(0, assign(lower, dir.path(), "message "));
  LogicalName *e = vx_find_lname("MINE    ", reb, kFindOwnReb);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(kXioDeviceDisk, e->device) << "a MESSAGE name is a DISK name";
  // Assigning it again replaces the old entry.
  dir.mkdir("sub");
  ASSERT_EQ(0, assign(lower, dir.path() + "/sub"));
  // The entry is looked up afresh, because the pointer e belongs to the assignment that has just
  // been replaced.
  LogicalName *again = vx_find_lname("MINE    ", reb, kFindOwnReb);
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(dir.path() + "/sub", std::string(again->pfi->paths[0]));

  char bad[8];
  memcpy(bad, "9BAD    ", 8);
  EXPECT_EQ(RC_XIO_BAD_NAME, assign(bad, dir.path()));
  char name[8];
  memcpy(name, "PIPED   ", 8);
  EXPECT_EQ(RC_XIO_BAD_DEVICE, assign(name, "ls", "NODEVICE"));
  // A DISK name needs a path, and a null one of length 0 gets the same code as one too long. The
  // DUMMY device accepts exactly these arguments in DirectoryOpenFailures.
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, wxasgn(name, reb, "DISK    ", nullptr, 0, nullptr));

  // A name open as a directory cannot be deassigned.
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, "MINE    ", reb));
  EXPECT_EQ(RC_XIO_IN_USE, wxdasgn("MINE    ", reb));
  EXPECT_EQ(0, wxdclos(d));
  // Deassigning folds case as well, and succeeds now only because the directory was closed first.
  EXPECT_EQ(0, wxdasgn("mine    ", reb));
  EXPECT_EQ(nullptr, vx_find_lname("MINE    ", reb, kFindOwnReb));
  EXPECT_EQ(0, wxdasgn("MINE    ", reb)) << "a name assigned nowhere";

  // A child REB sees its parent's names. Once it has held a name of its
  // own it cannot deassign theirs; before, the parent's entry is its own.
  REB *child = nullptr;
  ASSERT_EQ(0, wtrcrt(self(), reb, "CHILD", 5, 0, 0, 0, &child));
  EXPECT_EQ(0, wxexstl(first, child));
  EXPECT_EQ(0, wxdasgn(first, child));
  EXPECT_EQ(nullptr, vx_find_lname(first, reb, kFindOwnReb));
  char own[8];
  memcpy(own, "OWN     ", 8);
  // This assignment is what changes the outcome: the child could deassign first from its parent a
  // moment ago, but is now refused for second.
  ASSERT_EQ(0, wxasgn(own, child, "DISK    ", dir.path().data(), static_cast<int32_t>(dir.path().size()), nullptr));
  EXPECT_EQ(0, wxexstl(second, child));
  EXPECT_EQ(RC_XIO_PARENT_NAME, wxdasgn(second, child));
  EXPECT_NE(nullptr, vx_find_lname(second, reb, kFindOwnReb));
  // The child goes before its parent, which TearDown deletes later.
  wtrdel(child);
}

TEST_F(Names, ImplicitAssignmentFromTheEnvironment) {
  // Each supervisor test runs in a process of its own.
  setenv("XIOHOME", dir.path().c_str(), 1);
  // Values starting with a slash or a tilde become assignments. A relative path, an empty value,
  // an unset variable and a name that starts with a digit all end in RC_XIO_NO_ASSIGNMENT below.
  setenv("XIOTILDE", "~/x", 1);
  setenv("XIOWORD", "relative/path", 1);
  setenv("XIOEMPTY", "", 1);
  char name[8];
  memcpy(name, "XIOHOME ", 8);
  EXPECT_EQ(0, wxexstl(name, reb));
  REB *kernel = v_global_gcb_anchor->task_block->kernel_reb;
  LogicalName *e = vx_find_lname("XIOHOME ", kernel, kFindOwnReb);
  ASSERT_NE(nullptr, e) << "assigned in the kernel REB";
  EXPECT_TRUE(e->lflags & kNameImplicit);
  // The lower-case name still finds the upper-case variable XIOTILDE.
  memcpy(name, "xiotilde", 8);
  EXPECT_EQ(0, wxexstl(name, reb));
  for (const char *n : {"XIOWORD ", "XIOEMPTY", "XIONONE ", "1XIO    "}) {
    memcpy(name, n, 8);
    EXPECT_EQ(RC_XIO_NO_ASSIGNMENT, wxexstl(name, reb)) << n;
  }
  // Implicit names live in the kernel REB, so deleting the test's own REB would not remove them.
  wxdasgn("XIOHOME ", kernel);
  wxdasgn("XIOTILDE", kernel);
}

TEST_F(Names, MembersReadAsFixedRecords) {
  std::string one = dir.mkdir("one"), two = dir.mkdir("two");
  std::string data;
  // With records of 512 bytes, 1,100 bytes make two full records and one of 76. As 512 is not a
  // multiple of 26, the records start with a, s and k, so a read at the wrong record shows up.
  for (int i = 0; i < 1100; ++i) data += static_cast<char>('a' + i % 26);
  dir.write("two/sample.msg", data);
  dir.write("one/plain", "xyz");
  dir.mkdir("one/adir.msg");
  char name[8];
  memcpy(name, "LIB     ", 8);
  // The quoted paths in parentheses form a search list, tried in the order given.
  ASSERT_EQ(0, assign(name, "('" + one + "' '" + two + "')"));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, "LIB     ", reb));

  XioOpenRequest request{};
  request.omode = 0x1021;
  request.recfm = 0x408;
  request.lrecl = 512;
  MemberFile *m = nullptr;
  // SAMPLE opens `sample.msg`: the type supplies the extension and the name is lower-cased.
  ASSERT_EQ(0, wxmopen(&m, d, "SAMPLE", 6, "MESSAGE ", &request)) << "found in the second directory";
  XioInfo info{};
  ASSERT_EQ(0, wxinfo(m, nullptr, nullptr, kXinfoHostCode | kXinfoKind, nullptr, &info));
  EXPECT_EQ(16, info.host_code) << "the size of a position record";
  EXPECT_EQ(10u, info.kind) << "a member, its one path found in the second directory";
  ASSERT_EQ(0, wxinfo(m, nullptr, nullptr, kXinfoSize, nullptr, &info));
  EXPECT_EQ(1100.0, info.size) << "the member's size, from the host";

  char *record = nullptr;
  int64_t length = 0;
  ASSERT_EQ(0, wxread(m, &record, &length, nullptr));
  EXPECT_EQ(data.substr(0, 512), std::string(record, static_cast<size_t>(length)));
  // The second record is not compared here. It is checked after the point below.
  ASSERT_EQ(0, wxread(m, &record, &length, nullptr));
  ASSERT_EQ(0, wxread(m, &record, &length, nullptr));
  EXPECT_EQ(data.substr(1024), std::string(record, static_cast<size_t>(length))) << "a short last record";
  EXPECT_EQ(RC_XIO_END_OF_FILE, wxread(m, &record, &length, nullptr));
  EXPECT_EQ(0, length);

  XioPosition at{};
  EXPECT_EQ(RC_XIO_BAD_RECORD, wxr2pos(m, 0, &at));
  EXPECT_EQ(RC_XIO_BAD_RECORD, wxr2pos(m, UINT64_MAX, &at));
  // Records count from 1, so record 2 starts at (2 - 1) * 512 = 512.
  ASSERT_EQ(0, wxr2pos(m, 2, &at));
  EXPECT_EQ('x', at.kind);
  EXPECT_EQ(512, at.value);
  // Pointing works even though the last read hit the end of the file, and the next read returns
  // record 2 again.
  ASSERT_EQ(0, wxpoint(m, &at));
  ASSERT_EQ(0, wxread(m, &record, &length, nullptr));
  EXPECT_EQ(data.substr(512, 512), std::string(record, static_cast<size_t>(length)));

  MemberFile *other = nullptr;
  EXPECT_EQ(RC_XIO_NOT_FOUND, wxmopen(&other, d, "MISSING", 7, "MESSAGE ", &request));
  // ADIR becomes `adir.msg`, which exists in the first directory, but as a directory.
  EXPECT_EQ(RC_XIO_IS_DIRECTORY, wxmopen(&other, d, "ADIR", 4, "MESSAGE ", &request));
  EXPECT_EQ(RC_XIO_NOT_FOUND, wxmopen(&other, d, "A/B", 3, "MESSAGE ", &request));
  EXPECT_EQ(RC_XIO_NOT_FOUND, wxmopen(&other, d, "PLAIN", 5, nullptr, &request)) << "no type: the name as given";
  EXPECT_EQ(0, wxmopen(&other, d, "plain", 5, nullptr, &request)) << "no type, no extension";
  // The copy keeps the record format and length, and only the open mode changes.
  XioOpenRequest output = request;
  output.omode = 2;
  MemberFile *made = nullptr;
  EXPECT_EQ(0, wxmopen(&made, d, "NEW", 3, nullptr, &output));
  EXPECT_EQ(0, wxmclos(made));
  EXPECT_EQ(0, access((one + "/NEW").c_str(), F_OK)) << "output goes to the first directory";
  output.omode = 3;
  EXPECT_EQ(RC_XIO_BAD_OPEN_MODE, wxmopen(&other, d, "PLAIN", 5, nullptr, &output));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxmopen(&other, d, "PLAIN", 5, nullptr, nullptr));

  // Closing the directory closes the members still open in it.
  EXPECT_EQ(0, wxdclos(d));
  EXPECT_EQ(RC_XIO_NULL_ARGUMENT, wxread(m, &record, &length, nullptr)) << "closed with its directory";
  // The name can be deassigned only after the directory is closed; while open it would give
  // RC_XIO_IN_USE.
  EXPECT_EQ(0, wxdasgn("LIB     ", reb));
}

// Assigning checks neither that the path exists nor that it is a directory. Both assignments
// succeed, and the errors appear when the directory is opened.
TEST_F(Names, DirectoryOpenFailures) {
  char name[8];
  memcpy(name, "GONE    ", 8);
  ASSERT_EQ(0, assign(name, dir / "gone"));
  dir.write("file", "x");
  char file[8];
  memcpy(file, "AFILE   ", 8);
  ASSERT_EQ(0, assign(file, dir / "file"));
  char dummy[8];
  memcpy(dummy, "NOTHING ", 8);
  ASSERT_EQ(0, wxasgn(dummy, reb, "DUMMY   ", nullptr, 0, nullptr));
  DirectoryBlock *d = nullptr;
  EXPECT_EQ(RC_XIO_NOT_FOUND, wxdopen(&d, "GONE    ", reb));
  EXPECT_EQ(RC_XIO_NOT_DIRECTORY, wxdopen(&d, "AFILE   ", reb));
  EXPECT_EQ(RC_XIO_NOT_ASSIGNED, wxdopen(&d, "NONAME  ", reb));
  ASSERT_EQ(0, wxdopen(&d, "NOTHING ", reb));
  XioOpenRequest request{};
  request.omode = 1;
  request.recfm = 0x408;
  MemberFile *m = nullptr;
  EXPECT_EQ(RC_XIO_NOT_FOUND, wxmopen(&m, d, "ANY", 3, nullptr, &request)) << "a dummy directory is empty";
  EXPECT_EQ(0, wxdclos(d));
}

// Deleting a REB closes the members and directories it still holds open
// and drops its names.
TEST_F(Names, ReleaseOfTheReb) {
  dir.write("lib/one.msg", std::string(512, 'x'));
  char name[8];
  memcpy(name, "LIB     ", 8);
  ASSERT_EQ(0, assign(name, dir / "lib"));
  // This name is never opened, so deleting the REB has to deal with an idle name beside one in
  // use.
  char spare[8];
  memcpy(spare, "SPARE   ", 8);
  ASSERT_EQ(0, assign(spare, dir.path()));
  DirectoryBlock *d = nullptr;
  ASSERT_EQ(0, wxdopen(&d, "LIB     ", reb));
  XioOpenRequest request{};
  request.omode = 0x1021;
  request.recfm = 0x408;
  request.lrecl = 512;
  MemberFile *first = nullptr, *second = nullptr;
  ASSERT_EQ(0, wxmopen(&first, d, "ONE", 3, "MESSAGE ", &request));
  ASSERT_EQ(0, wxmopen(&second, d, "ONE", 3, "MESSAGE ", &request));
  // The descriptors are copied out beforehand, since the member blocks must not be read once the
  // REB is gone.
  const int fds[] = {first->host.fd, second->host.fd};
  // Without this check, the failing fcntl calls at the end would prove nothing about the deletion.
  ASSERT_NE(-1, fcntl(fds[0], F_GETFD));
  wtrdel(reb);
  // Clearing the pointer keeps TearDown from deleting the REB a second time.
  reb = nullptr;
  // Nothing is opened between the deletion and this loop, so a closed descriptor number cannot
  // have been reused.
  for (int fd : fds) EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << "descriptor " << fd << " closed";
}

}  // namespace
