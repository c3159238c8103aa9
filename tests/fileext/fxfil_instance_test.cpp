// The file extension's instance: its header and slots, the one instance the
// kernel loads along TKPATH with the formatting helpers exported beside it,
// the failures of creation, the host name, and the pylnet stand-in's
// host-name operation.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "fxfil_fixture.h"
#include "kernelhelp.h"
#include "outside_pylnet.h"
#include "process.h"
#include "scoped_env.h"

namespace fxfiltest {
namespace {

std::string host_name() {
  char name[256] = {0};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST_F(FxfilTest, HeaderSlotsAndState) {
  EXPECT_EQ(fx->header.tag, TK_TAG);
  EXPECT_EQ(fx->header.handle, h);
  EXPECT_EQ(fx->handle, h);
  uint64_t major = 0, minor = 0, level = 0;
  ASSERT_EQ(TK_OK, fx->header.req_version(&fx->header, &major, &minor, &level));
  EXPECT_EQ(major * 100 + minor * 10 + level, 311u);
  ASSERT_EQ(TK_OK, fx->header.version(&fx->header, &major, &minor, &level));
  EXPECT_EQ(major * 100 + minor * 10 + level, 321u);
  EXPECT_EQ(fx->empty_slot, nullptr);
  EXPECT_EQ(fx->bkfxfbuildpath, &bkfxfbuildpath);
  EXPECT_EQ(fx->bkfxfbuildpathdestroy, &bkfxfbuildpathdestroy);
  EXPECT_EQ(fx->bkfxfbuildpathdestroy2, &bkfxfbuildpathdestroy);
  EXPECT_EQ(fx->bkfxfsplitpath, &bkfxfsplitpath);
  EXPECT_EQ(fx->bkfxfsplitpathdestroy, &bkfxfsplitpathdestroy);
  EXPECT_EQ(fx->pool, fx->pool2);
  EXPECT_STREQ(fx->pool->name, "fxfil pool");
  EXPECT_EQ(fx->nls, h->nls);
  ASSERT_NE(fx->lkmgr, nullptr);
  EXPECT_EQ(fx->lkmgr->header.tag, TK_TAG);
  ASSERT_NE(fx->wardex, nullptr);
  EXPECT_EQ(fx->name_counter, 0u);
  // The operating system's name replaces the one pylnet gave.
  EXPECT_EQ(N(fx->host_name, fx->host_name_length), host_name());
  EXPECT_EQ(fx->host_name[fx->host_name_length], U'\0');
  EXPECT_TRUE(jnl.reports.empty());
}

// The kernel loads fxfil.so from the installation root; the object exports
// the kernel formatting helpers and nothing of its own but the create entry.
TEST(FxfilKernelLoad, OneCountedInstanceAlongTkpath) {
  TKHandle *h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  zyntest::ScopedEnv env({{"TKPATH", zyntest::root_dir()}});
  TKInstance *first = h->load_extension(h, U"fxfil", 5, nullptr);
  TKInstance *second = h->load_extension(h, U"fxfil", 5, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  auto *loaded = reinterpret_cast<FxfilExtension *>(first);
  EXPECT_EQ(loaded->empty_slot, nullptr);
  ASSERT_NE(loaded->bkfxfsplitpath, nullptr);
  EXPECT_NE(loaded->bkfxfsplitpath, &bkfxfsplitpath) << "the object's own routine, not the test's copy";

  // The loaded object's own split works.
  char32_t *d = nullptr, *n = nullptr, *s = nullptr, *e = nullptr;
  int64_t dl = 0, nl = 0, sl = 0, el = 0;
  ASSERT_EQ(TK_OK, loaded->bkfxfsplitpath(loaded, U"/a/b.c", 6, &d, &dl, &n, &nl, &s, &sl, &e, &el));
  EXPECT_EQ(N(e, el), "c");
  EXPECT_EQ(TK_OK, loaded->bkfxfsplitpathdestroy(loaded, d, n, s, e));

  void *object = dlopen((zyntest::root_dir() + "/fxfil.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(object, nullptr);
  for (const char *name : {"tkextent", "fxfil", "tkzFormatBuff", "tkzdtgmt", "bkztod"})
    EXPECT_NE(dlsym(object, name), nullptr) << name;
  for (const char *name : {"bkfxfexpand_path", "fxfildestroy", "Exported_TKHandle"})
    EXPECT_EQ(dlsym(object, name), nullptr) << name;
  dlclose(object);

  EXPECT_EQ(TK_OK, first->release(first));
  EXPECT_EQ(TK_OK, second->release(second));
  h->destroy(h);
}

// Every step of creation that can fail gives no instance and leaves no
// extension loaded behind it.
TEST(FxfilCreate, FailuresGiveNoInstance) {
  for (const char *rules : {"pool:fxfil pool", "alloc:fxfil pool@1", "load:wardex"}) {
    SCOPED_TRACE(rules);
    TKHandle *h = boot_extension_kernel();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TK_OK, zyntest::kernel_set_fail(rules));
    EXPECT_EQ(fxfil(h, nullptr), nullptr);
    zyntest::kernel_set_fail("");
    // Nothing stayed loaded: a fresh load of lkmgr creates it again.
    uint64_t before = zyntest::kernel_load_count("lkmgr");
    TKInstance *lm = h->load_extension(h, U"lkmgr", 5, nullptr);
    ASSERT_NE(lm, nullptr);
    EXPECT_EQ(zyntest::kernel_load_count("lkmgr"), before + 1);
    lm->release(lm);
    h->destroy(h);
  }
  // Without the national-language service there are no pipelines.
  TKHandle *h = zyntest::boot_kernel({{"QKRN_NO_NLS", "1"}});
  ASSERT_NE(h, nullptr);
  tkextent(h);
  EXPECT_EQ(fxfil(h, nullptr), nullptr);
  h->destroy(h);
}

int failing_host_name(char *, size_t) {
  errno = EFAULT;
  return -1;
}
int long_host_name(char *name, size_t size) {
  memset(name, 'x', size);  // not terminated, as gethostname may leave it
  return 0;
}

// Without pylnet and without the operating system's name the host is
// "LocalHost"; a name that fills the buffer is cut to 255 characters; an
// instance whose lkmgr could not be loaded is still made.
TEST(FxfilCreate, HostNameFallbacks) {
  struct Case {
    const char *rules;
    int (*get_host_name)(char *, size_t);
    std::string expected;
    bool lkmgr;
  } cases[] = {
      {"load:pylnet", failing_host_name, "LocalHost", true},
      {"", failing_host_name, "LocalHost", true},
      {"load:pylnet;load:lkmgr", long_host_name, std::string(255, 'x'), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rules);
    TKHandle *h = boot_extension_kernel();
    ASSERT_NE(h, nullptr);
    zyntest::kernel_set_fail(c.rules);
    zyn::fileext::fxfil_host().get_host_name = c.get_host_name;
    FxfilExtension *fx = fxfil(h, nullptr);
    zyn::fileext::fxfil_host() = zyn::fileext::fxfil_host_defaults();
    zyntest::kernel_set_fail("");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(N(fx->host_name, fx->host_name_length), c.expected);
    EXPECT_EQ(fx->lkmgr != nullptr, c.lkmgr);
    EXPECT_EQ(TK_OK, fxfildestroy(fx));
    h->destroy(h);
  }
}

// pylnet answers the resolver's canonical name of the host, as Python's
// getaddrinfo sees it; other selectors, short buffers and missing counts are refused.
TEST(Pylnet, CanonicalHostName) {
  zyntest::ProcessOptions native;
  native.emulate = false;
  zyntest::ProcessResult py = zyntest::run_program(
      "python3",
      {"-c", "import socket; print(socket.getaddrinfo(socket.gethostname(), None, flags=socket.AI_CANONNAME)[0][3])"},
      native);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::string expected = py.out.substr(0, py.out.find('\n'));

  TKHandle *h = boot_extension_kernel();
  ASSERT_NE(h, nullptr);
  TKInstance *inst = h->load_extension(h, U"pylnet", 6, nullptr);
  ASSERT_NE(inst, nullptr);
  auto *pn = reinterpret_cast<PylnetExtension *>(inst);
  char32_t buffer[FXFIL_HOST_NAME_CHARS];
  int32_t count = FXFIL_HOST_NAME_CHARS;
  ASSERT_EQ(TK_OK, pn->host_name(pn, buffer, &count, PYLNET_CANONICAL_NAME));
  EXPECT_EQ(N(buffer, count), expected);

  const int32_t full = count;
  char32_t small[1] = {U'#'};
  count = 1;
  if (full > 1) {
    EXPECT_EQ(TK_E_ROOM, pn->host_name(pn, small, &count, PYLNET_CANONICAL_NAME));
    EXPECT_EQ(count, full);
    EXPECT_EQ(small[0], U'#');
  }
  count = FXFIL_HOST_NAME_CHARS;
  EXPECT_EQ(TK_E_UNSUPPORTED, pn->host_name(pn, buffer, &count, 1));
  EXPECT_EQ(TK_E_INVALID, pn->host_name(pn, buffer, nullptr, PYLNET_CANONICAL_NAME));
  count = 4;
  EXPECT_EQ(TK_E_INVALID, pn->host_name(pn, nullptr, &count, PYLNET_CANONICAL_NAME));
  EXPECT_EQ(TK_OK, inst->release(inst));
  h->destroy(h);
}

}  // namespace
}  // namespace fxfiltest
