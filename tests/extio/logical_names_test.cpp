// Logical names in a booted supervisor: assignment by device, relative
// assignment, deassignment across REBs, the existence tests, enumeration
// with cursors, and generated names running out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extio_host.h"
#include "extio_members.h"
#include "extio_services.h"
#include "util_services.h"
#include "libio_services.h"
#include "name_fixture.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "xio_internal.h"

namespace xiotest {
namespace {

// XCMD for one test, put back at its end.
class Xcmd {
 public:
  // Remembers whether XCMD is on, then sets it. was starts at 1, so it counts as on if the read
  // stores nothing.
  explicit Xcmd(bool on) {
    double was = 1;
    wyrnget("XCMD", 4, 0, 0, 0, &was, nullptr);
    saved_ = was != 0;
    set(on);
  }
  ~Xcmd() { set(saved_); }
  Xcmd(const Xcmd &) = delete;
  Xcmd &operator=(const Xcmd &) = delete;

 private:
  // The plain set may be refused. It is then repeated with WYR_SYSTEM_SET, and a refusal of that
  // one fails the test.
  static void set(bool on) {
    if (wyrnset("XCMD", 4, 0, 0, 0, on ? 1 : 0, nullptr) != 0) {
      EXPECT_EQ(0, wyrnset("XCMD", 4, 0, 0, WYR_SYSTEM_SET, on ? 1 : 0, nullptr));
    }
  }
  bool saved_ = true;
};

class Names : public NameTest {};

TEST_F(Names, AssignmentByDeviceTable) {
  const std::string f = dir.write("f", "x");
  // A TERMINAL name given only blanks gets this path, as the TERM row expects.
  const char *terminal = hx_host_state()->terminal_name;
  ASSERT_NE(nullptr, terminal);
  Xcmd no_commands(false);
  const std::string token(1025, 't');
  // device_id is what the name is used as, given what the assignment asked for. GTERM becomes a
  // disk name (1) that remembers 11, and PRINTER a pipe (3) that remembers 4. Rows with an error
  // code carry fillers after it, since a refused name has no entry to compare.
  struct Case {
    const char *name;
    const char *device;  // null: none given
    const char *phys;    // null: none given
    int32_t rc;
    int32_t device_id, given;
    std::vector<std::string> paths;
    uint32_t lflags;
  } cases[] = {
      {"ONE", "DISK    ", f.c_str(), 0, 1, 1, {f}, 0},
      {"two", "message ", f.c_str(), 0, 1, 1, {f}, 0},
      {"GT", "GTERM   ", f.c_str(), 0, 1, 11, {f}, 0},
      {"TP", "TAPE    ", "/dev/nst0", 0, 2, 2, {"/dev/nst0"}, 0},
      {"LIST", nullptr, "('/a' \"/b\")", 0, 1, 1, {"/a", "/b"}, 0},
      {"TERM", "TERMINAL", "   ", 0, 5, 5, {terminal}, kNameHostTerminal},
      {"TERM2", "terminal", "/dev/pts/9", 0, 5, 5, {"/dev/pts/9"}, 0},
      {"IN", nullptr, "__STDIN__", 0, 5, 5, {"__STDIN__"}, 0},
      {"ERR", nullptr, "__STDERR__", 0, 5, 5, {"__STDERR__"}, 0},
      {"RDR", "READER  ", nullptr, 0, 12, 12, {"READER  "}, 0},
      {"PUN", "punch   ", nullptr, 0, 13, 13, {"PUNCH   "}, 0},
      // The dummy device runs no command: XCMD does not matter to it.
      {"DUM", "DUMMY   ", nullptr, 0, 10, 10, {"/dev/null"}, 0},
      {"CMD", "PIPE    ", "ls", RC_XIO_PIPES_REFUSED, 0, 0, {}, 0},
      // A printer is a pipe to the spooler, its destination one quoted word.
      {"PRT", "PRINTER ", "x", 0, 3, 4, {"lp -d'x'"}, kNameExitStatus},
      {"BADDEV", "NODEVICE", "x", RC_XIO_BAD_DEVICE, 0, 0, {}, 0},
      {"9BAD", "DISK    ", "x", RC_XIO_BAD_NAME, 0, 0, {}, 0},
      {"A-B", "DISK    ", "x", RC_XIO_BAD_NAME, 0, 0, {}, 0},
      {"NOPHYS", "DISK    ", nullptr, RC_XIO_PATH_TOO_LONG, 0, 0, {}, 0},
      {"BLANK", "DISK    ", "   ", RC_XIO_PATH_TOO_LONG, 0, 0, {}, 0},
      {"LONG", "DISK    ", token.c_str(), RC_XIO_PATH_TOO_LONG, 0, 0, {}, 0},
      {"NOUSER", "DISK    ", "~nosuchuser_zyn/x", RC_XIO_PATH_TOO_LONG, 0, 0, {}, 0},
      {"TMPX", "TEMP    ", "x", RC_XIO_PATH_TOO_LONG, 0, 0, {}, 0},
  };
  for (const Case &c : cases) {
    Field name(c.name);
    // Eight blanks stand for no device. The kind then follows from the path: __STDIN__ gives a
    // terminal (5), a list of files a disk name (1).
    const int32_t rc = assign(name, c.phys, c.device ? c.device : "        ");
    EXPECT_EQ(rc, c.rc) << c.name;
    // A fresh copy of the name as the table writes it, put in upper case for the lookup: "two" is
    // held as TWO.
    Field upper(c.name);
    wzstrup(upper.bytes, 8);
    LogicalName *e = vx_find_lname(upper.bytes, reb, kFindOwnReb);
    if (c.rc != 0) {
      EXPECT_EQ(e, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->device, c.device_id) << c.name;
    EXPECT_EQ(e->dev_given, c.given) << c.name;
    EXPECT_EQ(paths_of(e), c.paths) << c.name;
    EXPECT_EQ(e->lflags, c.lflags) << c.name;
    EXPECT_EQ(e->open_count, 0);
    EXPECT_EQ(e->reb, reb);
  }
  EXPECT_EQ(std::string(vx_dtype(entry("TWO")->device), 8), "DISK    ") << "a MESSAGE name is a DISK name";
  // "/b" came in double quotes. The text is put together again from the separate paths, with
  // single quotes around each.
  EXPECT_EQ(std::string(entry("LIST")->phys), "('/a' '/b')") << "the rebuilt physical name";
  // Refused pipes name the device as their substitution value.
  Field cmd("CMD");
  // Repeated because the later refusals in the table may have replaced the substitution value.
  EXPECT_EQ(RC_XIO_PIPES_REFUSED, assign(cmd, "ls", "PIPE    "));
  EXPECT_EQ(substitution(), "PIPE");
}

TEST_F(Names, GeneratedNamesBagsPipesAndReassignment) {
  // Blank fields ask for a generated name, which the assignment writes back into them.
  Field a, b;
  ASSERT_EQ(0, assign(a, dir.path().c_str()));
  ASSERT_EQ(0, assign(b, dir.path().c_str()));
  EXPECT_EQ(a.str().substr(0, 3), "#LN");
  for (int i = 3; i < 8; ++i) EXPECT_TRUE(a.bytes[i] >= '0' && a.bytes[i] <= '9') << a.str();
  EXPECT_NE(a.str(), b.str()) << "two generated names differ";
  Field nul;
  nul.bytes[0] = '\0';
  ASSERT_EQ(0, assign(nul, dir.path().c_str())) << "a name beginning with NUL is generated too";
  EXPECT_EQ(nul.str().substr(0, 3), "#LN");

  {
    // The braces limit XCMD to this assignment. The bar in the command does not split it: the
    // whole command is one path.
    Xcmd commands(true);
    Field pipe("CMD");
    ASSERT_EQ(0, assign(pipe, "ls -l | wc", "PIPE    "));
    EXPECT_EQ(paths_of(entry("CMD")), std::vector<std::string>{"ls -l | wc"});
    EXPECT_EQ(entry("CMD")->device, kXioDevicePipe);
  }

  // Bags: kept, not copied; TRAPRC and shared bags are marked.
  HostBag traprc{};
  traprc.disp = kBagDispTraprc;
  HostBag shared{};
  shared.kind = kBagKindShared | 4;
  Field t("TRAP"), s("SHARED");
  ASSERT_EQ(0, assign(t, dir.path().c_str(), "DISK    ", &traprc));
  ASSERT_EQ(0, assign(s, dir.path().c_str(), "DISK    ", &shared));
  EXPECT_EQ(entry("TRAP")->hostbag, &traprc);
  EXPECT_EQ(entry("TRAP")->lflags, kNameExitStatus);
  EXPECT_EQ(entry("SHARED")->lflags, kNameSharedBag);
  EXPECT_EQ(0, wxdasgn("SHARED  ", reb)) << "a shared bag is not freed with its name";
  EXPECT_EQ(0, wxdasgn("TRAP    ", reb)) << "a bag of kind 0 is not freed either";

  // Reassigning replaces; an open name keeps its assignment.
  const std::string sub = dir.mkdir("sub");
  Field mine("mine");
  ASSERT_EQ(0, assign(mine, dir.path().c_str()));
  ASSERT_EQ(0, assign(mine, sub.c_str()));
  EXPECT_EQ(paths_of(entry("MINE")), std::vector<std::string>{sub});
  DirectoryBlock *d = nullptr;
  // The open directory is what makes MINE busy: until wxdclos both a new assignment and a
  // deassignment are refused.
  ASSERT_EQ(0, wxdopen(&d, "MINE    ", reb));
  EXPECT_EQ(RC_XIO_IN_USE, assign(mine, dir.path().c_str()));
  EXPECT_EQ(substitution(), sub) << "the physical name in use";
  EXPECT_EQ(paths_of(entry("MINE")), std::vector<std::string>{sub}) << "the old assignment stays";
  EXPECT_EQ(RC_XIO_IN_USE, wxdasgn("MINE    ", reb));
  EXPECT_EQ(0, wxdclos(d));
  EXPECT_EQ(0, wxdasgn("mine    ", reb));
  EXPECT_EQ(nullptr, entry("MINE"));
}

TEST_F(Names, TemporaryFilesLiveInTheWorkLibrary) {
  Field t("TMP");
  char work[1100];
  // A negative return means that there is no work library, in which case the assignment has to
  // fail too.
  const int32_t n = vcgtwrk(work, sizeof work - 1, nullptr);
  const int32_t rc = assign(t, nullptr, "TEMP    ");
  if (n < 0) {
    // Without a work library there is no directory to put the file in.
    EXPECT_EQ(rc, RC_XIO_PATH_TOO_LONG);
    return;
  }
  ASSERT_EQ(rc, 0);
  LogicalName *e = entry("TMP");
  ASSERT_NE(e, nullptr);
  // The name works as an ordinary disk file; dev_given and kNameTemporary keep the fact that it
  // was asked for as TEMP.
  EXPECT_EQ(e->device, kXioDeviceDisk);
  EXPECT_EQ(e->dev_given, kXioDeviceTemp);
  EXPECT_TRUE(e->lflags & kNameTemporary);
  const std::string path = paths_of(e).at(0);
  // n + 4 covers the directory, a slash and "#LN": for /work n would be 5, and the nine characters
  // /work/#LN.
  EXPECT_EQ(path.substr(0, static_cast<size_t>(n) + 4), std::string(work, static_cast<size_t>(n)) + "/#LN");
  // The test makes the file itself, so that its absence after wxdasgn proves a removal.
  FILE *file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(0, wxdasgn("TMP     ", reb));
  EXPECT_NE(0, access(path.c_str(), F_OK)) << "a temporary name's file goes with it";
}

// The session's work library (assigned by the main image at its start)
// holds TEMP names and the files of TEMPFILE bags.
TEST_F(Names, TempNamesAndTempfileBagsUseTheSessionsWorkLibrary) {
  char work[1100];
  const int32_t n = vcgtwrk(work, sizeof work - 1, nullptr);
  ASSERT_GT(n, 0) << "the main image assigned WORK";
  const std::string directory(work, static_cast<size_t>(n));
  EXPECT_EQ("ZYN_work", directory.substr(directory.rfind('/') + 1, 8));

  Field t("TMPW");
  ASSERT_EQ(0, assign(t, nullptr, "TEMP    "));
  const std::string temp = paths_of(entry("TMPW")).at(0);
  EXPECT_EQ(directory + "/#LN", temp.substr(0, directory.size() + 4));
  EXPECT_EQ(0, wxdasgn("TMPW    ", reb));

  HostBag tempfile{};
  // This disposition puts a relative name into the work library, though the device is DISK and not
  // TEMP.
  tempfile.disp = kBagDispTempfile;
  Field f("TFILE");
  ASSERT_EQ(0, assign(f, "scratch.txt", "DISK    ", &tempfile));
  EXPECT_EQ(paths_of(entry("TFILE")), std::vector<std::string>{directory + "/scratch.txt"});
  EXPECT_EQ(0, wxdasgn("TFILE   ", reb));
}

TEST_F(Names, DeassignmentAcrossRebs) {
  ASSERT_EQ(0, assign("PARENT", dir.path()));
  // A child that never held a name finds its parent's entry as its own.
  REB *fresh = child_of(reb, false);
  // The child's deassignment removes the entry from reb itself, as the next line shows.
  EXPECT_EQ(0, wxdasgn("PARENT  ", fresh));
  EXPECT_EQ(nullptr, entry("PARENT"));
  wtrdel(fresh);
  // Once it holds a name, the parent's names are the parent's.
  ASSERT_EQ(0, assign("PARENT", dir.path()));
  REB *child = child_of(reb, true);
  // This name of its own is what changes the outcome: the same call for PARENT is now refused and
  // the entry stays.
  ASSERT_EQ(0, assign("OWN", dir.path(), "DISK    ", child));
  EXPECT_EQ(RC_XIO_PARENT_NAME, wxdasgn("PARENT  ", child));
  EXPECT_EQ(substitution(), "PARENT  ");
  EXPECT_NE(nullptr, entry("PARENT"));
  EXPECT_EQ(0, wxdasgn("NOWHERE ", child)) << "a name assigned nowhere";
  // Names assigned from the environment are nobody's to refuse.
  setenv("XIOIMPL", "/implicit", 1);
  Field implicit("XIOIMPL");
  // wxexstl assigns the name from the variable and puts the entry in the kernel REB, not in child.
  ASSERT_EQ(0, wxexstl(implicit.bytes, child));
  EXPECT_EQ(0, wxdasgn("XIOIMPL ", child));
  REB *kernel = v_global_gcb_anchor->task_block->kernel_reb;
  EXPECT_NE(nullptr, entry("XIOIMPL", kernel)) << "still assigned where it was";
  // The call through child returned 0 without removing anything. Through the kernel REB it takes
  // the entry away, which would otherwise outlast child.
  EXPECT_EQ(0, wxdasgn("XIOIMPL ", kernel));
  wtrdel(child);
}

TEST_F(Names, ExistenceTests) {
  // Values that begin like a full path are taken as assignments: a tilde, a slash, a list in
  // parentheses, or !ZYNROOT in either case, alone or before a slash. A longer word such as
  // !ZYNROOTX, a relative path, an empty value and an unset variable are not.
  setenv("XIOTILDE", "~/x", 1);
  setenv("XIOABS", "/abs/path", 1);
  setenv("XIOLIST", "(/a /b)", 1);
  setenv("XIOROOT", "!ZYNROOT", 1);
  setenv("XIOROOT2", "!zynroot/misc", 1);
  setenv("XIOROOTX", "!ZYNROOTX", 1);
  setenv("XIOWORD", "relative/path", 1);
  setenv("XIOEMPTY", "", 1);
  unsetenv("XIONONE");
  REB *kernel = v_global_gcb_anchor->task_block->kernel_reb;
  struct Case {
    const char *name;
    int32_t rc;
  } implicit[] = {{"XIOTILDE", 0}, {"xioabs", 0}, {"XIOLIST", 0}, {"XIOROOT", 0}, {"XIOROOT2", 0},
                  {"XIOROOTX", RC_XIO_NO_ASSIGNMENT}, {"XIOWORD", RC_XIO_NO_ASSIGNMENT},
                  {"XIOEMPTY", RC_XIO_NO_ASSIGNMENT}, {"XIONONE", RC_XIO_NO_ASSIGNMENT}, {"1XIO", RC_XIO_NO_ASSIGNMENT}};
  for (const Case &c : implicit) {
    Field name(c.name);
    EXPECT_EQ(wxexstl(name.bytes, reb), c.rc) << c.name;
    Field upper(c.name);
    wzstrup(upper.bytes, 8);
    LogicalName *e = vx_find_lname(upper.bytes, kernel, kFindOwnReb);
    if (c.rc == 0) {
      ASSERT_NE(e, nullptr) << c.name << " is assigned in the kernel REB";
      EXPECT_EQ(e->lflags, kNameImplicit) << c.name;
      EXPECT_EQ(e->device, kXioDeviceDisk) << c.name;
      EXPECT_EQ(wxexst2(upper.bytes, reb), 0) << c.name;
    } else {
      EXPECT_EQ(e, nullptr) << c.name;
      EXPECT_EQ(substitution(), upper.str()) << c.name;
      EXPECT_EQ(wxexst2(upper.bytes, reb), RC_XIO_NO_ASSIGNMENT) << c.name;
    }
  }
  EXPECT_EQ(paths_of(vx_find_lname(Field("XIOLIST").bytes, kernel, kFindOwnReb)),
            (std::vector<std::string>{"/a", "/b"}));
  // The entries sit in the kernel REB, above the REB of this test, so they are taken out by hand.
  // The names are padded to the eight characters a name field holds.
  for (const char *n : {"XIOTILDE", "XIOABS  ", "XIOLIST ", "XIOROOT ", "XIOROOT2"}) wxdasgn(n, kernel);

  // Does the name's file exist?
  const std::string file = dir.write("here.txt", "x");
  ASSERT_EQ(0, assign("HERE", file));
  ASSERT_EQ(0, assign("GONE", dir / "gone"));
  // WILD matches here.txt, so it exists although no file is called *.txt. In ESCAPED the C++ text
  // "\\*.txt" is \*.txt, whose backslash makes the star an ordinary character, and no file has
  // that name.
  ASSERT_EQ(0, assign("WILD", dir / "*.txt"));
  ASSERT_EQ(0, assign("NOWILD", dir / "*.dat"));
  ASSERT_EQ(0, assign("ESCAPED", dir / "\\*.txt"));
  Field dummy("DUM");
  ASSERT_EQ(0, assign(dummy, nullptr, "DUMMY   "));
  struct Exists {
    const char *name;
    int32_t rc;
    std::string substituted;
  } exists[] = {
      {"HERE", 0, ""},
      {"GONE", RC_XIO_FILE_MISSING, dir / "gone"},
      {"WILD", 0, ""},
      {"NOWILD", RC_XIO_FILE_MISSING, dir / "*.dat"},
      {"ESCAPED", RC_XIO_FILE_MISSING, dir / "\\*.txt"},
      {"DUM", RC_XIO_NOT_DISK, "/dev/null"},
      {"UNKNOWN", RC_XIO_NOT_ASSIGNED, "UNKNOWN "},
  };
  for (const Exists &c : exists) {
    EXPECT_EQ(wxexstp(Field(c.name).bytes, reb), c.rc) << c.name;
    // After a success no substitution value is expected, so the comparison is left to the
    // refusals.
    if (c.rc != 0) { EXPECT_EQ(substitution(), c.substituted) << c.name; }
  }
}

TEST_F(Names, RelativeAssignment) {
  const std::string a = dir.mkdir("a"), b = dir.mkdir("b");
  ASSERT_EQ(0, assign("BASE", a, "message "));
  ASSERT_EQ(0, assign("CONCAT", "('" + a + "' '" + b + "')"));
  // The MESSAGE type puts the member in lower case and adds .msg, so Msgs becomes msgs.msg; x.y
  // has an extension and gets no second one. Another type is appended as it stands: Data.XYZ. A
  // concatenation has no single directory to join with, so R6 keeps both paths and holds the
  // member apart. BASENAMEX fails with its nine characters, one more than a name can have.
  struct Case {
    const char *name;
    const char *device;
    const char *base;
    const char *member;  // null: none
    const char *type;
    int32_t rc;
    std::string path, member_kept;
    int32_t device_id;
  } cases[] = {
      {"R1", "        ", "base", "Data", "XYZ     ", 0, a + "/Data.XYZ", "", 1},
      {"R2", "        ", "BASE", "Msgs", "MESSAGE ", 0, a + "/msgs.msg", "", 1},
      {"R3", "        ", "BASE", "x.y", "MESSAGE ", 0, a + "/x.y", "", 1},
      {"R4", "        ", "BASE", nullptr, "MESSAGE ", 0, a, "", 1},
      {"R5", "        ", "BASE", "plain", "        ", 0, a + "/plain", "", 1},
      {"R6", "        ", "CONCAT", "Msgs", "MESSAGE ", 0, "", "msgs.msg", 1},
      {"R7", "TAPE    ", "BASE", "f", "        ", 0, a + "/f", "", 2},
      {"R8", "        ", "NOBASE", "f", "        ", RC_XIO_NOT_ASSIGNED, "", "", 0},
      {"R9", nullptr, "BASE", "f", "        ", RC_XIO_BAD_DEVICE, "", "", 0},
      {"R10", "        ", "BASENAMEX", "f", "        ", RC_XIO_BAD_NAME, "", "", 0},
  };
  for (const Case &c : cases) {
    Field name(c.name);
    // A null device is not turned into blanks here as in the device table: R9 passes it on and
    // expects RC_XIO_BAD_DEVICE.
    const int32_t rc = wxasgnl(name.bytes, reb, c.device, c.base, static_cast<int32_t>(strlen(c.base)), c.member,
                               c.member ? static_cast<int32_t>(strlen(c.member)) : 0, 0, nullptr, c.type);
    EXPECT_EQ(rc, c.rc) << c.name;
    if (c.rc != 0) continue;
    LogicalName *e = entry(c.name);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->device, c.device_id) << c.name;
    if (c.member_kept.empty()) {
      EXPECT_EQ(paths_of(e), std::vector<std::string>{c.path}) << c.name;
      EXPECT_EQ(e->member, nullptr) << c.name;
    } else {
      EXPECT_EQ(paths_of(e), (std::vector<std::string>{a, b})) << c.name;
      EXPECT_EQ(std::string(e->member, static_cast<size_t>(e->member_len)), c.member_kept) << c.name;
    }
  }
  Field r8("R8");
  // Repeated so that the substitution value is that of this refusal, not one left by R9 or R10.
  EXPECT_EQ(RC_XIO_NOT_ASSIGNED, wxasgnl(r8.bytes, reb, "        ", "NOBASE", 6, "f", 1, 0, nullptr, "        "));
  EXPECT_EQ(substitution(), "NOBASE  ");

  // The base's bag fills what the caller's leaves empty; without a bag of
  // its own the name gets a copy of the base's.
  HostBag base_bag{};
  base_bag.lrecl = 80;
  base_bag.recfm = 8;
  base_bag.encoding = 29;
  Field based("BAGGED");
  ASSERT_EQ(0, wxasgn(based.bytes, reb, "DISK    ", a.data(), static_cast<int32_t>(a.size()), &base_bag));
  HostBag mine{};
  mine.lrecl = 132;
  Field r11("R11"), r12("R12");
  // The call writes into the caller's bag: lrecl was set and stays 132, while the zero recfm and
  // encoding take 8 and 29 from the base.
  ASSERT_EQ(0, wxasgnl(r11.bytes, reb, "        ", "BAGGED", 6, "m", 1, 0, &mine, "        "));
  EXPECT_EQ(mine.lrecl, 132);
  EXPECT_EQ(mine.recfm, 8u);
  EXPECT_EQ(mine.encoding, 29);
  ASSERT_EQ(0, wxasgnl(r12.bytes, reb, "        ", "BAGGED", 6, "m", 1, 0, nullptr, "        "));
  // The copy has to be a block of its own, since deassigning R12 releases it and base_bag is on
  // the stack.
  auto *copy = static_cast<HostBag *>(entry("R12")->hostbag);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &base_bag);
  EXPECT_EQ(copy->lrecl, 80);
  EXPECT_EQ(0, wxdasgn("R12     ", reb)) << "the copy goes with its name";
  // A base assigned again under its own name.
  Field self_name("BASE");
  // The new entry replaces the one it is based on, so the base's path has to be read before the
  // old entry goes.
  ASSERT_EQ(0, wxasgnl(self_name.bytes, reb, "        ", "BASE", 4, "sub", 3, 0, nullptr, "        "));
  EXPECT_EQ(paths_of(entry("BASE")), std::vector<std::string>{a + "/sub"});
}

// The enumeration as a module sees it: one result per call.
struct Step {
  int32_t rc;
  std::string name, path;
  REB *reb;
};
Step next(void **cursor, REB *start) {
  char name[8];
  REB *r = start;
  char *path = nullptr;
  int32_t length = 0;
  // The members are initialised from left to right, so wxnext has run before name and r are read.
  // start goes in, and the REB that holds the name comes out.
  Step s{wxnext(cursor, name, &r, &path, &length), std::string(name, 8), "", r};
  if (path) s.path.assign(path, static_cast<size_t>(length));
  return s;
}

TEST_F(Names, EnumerationWithCursors) {
  ASSERT_EQ(0, assign("OLDER", "/one"));
  Field generated;
  ASSERT_EQ(0, assign(generated, "('/two' '/three')"));
  void *cursor = nullptr;
  // Names come oldest first, and a concatenation takes one step for each of its paths. Hence
  // OLDER, then the generated name twice, with /two and /three.
  Step s = next(&cursor, reb);
  EXPECT_EQ(s.rc, 0);
  EXPECT_EQ(s.name, "OLDER   ");
  EXPECT_EQ(s.path, "/one");
  EXPECT_EQ(s.reb, reb);
  s = next(&cursor, reb);
  // This code is not a failure: name and path are filled as they are for 0.
  EXPECT_EQ(s.rc, RC_XIO_GENERATED_NAME);
  EXPECT_EQ(s.name, generated.str());
  EXPECT_EQ(s.path, "/two");
  s = next(&cursor, reb);
  EXPECT_EQ(s.rc, RC_XIO_GENERATED_NAME);
  EXPECT_EQ(s.path, "/three");
  // Then the names of the ancestors, or the end.
  s = next(&cursor, reb);
  // Whether the ancestors hold names depends on the session. A cursor that still stands on one has
  // to be given back; at the end of the list the test releases nothing.
  if (s.rc != RC_XIO_END_OF_LIST) {
    EXPECT_NE(s.reb, reb);
    EXPECT_EQ(0, wxnextr(cursor));
  }
  // An entry is not a cursor, and the refusal must leave it intact: OLDER is enumerated again
  // below.
  EXPECT_EQ(RC_XIO_NOT_CURSOR, wxnextr(entry("OLDER")));
  void *not_cursor = entry("OLDER");
  EXPECT_EQ(RC_XIO_NOT_CURSOR, next(&not_cursor, reb).rc);
  EXPECT_EQ(0, wxnextr(nullptr));

  // A name deassigned under a cursor: the cursor goes on with the newer one.
  ASSERT_EQ(0, assign("THIRD", "/four"));
  // cursor stays on OLDER while second goes one step further, to /two, before OLDER is deassigned.
  // So one cursor has to be moved on and the other left where it is.
  cursor = nullptr;
  EXPECT_EQ(next(&cursor, reb).name, "OLDER   ");
  void *second = nullptr;
  EXPECT_EQ(next(&second, reb).name, "OLDER   ");
  EXPECT_EQ(next(&second, reb).path, "/two");
  EXPECT_EQ(0, wxdasgn("OLDER   ", reb));
  s = next(&cursor, reb);
  EXPECT_EQ(s.path, "/two") << "the next newer name";
  // Both cursors now stand on the first path of the generated name. Its second path, /three, goes
  // with the name, so each continues with /four.
  EXPECT_EQ(0, wxdasgn(generated.bytes, reb));
  EXPECT_EQ(next(&second, reb).path, "/four");
  EXPECT_EQ(next(&cursor, reb).path, "/four");
  EXPECT_EQ(0, wxnextr(second));
  // The newest name deassigned: the cursor climbs to the ancestors.
  EXPECT_EQ(0, wxdasgn("THIRD   ", reb));
  s = next(&cursor, reb);
  EXPECT_NE(s.reb, reb);
  if (s.rc != RC_XIO_END_OF_LIST) { EXPECT_EQ(0, wxnextr(cursor)); }

  // A REB released under a cursor hands it on to its ancestors.
  REB *child = child_of(reb, true);
  ASSERT_EQ(0, assign("INCHILD", "/c", "DISK    ", child));
  ASSERT_EQ(0, assign("INPARENT", "/p"));
  cursor = nullptr;
  s = next(&cursor, child);
  EXPECT_EQ(s.name, "INCHILD ");
  EXPECT_EQ(s.reb, child);
  wtrdel(child);
  // start is null because the cursor carries the place; child no longer exists and must not be
  // passed.
  s = next(&cursor, nullptr);
  EXPECT_EQ(s.name, "INPARENT");
  EXPECT_EQ(s.reb, reb);
  EXPECT_EQ(0, wxnextr(cursor));
  // Nothing to enumerate below a REB without names is the ancestors' turn.
  REB *empty = child_of(reb, true);
  cursor = nullptr;
  s = next(&cursor, empty);
  EXPECT_EQ(s.name, "INPARENT");
  EXPECT_EQ(0, wxnextr(cursor));
  wtrdel(empty);
}

TEST_F(Names, GeneratedNamesRunOut) {
  // Every "#LN" name held in the REB: entries of their own, linked as an
  // assignment links them.
  XioAnchor *a = zyn::extio::anchor_of(reb, true);
  ASSERT_NE(a, nullptr);
  MemoryPool *pool = reb_pool(reb);
  // 00000 to 99999 are all the numbers that five digits can hold, 100,000 entries.
  for (int i = 0; i <= 99999; ++i) {
    // Only name, reb and pool are filled by hand before the link; the zeroed rest means no paths,
    // no bag and no opens.
    auto *e = static_cast<LogicalName *>(vmalloc_handler(pool, sizeof(LogicalName), WM_ZERO));
    ASSERT_NE(e, nullptr);
    char text[16];
    snprintf(text, sizeof text, "#LN%05d", i);
    // Eight bytes are copied, so the NUL that snprintf wrote stays behind.
    memcpy(e->name, text, 8);
    e->reb = reb;
    e->pool = pool;
    zyn::extio::link_name(a, e);
  }
  EXPECT_NE(nullptr, entry("#LN54321"));
  Field name;
  EXPECT_EQ(RC_XIO_NAMES_EXHAUSTED, assign(name, "/x"));
  EXPECT_EQ(name.str().substr(0, 3), "#LN") << "the first name that collided";
  // One free: it is found.
  ASSERT_EQ(0, wxdasgn("#LN12345", reb));
  Field again;
  ASSERT_EQ(0, assign(again, "/x"));
  EXPECT_EQ(again.str(), "#LN12345");
  // Temporary names: "#T" and six digits, into a field of 8 bytes or more.
  char t[10];
  // length goes in as the field's room and comes back as the name's length. Seven bytes cannot
  // hold the eight characters, so the call is refused.
  int32_t length = 7;
  EXPECT_EQ(RC_XIO_NO_NAME, vx_new_tname(t, &length));
  length = 10;
  ASSERT_EQ(0, vx_new_tname(t, &length));
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(t, 2), "#T");
  char u[8];
  length = 8;
  ASSERT_EQ(0, vx_new_tname(u, &length));
  EXPECT_NE(std::string(t, 8), std::string(u, 8));
}

