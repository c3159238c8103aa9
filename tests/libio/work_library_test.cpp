// The work library in a booted supervisor: the directory name against
// Python's pid and host name, the counter when names exist (links planted
// there included), WORKPERMS, the lock file held through the lock manager
// (seen in /proc/locks, refused while a Python child holds it), the reuse
// walk, FILELOCKS NONE and FAIL, the lock records, the time stamp, the
// WORK option and vcgtwrk.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "extio_services.h"
#include "libio_host.h"
#include "library_fixture.h"
#include "log_lines.h"
#include "small_tmpfs.h"
#include "python_oracle.h"
#include "rc_libio.h"

namespace {

using libiotest::Libraries;
using libiotest::substitution;

int failing_host_name(char *, size_t) {
  errno = EFAULT;
  return -1;
}
int long_host_name(char *name, size_t size) {
  memset(name, 'h', size);  // no terminator within the field
  return 0;
}
int other_host_name(char *name, size_t size) {
  snprintf(name, size, "otherhost");
  return 0;
}

std::string mode_of(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "<none>";
  char text[8];
  snprintf(text, sizeof text, "%o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

class WorkLibrary : public Libraries {
 protected:
  int32_t saved_mode = 0, saved_perms = 0;
  LibraryNameEntry *work = nullptr;
  void SetUp() override {
    Libraries::SetUp();
    saved_mode = hc_host_state()->filelocks_mode;
    saved_perms = hx_host_state()->workperms;
    hc_host_state()->filelocks_mode = 4;
    work = entry("WORKTEST");
  }
  void TearDown() override {
    while (release_own()) {
    }
    hc_host_state()->filelocks_mode = saved_mode;
    hx_host_state()->workperms = saved_perms;
    hc_set_work_counter_seed(-1);
    hc_swap_host_name_fn(nullptr);
    Libraries::TearDown();
  }
  // Releases the first lock record of a lock file in the scratch directory.
  bool release_own() {
    for (auto *r = static_cast<WorkLockRecord *>(hc_host_state()->work_locks); r; r = r->next)
      if (std::string(r->lock_path, static_cast<size_t>(r->lock_path_len)).rfind(dir.path(), 0) == 0) {
        hc_free_wrk_lck(r, r->owner, 1, nullptr);
        return true;
      }
    return false;
  }
  // A new work directory under `location`; its path.
  int32_t make(const std::string &location, std::string *made, bool reuse = false) {
    char buffer[1100];
    memcpy(buffer, location.data(), location.size());
    int32_t n = static_cast<int32_t>(location.size());
    const int32_t rc = reuse ? hc_rename_work_library2(work, buffer, &n, LASGN_WORK)
                             : hc_rename_work_library1(work, buffer, &n, LASGN_WORK);
    if (made) made->assign(buffer, static_cast<size_t>(rc == 0 ? n : 0));
    return rc;
  }
  std::string name_with(uint32_t counter) {
    char name[300];
    hc_work_name(counter, name);
    return name;
  }
};

TEST_F(WorkLibrary, TheNameCarriesTheCounterThePidAndTheHost) {
  bool ok = false;
  const std::string python = zyntest::run_python(
      "import os, socket, sys\n"
      "print('ZYN_work%04X%08X_%s' % (int(sys.argv[1]), int(sys.argv[2]), socket.gethostname()[:255]))\n",
      {"43981", std::to_string(getpid())}, &ok);
  ASSERT_TRUE(ok) << python;
  EXPECT_EQ(python.substr(0, python.find('\n')), name_with(0xABCD));

  hc_swap_host_name_fn(failing_host_name);
  EXPECT_EQ("LocalHost", name_with(0).substr(21));
  hc_swap_host_name_fn(long_host_name);
  EXPECT_EQ(std::string(255, 'h'), name_with(0).substr(21)) << "cut at 255 bytes";
  hc_swap_host_name_fn(nullptr);
}

// Without WORKPERMS a new work directory is the session's alone, whatever
// the umask: every file of the session is made in it.
TEST_F(WorkLibrary, ANewDirectoryIsTheSessionsAloneWithoutWorkperms) {
  const std::string location = dir.mkdir("work");
  hx_host_state()->workperms = 0;
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const mode_t saved = umask(mask);
    std::string made;
    const int32_t rc = make(location, &made);
    umask(saved);
    ASSERT_EQ(0, rc) << mask;
    EXPECT_EQ("700", mode_of(made)) << "umask " << mask;
  }
}

// Every name this process may give a work directory taken in advance (as
// another user may make them all): the name keeps its form, and the
// message names the location and says why none could be made.
TEST_F(WorkLibrary, EveryNameTakenIsToldWithTheLocation) {
  // In memory: 65,535 folders made and removed on a disk take minutes.
  zyntest::SmallTmpfs memory(dir.path(), 65536);
  if (!memory.why_not().empty()) GTEST_SKIP() << memory.why_not();
  const std::string location = memory / "work";
  ASSERT_EQ(0, mkdir(location.c_str(), 0700));
  for (uint32_t counter = 0; counter <= 0xFFFE; ++counter)
    ASSERT_EQ(0, mkdir((location + "/" + name_with(counter)).c_str(), 0700)) << counter;
  zyntest::LogLineCapture capture;
  std::string made;
  EXPECT_EQ(RC_LIB_LIBRARY_MISSING, make(location, &made));
  EXPECT_EQ(std::vector<std::string>{"ERROR: No work library could be made in " + location +
                                     ": every name this process may give it there, " + name_with(0) + " to " +
                                     name_with(0xFFFE) + ", is taken."},
            zyntest::log_lines());
}

TEST_F(WorkLibrary, ANewDirectoryIsLockedAndNamedNothingElseTook) {
  const std::string location = dir.mkdir("work");
  hc_set_work_counter_seed(0xFFFE);
  dir.mkdir("work/" + name_with(0xFFFE));
  // A link planted at the next name is never followed nor taken over.
  const std::string elsewhere = dir.mkdir("elsewhere");
  ASSERT_EQ(0, symlink(elsewhere.c_str(), (location + "/" + name_with(0)).c_str()));
  hx_host_state()->workperms = 0750;
  std::string made;
  ASSERT_EQ(0, make(location, &made));
  EXPECT_EQ(location + "/" + name_with(1), made) << "0xFFFE is followed by 0x0000, which was taken";
  EXPECT_EQ("750", mode_of(made));
  const std::string lock = made + "/zyn.lck";
  struct stat st;
  ASSERT_EQ(0, lstat(lock.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0, access((elsewhere + "/zyn.lck").c_str(), F_OK) == 0 ? 1 : 0);

  // The lock is a real one: /proc/locks lists the lock file's inode.
  char wanted[64];
  snprintf(wanted, sizeof wanted, ":%lu ", static_cast<unsigned long>(st.st_ino));
  const std::string locks = zyntest::read_file("/proc/locks");
  EXPECT_NE(std::string::npos, locks.find(wanted)) << locks;

  // Another process cannot lock it; nor can a second lock of our own take it.
  bool ran = false;
  const std::string probe = zyntest::run_python(
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'r+')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
      "    print('TAKEN')\n"
      "except OSError:\n"
      "    print('REFUSED')\n",
      {lock}, &ran);
  ASSERT_TRUE(ran) << probe;
  EXPECT_EQ("REFUSED", probe.substr(0, 7));

  // Released: the lock file goes.
  release_own();
  EXPECT_NE(0, access(lock.c_str(), F_OK));
}

TEST_F(WorkLibrary, AHeldLockFileIsRefusedWithItsCode) {
  const std::string held = dir.mkdir("held");
  const std::string lock = dir.write("held/zyn.lck", "");
  int32_t rc = 0;
  ASSERT_TRUE(zyntest::while_python_holds_lock(lock, [&](int) {
    rc = lock_work(work, held.data(), static_cast<int32_t>(held.size()));
  }));
  EXPECT_EQ(RC_LIB_LOCKED, rc);
  EXPECT_EQ("Input   ", substitution(0));
  EXPECT_EQ("WORKTEST", substitution(1).substr(0, 8));
  EXPECT_EQ("another process", substitution(2));
  EXPECT_EQ(RC_LIB_LIBRARY_MISSING, lock_work(work, (dir / "none").data(), static_cast<int32_t>((dir / "none").size())));
}

TEST_F(WorkLibrary, ReusePassesOverWhatIsHeldAndWhatIsNotOurs) {
  const std::string location = dir.mkdir("work");
  hc_swap_host_name_fn(other_host_name);
  const std::string held_name = name_with(1), free_name = name_with(2);
  hc_swap_host_name_fn(nullptr);
  const std::string held = dir.mkdir("work/" + held_name);
  const std::string held_lock = dir.write("work/" + held_name + "/zyn.lck", "");
  const std::string foreign = dir.mkdir("work/ZYN_work000000000003_x");
  ASSERT_EQ(0, chown(foreign.c_str(), 65534, 65534));
  dir.mkdir("work/ZYN_work_short");
  dir.mkdir("work/NOT_work000000000004_otherhost");
  ASSERT_EQ(0, symlink(dir.mkdir("target").c_str(), (location + "/ZYN_work000000000005_link").c_str()));
  std::string first, second;
  int32_t rc1 = -1, rc2 = -1;
  std::string free_one;
  ASSERT_TRUE(zyntest::while_python_holds_lock(held_lock, [&](int) {
    // Nothing can be reused: a new directory is made.
    rc1 = make(location, &first, true);
    // Now one can: taken, with a lock of its own; the new one above is
    // this running process's and is passed over.
    free_one = dir.mkdir("work/" + free_name);
    rc2 = make(location, &second, true);
  }));
  ASSERT_EQ(0, rc1);
  EXPECT_NE(held, first);
  EXPECT_NE(foreign, first);
  EXPECT_EQ(location + "/ZYN_work", first.substr(0, location.size() + 9));
  EXPECT_EQ(std::string::npos, first.find("_link"));
  EXPECT_EQ(0, rc2);
  EXPECT_EQ(free_one, second);
  EXPECT_EQ(0, access((free_one + "/zyn.lck").c_str(), F_OK)) << "taken with a lock";
}

TEST_F(WorkLibrary, ReuseUnderNoneSkipsRunningOwners) {
  hc_host_state()->filelocks_mode = 1;
  const std::string location = dir.mkdir("work");
  // Ours, running (this process): never shared, even without locks.
  const std::string running = dir.mkdir("work/" + name_with(7));
  std::string taken;
  ASSERT_EQ(0, make(location, &taken, true));
  EXPECT_NE(running, taken);
  EXPECT_EQ(location, taken.substr(0, location.size()));
  EXPECT_NE(0, access((taken + "/zyn.lck").c_str(), F_OK)) << "no lock file under NONE";
  // A directory of another host's process is taken at once.
  hc_swap_host_name_fn(other_host_name);
  const std::string gone = dir.mkdir("other/" + name_with(7));
  hc_swap_host_name_fn(nullptr);
  ASSERT_EQ(0, make(dir / "other", &taken, true));
  EXPECT_EQ(gone, taken);
}

TEST_F(WorkLibrary, AnEmptyOrMissingLocation) {
  const std::string empty = dir.mkdir("empty");
  std::string made;
  ASSERT_EQ(0, make(empty, &made, true));
  EXPECT_EQ(empty + "/", made.substr(0, empty.size() + 1));
  EXPECT_EQ(RC_LIB_LIBRARY_MISSING, make(dir / "missing", &made, true));
  EXPECT_EQ(RC_LIB_LIBRARY_MISSING, make(dir / "missing", &made, false));
  const std::string file = dir.write("file", "x");
  EXPECT_EQ(RC_LIB_NOT_A_DIRECTORY, make(file, &made, true));
  EXPECT_EQ("RANDOM  ", substitution(1));
  EXPECT_EQ(RC_LIB_LIBRARY_MISSING, make(file, &made, false));
}

TEST_F(WorkLibrary, WithoutALockFailDeletesAndOtherModesGoOn) {
  hc_state *s = hc_host_state();
  void *lkmgr = s->lkmgr;
  s->lkmgr = nullptr;  // no lock can be had
  const std::string location = dir.mkdir("work");
  std::string made;
  s->filelocks_mode = 2;
  const int32_t failed = make(location, &made);
  s->filelocks_mode = 4;
  const int32_t went_on = make(location, &made);
  s->lkmgr = lkmgr;
  EXPECT_EQ(RC_LIB_HOST_FAILURE, failed);
  EXPECT_EQ(0, went_on);
  EXPECT_EQ(0, access(made.c_str(), F_OK));
  EXPECT_NE(0, access((made + "/zyn.lck").c_str(), F_OK));
  // Only the directory that went on is left.
  EXPECT_EQ(1u, zyntest::names_in(location).size());
}

TEST_F(WorkLibrary, LockRecordsAndTheLockFileName) {
  const std::string a = dir.mkdir("a"), b = dir.mkdir("b");
  LibraryNameEntry *other = entry("OTHER");
  int other_owner = 0;
  other->owner = &other_owner;
  ASSERT_EQ(0, lock_work(work, a.data(), static_cast<int32_t>(a.size())));
  ASSERT_EQ(0, lock_work(other, b.data(), static_cast<int32_t>(b.size())));
  // Released by owner: only that owner's record and lock file go.
  EXPECT_EQ(0, hc_free_wrk_lck(nullptr, &other_owner, 1, nullptr));
  EXPECT_NE(0, access((b + "/zyn.lck").c_str(), F_OK));
  EXPECT_EQ(0, access((a + "/zyn.lck").c_str(), F_OK));
  EXPECT_EQ(0, hc_free_wrk_lck(nullptr, &other_owner, 1, nullptr)) << "none left: nothing happens";

  struct Case {
    const char *path;
    int32_t is_lock;
  } cases[] = {{"/w/zyn.lck", 1}, {"zyn.lck", 1},  {"/w/ZYN.lck", 0}, {"/w/zyn.LCK", 0},
               {"/w/zyn.lckx", 0}, {"/w/xzyn.lck", 0}, {"/w/zyn", 0}};
  for (const Case &c : cases)
    EXPECT_EQ(c.is_lock, hc_is_it_a_wrk_lck(c.path, static_cast<int32_t>(strlen(c.path)))) << c.path;
}

TEST_F(WorkLibrary, APlantedLockFileLinkIsNotFollowed) {
  const std::string work_dir = dir.mkdir("planted");
  const std::string target = dir.write("victim", "keep");
  ASSERT_EQ(0, symlink(target.c_str(), (work_dir + "/zyn.lck").c_str()));
  EXPECT_EQ(RC_LIB_HOST_FAILURE, lock_work(work, work_dir.data(), static_cast<int32_t>(work_dir.size())));
  EXPECT_EQ("keep", zyntest::read_file(target));
}

TEST_F(WorkLibrary, ClearingAWorkLibraryWithOnlyItsLockFileRemovesIt) {
  const std::string location = dir.mkdir("work");
  int own_owner = 0;
  work->owner = &own_owner;  // not the session's own WORK lock
  std::string made;
  ASSERT_EQ(0, make(location, &made));
  LibraryNameEntry *lib = nullptr;
  ASSERT_EQ(0, assign("CLEARW", made, "ZYNE7   ", 0, &lib));
  lib->owner = &own_owner;
  lib->pdi->flags |= PDI_WORK;
  ASSERT_EQ(0, access((made + "/zyn.lck").c_str(), F_OK));
  EXPECT_EQ(0, wclrset(lib, 4));
  EXPECT_NE(0, access(made.c_str(), F_OK)) << "the directory goes";
  for (auto *r = static_cast<WorkLockRecord *>(hc_host_state()->work_locks); r; r = r->next)
    EXPECT_NE(&own_owner, r->owner) << "and its lock record";
  lib->pdi->flags &= ~PDI_WORK;
}

TEST_F(WorkLibrary, ClearingOneOfAnOwnersWorkLibrariesReleasesItsOwnLock) {
  const std::string location = dir.mkdir("work");
  int own_owner = 0;
  work->owner = &own_owner;
  std::string older, newer;
  ASSERT_EQ(0, make(location, &older));
  ASSERT_EQ(0, make(location, &newer));
  ASSERT_NE(older, newer);
  LibraryNameEntry *lib = nullptr;
  ASSERT_EQ(0, assign("CLEARO", older, "ZYNE7   ", 0, &lib));
  lib->owner = &own_owner;
  lib->pdi->flags |= PDI_WORK;
  EXPECT_EQ(0, wclrset(lib, 4));
  lib->pdi->flags &= ~PDI_WORK;
  EXPECT_NE(0, access(older.c_str(), F_OK)) << "the cleared library goes";
  EXPECT_EQ(0, access((newer + "/zyn.lck").c_str(), F_OK)) << "the other library keeps its lock file";
  int records = 0;
  for (auto *r = static_cast<WorkLockRecord *>(hc_host_state()->work_locks); r; r = r->next)
    if (r->owner == &own_owner) {
      ++records;
      EXPECT_EQ(newer + "/zyn.lck", std::string(r->lock_path, static_cast<size_t>(r->lock_path_len)));
    }
  EXPECT_EQ(1, records) << "only the cleared library's record goes";
}

TEST_F(WorkLibrary, AFailedSecondWorkAssignmentKeepsTheSessionsLock) {
  char session[1100];
  const int32_t n = vcgtwrk(session, sizeof session - 1, nullptr);
  ASSERT_GT(n, 0);
  const std::string session_lock = std::string(session, static_cast<size_t>(n)) + "/zyn.lck";
  const std::string location = dir.mkdir("work");
  LibraryNameEntry *bad = nullptr;
  EXPECT_EQ(RC_LIB_BAD_LIBRARY_NAME, assign("BAD-NAME", location, "ZYNE7   ", LASGN_WORK, &bad));
  EXPECT_EQ(nullptr, bad->pdi);
  EXPECT_TRUE(zyntest::read_file("/proc/locks").size() > 0);
  EXPECT_EQ(0, access(session_lock.c_str(), F_OK)) << "the session's lock stays";
  const int32_t again = vcgtwrk(session, sizeof session - 1, nullptr);
  EXPECT_EQ(n, again) << "and so does its path";
  const std::vector<std::string> left = zyntest::names_in(location);
  ASSERT_EQ(1u, left.size());
  EXPECT_NE(0, access((location + "/" + left[0] + "/zyn.lck").c_str(), F_OK)) << "the failed call's own lock is released";
  EXPECT_EQ(std::string(vc_gcb()->work_path, static_cast<size_t>(vc_gcb()->work_path_len)),
            std::string(session, static_cast<size_t>(n)));
}

TEST_F(WorkLibrary, TheSessionsWorkLibrary) {
  char path[1100];
  const int32_t n = vcgtwrk(path, sizeof path - 1, nullptr);
  ASSERT_GT(n, 0);
  const std::string work_path(path, static_cast<size_t>(n));
  EXPECT_EQ("ZYN_work", work_path.substr(work_path.rfind('/') + 1, 8));
  EXPECT_EQ(-1, vcgtwrk(path, n - 1, nullptr)) << "a buffer too small gets nothing";
  char *value = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  ASSERT_EQ(0, wyrcgef("WORK", 4, 0, 0, WYR_GET_MEMORY, &value, &length, &source, nullptr));
  EXPECT_EQ(work_path, std::string(value, static_cast<size_t>(length))) << "the WORK option names the directory";
  wyrfree(nullptr, value);
  // Its lock file is held while the session runs.
  EXPECT_EQ(0, access((work_path + "/zyn.lck").c_str(), F_OK));
  const VC_PDI *pdi = static_cast<const VC_PDI *>(vc_gcb()->work_pdi);
  EXPECT_TRUE(pdi->flags & PDI_WORK);

  // The time stamp at termination.
  const std::string stamped = dir.mkdir("stamped");
  utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(0, utime(stamped.c_str(), &old));
  VC_PDI record{};
  record.path = const_cast<char *>(stamped.c_str());
  record.path_len = static_cast<int32_t>(stamped.size());
  const time_t before = time(nullptr);
  EXPECT_EQ(0, hc_timestamp_wrk(&record));
  struct stat st;
  ASSERT_EQ(0, stat(stamped.c_str(), &st));
  EXPECT_GE(st.st_mtime, before);
  record.path = const_cast<char *>("/nonexistent/v68");
  record.path_len = 16;
  EXPECT_EQ(0, hc_timestamp_wrk(&record)) << "failures are ignored";
  EXPECT_EQ(0, hc_work_cb());
}

}  // namespace
