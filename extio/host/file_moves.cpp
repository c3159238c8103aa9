// Host files deleted, renamed and copied. A move across file systems and a
// copy run the host's mv and cp as children with an argument vector, "--"
// before the names, so that no shell reads a name and a name that begins
// with "-" is never taken for an option. What succeeds is reported to the
// resource trace.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/unescape.h"
#include "kernelhelp.h"
#include "extio_services.h"
#include "qkrn.h"
#include "tasks_unix_signals.h"
#include "util_child_start.h"

using namespace zyn::extio;

namespace {

// Runs `program` with `argv`, its standard descriptors on /dev/null, and
// waits for it: true when it exited with status 0. Closed standard
// descriptors would let the files the child opens take their numbers, and
// its messages land in them.
bool run_quietly(const char *program, char *const *argv) {
  zyn::util::ChildSpawn spec;
  spec.program = program;
  spec.argv = argv;
  const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (quiet < 0) return false;
  spec.descriptors[0] = spec.descriptors[1] = spec.descriptors[2] = quiet;
  spec.count = 3;
  const zyn::util::ChildStarted started = zyn::util::spawn_child(spec);
  close(quiet);
  if (started.pid < 0) return false;
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_BEGIN);
  const int status = ht_waitforpid(static_cast<int32_t>(started.pid));
  tktConfigureSignals(nullptr, TK_SIGNALS_CHILD_WAIT_END);
  return started.exec_error == 0 && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int32_t remove_path(const char *p, bool directories) {
  struct stat st;
  if (lstat(p, &st) != 0) return errno == ENOENT || errno == EACCES ? errno : -1;
  if (S_ISDIR(st.st_mode) && !directories) return EISDIR;
  if ((S_ISDIR(st.st_mode) ? rmdir(p) : unlink(p)) == 0) {
    vx_resource_trace(kXioTraceDeleted, p, nullptr);
    return 0;
  }
  const int e = errno;
  if (e == ENOTEMPTY) return kHxNotEmpty;
  if (e == EPERM && !directories) return EACCES;
  return e;
}

}  // namespace

extern "C" {

// The link itself is deleted, never what it points to (lstat).
int32_t hx_disk_delete(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return -1;
  return remove_path(p, true);
}

int32_t hx_disk_delfile(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return -1;
  return remove_path(p, false);
}

int32_t hx_disk_rename(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length) {
  char from[kHxPathMax + 1], to[kHxPathMax + 1];
  if (!host_path(old_path, old_length, from) || !host_path(new_path, new_length, to)) return -1;
  if (rename(from, to) == 0) {
    vx_resource_trace(kXioTraceRenamed, from, to);
    return 0;
  }
  int e = errno;
  if (e == EXDEV) {
    // Another file system: the host's move, forced, when host commands
    // are allowed; an existing directory of the new name goes first.
    struct stat st;
    if (hx_eaccess(from, 4) != 0) return EACCES;
    if (stat(from, &st) == 0 && !S_ISDIR(st.st_mode)) vx_resource_trace(kXioTraceReferenced, from, nullptr);
    if (!vx_host_commands_allowed()) return -1;
    if (lstat(to, &st) == 0 && S_ISDIR(st.st_mode)) {
      if (rmdir(to) != 0) return errno == ENOTEMPTY ? kHxNotEmpty : -1;
      vx_resource_trace(kXioTraceDeleted, to, nullptr);
    }
    char mv[] = "mv", force[] = "-f", end[] = "--";
    char *argv[] = {mv, force, end, from, to, nullptr};
    if (!run_quietly("/bin/mv", argv)) return -1;
    vx_resource_trace(kXioTraceRenamed, from, to);
    return 0;
  }
  if (e == ENOTEMPTY || e == EEXIST) return kHxNotEmpty;
  if (e == EPERM || e == EACCES || e == EROFS) return EACCES;
  return -1;
}

int32_t hx_disk_copy(const char *source, int32_t source_length, const char *target, int32_t target_length) {
  char from[kHxPathMax + 1], to[kHxPathMax + 1];
  if (!host_path(source, source_length, from) || !host_path(target, target_length, to)) return -1;
  char cp[] = "cp", end[] = "--";
  char *argv[] = {cp, end, from, to, nullptr};
  if (!run_quietly("/bin/cp", argv)) return -1;
  vx_resource_trace(kXioTraceCopied, from, to);
  return 0;
}

}  // extern "C"
