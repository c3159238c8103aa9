// Locks against other processes: a python3 holder with a POSIX record lock
// (fcntl.lockf) in another process, the codes and holder pid the manager
// reports, the host's lock table after each step, and EMFILE from a child
// whose descriptor limit is lowered.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lkmgr_fixture.h"

namespace lkmgrtest {
namespace {


TEST_F(LkmgrTest, OtherProcessHoldsTheFile) {
  struct Case {
    bool holder_exclusive;
    uint32_t type;
    TKStatus expected;  // 0: granted
  } cases[] = {
      {false, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_SHARED_ELSEWHERE},
      {false, 10, LKMGR_E_SHARED_ELSEWHERE},
      {true, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {true, LKMGR_TYPE_SHARED, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {true, LKMGR_TYPE_EXCLUSIVE | LKMGR_TYPE_NO_OS_LOCK, 0},
      {true, 9, 0},
      {false, LKMGR_TYPE_SHARED, 0},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i);
    const std::string path = dir.write("held" + std::to_string(i++), "contents");
    Holder holder(path, c.holder_exclusive);
    ASSERT_TRUE(holder.ready()) << "python3 holder did not start";
    Request req(path, O_RDWR);
    LockHandle *lh = get(path, c.type, O_RDWR, 0, &req);
    if (c.expected != 0) {
      EXPECT_EQ(lh, nullptr);
      EXPECT_EQ(last_status, c.expected);
      EXPECT_EQ(req.r.holder_pid, holder.pid());
      EXPECT_EQ(req.r.error_number, EAGAIN);
      EXPECT_EQ(lm->nodes, nullptr) << "a refused request with no holder left frees its node";
      auto locks = proc_locks(path);
      ASSERT_EQ(locks.size(), 1u);
      EXPECT_EQ(locks[0].kind, "POSIX");
      EXPECT_EQ(locks[0].pid, holder.pid());
    } else {
      ASSERT_NE(lh, nullptr) << std::hex << last_status;
      size_t own = 0;
      for (const ProcLock &l : proc_locks(path)) own += l.kind == "OFDLCK";
      EXPECT_EQ(own, (c.type == LKMGR_TYPE_SHARED) ? 1u : 0u);
      EXPECT_EQ(TK_OK, release(lh));
    }
    EXPECT_TRUE(exists(path));
  }
}

// A holder that is itself an open-file-description lock (another manager's
// descriptor) is reported with pid -1.
TEST_F(LkmgrTest, OpenFileDescriptionHolderReportsMinusOne) {
  const std::string path = dir.write("ofd", "x");
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(fd, F_OFD_SETLK, &fl));
  Request req(path, O_RDWR);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_SHARED, O_RDWR, 0, &req));
  EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_ELSEWHERE);
  EXPECT_EQ(req.r.holder_pid, -1);
  close(fd);
}

// Another descriptor of the same file closed elsewhere in the process does
// not drop the manager's lock.
TEST_F(LkmgrTest, ClosingAnotherDescriptorKeepsTheLock) {
  const std::string path = dir.write("kept", "x");
  LockHandle *lh = get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR);
  ASSERT_NE(lh, nullptr);
  int other = open(path.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  close(other);
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].type, "WRITE");
  EXPECT_EQ(TK_OK, release(lh));
}

// A refused attempt that created its file leaves no file behind.
TEST_F(LkmgrTest, RefusedCreateLeavesNoFile) {
  const std::string path = dir / "created";
  static int calls = 0;
  calls = 0;
  zyn::fileext::lkmgr_host().set_lock = [](int, struct flock *) {
    ++calls;
    errno = EAGAIN;
    return -1;
  };
  Request req(path, O_RDWR | O_CREAT);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR | O_CREAT, 0, &req));
  EXPECT_EQ(last_status, LKMGR_E_OS_REFUSED);
  EXPECT_EQ(req.r.error_number, EAGAIN);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(lm->nodes, nullptr);

  // The file existed: it stays.
  dir.write("existing", "keep me");
  EXPECT_EQ(nullptr, get(dir / "existing", LKMGR_TYPE_EXCLUSIVE, O_RDWR | O_CREAT));
  EXPECT_TRUE(exists(dir / "existing"));

  // Created by this process's first holder, refused for the second: the
  // first holder's file stays.
  LockHandle *first = get(dir / "shared", 17, O_RDWR | O_CREAT);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(nullptr, get(dir / "shared", LKMGR_TYPE_SHARED, O_RDWR | O_CREAT));
  EXPECT_TRUE(exists(dir / "shared"));
  EXPECT_EQ(TK_OK, release(first));
  EXPECT_TRUE(exists(dir / "shared"));
}

