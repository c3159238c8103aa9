// Lock requests within one process: refused input, the counters and the
// cooperative bit, what the host's lock table shows after each step, idle
// descriptor reuse, removal at the last release, type changes, nodes
// matched by device and inode, and many files from several threads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <thread>

#include "kernelhelp.h"
#include "lkmgr_fixture.h"
#include "lkmgr_internal.h"
#include "process.h"

namespace lkmgrtest {
namespace {


uint64_t blocks_in_use(TKPool *pool) {
  uint64_t out[3] = {0, 0, 0};
  pool->info(pool, TK_POOL_INFO_BLOCKS, out);
  return out[2];
}

bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Refused input answers its code before anything is allocated, in the
// order type, class, request.
TEST_F(LkmgrTest, RefusedInputAllocatesNothing) {
  struct Case {
    uint32_t type;
    uint32_t resource_class;
    bool with_request;
    TKStatus expected;
  } cases[] = {
      {3, 1, true, LKMGR_E_TYPE},       {8, 1, true, LKMGR_E_TYPE},      {11, 1, true, LKMGR_E_TYPE},
      {16, 1, true, LKMGR_E_TYPE},      {27, 1, true, LKMGR_E_TYPE},     {0xFFFFFFFFu, 1, true, LKMGR_E_TYPE},
      {3, 2, false, LKMGR_E_TYPE},      {1, 2, true, LKMGR_E_CLASS},     {1, 0, false, LKMGR_E_CLASS},
      {2, 1, false, LKMGR_E_NO_REQUEST}, {26, 1, false, LKMGR_E_NO_REQUEST},
  };
  const uint64_t before = blocks_in_use(lm->pool);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " class " << c.resource_class);
    Request req(dir / "never");
    TKStatus st = 0;
    EXPECT_EQ(nullptr, lkmgrlockget(lm, c.with_request ? req.rec() : nullptr, c.resource_class, c.type,
                                    jnl.journal(), &st));
    EXPECT_EQ(st, c.expected);
    EXPECT_EQ(blocks_in_use(lm->pool), before);
  }
  EXPECT_FALSE(exists(dir / "never"));
  EXPECT_EQ(lm->nodes, nullptr);
}

// Path lengths are bounded before the conversion buffer is sized.
TEST_F(LkmgrTest, PathLengthsOutOfRangeAreRefused) {
  const uint64_t before = blocks_in_use(lm->pool);
  struct Case {
    int64_t length;
    int error_number;
  } cases[] = {{-1, EINVAL}, {INT64_MIN, EINVAL}, {1025, ENAMETOOLONG}, {INT64_MAX, ENAMETOOLONG},
               {INT64_MAX / 4 + 1, ENAMETOOLONG}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    Request req(dir / "f");
    req.r.path_length = c.length;
    TKStatus st = 0;
    EXPECT_EQ(nullptr, lkmgrlockget(lm, req.rec(), 1, 1, nullptr, &st));
    EXPECT_EQ(st, LKMGR_E_OS);
    EXPECT_EQ(req.r.error_number, c.error_number);
    EXPECT_EQ(blocks_in_use(lm->pool), before);
  }
  Request null_path("");
  null_path.r.path = nullptr;
  null_path.r.path_length = 3;
  TKStatus st = 0;
  EXPECT_EQ(nullptr, lkmgrlockget(lm, null_path.rec(), 1, 1, nullptr, &st));
  EXPECT_EQ(st, LKMGR_E_OS);
  // The longest accepted path reaches the host, which finds no such file.
  Request longest(std::string(1024, 'x'), O_RDONLY);
  EXPECT_EQ(nullptr, lkmgrlockget(lm, longest.rec(), 1, 1, nullptr, &st));
  EXPECT_TRUE(st == LKMGR_E_NOENT || st == LKMGR_E_OS) << std::hex << st;
  EXPECT_EQ(lm->nodes, nullptr);
}

