// Benchmarks that need a live kernel load the stand-in from the
// installation root as the supervisor does (dlopen, then its "tkBoot"
// entry) and boot it with no arguments; the caller sets any QKRN_* or
// TKPATH control in the environment first.
#pragma once
#include <dlfcn.h>
#include <stdio.h>
#include <qkrn.h>

// The booted kernel, or null when the library or its entry is missing or
// the boot fails.
inline TKHandle *bench_boot_kernel(const char *root) {
  char path[4096];
  snprintf(path, sizeof path, "%s/qkrn.so", root);
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  auto boot = lib ? reinterpret_cast<TKBootEntry>(dlsym(lib, "tkBoot")) : nullptr;
  return boot ? boot(0, nullptr, nullptr, nullptr) : nullptr;
}
