// The DAFS path against the test stand-in of libudafs.so: the probe at
// creation (RTLD_NOW, the fifteen names in order, the host-key callback),
// opens and locks of served paths with real files and record locks, the
// fall-through to a plain open, and a library that lacks a routine.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernelhelp_paths.h"
#include "lkmgr_fixture.h"
#include "scoped_env.h"

namespace lkmgrtest {
namespace {

using zyn::fileext::lkmgr_host;
using zyn::fileext::lkmgr_host_defaults;

std::string g_variant = "full";
std::vector<std::string> g_opened;
std::vector<int> g_open_flags;
std::vector<std::string> g_looked_up;
int g_closed = 0;

void install_library_calls() {
  g_opened.clear();
  g_open_flags.clear();
  g_looked_up.clear();
  g_closed = 0;
  // The manager asks for the library by its bare name; the test answers
  // with the stand-in variant's file.
  lkmgr_host().dl_open = [](const char *name, int flags) -> void * {
    g_opened.push_back(name);
    g_open_flags.push_back(flags);
    if (g_variant == "none") return nullptr;
    return dlopen((std::string(UDAFS_DIR) + "/" + g_variant + "/" + name).c_str(), flags);
  };
  lkmgr_host().dl_symbol = [](void *library, const char *name) -> void * {
    g_looked_up.push_back(name);
    return dlsym(library, name);
  };
  lkmgr_host().dl_close = [](void *library) {
    ++g_closed;
    return dlclose(library);
  };
}

class DafsTest : public LkmgrTest {
 protected:
  void BeforeCreate() override {
    g_variant = "full";
    install_library_calls();
    h->umask = 022;
    served = dir.mkdir("served");
    env.set("ZYN_UDAFS_ROOT", served);
  }
  void TearDown() override {
    LkmgrTest::TearDown();
    env.restore();
  }
  zyntest::ScopedEnv env;
  std::string log() {
    auto f = reinterpret_cast<const char *(*)()>(dlsym(lm->dafs->library, "udafs_test_log"));
    return f ? f() : "";
  }
  void reset_log() {
    auto f = reinterpret_cast<void (*)()>(dlsym(lm->dafs->library, "udafs_test_reset"));
    if (f) f();
  }
  std::string served;
};

TEST_F(DafsTest, ProbeBindsTheFifteenRoutinesInOrder) {
  ASSERT_NE(lm->dafs, nullptr);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], "libudafs.so");
  EXPECT_EQ(g_open_flags[0] & RTLD_NOW, RTLD_NOW);
  ASSERT_EQ(g_looked_up.size(), 15u);
  void *const *words = &lm->dafs->library;
  for (int i = 0; i < DAP_ROUTINE_COUNT; ++i) {
    EXPECT_EQ(g_looked_up[i], kDapRoutineNames[i]);
    EXPECT_EQ(words[i + 1], dlsym(lm->dafs->library, kDapRoutineNames[i])) << kDapRoutineNames[i];
  }
  uint32_t kind = 0;
  auto auth = reinterpret_cast<int32_t (*)(uint32_t *)>(dlsym(lm->dafs->library, "udafs_test_auth"));
  ASSERT_NE(auth, nullptr);
  EXPECT_EQ(auth(&kind), 1) << "the host-key callback is the library's own";
  EXPECT_EQ(kind, DAP_AUTH_HOSTKEY);
}

TEST_F(DafsTest, ServedPathOpensAndLocksThroughTheLibrary) {
  const std::string path = dir.write("served/data", "0123456789");
  reset_log();
  Request req(path, O_RDWR | LKMGR_OPEN_DAFS);
  LockHandle *x = get(path, LKMGR_TYPE_EXCLUSIVE, 0, 0, &req);
  ASSERT_NE(x, nullptr) << std::hex << last_status;
  EXPECT_EQ(x->file->descriptor, 0);
  EXPECT_NE(x->file->dafs_handle, nullptr);
  EXPECT_EQ(x->file->dafs, lm->dafs);
  EXPECT_EQ(x->file->size, 10);
  EXPECT_EQ(log(), "extensions:6;open:3:420;lock:0;lock:1;lock:3;");
  auto locks = proc_locks(path);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].type, "WRITE");
  char buf[4] = {0};
  EXPECT_EQ(lm->dafs->dap_read(x->file->dafs_handle, buf, 3, 2), 3);
  EXPECT_STREQ(buf, "234");

  // Held exclusively by this process: a competing process sees the lock.
  EXPECT_EQ(TK_OK, release(x));
  EXPECT_TRUE(proc_locks(path).empty());
  EXPECT_NE(log().find("close;"), std::string::npos);

  reset_log();
  Request shared(path, O_RDONLY | LKMGR_OPEN_DAFS);
  LockHandle *s = get(path, LKMGR_TYPE_SHARED, 0, 0, &shared);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(log(), "extensions:6;open:1:420;lock:0;lock:2;");
  EXPECT_EQ(TK_OK, release(s));
}