// The path was absent when examined but another process created it before
// the open: the refused attempt must not remove that process's file.
TEST_F(LkmgrTest, RefusedAttemptNeverRemovesAFileItDidNotCreate) {
  const std::string path = dir.write("raced", "theirs");
  zyn::fileext::lkmgr_host().examine_path = [](const char *, struct stat *) {
    errno = ENOENT;
    return -1;
  };
  zyn::fileext::lkmgr_host().set_lock = [](int, struct flock *) {
    errno = EAGAIN;
    return -1;
  };
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR | O_CREAT));
  EXPECT_EQ(last_status, LKMGR_E_OS_REFUSED);
  EXPECT_EQ(zyntest::read_file(path), "theirs");
}

// A request asking for truncation empties the file only once its lock is
// granted: refused because another process holds the file, whether the file
// is opened anew or an idle descriptor of it is reused, the holder's data
// stays; granted, the file and the size the handle reports are emptied.
TEST_F(LkmgrTest, TruncationWaitsForTheLock) {
  const std::string data = "fourteen bytes";
  const uint32_t trunc = O_RDWR | O_CREAT | O_TRUNC;
  struct Case {
    bool holder_exclusive;
    uint32_t type;
    TKStatus expected;
  } cases[] = {
      {true, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {true, LKMGR_TYPE_SHARED, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {false, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_SHARED_ELSEWHERE},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i);
    const std::string path = dir.write("trunc" + std::to_string(i++), data);
    {
      Holder holder(path, c.holder_exclusive);
      ASSERT_TRUE(holder.ready()) << "python3 holder did not start";
      EXPECT_EQ(nullptr, get(path, c.type, trunc));
      EXPECT_EQ(last_status, c.expected);
      EXPECT_EQ(zyntest::read_file(path), data) << "a refused request emptied the holder's file";
    }
    LockHandle *lh = get(path, c.type, trunc);
    ASSERT_NE(lh, nullptr) << std::hex << last_status;
    EXPECT_EQ(lh->file->size, 0);
    EXPECT_EQ(zyntest::read_file(path), "");
    EXPECT_EQ(TK_OK, release(lh));
  }

  // An idle descriptor opened with truncation, kept while this process holds
  // the file without a lock, is reused by a locking request.
  const std::string path = dir.write("idle", "");
  LockHandle *keeper = get(path, LKMGR_TYPE_NONE, O_RDWR);
  LockHandle *idle = get(path, LKMGR_TYPE_NONE, trunc);
  ASSERT_NE(keeper, nullptr);
  ASSERT_NE(idle, nullptr);
  const int idle_descriptor = descriptor(idle);
  EXPECT_EQ(TK_OK, release(idle));
  dir.write("idle", data);
  {
    Holder holder(path, true);
    ASSERT_TRUE(holder.ready()) << "python3 holder did not start";
    EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, trunc));
    EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_ELSEWHERE);
    EXPECT_EQ(zyntest::read_file(path), data) << "a refused request emptied the holder's file";
  }
  LockHandle *lh = get(path, LKMGR_TYPE_EXCLUSIVE, trunc);
  ASSERT_NE(lh, nullptr) << std::hex << last_status;
  EXPECT_EQ(descriptor(lh), idle_descriptor);
  EXPECT_EQ(zyntest::read_file(path), "");
  EXPECT_EQ(TK_OK, release(lh));
  EXPECT_EQ(TK_OK, release(keeper));
}

// EMFILE for real: a child lowers its descriptor limit to what it has open.
TEST_F(LkmgrTest, TooManyOpenFilesInAChild) {
  const std::string path = dir / "emfile";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int lowest_free = dup(0);
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = static_cast<rlim_t>(lowest_free);  // every slot below the limit is then taken
    close(lowest_free);
    int probe = dup(0);  // takes the slot just freed, the last one allowed
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
    Request req(path);
    TKStatus st = 0;
    LockHandle *lh = lkmgrlockget(lm, req.rec(), 1, 1, nullptr, &st);
    (void)probe;
    if (lh) _exit(91);
    if (st != LKMGR_E_TOO_MANY_FILES) _exit(92);
    if (req.r.error_number != EMFILE) _exit(93);
    if (lm->nodes) _exit(94);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lkmgrtest
