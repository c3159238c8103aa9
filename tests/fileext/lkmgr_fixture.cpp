#include "lkmgr_fixture.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kernelhelp.h"
#include "process.h"

namespace lkmgrtest {

namespace {

// The entries of one reading of /proc/locks for a device:inode, without the
// positional ids.
std::vector<ProcLock> read_proc_locks(const std::string &device) {
  std::vector<ProcLock> out;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, type, pid, where, rest;
    fields >> id >> kind;
    if (kind == "->") fields >> kind;  // a blocked waiter
    fields >> mode >> type >> pid >> where;
    std::getline(fields, rest);
    // The positional id is left out of the stored line, so an entry that merely moved in the table
    // still compares equal.
    if (where == device) out.push_back({kind, type, std::atoi(pid.c_str()), kind + " " + mode + " " + type + " " + pid + " " + where + rest});
  }
  return out;
}

bool same_locks(const std::vector<ProcLock> &a, const std::vector<ProcLock> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].line != b[i].line) return false;
  return true;
}

}  // namespace

// A path that cannot be examined gives an empty list. The key has the table's own form: major 8,
// minor 1, inode 42 becomes "08:01:42".
std::vector<ProcLock> proc_locks(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  char device[64];
  snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  // The kernel produces the table a page at a time and finds its place again
  // by position, so while other processes lock and unlock, one reading can
  // show an entry twice or miss one: three readings in a row must agree.
  std::vector<ProcLock> previous = read_proc_locks(device);
  int agreeing = 1;
  for (int attempt = 0; attempt < 200 && agreeing < 3; ++attempt) {
    std::vector<ProcLock> now = read_proc_locks(device);
    // A differing reading starts a new run at 1; after 200 attempts the latest reading is returned
    // even without agreement.
    agreeing = same_locks(previous, now) ? agreeing + 1 : 1;
    previous = std::move(now);
  }
  return previous;
}

std::string describe(const std::vector<ProcLock> &locks) {
  std::string out;
  for (const ProcLock &l : locks) out += "\n  " + l.line;
  return out.empty() ? " (none)" : out;
}

// Returns once the child reports its lock or its output ends. Exec keeps the process id, so pid_
// is also the id the lock table shows.
Holder::Holder(const std::string &path, bool exclusive) {
  int down[2], up[2];
  if (pipe(down) != 0) return;
  if (pipe(up) != 0) {
    close(down[0]);
    close(down[1]);
    return;
  }
  const char *script =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'r+')\n"
      "fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[2] == 'x' else fcntl.LOCK_SH)\n"
      "sys.stdout.write('ready\\n'); sys.stdout.flush()\n"
      "sys.stdin.read()\n";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(down[0], 0);
    dup2(up[1], 1);
    // Were this write end left open in the child, its own stdin would never reach end of file and
    // it would never exit.
    close(down[1]);
    close(up[0]);
    execlp("python3", "python3", "-c", script, path.c_str(), exclusive ? "x" : "s", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(down[0]);
  // With the parent's copy closed, a child that dies early ends the read below, leaving ready_
  // false instead of blocking.
  close(up[1]);
  to_child_ = down[1];
  char buf[6] = {0};
  size_t got = 0;
  while (got < 6) {
    ssize_t n = read(up[0], buf + got, 6 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(up[0]);
  ready_ = got == 6 && memcmp(buf, "ready\n", 6) == 0;
}

Holder::~Holder() {
  // End of file on stdin lets the script finish, which drops its lock; waiting before this close
  // would hang.
  if (to_child_ >= 0) close(to_child_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

Request::Request(const std::string &path, uint32_t flags, uint32_t permission, uint32_t options)
    : text(path.begin(), path.end()) {
  r.path = text.data();
  r.path_length = static_cast<int64_t>(text.size());
  r.permission = permission;
  r.open_flags = flags;
  r.options = options;
}

void LkmgrTest::SetUp() {
  h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->nls, nullptr) << "lxloc was not loaded from " << zyntest::root_dir();
  BeforeCreate();
  lm = lkmgr(h, jnl.journal());
  ASSERT_NE(lm, nullptr);
}

void LkmgrTest::TearDown() {
  // Fakes a test installed must be gone before the manager is destroyed, so its cleanup uses the
  // default host calls.
  zyn::fileext::lkmgr_host() = zyn::fileext::lkmgr_host_defaults();
  if (lm) {
    EXPECT_EQ(TK_OK, lkmgrdestroy(lm));
  }
  if (h) h->destroy(h);
}

// With keep given, that request's own path, flags and options apply and the arguments here are
// ignored. Otherwise the deque owns the request, and its growth at the end leaves earlier requests
// in place.
LockHandle *LkmgrTest::get(const std::string &path, uint32_t type, uint32_t flags, uint32_t options,
                           Request *keep) {
  Request *req = keep;
  if (!req) {
    requests.emplace_back(path, flags, 0644, options);
    req = &requests.back();
  }
  last_request = req;
  last_status = 0x7777;
  return lkmgrlockget(lm, req->rec(), LKMGR_CLASS_FILE, type, jnl.journal(), &last_status);
}

TKStatus LkmgrTest::release(LockHandle *handle, uint32_t release_flags) {
  LockRequest r{};
  r.open_flags = release_flags;
  return lkmgrlockrelease(handle, &r, jnl.journal());
}

// Inode and device find the node through another name or a link; the path text still finds it once
// the file is gone.
ResourceNode *LkmgrTest::node_of(const std::string &path) {
  struct stat st;
  bool examined = stat(path.c_str(), &st) == 0;
  for (ResourceNode *n = lm->nodes; n; n = n->next) {
    if (examined && n->inode == st.st_ino && n->device == static_cast<uint64_t>(st.st_dev)) return n;
    if (std::string(n->path, n->path_length) == path) return n;
  }
  return nullptr;
}

// Links are followed, so a dangling link counts as absent.
bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace lkmgrtest