TEST_F(LkmgrTest, MissingHandleAndBadChanges) {
  Request req(dir / "f");
  EXPECT_EQ(LKMGR_E_NO_HANDLE, lkmgrlockrelease(nullptr, req.rec(), nullptr));
  EXPECT_EQ(LKMGR_E_NO_HANDLE, lkmgrlockchange(nullptr, req.rec(), 1, nullptr));
  LockHandle *lh = get(dir / "f", LKMGR_TYPE_SHARED);
  ASSERT_NE(lh, nullptr);
  for (uint32_t bad : {3u, 9u, 10u, 17u, 0xFFFFFFFFu}) EXPECT_EQ(LKMGR_E_TYPE, lkmgrlockchange(lh, req.rec(), bad, nullptr));
  EXPECT_EQ(LKMGR_E_CHANGE_NONE, lkmgrlockchange(lh, req.rec(), 0, nullptr));
  EXPECT_EQ(TK_OK, lkmgrlockchange(lh, req.rec(), 1, nullptr));  // the same type: nothing to do
  LockHandle *none = get(dir / "f", LKMGR_TYPE_NONE);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(LKMGR_E_CHANGE_NONE, lkmgrlockchange(none, req.rec(), 1, nullptr));
  EXPECT_EQ(TK_OK, release(none));
  EXPECT_EQ(TK_OK, release(lh));
}

// A shared lock on a new file: created, a close-on-exec descriptor of its
// own, one read lock of the descriptor's own in the host's table; the last
// release closes the descriptor, drops the lock and frees the node.
TEST_F(LkmgrTest, SharedLockOpensLocksAndReleases) {
  const std::string path = dir / "a";
  LockHandle *lh = get(path, LKMGR_TYPE_SHARED);
  ASSERT_NE(lh, nullptr) << std::hex << last_status;
  EXPECT_EQ(last_status, TK_OK);
  EXPECT_EQ(lh->tag, TK_TAG);
  EXPECT_EQ(std::u32string(lh->description), U"TK Resource Lock Handle");
  EXPECT_EQ(lh->owner, lm);
  EXPECT_EQ(lh->owner_again, lm);
  EXPECT_EQ(lh->resource_class, 1u);
  const int fd = descriptor(lh);
  EXPECT_GT(fd, 2);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_TRUE(exists(path));
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].kind, "OFDLCK");
  EXPECT_EQ(locks[0].type, "READ");
  ResourceNode *node = node_of(path);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(zyn::fileext::lkmgr_node_sane(node));
  EXPECT_EQ(node->shared, 1u);
  EXPECT_EQ(node->refs, 1u);
  EXPECT_TRUE(node->os_locked);
  EXPECT_EQ(node->recorded_type, 1u);

  EXPECT_EQ(TK_OK, release(lh));
  EXPECT_FALSE(descriptor_open(fd));
  EXPECT_TRUE(proc_locks(path).empty());
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(lm->nodes, nullptr);
}

// What the host's table shows after each step of a sequence in one process.
// The folder of the files locked is kept for the next open in it only
// while their path still reaches it, and is let go with the last file, so
// that no file system stays busy for the manager.
TEST_F(LkmgrTest, KeptFolderFollowsThePathAndGoesWithTheLastFile) {
  const size_t before = zyntest::open_descriptors();
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  LockHandle *a = get(dir / "sub/a", LKMGR_TYPE_SHARED);
  ASSERT_NE(a, nullptr) << std::hex << last_status;
  // Moved away, another folder made in its place: the next files are the
  // new folder's.
  ASSERT_EQ(0, rename((dir / "sub").c_str(), (dir / "old").c_str()));
  ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
  LockHandle *b = get(dir / "sub/b", LKMGR_TYPE_SHARED);
  ASSERT_NE(b, nullptr) << std::hex << last_status;
  LockHandle *c = get(dir / "sub/c", LKMGR_TYPE_EXCLUSIVE);
  ASSERT_NE(c, nullptr) << std::hex << last_status;
  for (const char *name : {"b", "c"}) {
    EXPECT_TRUE(exists(dir / (std::string("sub/") + name))) << name;
    EXPECT_FALSE(exists(dir / (std::string("old/") + name))) << name;
  }
  struct stat by_fd {}, by_path {};
  ASSERT_EQ(0, fstat(descriptor(c), &by_fd));
  ASSERT_EQ(0, stat((dir / "sub/c").c_str(), &by_path));
  EXPECT_EQ(by_path.st_ino, by_fd.st_ino);
  for (LockHandle *h : {a, b, c}) EXPECT_EQ(TK_OK, release(h));
  EXPECT_EQ(lm->nodes, nullptr);
  EXPECT_EQ(before, zyntest::open_descriptors()) << "a descriptor or folder left open";
}