// A served path that leads through another user's link (here one root gave
// away) is refused by the path walker before the library opens anything,
// the reason in the request; root's file is untouched.
TEST_F(DafsTest, ServedPathsThroughAnotherUsersLinkAreRefusedBeforeTheLibraryOpens) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  const std::string secret = dir.write("private/secret", "root's secret");
  const std::string link = served + "/sub";
  ASSERT_EQ(0, symlink((dir / "private").c_str(), link.c_str()));
  ASSERT_EQ(0, lchown(link.c_str(), 65534, 65534));
  reset_log();
  const std::string path = link + "/secret";
  Request req(path, O_RDWR | O_TRUNC | LKMGR_OPEN_DAFS);
  EXPECT_EQ(nullptr, get(path, LKMGR_TYPE_EXCLUSIVE, 0, 0, &req));
  EXPECT_EQ(LKMGR_E_ACCESS, last_status);
  EXPECT_EQ(static_cast<uint32_t>(zyn::kernelhelp::PathRefusal::kForeignLink), req.r.refusal);
  EXPECT_EQ(std::string::npos, log().find("open:")) << log();
  EXPECT_EQ("root's secret", zyntest::read_file(secret));
}

TEST_F(DafsTest, OtherProcessHoldsAServedFile) {
  struct Case {
    bool holder_exclusive;
    uint32_t type;
    TKStatus expected;
  } cases[] = {
      {true, LKMGR_TYPE_SHARED, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {true, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_EXCLUSIVE_ELSEWHERE},
      {false, LKMGR_TYPE_EXCLUSIVE, LKMGR_E_SHARED_ELSEWHERE},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(i);
    const std::string path = dir.write("served/held" + std::to_string(i++), "x");
    Holder holder(path, c.holder_exclusive);
    ASSERT_TRUE(holder.ready());
    Request req(path, O_RDWR | LKMGR_OPEN_DAFS);
    EXPECT_EQ(nullptr, get(path, c.type, 0, 0, &req));
    EXPECT_EQ(last_status, c.expected);
    EXPECT_EQ(lm->nodes, nullptr);
  }
}

// Creation through the library: the permission without the creation mask
// kept in the kernel handle; a refused create leaves no file.
TEST_F(DafsTest, CreateUsesTheKernelsCreationMask) {
  const uint32_t saved = h->umask;
  h->umask = 027;
  const std::string path = served + "/made";
  Request req(path, O_RDWR | O_CREAT | LKMGR_OPEN_DAFS, 0666);
  LockHandle *x = get(path, LKMGR_TYPE_EXCLUSIVE, 0, 0, &req);
  h->umask = saved;
  ASSERT_NE(x, nullptr) << std::hex << last_status;
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(node_of(path)->inode, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(TK_OK, release(x));

  Request missing(served + "/absent", O_RDONLY | LKMGR_OPEN_DAFS);
  EXPECT_EQ(nullptr, get(served + "/absent", LKMGR_TYPE_SHARED, 0, 0, &missing));
  EXPECT_EQ(last_status, LKMGR_E_NOENT);
  EXPECT_EQ(missing.r.error_number, ENOENT);
  Request below(served + "/made/below", O_RDWR | O_CREAT | LKMGR_OPEN_DAFS);
  EXPECT_EQ(nullptr, get(served + "/made/below", LKMGR_TYPE_SHARED, 0, 0, &below));
  EXPECT_EQ(last_status, LKMGR_E_NOTDIR);
}

// A path the library does not serve goes through a plain open, with bit 31
// cleared in the caller's record.
TEST_F(DafsTest, UnservedPathFallsThroughToAPlainOpen) {
  const std::string path = dir.write("plain", "x");
  Request req(path, O_RDWR | LKMGR_OPEN_DAFS);
  LockHandle *lh = get(path, LKMGR_TYPE_SHARED, 0, 0, &req);
  ASSERT_NE(lh, nullptr);
  EXPECT_GT(lh->file->descriptor, 2);
  EXPECT_EQ(lh->file->dafs_handle, nullptr);
  EXPECT_EQ(req.r.open_flags, static_cast<uint32_t>(O_RDWR));
  EXPECT_EQ(TK_OK, release(lh));
}

class MissingLibraryTest : public LkmgrTest {
 protected:
  void BeforeCreate() override {
    g_variant = variant;
    install_library_calls();
  }
  std::string variant;
};

class PartialLibraryTest : public MissingLibraryTest {
 protected:
  PartialLibraryTest() { variant = "partial"; }
};

class AbsentLibraryTest : public MissingLibraryTest {
 protected:
  AbsentLibraryTest() { variant = "none"; }
};

TEST_F(PartialLibraryTest, ARoutineMissingTurnsDafsOff) {
  EXPECT_EQ(lm->dafs, nullptr);
  EXPECT_EQ(g_looked_up.back(), "dap_auth_callback");
  EXPECT_EQ(g_closed, 1);
  // Bit 31 then means nothing: a plain open.
  const std::string path = dir.write("f", "x");
  Request req(path, O_RDWR | LKMGR_OPEN_DAFS);
  LockHandle *lh = get(path, LKMGR_TYPE_SHARED, 0, 0, &req);
  ASSERT_NE(lh, nullptr);
  EXPECT_GT(lh->file->descriptor, 2);
  EXPECT_EQ(TK_OK, release(lh));
}

TEST_F(AbsentLibraryTest, NoLibraryTurnsDafsOff) {
  EXPECT_EQ(lm->dafs, nullptr);
  EXPECT_TRUE(g_looked_up.empty());
  EXPECT_EQ(g_closed, 0);
}

}  // namespace
}  // namespace lkmgrtest
