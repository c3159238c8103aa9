// Looking for the performance collector at start-up.
#include "collector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernelhelp_paths.h"

extern "C" {
void *collector_func_ptr = nullptr;
const char *col_expname = nullptr;
char collector_src[kCollectorPathBytes];
}

namespace zyn::codegen {
namespace {
// A copy of the experiment name: the environment may change later.
char expname_copy[kCollectorPathBytes];
int listing_folder = -1;

// The listing directory as the process's own: made 0700 (or found), and
// checked on its descriptor after: a directory of the caller's that
// nobody else may reach. Its descriptor, or -1.
int own_listing_folder(const char *path) {
  zyn::kernelhelp::PathWalk walk;
  const int look = zyn::kernelhelp::path_make_folder(path, 0700, &walk);
  if (look < 0) return -1;
  const int fd = openat(look, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  close(look);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

int collector_folder() { return listing_folder; }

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
  const int folder = own_listing_folder(collector_src);
  if (folder < 0) {
    collector_src[0] = 0;
    return;
  }
  if (listing_folder >= 0) close(listing_folder);
  listing_folder = folder;
  memcpy(expname_copy, expname, strlen(expname) + 1);
  col_expname = expname_copy;
  collector_func_ptr = load;
}

}  // namespace zyn::codegen