TEST_F(LkmgrTest, CountersAndHostLocksStepByStep) {
  const std::string path = dir / "seq";
  LockHandle *s1 = get(path, LKMGR_TYPE_SHARED);
  LockHandle *s2 = get(path, LKMGR_TYPE_SHARED);
  ASSERT_TRUE(s1 && s2);
  EXPECT_NE(descriptor(s1), descriptor(s2));
  EXPECT_EQ(proc_locks(path).size(), 1u) << "the second shared request takes no further lock";
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE));
  EXPECT_EQ(last_status, LKMGR_E_SHARED_HERE);
  EXPECT_EQ(nullptr, get(path, 10));
  EXPECT_EQ(last_status, LKMGR_E_COOPERATIVE_MISMATCH);
  LockHandle *n = get(path, LKMGR_TYPE_NONE);
  ASSERT_NE(n, nullptr);
  ResourceNode *node = node_of(path);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->shared, 2u);
  EXPECT_EQ(node->none, 1u);
  EXPECT_EQ(node->refs, 3u);
  EXPECT_TRUE(zyn::fileext::lkmgr_node_sane(node));

  const int first = descriptor(s1);
  EXPECT_EQ(TK_OK, release(s1));
  EXPECT_TRUE(descriptor_open(first)) << "descriptors stay open while holders remain";
  ASSERT_EQ(proc_locks(path).size(), 1u) << "the lock stays with its idle descriptor";
  EXPECT_EQ(TK_OK, release(s2));
  EXPECT_EQ(proc_locks(path).size(), 1u);
  EXPECT_EQ(TK_OK, release(n));
  EXPECT_TRUE(proc_locks(path).empty());
  EXPECT_FALSE(descriptor_open(first));

  LockHandle *x = get(path, LKMGR_TYPE_EXCLUSIVE);
  ASSERT_NE(x, nullptr);
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].type, "WRITE");
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE));
  EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_SHARED));
  EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
  EXPECT_EQ(node_of(path)->refs, 1u) << "refused requests give their references back";
  EXPECT_EQ(TK_OK, release(x));
  EXPECT_EQ(lm->nodes, nullptr);
}

// Types 9 and 10 share a file within the process; type 10 takes a write
// lock against other processes (never the kind a query left), type 9 none;
// then type 1 disagrees with the file's cooperative type.
TEST_F(LkmgrTest, CooperativeTypes) {
  const std::string path = dir / "coop";
  LockHandle *nine = get(path, 9);
  ASSERT_NE(nine, nullptr);
  EXPECT_TRUE(proc_locks(path).empty());
  LockHandle *ten = get(path, 10);
  ASSERT_NE(ten, nullptr) << std::hex << last_status;
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].type, "WRITE");
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_SHARED));
  EXPECT_EQ(last_status, LKMGR_E_COOPERATIVE_MISMATCH);
  EXPECT_EQ(nullptr, get(path, 10));
  EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
  LockHandle *another_nine = get(path, 9);
  ASSERT_NE(another_nine, nullptr) << "a cooperative shared request is granted beside an exclusive holder";
  EXPECT_EQ(TK_OK, release(nine));
  EXPECT_EQ(TK_OK, release(another_nine));
  EXPECT_EQ(TK_OK, release(ten));
  EXPECT_TRUE(proc_locks(path).empty());

  // Alone, type 10 still sets a write lock.
  LockHandle *alone = get(path, 10);
  ASSERT_NE(alone, nullptr);
  locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].type, "WRITE");
  EXPECT_EQ(TK_OK, release(alone));
}

