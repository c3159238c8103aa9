// Loading and booting the stand-in kernel for in-process tests.
#include "kernel_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "process.h"
#include "scoped_env.h"

namespace zyntest {

KernelLibrary load_kernel_library(const std::string &path, std::string *message) {
  KernelLibrary l;
  // RTLD_NOW makes an unresolved function fail the load here, where dlerror can tell why, instead
  // of at a later call.
  l.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!l.handle) {
    if (message) *message = dlerror();
    return l;
  }
  // An absent entry becomes null without failing the load, so the functions below test each
  // pointer before calling it.
  l.boot = reinterpret_cast<TKBootEntry>(dlsym(l.handle, "tkBoot"));
  l.set_fail = reinterpret_cast<TKStatus (*)(const char *)>(dlsym(l.handle, "qkrnTestSetFail"));
  l.attention = reinterpret_cast<void (*)()>(dlsym(l.handle, "qkrnTestAttention"));
  l.danger = reinterpret_cast<void (*)()>(dlsym(l.handle, "qkrnTestDanger"));
  l.load_count = reinterpret_cast<uint64_t (*)(const char *)>(dlsym(l.handle, "qkrnTestLoadCount"));
  return l;
}

const KernelLibrary &kernel_library() {
  // Runs once per program: a failed load is reported to the first test that asks and never
  // retried, and later callers get the same null entries.
  static KernelLibrary lib = [] {
    std::string path = root_dir() + "/qkrn.so", message;
    KernelLibrary l = load_kernel_library(path, &message);
    if (!l.handle) ADD_FAILURE() << "dlopen " << path << ": " << message;
    return l;
  }();
  return lib;
}

TKHandle *boot_kernel(const std::map<std::string, std::string> &controls, std::string *message) {
  const KernelLibrary &lib = kernel_library();
  if (!lib.boot) {
    if (message) *message = "qkrn.so has no tkBoot";
    return nullptr;
  }
  // A control missing from this list would keep its value from the surrounding environment during
  // the boot.
  static const char *const kControls[] = {
      "QKRN_FAIL_BOOT", "QKRN_FAIL", "QKRN_REGISTRY", "QKRN_REGISTRY_FILE", "QKRN_VERSION", "QKRN_NO_NLS",
      "QKRN_NO_JOURNAL", "QKRN_NO_DEFAULT_WAIT", "QKRN_NO_CHILD_OPS", "QKRN_JOURNAL", "QKRN_COUNTERS",
      "QKRN_TRACKER", "QKRN_ABORT_NOMEM", "QKRN_DANGER_PERCENT", "QKRN_DANGER_SIGNAL", "QKRN_ATTENTION_SIGNAL",
      "QKRN_TRACE", "TKPATH"};
  ScopedEnv env;
  // The order lets the test win: clear everything, apply the default, then the given controls.
  // With only QKRN_FAIL given, QKRN_NO_NLS is 1; with TKPATH given, it stays unset.
  for (const char *c : kControls) env.set(c, std::nullopt);
  if (!controls.count("TKPATH") && !controls.count("QKRN_NO_NLS")) env.set("QKRN_NO_NLS", "1");
  for (const auto &[k, v] : controls) env.set(k, v);
  char msg[256] = {};
  int32_t cap = sizeof msg;
  char *argv[] = {const_cast<char *>("zyn-test"), nullptr};
  TKHandle *h = lib.boot(1, argv, msg, &cap);
  // On success the caller's message is left untouched, even if the boot wrote text.
  if (!h && message) *message = msg;
  return h;
}

TKStatus kernel_set_fail(const char *rules) {
  const KernelLibrary &lib = kernel_library();
  return lib.set_fail ? lib.set_fail(rules) : TK_E_NOTFOUND;
}

uint64_t kernel_load_count(const char *name) {
  const KernelLibrary &lib = kernel_library();
  return lib.load_count ? lib.load_count(name) : 0;
}

}  // namespace zyntest
