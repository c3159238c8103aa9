// Host errors the manager must map, retry or tolerate, made through its
// host-call table: lock refusals by file systems without record locks, open
// errors, retries of EINTR and ESTALE, a file changed between open and
// lock, and failures while closing and removing.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

#include "lkmgr_fixture.h"

namespace lkmgrtest {
namespace {

using zyn::fileext::lkmgr_host;
using zyn::fileext::lkmgr_host_defaults;

int g_lock_error = 0;
int g_set_lock_calls = 0;

// A file system without record locks: granted, deemed locked, with a warning;
// a second request of the type takes no further lock.
TEST_F(LkmgrTest, LockNotSupportedIsGrantedWithAWarning) {
  for (int error : {EOPNOTSUPP, EROFS, EINVAL}) {
    SCOPED_TRACE(error);
    g_lock_error = error;
    g_set_lock_calls = 0;
    lkmgr_host().set_lock = [](int, struct flock *) {
      ++g_set_lock_calls;
      errno = g_lock_error;
      return -1;
    };
    jnl.reports.clear();
    const std::string path = dir / ("nolocks" + std::to_string(error));
    LockHandle *a = get(path, LKMGR_TYPE_SHARED);
    ASSERT_NE(a, nullptr) << std::hex << last_status;
    ResourceNode *node = node_of(path);
    EXPECT_TRUE(node->os_locked);
    EXPECT_EQ(node->recorded_type, 1u);
    ASSERT_EQ(jnl.reports.size(), 1u);
    EXPECT_EQ(jnl.reports[0].level, LKMGR_REPORT_LEVEL);
    EXPECT_EQ(jnl.reports[0].value, error);
    LockHandle *b = get(path, LKMGR_TYPE_SHARED);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_set_lock_calls, 1);
    EXPECT_EQ(TK_OK, release(a));
    EXPECT_EQ(TK_OK, release(b));
  }
}

// Other refusals of the lock: 0x80FFE013, or granted unlocked with option 4.
TEST_F(LkmgrTest, LockRefusedByTheHost) {
  lkmgr_host().set_lock = [](int, struct flock *) {
    errno = EDEADLK;
    return -1;
  };
  const std::string path = dir.write("refused", "x");
  Request req(path, O_RDWR);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR, 0, &req));
  EXPECT_EQ(last_status, LKMGR_E_OS_REFUSED);
  EXPECT_EQ(req.r.error_number, EDEADLK);
  Request grant(path, O_RDWR, 0644, LKMGR_OPTION_GRANT_UNLOCKED);
  LockHandle *lh = get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR, 0, &grant);
  ASSERT_NE(lh, nullptr);
  EXPECT_EQ(grant.r.error_number, EDEADLK);
  EXPECT_FALSE(node_of(path)->os_locked) << "granted without lock: the node is not marked";
  EXPECT_EQ(TK_OK, release(lh));
}

constexpr char32_t kDescriptorLimitText[] =
    U"Lock refused: the process has as many files open as its descriptor limit (ulimit -n) of %d allows; "
    U"each file it holds locked keeps one open.";

// Open errors and the codes they map to; the process's descriptor limit
// (EMFILE) is named as what refused the lock, with its value.
TEST_F(LkmgrTest, OpenErrorsMapToCodes) {
  struct rlimit limit {};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  const int soft = limit.rlim_cur < static_cast<rlim_t>(INT_MAX) ? static_cast<int>(limit.rlim_cur) : INT_MAX;
  struct Case {
    int error;
    TKStatus expected;
    const char32_t *message;  // journaled, or null
    int value;                // the journaled number
  } cases[] = {
      {ENOENT, LKMGR_E_NOENT, nullptr, 0},
      {ENOMEM, LKMGR_E_OS_NOMEM, nullptr, 0},
      {EACCES, LKMGR_E_ACCESS, nullptr, 0},
      {EROFS, LKMGR_E_ACCESS, nullptr, 0},
      {ENOTDIR, LKMGR_E_NOTDIR, nullptr, 0},
      {ESTALE, LKMGR_E_NOTDIR, nullptr, 0},
      {ENFILE, LKMGR_E_TOO_MANY_FILES, nullptr, 0},
      {EMFILE, LKMGR_E_TOO_MANY_FILES, kDescriptorLimitText, soft},
      {ETXTBSY, LKMGR_E_OS_REFUSED, nullptr, 0},
      {EIO, LKMGR_E_OS, U"OS Error opening file: %d.", EIO},
      {EISDIR, LKMGR_E_OS, U"OS Error opening file: %d.", EISDIR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    g_lock_error = c.error;
    lkmgr_host().open_at = [](int, const char *, int, unsigned) {
      errno = g_lock_error;
      return -1;
    };
    jnl.reports.clear();
    const std::string path = dir / "openerr";
    Request req(path);
    EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_SHARED, O_RDWR | O_CREAT, 0, &req));
    EXPECT_EQ(last_status, c.expected);
    EXPECT_EQ(req.r.error_number, c.error);
    if (c.message) {
      ASSERT_EQ(jnl.reports.size(), 1u);
      EXPECT_TRUE(jnl.has_message(c.message));
      EXPECT_EQ(jnl.reports.back().value, c.value);
    } else {
      EXPECT_TRUE(jnl.reports.empty());
    }
    EXPECT_EQ(lm->nodes, nullptr);
    EXPECT_FALSE(exists(path));
  }
}