// Bit 16, type 0, and the two off switches: counted, no host lock.
TEST_F(LkmgrTest, RequestsWithoutHostLocks) {
  struct Case {
    uint32_t type;
    const char *env;          // TK_FILELOCKS, or null
    const char32_t *registry; // FILELOCKS, or null
    uint32_t options;
    bool host_lock;
    bool bit16_added;
  } cases[] = {
      {17, nullptr, nullptr, 0, false, false},
      {18, nullptr, nullptr, 0, false, false},
      {25, nullptr, nullptr, 0, false, false},
      {0, nullptr, nullptr, 0, false, false},
      {1, "n", nullptr, 0, false, true},
      {2, "No", nullptr, 0, false, true},
      {2, "NEVER", nullptr, 0, false, true},
      {2, "yes", nullptr, 0, true, false},
      {2, "", nullptr, 0, true, false},
      {2, "n", nullptr, LKMGR_OPTION_IGNORE_SWITCHES, true, false},
      {0, "n", nullptr, 0, false, false},
      {1, nullptr, U"NONE", 0, false, true},
      {2, nullptr, U"N", 0, false, true},
      {2, nullptr, U"none", 0, true, false},
      {2, nullptr, U"FAIL", 0, true, false},
      {2, nullptr, U"NONE", LKMGR_OPTION_IGNORE_SWITCHES, true, false},
  };
  static const char *env_value = nullptr;
  zyn::fileext::lkmgr_host().get_env = [](const char *name) -> const char * {
    return std::string(name) == "TK_FILELOCKS" ? env_value : nullptr;
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const std::string path = dir / ("off" + std::to_string(i++));
    env_value = c.env;
    if (c.registry) {
      std::u32string v(c.registry);
      ASSERT_EQ(TK_OK, h->registry_set(h, U"FILELOCKS", 9, 1, TK_REG_TEXT, v.data(), v.size() * 4, 0, 0));
    } else {
      h->registry_delete(h, U"FILELOCKS", 9);
    }
    LockHandle *lh = get(path, c.type, O_RDWR | O_CREAT, c.options);
    ASSERT_NE(lh, nullptr) << std::hex << last_status;
    EXPECT_EQ(proc_locks(path).size(), c.host_lock ? 1u : 0u);
    EXPECT_EQ(lh->type, c.type | (c.bit16_added ? LKMGR_TYPE_NO_OS_LOCK : 0u));
    EXPECT_EQ(TK_OK, release(lh));
  }
}

// A released descriptor is reused by a request with the same flags and
// permission, at offset 0, truncated when the request asks for it; a
// request for a path that now names another file opens anew.
TEST_F(LkmgrTest, IdleDescriptorReuse) {
  const std::string path = dir / "reuse";
  const uint32_t trunc = O_RDWR | O_CREAT | O_TRUNC;
  LockHandle *keep = get(path, LKMGR_TYPE_SHARED, O_RDONLY | O_CREAT);
  LockHandle *a = get(path, LKMGR_TYPE_SHARED, trunc);
  ASSERT_TRUE(keep && a);
  const int fd = descriptor(a);
  ASSERT_EQ(write(fd, "stale data", 10), 10);
  EXPECT_EQ(TK_OK, release(a));

  LockHandle *plain = get(path, LKMGR_TYPE_SHARED, O_RDWR);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(descriptor(plain), fd) << "other flags: not reused";
  EXPECT_EQ(TK_OK, release(plain));

  LockHandle *b = get(path, LKMGR_TYPE_SHARED, trunc);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(descriptor(b), fd);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(st.st_size, 0) << "O_TRUNC is honoured on reuse";
  EXPECT_EQ(b->file->size, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  EXPECT_EQ(TK_OK, release(b));

  // Same flags without O_TRUNC: reused, contents kept, back at offset 0.
  LockHandle *c = get(path, LKMGR_TYPE_SHARED, O_RDONLY | O_CREAT);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->file->size, 3);

  // The path is replaced by another file: the old idle descriptor is not used.
  LockHandle *d = get(path, LKMGR_TYPE_SHARED, trunc);
  ASSERT_NE(d, nullptr);
  const int old_fd = descriptor(d);
  EXPECT_EQ(TK_OK, release(d));
  const std::string other = dir.write("other", "fresh");
  ASSERT_EQ(0, rename(other.c_str(), path.c_str()));
  LockHandle *e = get(path, LKMGR_TYPE_SHARED, O_RDONLY);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(descriptor(e), old_fd);
  ASSERT_EQ(0, fstat(descriptor(e), &st));
  struct stat by_path;
  ASSERT_EQ(0, stat(path.c_str(), &by_path));
  EXPECT_EQ(st.st_ino, by_path.st_ino);
  char buf[8] = {0};
  EXPECT_EQ(read(descriptor(e), buf, 5), 5);
  EXPECT_STREQ(buf, "fresh");
  for (LockHandle *x : {keep, c, e}) EXPECT_EQ(TK_OK, release(x));
  EXPECT_EQ(lm->nodes, nullptr);
}

