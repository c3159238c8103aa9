// The extension loader: search along TKPATH, the checks on the instance,
// reference counting and destroy, nested loads and cycles, the image list,
// and lxloc at boot. The test extensions live in QKRN_TEST_EXT_DIR.
#include <dlfcn.h>

#include <cstring>

#include "kernel_fixture.h"
#include "scratch_dir.h"

using namespace qkrntest;

namespace {

// A counter exported by a test extension, read through its own library.
int *counter(const char *ext, const char *symbol) {
  std::string path = std::string(QKRN_TEST_EXT_DIR) + "/" + ext + ".so";
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return lib ? static_cast<int *>(dlsym(lib, symbol)) : nullptr;
}

// A counter's value, 0 while its extension is not loaded. The kernel keeps
// an extension's library mapped once loaded, so its counters run on from
// one test of the program to the next: tests compare against the value
// before.
int count_of(const char *ext, const char *symbol) {
  const int *c = counter(ext, symbol);
  return c ? *c : 0;
}

class qkrnExtensions : public KernelTest {
 protected:
  void SetUp() override { Boot({{"TKPATH", std::string("/nonexistent::") + QKRN_TEST_EXT_DIR}}); }
  TKInstance *load(const std::u32string &name, TKJournal *jnl = nullptr) {
    ScopedEnv env(ScopedEnv::Vars{{"TKPATH", std::string("/nonexistent::") + QKRN_TEST_EXT_DIR}});
    return h->load_extension(h, name.data(), name.size(), jnl);
  }
};

TEST_F(qkrnExtensions, LoadCountsReferencesAndTheLastReleaseDestroys) {
  RecordingJournal j;
  const int created_before = count_of("goodext", "testext_created");
  const int destroyed_before = count_of("goodext", "testext_destroyed");
  TKInstance *a = load(U"goodext", j.journal());
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(j.reports.empty());
  EXPECT_EQ(TK_TAG, a->tag);
  EXPECT_EQ(h, a->handle);
  ASSERT_NE(nullptr, a->release) << "the loader writes word 2";
  int *created = counter("goodext", "testext_created");
  int *destroyed = counter("goodext", "testext_destroyed");
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(created_before + 1, *created);
  EXPECT_EQ(j.journal(), *reinterpret_cast<TKJournal **>(counter("goodext", "testext_journal")));
  // Padded names load the same instance (trailing blanks and NULs dropped).
  EXPECT_EQ(a, load(std::u32string(U"goodext  ") + U'\0'));
  EXPECT_EQ(created_before + 1, *created);
  EXPECT_EQ(TK_OK, a->release(a));
  EXPECT_EQ(destroyed_before, *destroyed);
  EXPECT_EQ(0x1234, a->release(a)) << "the destroy's result";
  EXPECT_EQ(destroyed_before + 1, *destroyed);
  EXPECT_EQ(TK_E_INVALID, a->release(a));
  // Loaded again: the create entry runs again on the same library.
  TKInstance *b = load(U"goodext");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(created_before + 2, *created);
  b->release(b);
  // The image list got one entry for it, the first time only.
  int entries = 0;
  for (TKImageEntry *e = h->image_list; e->name; ++e) {
    if (strcmp(e->name, "goodext") != 0) continue;
    ++entries;
    EXPECT_GT(e->code_size, 0u);
    EXPECT_NE(nullptr, e->code_address);
    EXPECT_GT(e->data_size, 0u);
  }
  EXPECT_EQ(1, entries);
}

TEST_F(qkrnExtensions, FailuresAreReported) {
  struct Case {
    std::u32string name;
    TKStatus status;
    bool destroyed;
  } cases[] = {
      {U"", TK_E_INVALID, false},
      {U"   ", TK_E_INVALID, false},
      {U"bad/name", TK_E_INVALID, false},
      {std::u32string(65, U'a'), TK_E_INVALID, false},
      {U"absent", TK_E_NOTFOUND, false},
      {U"noentry", TK_E_NOTFOUND, false},
      {U"nullext", TK_E_NOOBJECT, false},
      {U"notag", TK_E_REFUSED, true},
      {U"wronghandle", TK_E_REFUSED, true},
      {U"newer", TK_E_REFUSED, true},
  };
  for (const Case &c : cases) {
    RecordingJournal j;
    const std::string ext(c.name.begin(), c.name.end());
    const int destroyed_before = c.destroyed ? count_of(ext.c_str(), "testext_destroyed") : 0;
    EXPECT_EQ(nullptr, load(c.name, j.journal())) << ext;
    ASSERT_FALSE(j.reports.empty());
    EXPECT_EQ(c.status, j.reports.back().status);
    EXPECT_EQ(4, j.reports.back().level);
    if (c.destroyed) { EXPECT_EQ(destroyed_before + 1, count_of(ext.c_str(), "testext_destroyed")) << ext; }
  }
  RecordingJournal j;
  load(U"absent", j.journal());
  ASSERT_EQ(2u, j.reports.size());
  EXPECT_EQ(0, j.reports[0].status);
  EXPECT_EQ(U"qkrn: extension %hs not found", j.reports[0].text);
  // A load rule fails it before the file is looked at.
  ASSERT_EQ(TK_OK, library().set_fail("load:goodext"));
  EXPECT_EQ(nullptr, load(U"goodext", j.journal()));
  EXPECT_EQ(TK_E_NOTFOUND, j.reports.back().status);
}

TEST(qkrnExtensionVersion, TheKernelVersionControlsRefusal) {
  std::string path = QKRN_TEST_EXT_DIR;
  TKHandle *h = boot({{"TKPATH", path}, {"QKRN_VERSION", "3.2.0"}});
  ASSERT_NE(nullptr, h);
  ScopedEnv env(ScopedEnv::Vars{{"TKPATH", path}});
  TKInstance *n = h->load_extension(h, U"newer", 5, nullptr);
  ASSERT_NE(nullptr, n);
  n->release(n);
  ASSERT_NE(nullptr, h->nls) << "lxloc loads at boot";
  const int destroyed_before = count_of("lxloc", "testext_destroyed");
  h->destroy(h);
  EXPECT_EQ(destroyed_before + 1, count_of("lxloc", "testext_destroyed")) << "destroy drops the kernel's reference";

  h = boot({{"TKPATH", path}, {"QKRN_VERSION", "3.0.0"}});
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(nullptr, h->nls) << "3.0.0 refuses lxloc, and the boot goes on";
  EXPECT_EQ(nullptr, h->load_extension(h, U"goodext", 7, nullptr));
  h->destroy(h);
  h = boot({{"TKPATH", path}, {"QKRN_NO_NLS", "1"}});
  EXPECT_EQ(nullptr, h->nls);
  h->destroy(h);
}

TEST_F(qkrnExtensions, CreateEntriesMayLoadOthers) {
  const int destroyed_before = count_of("goodext", "testext_destroyed");
  TKInstance *outer = load(U"loader");
  ASSERT_NE(nullptr, outer);
  TKInstance *inner = *reinterpret_cast<TKInstance **>(counter("loader", "testext_nested"));
  ASSERT_NE(nullptr, inner);
  EXPECT_EQ(inner, load(U"goodext")) << "one instance per name";
  inner->release(inner);
  outer->release(outer);  // its destroy releases goodext too
  EXPECT_EQ(destroyed_before + 1, count_of("goodext", "testext_destroyed"));
  // A create entry that loads its own name meets the cycle check.
  TKInstance *self = load(U"selfload");
  ASSERT_NE(nullptr, self);
  EXPECT_EQ(nullptr, *reinterpret_cast<TKInstance **>(counter("selfload", "testext_nested")));
  self->release(self);
}

TEST_F(qkrnExtensions, FirstDirectoryOnTkpathWins) {
  zyntest::ScratchDir dir;
  std::string first = dir.mkdir("first");
  ASSERT_TRUE(zyntest::copy_file(std::string(QKRN_TEST_EXT_DIR) + "/goodext.so", first + "/goodext.so"));
  ScopedEnv env(ScopedEnv::Vars{{"TKPATH", first + ":" + QKRN_TEST_EXT_DIR}});
  TKInstance *inst = h->load_extension(h, U"goodext", 7, nullptr);
  ASSERT_NE(nullptr, inst);
  Dl_info info;
  ASSERT_NE(0, dladdr(inst, &info));
  EXPECT_EQ(first + "/goodext.so", info.dli_fname);
  inst->release(inst);
}

TEST(qkrnExtensionSearch, FallsBackToTheKernelsOwnDirectory) {
  TKHandle *h = boot({{"QKRN_NO_NLS", "1"}});
  ASSERT_NE(nullptr, h);
  testing::internal::CaptureStderr();
  {
    ScopedEnv env(ScopedEnv::Vars{{"QKRN_TRACE", "1"}});
    // qkrn.so itself sits there; it is found, but has no tkextent.
    h->destroy(h);
    h = boot({{"QKRN_NO_NLS", "1"}, {"QKRN_TRACE", "1"}});
    EXPECT_EQ(nullptr, h->load_extension(h, U"qkrn", 4, nullptr));
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("load qkrn: entry tkextent missing")) << err;
  h->destroy(h);
}

}  // namespace
