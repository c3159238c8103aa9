// The older lock services in a booted supervisor: the tree of files this
// process holds (grown far, in every key order, from several tasks), locks
// in the process between tasks, host record locks against another process
// (Python's fcntl), and file systems without locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "extio_host.h"
#include "extio_services.h"
#include "host/host_calls.h"
#include "log_lines.h"
#include "name_fixture.h"
#include "python_oracle.h"
#include "task_waits.h"

namespace {

using xiotest::NameTest;

// Keys far above any real device number, so the tests never meet a file's.
constexpr uint64_t kTestDevice = 0xFEED000000000000ull;

HxIntralock *tree_root() { return static_cast<HxIntralock *>(hx_host_state()->lock_tree); }

// Checks order and parent links below a node; answers its height.
int checked_height(const HxIntralock *n, const HxIntralock *parent, int *faults) {
  if (!n) return 0;
  if (n->parent != parent) ++*faults;
  auto before = [](const HxIntralock *a, const HxIntralock *b) {
    return a->dev != b->dev ? a->dev < b->dev : a->ino < b->ino;
  };
  if (n->left && before(n, n->left)) ++*faults;
  if (n->right && before(n->right, n)) ++*faults;
  return 1 + std::max(checked_height(n->left, n, faults), checked_height(n->right, n, faults));
}

class LockTree : public NameTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(nullptr, tree_root()) << "every node was removed";
    NameTest::TearDown();
  }
};