// The remove flag is set anew by each release that gives a request.
TEST_F(LkmgrTest, RemoveAtLastRelease) {
  struct Case {
    uint32_t first_flags;
    bool last_gives_request;
    uint32_t last_flags;
    bool removed;
  } cases[] = {
      {LKMGR_RELEASE_REMOVE, true, 0, false},
      {LKMGR_RELEASE_REMOVE, false, 0, true},
      {0, true, LKMGR_RELEASE_REMOVE, true},
      {0, false, 0, false},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i);
    const std::string path = dir / ("rm" + std::to_string(i++));
    LockHandle *a = get(path, LKMGR_TYPE_SHARED);
    LockHandle *b = get(path, LKMGR_TYPE_SHARED);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(TK_OK, release(a, c.first_flags));
    EXPECT_TRUE(exists(path)) << "another handle still holds it";
    if (c.last_gives_request)
      EXPECT_EQ(TK_OK, release(b, c.last_flags));
    else
      EXPECT_EQ(TK_OK, lkmgrlockrelease(b, nullptr, nullptr));
    EXPECT_EQ(exists(path), !c.removed);
  }
}

// One file reached by two paths is one node, so the in-process exclusion holds.
TEST_F(LkmgrTest, NodesMatchByDeviceAndInode) {
  const std::string path = dir.write("sub/file", "x");
  ASSERT_EQ(0, link(path.c_str(), (dir / "hard").c_str()));
  ASSERT_EQ(0, symlink(path.c_str(), (dir / "soft").c_str()));
  LockHandle *x = get(path, LKMGR_TYPE_EXCLUSIVE, O_RDWR);
  ASSERT_NE(x, nullptr);
  for (const std::string &alias : {dir / "hard", dir / "soft", dir / "sub/./file", dir / "sub/../sub/file"}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(nullptr, get(alias, LKMGR_TYPE_EXCLUSIVE, O_RDWR));
    EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
    EXPECT_EQ(nullptr, get(alias, LKMGR_TYPE_SHARED, O_RDWR));
    EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
  }
  EXPECT_EQ(lm->nodes->next, nullptr) << "one node";
  EXPECT_EQ(proc_locks(path).size(), 1u);
  EXPECT_EQ(TK_OK, release(x));
  EXPECT_EQ(lm->nodes, nullptr);
}

// A node made for a path that did not exist yet still matches the file its
// open created, whichever path a later request uses.
TEST_F(LkmgrTest, CreatedFileMatchesByInodeAfterwards) {
  const std::string path = dir / "born";
  LockHandle *x = get(path, LKMGR_TYPE_EXCLUSIVE);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(0, link(path.c_str(), (dir / "alias").c_str()));
  EXPECT_EQ(nullptr, get(dir / "alias", LKMGR_TYPE_SHARED, O_RDONLY));
  EXPECT_EQ(last_status, LKMGR_E_EXCLUSIVE_HERE);
  EXPECT_EQ(TK_OK, release(x));
}

TEST_F(LkmgrTest, ChangeType) {
  const std::string path = dir / "chg";
  Request req(path);
  LockHandle *lh = get(path, LKMGR_TYPE_SHARED, O_RDWR | O_CREAT, 0, &req);
  ASSERT_NE(lh, nullptr);
  EXPECT_EQ(TK_OK, lkmgrlockchange(lh, req.rec(), LKMGR_TYPE_EXCLUSIVE, jnl.journal()));
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u) << describe(locks);
  EXPECT_EQ(locks[0].type, "WRITE");
  EXPECT_EQ(lh->type, LKMGR_TYPE_EXCLUSIVE);
  EXPECT_EQ(node_of(path)->exclusive, 1u);
  EXPECT_EQ(TK_OK, lkmgrlockchange(lh, req.rec(), LKMGR_TYPE_SHARED, jnl.journal()));
  locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u) << describe(locks);
  EXPECT_EQ(locks[0].type, "READ");

  // Refused by another holder: the handle then holds nothing, and its
  // release does not count that holder twice.
  LockHandle *other = get(path, LKMGR_TYPE_SHARED);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(LKMGR_E_SHARED_HERE, lkmgrlockchange(lh, req.rec(), LKMGR_TYPE_EXCLUSIVE, jnl.journal()));
  EXPECT_EQ(lh->node, nullptr);
  EXPECT_EQ(TK_OK, release(lh));
  ResourceNode *node = node_of(path);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->shared, 1u);
  EXPECT_EQ(node->refs, 1u);
  locks = proc_locks(path);
  EXPECT_EQ(locks.size(), 1u) << describe(locks);
  EXPECT_EQ(TK_OK, release(other));
  EXPECT_EQ(lm->nodes, nullptr);
}