// The same errors for real where the host can make them.
TEST_F(LkmgrTest, RealOpenErrors) {
  const std::string file = dir.write("plain", "x");
  EXPECT_EQ(nullptr, get(dir / "absent", LKMGR_TYPE_SHARED, O_RDONLY));
  EXPECT_EQ(last_status, LKMGR_E_NOENT);
  EXPECT_EQ(nullptr, get(file + "/below", LKMGR_TYPE_SHARED, O_RDWR | O_CREAT));
  EXPECT_EQ(last_status, LKMGR_E_NOTDIR);
  EXPECT_EQ(nullptr, get(dir.path(), LKMGR_TYPE_SHARED, O_RDWR));
  EXPECT_EQ(last_status, LKMGR_E_OS);
  EXPECT_EQ(last_request->r.error_number, EISDIR);
  EXPECT_EQ(lm->nodes, nullptr);
}

int g_failures_left = 0;
int g_open_calls = 0;

// EINTR repeats the open without limit, ESTALE once.
TEST_F(LkmgrTest, OpenRetries) {
  struct Case {
    int error;
    int failures;
    TKStatus expected;
    int calls;
  } cases[] = {
      {EINTR, 5, TK_OK, 6},
      {ESTALE, 1, TK_OK, 2},
      {ESTALE, 2, LKMGR_E_NOTDIR, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.error << " x" << c.failures);
    g_lock_error = c.error;
    g_failures_left = c.failures;
    g_open_calls = 0;
    lkmgr_host().open_at = [](int folder, const char *path, int flags, unsigned permission) {
      ++g_open_calls;
      if (g_failures_left-- > 0) {
        errno = g_lock_error;
        return -1;
      }
      return lkmgr_host_defaults().open_at(folder, path, flags, permission);
    };
    LockHandle *lh = get(dir / "retry", LKMGR_TYPE_SHARED);
    EXPECT_EQ(last_status, c.expected);
    EXPECT_EQ(g_open_calls, c.calls);
    if (lh) {
      EXPECT_EQ(TK_OK, release(lh));
    }
  }
}

// The path names another file once the lock is set: refused, and the lock
// taken on the old file is given back.
TEST_F(LkmgrTest, FileChangedBetweenOpenAndLock) {
  const std::string path = dir.write("moving", "x");
  static int examinations = 0;
  examinations = 0;
  lkmgr_host().examine_path = [](const char *p, struct stat *st) {
    int rc = lkmgr_host_defaults().examine_path(p, st);
    if (++examinations >= 2 && rc == 0) st->st_ino += 1;  // the check after the lock sees another file
    return rc;
  };
  static std::vector<short> lock_kinds;
  lock_kinds.clear();
  lkmgr_host().set_lock = [](int fd, struct flock *fl) {
    lock_kinds.push_back(fl->l_type);
    return lkmgr_host_defaults().set_lock(fd, fl);
  };
  Request req(path, O_RDWR);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR, 0, &req));
  EXPECT_EQ(last_status, LKMGR_E_OS_REFUSED);
  EXPECT_EQ(req.r.error_number, EAGAIN);
  ASSERT_EQ(lock_kinds.size(), 2u);
  EXPECT_EQ(lock_kinds[0], F_WRLCK);
  EXPECT_EQ(lock_kinds[1], F_UNLCK);
  EXPECT_TRUE(proc_locks(path).empty());
  EXPECT_TRUE(exists(path));
}

