// Host files deleted, renamed and copied, each path through the path walker
// (include/kernelhelp_paths.h). A move across file systems runs
// the host's mv as a child with an argument vector, "--" before the names,
// so that no shell reads a name and a name that begins with "-" is never
// taken for an option. A copy is made here: written to a new file beside
// the target (exclusively, through no link) and renamed over it, so that
// it never writes through a link another user planted at the target nor
// into a file of theirs. What succeeds is reported to the resource trace.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/host_calls.h"
#include "host/open_report.h"
#include "host/unescape.h"
#include "kernelhelp.h"
#include "kernelhelp_paths.h"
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

// A new file beside `name` in the folder open as `folder`
// ("<name>.<pid>.<n>~"), made exclusively and through no link: its
// descriptor, its name in `staged` (kPathNameMax + 1 bytes); -1 when none
// can be made.
int new_beside(int folder, const char *name, mode_t mode, char *staged) {
  static unsigned counter = 0;
  for (int tries = 0; tries < 16; ++tries) {
    const int n = snprintf(staged, zyn::kernelhelp::kPathNameMax + 1, "%s.%ld.%u~", name, static_cast<long>(getpid()),
                           counter++);
    if (n < 0 || static_cast<size_t>(n) > zyn::kernelhelp::kPathNameMax) return -1;
    int fd;
    do fd = openat(folder, staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A refusal of the path walker, in the log; the call then answers EACCES.
int32_t refused(const char *path, const zyn::kernelhelp::PathWalk &walk) {
  report_refusal(path, static_cast<int32_t>(strlen(path)), static_cast<uint32_t>(walk.refusal));
  return EACCES;
}

// Every byte of `in` written to `out`.
bool copy_bytes(int in, int out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// The name is removed from the folder the walk holds: a link itself,
// never what it points to.
int32_t remove_path(const char *p, bool directories) {
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_remove(p, directories, &walk) == 0) {
    vx_resource_trace(kXioTraceDeleted, p, nullptr);
    return 0;
  }
  if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) return refused(p, walk);
  const int e = walk.error;
  if (e == ENOTEMPTY || e == EEXIST) return kHxNotEmpty;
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
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_rename(from, to, &walk) == 0) {
    vx_resource_trace(kXioTraceRenamed, from, to);
    return 0;
  }
  if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) return refused(from, walk);
  int e = walk.error;
  if (e == EXDEV) {
    // Another file system: the host's move, forced, when host commands
    // are allowed; an existing directory of the new name goes first.
    struct stat st;
    if (hx_eaccess(from, 4) != 0) return EACCES;
    if (stat(from, &st) == 0 && !S_ISDIR(st.st_mode)) vx_resource_trace(kXioTraceReferenced, from, nullptr);
    if (!vx_host_commands_allowed()) return -1;
    zyn::kernelhelp::PathWalk target;
    if (zyn::kernelhelp::path_folder(to, 0, &target) < 0)
      return target.refusal != zyn::kernelhelp::PathRefusal::kNone ? refused(to, target) : -1;
    if (fstatat(target.folder, target.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      if (unlinkat(target.folder, target.name, AT_REMOVEDIR) != 0) return errno == ENOTEMPTY ? kHxNotEmpty : -1;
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
  char from[kHxPathMax + 1], given[kHxPathMax + 1];
  if (!host_path(source, source_length, from) || !host_path(target, target_length, given)) return -1;
  // The folder the copy lands in, reached by the path walker: the caller's
  // own or root's link at the target is followed (and stays); another
  // user's is replaced, never written through.
  zyn::kernelhelp::PathWalk walk;
  const int folder = zyn::kernelhelp::path_folder(given, zyn::kernelhelp::kPathFollowLast, &walk);
  if (folder < 0) {
    if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) refused(given, walk);
    return -1;
  }
  int in;
  // Not waiting at a FIFO put in the source's place.
  do in = open(from, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (in < 0 && errno == EINTR);
  if (in < 0) return -1;
  struct stat source_st, old;
  if (fstat(in, &source_st) != 0 || S_ISDIR(source_st.st_mode)) {
    close(in);
    return -1;
  }
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  char staged[zyn::kernelhelp::kPathNameMax + 1];
  const int out = new_beside(folder, walk.name, source_st.st_mode & 0777, staged);
  if (out < 0) {
    close(in);
    return -1;
  }
  // The bytes move outside the scheduler under ASYNCIO, as disk writes do.
  bool ok = host_call_split_if(asyncio_split_wanted(), [&] { return copy_bytes(in, out) ? 0 : -1; }) == 0;
  close(in);
  if (ok && fstatat(folder, walk.name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    // A file that was there keeps its permission bits, as a copy into it
    // would; another user's file where no one else may write the folder
    // stays that user's. Elsewhere the copy is the caller's. Set on the
    // descriptor, never by name.
    if (zyn::kernelhelp::owned_by_caller_or_root(old)) {
      ok = fchmod(out, old.st_mode & 0777) == 0;
    } else if (!walk.shared) {
      ok = fchown(out, old.st_uid, old.st_gid) == 0 && fchmod(out, old.st_mode & 0777) == 0;
    }
  }
  if (close(out) != 0) ok = false;
  if (!ok || renameat(folder, staged, folder, walk.name) != 0) {
    unlinkat(folder, staged, 0);
    return -1;
  }
  vx_resource_trace(kXioTraceCopied, from, given);
  return 0;
}

}  // extern "C"