// Many files at once (past the pool's first chunks), from several threads,
// leave no node, descriptor or lock behind.
TEST_F(LkmgrTest, ManyFilesFromSeveralThreads) {
  constexpr int kThreads = 4, kFiles = 24, kRounds = 6;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<LockHandle *> held;
        std::deque<Request> reqs;
        for (int f = 0; f < kFiles; ++f) {
          // Half the files are shared between the threads, half are the thread's own.
          std::string name = (f % 2 ? "common" : "own" + std::to_string(t)) + std::to_string(f);
          reqs.emplace_back(dir / name);
          TKStatus st = 0;
          uint32_t type = f % 2 ? 9u : (round % 2 ? 2u : 1u);
          LockHandle *lh = lkmgrlockget(lm, reqs.back().rec(), 1, type, nullptr, &st);
          if (lh)
            held.push_back(lh);
          else
            failures[t]++;
        }
        for (LockHandle *lh : held)
          if (lkmgrlockrelease(lh, nullptr, nullptr) != TK_OK) failures[t]++;
      }
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(lm->nodes, nullptr);
  EXPECT_TRUE(proc_locks(dir / "common1").empty());
}

// Hundreds of files held at once from several threads (the node index
// grows past its first tables): every held file still conflicts, reached
// by its own path or by another name, whether it existed before its lock
// or was created by it; a release in the middle leaves the others found.
TEST_F(LkmgrTest, ManyHeldFilesStillConflictFromSeveralThreads) {
  constexpr int kThreads = 4, kFiles = 120;
  auto name = [&](int t, int f) { return dir / ("t" + std::to_string(t) + "f" + std::to_string(f)); };
  for (int t = 0; t < kThreads; ++t)
    for (int f = 0; f < kFiles; f += 2) dir.write("t" + std::to_string(t) + "f" + std::to_string(f), "x");
  std::vector<std::vector<LockHandle *>> held(kThreads);
  std::vector<std::string> faults(kThreads);
  auto run = [&](auto step) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { step(t); });
    for (auto &th : threads) th.join();
  };
  auto request = [&](const std::string &path, uint32_t type, TKStatus *st) {
    Request req(path, O_RDWR | O_CREAT);
    return lkmgrlockget(lm, req.rec(), LKMGR_CLASS_FILE, type, nullptr, st);
  };
  run([&](int t) {
    for (int f = 0; f < kFiles; ++f) {
      TKStatus st = 0;
      LockHandle *lh = request(name(t, f), LKMGR_TYPE_EXCLUSIVE, &st);
      if (!lh) faults[t] += "lock " + name(t, f) + "; ";
      held[t].push_back(lh);
    }
  });
  for (int t = 0; t < kThreads; ++t) ASSERT_EQ(faults[t], "") << "thread " << t;
  // A link made after the lock names the same file (and so the same node).
  for (int t = 0; t < kThreads; ++t)
    for (int f = 0; f < kFiles; f += 7) ASSERT_EQ(0, link(name(t, f).c_str(), (name(t, f) + ".alias").c_str()));
  // Each thread releases a few of its files, then asks for the next
  // thread's files: held ones conflict, released ones are granted.
  run([&](int t) {
    for (int f = 3; f < kFiles; f += 10) {
      if (lkmgrlockrelease(held[t][f], nullptr, nullptr) != TK_OK) faults[t] += "release; ";
      held[t][f] = nullptr;
    }
  });
  run([&](int t) {
    const int other = (t + 1) % kThreads;
    for (int f = 0; f < kFiles; ++f) {
      const bool released = f % 10 == 3;
      for (const std::string &path : {name(other, f), name(other, f) + ".alias"}) {
        if (path.ends_with(".alias") && f % 7 != 0) continue;
        TKStatus st = 0;
        LockHandle *lh = request(path, LKMGR_TYPE_SHARED, &st);
        if (released != (lh != nullptr) || (!released && st != LKMGR_E_EXCLUSIVE_HERE))
          faults[t] += path + " answered " + std::to_string(st) + "; ";
        if (lh) lkmgrlockrelease(lh, nullptr, nullptr);
      }
    }
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  run([&](int t) {
    for (LockHandle *lh : held[t])
      if (lh && lkmgrlockrelease(lh, nullptr, nullptr) != TK_OK) faults[t] += "release; ";
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << "thread " << t;
  EXPECT_EQ(lm->nodes, nullptr);
}

// Storage failing at each allocation of a request in turn: the request is
// refused with 0x80FFE001 and leaves nothing behind.
TEST_F(LkmgrTest, StorageFailureAtEveryStep) {
  const std::string path = dir / "nomem";
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    std::string rule = "alloc:lkmgr pool@" + std::to_string(n);
    ASSERT_EQ(TK_OK, kernel_set_fail(rule.c_str()));
    LockHandle *lh = get(path, LKMGR_TYPE_EXCLUSIVE);
    kernel_set_fail("");
    if (lh) {
      EXPECT_EQ(TK_OK, release(lh));
    } else {
      EXPECT_EQ(last_status, LKMGR_E_NOMEM);
    }
    EXPECT_EQ(lm->nodes, nullptr);
    EXPECT_TRUE(proc_locks(path).empty());
  }
}

}  // namespace
}  // namespace lkmgrtest