// Failures while closing and removing do not stop the release.
TEST_F(LkmgrTest, CloseAndRemoveFailures) {
  const std::string path = dir / "closing";
  LockHandle *a = get(path, LKMGR_TYPE_SHARED);
  LockHandle *b = get(path, LKMGR_TYPE_SHARED, O_RDONLY);
  ASSERT_TRUE(a && b);
  const int fa = descriptor(a), fb = descriptor(b);
  static int closes = 0;
  closes = 0;
  lkmgr_host().close = [](int fd) {
    ++closes;
    lkmgr_host_defaults().close(fd);
    errno = EIO;
    return -1;
  };
  lkmgr_host().unlink = [](const char *) {
    errno = EBUSY;
    return -1;
  };
  jnl.reports.clear();
  EXPECT_EQ(TK_OK, release(a));
  LockRequest r{};
  r.open_flags = LKMGR_RELEASE_REMOVE;
  EXPECT_EQ(LKMGR_E_REMOVE, lkmgrlockrelease(b, &r, jnl.journal()));
  EXPECT_EQ(r.error_number, EBUSY);
  EXPECT_EQ(closes, 2) << "every idle descriptor is closed";
  EXPECT_EQ(jnl.reports.size(), 2u);
  EXPECT_TRUE(jnl.has_message(U"OS Error closing file: %d."));
  EXPECT_EQ(jnl.reports[0].value, EIO);
  EXPECT_EQ(lm->nodes, nullptr);
  EXPECT_EQ(fcntl(fa, F_GETFD), -1);
  EXPECT_EQ(fcntl(fb, F_GETFD), -1);

  // A close failure alone gives 0x80FFE00C.
  lkmgr_host().unlink = lkmgr_host_defaults().unlink;
  LockHandle *c = get(path, LKMGR_TYPE_SHARED);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(LKMGR_E_OS, release(c));
}

// A file really replaced at its path between the open and the lock is
// found by the check after the lock, which takes the descriptor's file
// from the examination the open made: the descriptor is examined once.
TEST_F(LkmgrTest, AReplacedFileIsFoundWithOneExaminationOfTheDescriptor) {
  static std::string target, other;
  target = dir.write("replaced", "x");
  other = dir.write("other", "y");
  static int examinations = 0;
  examinations = 0;
  lkmgr_host().examine_descriptor = [](int fd, struct stat *st) {
    ++examinations;
    return lkmgr_host_defaults().examine_descriptor(fd, st);
  };
  lkmgr_host().set_lock = [](int fd, struct flock *fl) {
    if (fl->l_type != F_UNLCK) rename(other.c_str(), target.c_str());
    return lkmgr_host_defaults().set_lock(fd, fl);
  };
  Request req(target, O_RDWR);
  EXPECT_EQ(nullptr, get(target, LKMGR_TYPE_EXCLUSIVE, O_RDWR, 0, &req));
  EXPECT_EQ(last_status, LKMGR_E_OS_REFUSED);
  EXPECT_EQ(req.r.error_number, EAGAIN);
  EXPECT_EQ(1, examinations);
  // Left alone, the new file is locked, its descriptor examined once too.
  lkmgr_host().set_lock = lkmgr_host_defaults().set_lock;
  examinations = 0;
  LockHandle *lh = get(target, LKMGR_TYPE_EXCLUSIVE, O_RDWR);
  ASSERT_NE(lh, nullptr) << std::hex << last_status;
  EXPECT_EQ(1, examinations);
  EXPECT_FALSE(proc_locks(target).empty());
  EXPECT_EQ(TK_OK, release(lh));
}

// Descriptors 0-2 stay open across exec; others are close-on-exec.
TEST_F(LkmgrTest, StandardSlotsAreNotCloseOnExec) {
  static int keep_calls = 0;
  keep_calls = 0;
  lkmgr_host().open_at = [](int, const char *, int, unsigned) { return 1; };
  lkmgr_host().keep_on_exec = [](int fd) {
    ++keep_calls;
    return fd == 1 ? 0 : -1;
  };
  lkmgr_host().close = [](int) { return 0; };
  lkmgr_host().set_lock = [](int, struct flock *) { return 0; };
  lkmgr_host().query_lock = [](int, struct flock *fl) {
    fl->l_type = F_UNLCK;
    return 0;
  };
  lkmgr_host().examine_descriptor = [](int, struct stat *st) { return lkmgr_host_defaults().examine_path("/", st); };
  lkmgr_host().examine_path = [](const char *, struct stat *st) { return lkmgr_host_defaults().examine_path("/", st); };
  LockHandle *lh = get(dir / "slot", LKMGR_TYPE_SHARED, O_RDONLY);
  ASSERT_NE(lh, nullptr) << std::hex << last_status;
  EXPECT_EQ(descriptor(lh), 1);
  EXPECT_EQ(keep_calls, 1);
  EXPECT_EQ(TK_OK, release(lh));
}

}  // namespace
}  // namespace lkmgrtest