// Thousands of files in rising, falling and shuffled key order: each is
// found, the tree stays shallow and ordered, and removals in another order
// leave exactly the others.
TEST_F(LockTree, StaysShallowInAnyKeyOrder) {
  constexpr uint64_t kFiles = 4096;
  std::vector<uint64_t> rising(kFiles);
  for (uint64_t i = 0; i < kFiles; ++i) rising[i] = i + 1;
  std::vector<uint64_t> falling(rising.rbegin(), rising.rend());
  std::vector<uint64_t> shuffled = rising;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(66));
  for (const auto &[what, order] : {std::pair{"rising", rising}, {"falling", falling}, {"shuffled", shuffled}}) {
    std::vector<HxIntralock *> nodes(kFiles + 1);
    for (uint64_t ino : order) {
      ASSERT_EQ(0, hx_add_intralock(kTestDevice, ino, kHxLockShared, &nodes[ino])) << what;
      ASSERT_NE(nullptr, nodes[ino]);
      EXPECT_EQ(1u, nodes[ino]->count);
    }
    int faults = 0;
    const int height = checked_height(tree_root(), nullptr, &faults);
    EXPECT_EQ(0, faults) << what;
    EXPECT_LT(height, 64) << what << ": a list, not a tree";
    for (uint64_t ino = 1; ino <= kFiles; ++ino) {
      HxIntralock *found = nullptr;
      ASSERT_EQ(0, hx_find_intralock(kTestDevice, ino, &found)) << what;
      EXPECT_EQ(nodes[ino], found) << what;
    }
    HxIntralock *none = reinterpret_cast<HxIntralock *>(1);
    EXPECT_EQ(-1, hx_find_intralock(kTestDevice, kFiles + 1, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(-1, hx_find_intralock(kTestDevice + 1, 1, &none)) << "the device is part of the key";
    // Every other file goes, then the rest.
    for (uint64_t ino = 2; ino <= kFiles; ino += 2) {
      hx_rm_intralock(&nodes[ino]);
      EXPECT_EQ(nullptr, nodes[ino]);
    }
    faults = 0;
    checked_height(tree_root(), nullptr, &faults);
    EXPECT_EQ(0, faults) << what;
    for (uint64_t ino = 1; ino <= kFiles; ++ino) {
      HxIntralock *found = nullptr;
      EXPECT_EQ(ino % 2 ? 0 : -1, hx_find_intralock(kTestDevice, ino, &found)) << what << " " << ino;
    }
    for (uint64_t ino = 1; ino <= kFiles; ino += 2) hx_rm_intralock(&nodes[ino]);
    ASSERT_EQ(nullptr, tree_root()) << what;
  }
}

// Tasks add and remove their own files, handing the processor over between
// steps, so that their changes interleave in one tree.
struct TreeWorker {
  uint64_t device;
  int faults = 0;
  ECB done{};
};
TreeWorker g_tree_workers[3] = {{kTestDevice + 10}, {kTestDevice + 11}, {kTestDevice + 12}};

template <int kWorker>
int32_t tree_worker_body(int32_t, void **) {
  TreeWorker &w = g_tree_workers[kWorker];
  constexpr uint64_t kEach = 600;
  std::vector<HxIntralock *> nodes(kEach);
  for (uint64_t i = 0; i < kEach; ++i) {
    if (hx_add_intralock(w.device, i, kHxLockExclusive, &nodes[i]) != 0) ++w.faults;
    if (i % 16 == 0) vtdoit();
  }
  for (uint64_t i = 0; i < kEach; ++i) {
    HxIntralock *found = nullptr;
    if (hx_find_intralock(w.device, i, &found) != 0 || found != nodes[i]) ++w.faults;
  }
  for (uint64_t i = 0; i < kEach; ++i) {
    hx_rm_intralock(&nodes[(i * 7) % kEach]);
    if (i % 16 == 0) vtdoit();
  }
  wtgpost(&w.done, 0);
  return 0;
}

TEST_F(LockTree, SeveralTasksShareTheTree) {
  const TaskEntry bodies[3] = {tree_worker_body<0>, tree_worker_body<1>, tree_worker_body<2>};
  const char *names[3] = {"XIOTREE0", "XIOTREE1", "XIOTREE2"};
  for (int i = 0; i < 3; ++i) {
    g_tree_workers[i].faults = 0;
    wtgclr(&g_tree_workers[i].done);
    TCB *t = nullptr;
    ASSERT_EQ(0, vtcrtsk(xiotest::self(), names[i], bodies[i], 5, 0, &t));
  }
  for (TreeWorker &w : g_tree_workers) {
    ASSERT_TRUE(zyntest::wait_for(&w.done));
    EXPECT_EQ(0, w.faults) << w.device;
  }
}

class HostLocks : public LockTree {
 protected:
  int32_t filelocks_before = hx_host_state()->filelocks;
  std::vector<int> fds;

  void TearDown() override {
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    hx_host_state()->filelocks = filelocks_before;
    for (int fd : fds) close(fd);
    LockTree::TearDown();
  }
  int open_file(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    EXPECT_GE(fd, 0) << path;
    fds.push_back(fd);
    return fd;
  }
};

// In the process: shared holders are counted, an exclusive lock goes with
// no other, the last release frees the file.
TEST_F(HostLocks, HoldersInTheProcess) {
  const int fd = open_file(dir.write("held", "x"));
  const int other = open_file(dir / "held");  // another descriptor of the same file
  HxIntralock *first = nullptr, *second = nullptr, *refused = nullptr;
  int32_t pid = -7;
  ASSERT_EQ(0, hx_setlock(nullptr, fd, kHxLockShared, &first, &pid));
  ASSERT_NE(nullptr, first);
  ASSERT_EQ(0, hx_setlock(nullptr, other, kHxLockShared, &second, &pid));
  EXPECT_EQ(first, second) << "one node per file";
  EXPECT_EQ(2u, first->count);
  EXPECT_EQ(11, hx_setlock(nullptr, other, kHxLockExclusive, &refused, &pid));
  EXPECT_EQ(first, refused);
  EXPECT_EQ(0, pid) << "the holder is this process";
  uint32_t held = 0;
  EXPECT_EQ(11, hx_getilock((dir / "held").c_str(), &held));
  EXPECT_EQ(kHxLockShared, held);
  HxIntralock *node = nullptr;
  EXPECT_EQ(0, hx_getlock(other, kHxLockHost, &held, &node, &pid));
  EXPECT_EQ(kHxLockShared, held);
  EXPECT_EQ(first, node);
  // The first release only counts down.
  HxIntralock *release = nullptr;
  EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &release, &pid));
  EXPECT_EQ(first, release);
  EXPECT_EQ(1u, first->count);
  EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &release, &pid));
  EXPECT_EQ(nullptr, release);
  EXPECT_EQ(0, hx_getilock((dir / "held").c_str(), &held));
  EXPECT_EQ(0, hx_getlock(fd, 0, &held, &node, &pid));
  EXPECT_EQ(kHxLockRelease, held) << "free";
  // An exclusive holder refuses a shared one; releasing a free file leaves
  // nothing behind.
  HxIntralock *exclusive = nullptr;
  ASSERT_EQ(0, hx_setlock(nullptr, fd, kHxLockExclusive, &exclusive, &pid));
  EXPECT_EQ(11, hx_setlock(nullptr, other, kHxLockShared, &refused, &pid));
  EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &exclusive, &pid));
  release = nullptr;
  EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &release, &pid));
  EXPECT_EQ(nullptr, release);
  EXPECT_EQ(nullptr, tree_root());
}

TEST_F(HostLocks, RefusedRequests) {
  const int fd = open_file(dir.write("bad", "x"));
  HxIntralock *node = nullptr;
  EXPECT_EQ(EINVAL, hx_setlock(nullptr, fd, kHxLockHost, &node, nullptr)) << "no lock kind";
  EXPECT_EQ(nullptr, node);
  node = nullptr;
  EXPECT_EQ(-1, hx_setlock(nullptr, -1, kHxLockShared, &node, nullptr)) << "no file";
  uint32_t held = 5;
  int32_t pid = 5;
  EXPECT_EQ(-1, hx_getlock(-1, kHxLockHost, &held, &node, &pid));
  EXPECT_EQ(0u, held);
  EXPECT_EQ(-1, pid);
  EXPECT_EQ(-1, hx_getilock((dir / "missing").c_str(), &held));
}