namespace lkmgrtest {
namespace {

// A path reaches the host as the bytes its characters stand for, one byte
// per character, whatever the session's encoding, so that every name the
// host lists can be opened again; a character above 0xFF names no host
// file and refuses the request instead of opening a file named by some
// substitute. Checked under a single-byte and a UTF-8 session.
TEST(LkmgrSession, PathsAreTheirCharactersAsBytes) {
  for (const char *locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    TKHandle *h = zyntest::boot_kernel({{"TKPATH", zyntest::root_dir()}, {"LC_ALL", locale}});
    ASSERT_NE(h, nullptr);
    LkmgrExtension *lm = lkmgr(h, nullptr);
    ASSERT_NE(lm, nullptr);
    zyntest::ScratchDir dir;
    const std::u32string base(dir.path().begin(), dir.path().end());
    struct Case {
      std::u32string name;
      std::string bytes;  // empty: refused
    } cases[] = {
        {U"caf\u00E9", "caf\xE9"},
        {U"\u00C3\u00A9t\u00C3\u00A9", "\xC3\xA9t\xC3\xA9"},  // UTF-8 bytes of a name stay those bytes
        {U"a\u0080\u00FF", "a\x80\xFF"},
        {U"\u4E2D", ""},
        {std::u32string(U"nul") + char32_t{0} + U"x", ""},
        {U"plain", "plain"},
    };
    for (const Case &c : cases) {
      std::u32string text = base + U"/" + c.name;
      LockRequest r{};
      r.path = text.data();
      r.path_length = static_cast<int64_t>(text.size());
      r.permission = 0644;
      r.open_flags = O_RDWR | O_CREAT;
      TKStatus st = 0;
      LockHandle *lh = lkmgrlockget(lm, &r, 1, 1, nullptr, &st);
      if (c.bytes.empty()) {
        EXPECT_EQ(lh, nullptr);
        EXPECT_EQ(st, LKMGR_E_OS);
        EXPECT_EQ(r.error_number, EILSEQ);
      } else {
        ASSERT_NE(lh, nullptr) << std::hex << st;
        EXPECT_EQ(zyntest::names_in(dir.path()), std::vector<std::string>{c.bytes});
        EXPECT_EQ(TK_OK, lkmgrlockrelease(lh, nullptr, nullptr));
        unlink((dir / c.bytes).c_str());
      }
    }
    EXPECT_TRUE(zyntest::names_in(dir.path()).empty());
    EXPECT_EQ(lm->nodes, nullptr);
    lkmgrdestroy(lm);
    h->destroy(h);
  }
}

}  // namespace
}  // namespace lkmgrtest