TEST_F(Names, PhysicalNameOfAName) {
  ASSERT_EQ(0, assign("PN", "('/a' '/b')"));
  char buffer[64];
  // length is the room on the way in and the name's length on the way out, 11 here, so it is set
  // again before each call. The room of 5 below is too small for those 11 characters.
  int32_t length = sizeof buffer;
  ASSERT_EQ(0, vxpname("pn      ", reb, buffer, &length));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "('/a' '/b')");
  EXPECT_EQ(buffer[length], '\0');
  length = 5;
  EXPECT_EQ(RC_XIO_PATH_TOO_LONG, vxpname("PN      ", reb, buffer, &length)) << "never past the caller's room";
  length = sizeof buffer;
  EXPECT_EQ(RC_XIO_NO_ASSIGNMENT, vxpname("NONE    ", reb, buffer, &length));
  EXPECT_EQ(substitution(), "NONE    ");
  struct Device {
    const char *name;
    int32_t id;
    const char *type;
  } devices[] = {{"DISK    ", 1, "DISK    "}, {"MESSAGE ", 1, "DISK    "}, {"PIPE    ", 3, "PIPE    "},
                 {"PLOTTER ", 7, "PLOTTER "}, {"DUMMY   ", 10, "DUMMY   "}, {"GTERM   ", 11, "GTERM   "},
                 {"TAPE    ", 2, "TAPE    "}, {"PRINTER ", 4, "PRINTER "}, {"TERMINAL", 5, "TERMINAL"},
                 {"TEMP    ", 8, "TEMP    "}, {"READER  ", 12, "READER  "}, {"PUNCH   ", 13, "PUNCH   "},
                 {"disk    ", 0, "UNKNOWN "}, {"DISKX", 0, "UNKNOWN "}};
  for (const Device &d : devices) {
    char name[8];
    // Blanks fill the field first, so that DISKX becomes an eight-byte name with no byte left
    // unset.
    memset(name, ' ', 8);
    memcpy(name, d.name, strlen(d.name));
    // vx_devid minds the case: "disk    " gives 0, while an assignment accepts "message " in lower
    // case.
    EXPECT_EQ(vx_devid(name), d.id) << d.name;
    EXPECT_EQ(std::string(vx_dtype(d.id), 8), d.type) << d.name;
  }
  // 6 still has its own type text, although vx_devid answers 1 for MESSAGE; 9 has none.
  EXPECT_EQ(std::string(vx_dtype(6), 8), "MESSAGE ");
  EXPECT_EQ(std::string(vx_dtype(9), 8), "UNKNOWN ");
}

}  // namespace
}  // namespace xiotest
