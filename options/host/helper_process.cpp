// Starting a helper program as a child process, in a process group of its
// own, through the tree's one child start (util_child_start.h): signals held
// across the fork, default handling in the child, every descriptor above
// the given ones closed. The program's path is resolved before the fork. An
// exec that fails ends the child with status 127 and is reported to the
// parent, which reaps it instead of taking the dead child for a running
// helper.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "display_state.h"
#include "util_child_start.h"

namespace zyn::options {
namespace {

constexpr int kExecFailed = 127;
constexpr size_t kPathBytes = 1024;

// A path without a slash, looked up along PATH into `out`; false when no
// executable file is found.
bool resolve(const char *path, char *out) {
  if (strchr(path, '/')) {
    if (strlen(path) >= kPathBytes) return false;
    strcpy(out, path);
    return true;
  }
  const char *list = getenv("PATH");
  for (const char *p = list; p && *p;) {
    const char *colon = strchr(p, ':');
    size_t element = colon ? static_cast<size_t>(colon - p) : strlen(p);
    if (element > 0 && element + 1 + strlen(path) < kPathBytes) {
      memcpy(out, p, element);
      out[element] = '/';
      strcpy(out + element + 1, path);
      if (access(out, X_OK) == 0) return true;
    }
    if (!colon) break;
    p = colon + 1;
  }
  return false;
}

}  // namespace

int32_t start_helper(const char *path, char *const argv[], const int32_t *descriptors, int32_t count) {
  if (!path || count < 0 || count > zyn::util::kChildDescriptors) return -1;
  static char resolved[kPathBytes];
  if (!resolve(path, resolved)) return -2;
  zyn::util::ChildSpawn spec;
  spec.program = resolved;
  spec.argv = argv;
  for (int32_t k = 0; k < count; ++k) spec.descriptors[k] = descriptors[k];
  spec.count = count;
  spec.own_group = true;
  spec.failure_exit = kExecFailed;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  if (started.pid < 0) return -1;
  if (started.exec_error != 0) {
    // The child could not become the helper and has ended: reap it.
    zyn::util::reap_child(started.pid);
    return -2;
  }
  return static_cast<int32_t>(started.pid);
}

}  // namespace zyn::options
