// The stand-in kernel for fuzz targets that need one: linked into the
// target, booted once per process without its own national-language
// instance, with TKPATH on the build's installation root so that lxloc
// instances find the transcoder and locale extensions there.
#pragma once
#include <qkrn.h>

#include <cstdio>
#include <cstdlib>

namespace zynfuzz {

// `extensions`: the folder the kernel loads extensions from (TKPATH); the
// first call in a process decides it.
inline TKHandle *kernel(const char *extensions = ZYN_ROOT_DIR) {
  static TKHandle *h = [extensions] {
    setenv("QKRN_NO_NLS", "1", 1);
    setenv("TKPATH", extensions, 1);
    for (const char *name : {"QKRN_FAIL", "QKRN_REGISTRY", "QKRN_REGISTRY_FILE", "QKRN_TRACE", "QKRN_VERSION"})
      unsetenv(name);
    char message[256] = "";
    int32_t cap = sizeof message;
    TKHandle *booted = tkBoot(0, nullptr, message, &cap);
    if (!booted) {
      fprintf(stderr, "fuzz: the kernel did not boot: %s\n", message);
      abort();
    }
    return booted;
  }();
  return h;
}

}  // namespace zynfuzz
