#include "real_kernel.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "kernelhelp.h"
#include "process.h"

namespace nlstest {

namespace {

void *library() {
  static void *lib = dlopen((zyntest::root_dir() + "/qkrn.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return lib;
}

TKBootEntry boot_entry() { return library() ? reinterpret_cast<TKBootEntry>(dlsym(library(), "tkBoot")) : nullptr; }

}  // namespace

void RealKernel::SetUp() {
  TKBootEntry boot = boot_entry();
  ASSERT_NE(boot, nullptr) << "qkrn.so not found in " << zyntest::root_dir();
  char msg[256] = {0};
  int32_t cap = sizeof msg;
  // The kernel's own lxloc stays out: the test's instance is the only one
  // that holds the transcoder extensions. The variable is restored at once.
  const char *saved = getenv("QKRN_NO_NLS");
  std::string saved_value = saved ? saved : "";
  setenv("QKRN_NO_NLS", "1", 1);
  h = boot(0, nullptr, msg, &cap);
  if (saved)
    setenv("QKRN_NO_NLS", saved_value.c_str(), 1);
  else
    unsetenv("QKRN_NO_NLS");
  ASSERT_NE(h, nullptr) << msg;
  tkextent(h);
  nls = lxloc(h, journal.journal());
  ASSERT_NE(nls, nullptr);
}

void RealKernel::TearDown() {
  if (nls) NLSDestroy(nls);
  if (h) h->destroy(h);
}

TKStatus RealKernel::set_fail(const char *rules) {
  auto f = library() ? reinterpret_cast<TKStatus (*)(const char *)>(dlsym(library(), "qkrnTestSetFail")) : nullptr;
  return f ? f(rules) : TK_E_NOTFOUND;
}

RealKernel::Result RealKernel::transcode(TranscodePipeline *tp, const std::string &src, size_t cap) {
  if (cap == 0) cap = 8 * src.size() + 16;
  std::string out(cap, '\0');
  uint64_t written = 0;
  TKStatus rc = tp->transcode(tp, src.data(), src.size(), out.data(), cap, &written, 0);
  out.resize(written);
  return {rc, out};
}

RealKernel::Result RealKernel::stream(TranscodePipeline *tp, const std::string &src, TranscodeStreamState *st,
                                      size_t cap) {
  if (cap == 0) cap = 8 * src.size() + 16;
  std::string out(cap, '\0');
  uint64_t written = 0;
  TKStatus rc = tp->stream(tp, src.data(), src.size(), out.data(), cap, &written, st, 0);
  out.resize(written);
  return {rc, out};
}

std::string kernel_bytes(const std::u32string &s) {
  return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 4);
}

std::string be16(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) {
    out += char(c >> 8);
    out += char(c & 0xFF);
  }
  return out;
}

std::string be32(const std::u32string &s) {
  std::string out;
  for (char32_t c : s)
    for (int k = 3; k >= 0; --k) out += char((c >> (8 * k)) & 0xFF);
  return out;
}

}  // namespace nlstest