// Two tasks ask for one file: the second is refused while the first holds
// it exclusively, and has it once the first released it.
struct TaskLock {
  std::string path;
  int fd = -1;
  int32_t first = -1, while_held = -1, after = -1;
  ECB holding{}, tried{}, released{}, done{};
};
TaskLock g_task_lock;

int32_t lock_holder_body(int32_t, void **) {
  TaskLock &t = g_task_lock;
  HxIntralock *node = nullptr;
  t.first = hx_setlock(nullptr, t.fd, kHxLockExclusive, &node, nullptr);
  wtgpost(&t.holding, 0);
  ECB *wait[1] = {&t.tried};
  int32_t which = 0;
  wtgwait(&which, 1, 1, wait);
  hx_setlock(nullptr, t.fd, kHxLockRelease, &node, nullptr);
  wtgpost(&t.released, 0);
  return 0;
}

int32_t lock_asker_body(int32_t, void **) {
  TaskLock &t = g_task_lock;
  ECB *wait[1] = {&t.holding};
  int32_t which = 0;
  wtgwait(&which, 1, 1, wait);
  const int fd = ::open(t.path.c_str(), O_RDONLY);
  HxIntralock *node = nullptr;
  int32_t pid = -1;
  t.while_held = hx_setlock(nullptr, fd, kHxLockShared, &node, &pid);
  wtgpost(&t.tried, 0);
  ECB *wait2[1] = {&t.released};
  wtgwait(&which, 1, 1, wait2);
  node = nullptr;
  t.after = hx_setlock(nullptr, fd, kHxLockShared, &node, &pid);
  hx_setlock(nullptr, fd, kHxLockRelease, &node, &pid);
  close(fd);
  wtgpost(&t.done, 0);
  return 0;
}

TEST_F(HostLocks, TasksOfTheProcessMeetEachOther) {
  TaskLock &t = g_task_lock;
  t.path = dir.write("between", "x");
  t.fd = open_file(t.path);
  for (ECB *e : {&t.holding, &t.tried, &t.released, &t.done}) wtgclr(e);
  TCB *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, vtcrtsk(xiotest::self(), "XIOLOCKA", lock_holder_body, 5, 0, &a));
  ASSERT_EQ(0, vtcrtsk(xiotest::self(), "XIOLOCKB", lock_asker_body, 5, 0, &b));
  ASSERT_TRUE(zyntest::wait_for(&t.done));
  EXPECT_EQ(0, t.first);
  EXPECT_EQ(11, t.while_held);
  EXPECT_EQ(0, t.after);
}

// A file system without record locks (the host answers EINVAL, EOPNOTSUPP
// or EROFS) grants the lock; an interrupted call is made again; another
// failure is -1 and, under FILELOCKS FAIL, leaves no node.
int g_lock_calls = 0;
int g_lock_errno = 0;
int seam_record_lock(int fd, int command, struct flock *lock) {
  if (++g_lock_calls == 1 && g_lock_errno) {
    errno = g_lock_errno;
    return -1;
  }
  return ::fcntl(fd, command, lock);
}

TEST_F(HostLocks, HostLockFailuresByKind) {
  const int fd = open_file(dir.write("kinds", "x"));
  struct Case {
    int error;
    int32_t filelocks, rc;
    bool node;
  } cases[] = {
      {EINVAL, 2, 0, true},   {EOPNOTSUPP, 2, 0, true}, {EROFS, 2, 0, true},
      {EINTR, 2, 0, true},    {EIO, 2, -1, false},      {EIO, 3, -1, true},
  };
  for (const Case &c : cases) {
    hx_host_state()->filelocks = c.filelocks;
    g_lock_calls = 0;
    g_lock_errno = c.error;
    zyn::extio::hx_host_calls().record_lock = seam_record_lock;
    HxIntralock *node = nullptr;
    EXPECT_EQ(c.rc, hx_setlock(nullptr, fd, kHxLockExclusive | kHxLockHost, &node, nullptr)) << c.error;
    zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
    EXPECT_EQ(c.node, node != nullptr) << c.error;
    if (node) { EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &node, nullptr)); }
    EXPECT_EQ(nullptr, tree_root()) << c.error;
  }
  // Setting a node's lock again fails: the log names the file.
  zyntest::LogLineCapture capture;
  HostFileHandle owner{};
  std::string name = dir / "kinds";
  owner.fd = fd;
  owner.path = name.data();
  owner.path_len = static_cast<int32_t>(name.size());
  HxIntralock *node = nullptr;
  ASSERT_EQ(0, hx_setlock(&owner, fd, kHxLockExclusive | kHxLockHost, &node, nullptr));
  node->owner = &owner;
  g_lock_calls = 0;
  g_lock_errno = EIO;
  zyn::extio::hx_host_calls().record_lock = seam_record_lock;
  EXPECT_EQ(node, hx_relock(node));
  zyn::extio::hx_host_calls() = zyn::extio::hx_host_call_defaults();
  EXPECT_EQ(std::vector<std::string>{"ERROR:  failed to reestablish lock for " + name + "."}, zyntest::log_lines());
  EXPECT_EQ(0, hx_setlock(nullptr, fd, kHxLockRelease, &node, nullptr));
}

