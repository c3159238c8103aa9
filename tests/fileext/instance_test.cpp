// The lock manager's instance: its header and layout as the kernel and the
// callers read them, the one reference-counted instance the kernel loads
// along TKPATH, the failures of creation, and the umask routines.
#include <sys/stat.h>

#include <cstring>

#include "lkmgr_fixture.h"
#include "process.h"
#include "scoped_env.h"

namespace lkmgrtest {
namespace {


TEST_F(LkmgrTest, InstanceHeaderAndOperations) {
  EXPECT_EQ(lm->header.tag, TK_TAG);
  EXPECT_EQ(lm->header.handle, h);
  ASSERT_EQ(lm->header.own, lm->description);
  EXPECT_EQ(std::u32string(lm->description, LKMGR_DESCRIPTION_CHARS), U"TK Resource Lock Manager");
  for (auto op : {lm->header.req_version, lm->header.version}) {
    uint64_t major = 0, minor = 0, level = 0;
    ASSERT_EQ(TK_OK, op(&lm->header, &major, &minor, &level));
    EXPECT_EQ(major * 100 + minor * 10 + level, 311u);
  }
  EXPECT_EQ(lm->lkmgrlockget, &lkmgrlockget);
  EXPECT_EQ(lm->lkmgrlockrelease, &lkmgrlockrelease);
  EXPECT_EQ(lm->lkmgrlockchange, &lkmgrlockchange);
  EXPECT_NE(lm->to_session, nullptr);
  EXPECT_EQ(lm->dafs, nullptr) << "no DAFS library on this host";
  EXPECT_EQ(lm->nodes, nullptr);
}

// The kernel loads lkmgr.so from the installation root once per kernel;
// every load adds a reference and the last release destroys the instance.
TEST(LkmgrKernelLoad, OneCountedInstanceAlongTkpath) {
  TKHandle *h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  zyntest::ScopedEnv env({{"TKPATH", zyntest::root_dir()}});
  TKInstance *first = h->load_extension(h, U"lkmgr", 5, nullptr);
  TKInstance *second = h->load_extension(h, U"lkmgr", 5, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  ASSERT_NE(first->release, nullptr);
  auto *lm = reinterpret_cast<LkmgrExtension *>(first);
  EXPECT_EQ(std::u32string(static_cast<const char32_t *>(first->own), 24), U"TK Resource Lock Manager");

  // The loaded object's own lock operation works on a real file.
  zyntest::ScratchDir dir;
  Request req(dir / "loaded", O_RDWR | O_CREAT);
  TKStatus st = -1;
  LockHandle *lh = lm->lkmgrlockget(lm, req.rec(), LKMGR_CLASS_FILE, LKMGR_TYPE_EXCLUSIVE, nullptr, &st);
  ASSERT_NE(lh, nullptr) << std::hex << st;
  EXPECT_EQ(proc_locks(dir / "loaded").size(), 1u);
  EXPECT_EQ(TK_OK, lm->lkmgrlockrelease(lh, nullptr, nullptr));

  EXPECT_EQ(TK_OK, first->release(first));
  EXPECT_EQ(TK_OK, second->release(second));
  TKInstance *again = h->load_extension(h, U"lkmgr", 5, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(TK_OK, again->release(again));
  h->destroy(h);
}

// Each failing step of creation gives no instance, and the failure reaches
// the journal (the manager's own report, or the kernel's for its mutex).
TEST(LkmgrCreate, FailuresGiveNoInstance) {
  for (const char *rules : {"pool:lkmgr pool", "alloc:lkmgr pool@1", "mutex:LKMGR Lock Mutex"}) {
    SCOPED_TRACE(rules);
    TKHandle *h = boot_extension_kernel();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TK_OK, kernel_set_fail(rules));
    RecordingJournal jnl;
    EXPECT_EQ(lkmgr(h, jnl.journal()), nullptr);
    bool reported = false;
    for (const Report &r : jnl.reports) reported |= r.status == TK_E_NOMEM && r.level == LKMGR_REPORT_LEVEL;
    EXPECT_TRUE(reported);
    kernel_set_fail("");
    h->destroy(h);
  }
}

TEST(LkmgrCreate, NoNationalLanguageServiceGivesNoInstance) {
  TKHandle *h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  void *nls = h->nls;
  h->nls = nullptr;
  EXPECT_EQ(lkmgr(h, nullptr), nullptr);
  h->nls = nls;
  EXPECT_EQ(lkmgr(nullptr, nullptr), nullptr);
  h->destroy(h);
}

TEST_F(LkmgrTest, UmaskRoutinesKeepTheHandleWordAndTheProcessMask) {
  const mode_t saved = umask(022);
  EXPECT_EQ(tkzsumask(027), 027u);
  EXPECT_EQ(h->umask, 027u);
  EXPECT_EQ(tkzumask(), 027u);
  mode_t now = umask(0);
  umask(now);
  EXPECT_EQ(now, 027u);
  // Files created afterwards get the mask.
  LockHandle *lh = get(dir / "masked", LKMGR_TYPE_SHARED);
  ASSERT_NE(lh, nullptr);
  struct stat st;
  ASSERT_EQ(0, stat((dir / "masked").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(TK_OK, release(lh));
  tkzsumask(saved);
  EXPECT_EQ(tkzumask(), static_cast<uint32_t>(saved));
}

}  // namespace
}  // namespace lkmgrtest
