// Boots the stand-in kernel from the qkrn.so named on the command line, as
// the supervisor does, and prints what handle word 27 holds:
//   nls=<0|1> tag=<hex> handle=<0|1> release=<0|1> version=<M.m.p> session=<id>
// Runs in a process of its own so that each test chooses the environment.
#include <cstdio>
#include <cstring>

#include "kernel_loader.h"
#include "nls.h"

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  std::string error;
  zyntest::KernelLibrary lib = zyntest::load_kernel_library(argv[1], &error);
  if (!lib.handle) {
    fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  auto boot = lib.boot;
  char msg[256] = {0};
  int32_t cap = sizeof msg;
  TKHandle *h = boot ? boot(argc, argv, msg, &cap) : nullptr;
  if (!h) {
    fprintf(stderr, "boot failed: %s\n", msg);
    return 3;
  }
  auto *nls = nls_extension(h);
  if (!nls) {
    printf("nls=0\n");
  } else {
    uint32_t tag;
    memcpy(&tag, nls, sizeof tag);
    uint64_t major = 0, minor = 0, patch = 0;
    nls->header.version(&nls->header, &major, &minor, &patch);
    printf("nls=1 tag=%x handle=%d release=%d version=%llu.%llu.%llu session=%u\n", tag,
           nls->header.handle == h ? 1 : 0, nls->header.release ? 1 : 0, (unsigned long long)major,
           (unsigned long long)minor, (unsigned long long)patch, nls->session_encoding);
  }
  h->destroy(h);
  return 0;
}
