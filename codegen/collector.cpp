// Looking for the performance collector at start-up.
#include "collector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

extern "C" {
void *collector_func_ptr = nullptr;
const char *col_expname = nullptr;
char collector_src[kCollectorPathBytes];
}

namespace zyn::codegen {
namespace {
// A copy of the experiment name: the environment may change later.
char expname_copy[kCollectorPathBytes];
}  // namespace

void find_collector() {
  if (collector_func_ptr || !getenv("ZYN_PROFILE_CODESTREAMS")) return;
  void *load = dlsym(RTLD_DEFAULT, "collector_func_load");
  if (!load) return;
  const char *expname = getenv("SP_COLLECTOR_EXPNAME");
  if (!expname) return;
  const int n = snprintf(collector_src, sizeof collector_src, "%s/ZYN", expname);
  if (n < 0 || static_cast<size_t>(n) >= sizeof collector_src) {
    collector_src[0] = 0;
    return;
  }
  memcpy(expname_copy, expname, strlen(expname) + 1);
  col_expname = expname_copy;
  collector_func_ptr = load;
  mkdir(collector_src, 0777);
}

}  // namespace zyn::codegen