// Another process (Python's fcntl) and this one meet through host record
// locks, both ways.
TEST_F(HostLocks, AnotherProcessSeesAndIsSeen) {
  if (const std::string why = zyntest::python_missing(); !why.empty()) GTEST_SKIP() << why;
  const std::string path = dir.write("between processes", "the holder's data\n");
  const int fd = open_file(path);
  const int32_t n = static_cast<int32_t>(path.size());
  HostFileHandle handle{};
  std::string name = path;
  handle.fd = fd;
  handle.path = name.data();
  handle.path_len = n;

  // This process holds a write lock: the other cannot have a read lock
  // until it is released.
  const char *probe =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'r')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_SH | fcntl.LOCK_NB)\n"
      "    print('GRANTED')\n"
      "except OSError:\n"
      "    print('REFUSED')\n";
  HxIntralock *mine = nullptr;
  ASSERT_EQ(0, hx_setlock(&handle, fd, kHxLockExclusive | kHxLockHost, &mine, nullptr));
  bool ok = false;
  EXPECT_EQ("REFUSED\n", zyntest::run_python(probe, {path}, &ok));
  ASSERT_EQ(0, hx_setlock(&handle, fd, kHxLockRelease, &mine, nullptr));
  EXPECT_EQ("GRANTED\n", zyntest::run_python(probe, {path}, &ok));

  // The other process holds a write lock.
  struct Seen {
    int pid = 0;
    int32_t failing = 0, failing_pid = 0, continuing = 0, continuing_pid = 0, got = 0, got_pid = 0, inner = 0;
    uint32_t got_held = 0, inner_held = 0;
    bool failing_node = true, continuing_node = false;
    std::vector<std::string> log;
  } seen;
  zyntest::ProcessResult r;
  ASSERT_TRUE(zyntest::while_python_holds_lock(
      path,
      [&](int pid) {
        seen.pid = pid;
        zyntest::LogLineCapture capture;
        hx_host_state()->filelocks = 2;  // FAIL
        HxIntralock *node = nullptr;
        seen.failing = hx_setlock(&handle, fd, kHxLockShared | kHxLockHost, &node, &seen.failing_pid);
        seen.failing_node = node != nullptr;
        HxIntralock *looked = nullptr;
        seen.got = hx_getlock(fd, kHxLockHost, &seen.got_held, &looked, &seen.got_pid);
        hx_host_state()->filelocks = 3;  // CONTINUE: held in the process regardless, and logged
        node = nullptr;
        seen.continuing = hx_setlock(&handle, fd, kHxLockShared | kHxLockHost, &node, &seen.continuing_pid);
        seen.continuing_node = node != nullptr;
        seen.inner = hx_getilock(path.c_str(), &seen.inner_held);
        seen.log = zyntest::log_lines();
        if (node) hx_setlock(&handle, fd, kHxLockRelease, &node, nullptr);
      },
      &r))
      << r.err;
  EXPECT_EQ(11, seen.failing);
  EXPECT_FALSE(seen.failing_node) << "FILELOCKS FAIL keeps no node";
  EXPECT_EQ(seen.pid, seen.failing_pid);
  EXPECT_EQ(0, seen.got);
  EXPECT_EQ(kHxLockExclusive, seen.got_held);
  EXPECT_EQ(seen.pid, seen.got_pid);
  EXPECT_EQ(11, seen.continuing);
  EXPECT_TRUE(seen.continuing_node);
  EXPECT_EQ(seen.pid, seen.continuing_pid);
  EXPECT_EQ(11, seen.inner);
  EXPECT_EQ(kHxLockShared | kHxLockHost, seen.inner_held);
  EXPECT_EQ((std::vector<std::string>{"ERROR:  READ LOCK IS NOT AVAILABLE FOR " + path + ".",
                                      "ERROR:  LOCK IS HELD BY PROCESS " + std::to_string(seen.pid) + "."}),
            seen.log)
      << "only the file held regardless is logged";
  EXPECT_EQ("the holder's data\n", zyntest::read_file(path));
}

}  // namespace
