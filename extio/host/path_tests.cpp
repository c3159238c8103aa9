// Questions about a host path: does it exist, is it a directory, may the
// process read, write or execute it, what are its size, owner, times and
// identity, does the process belong to a group. The path is unescaped
// first; a path longer than the host layer takes is refused with
// ENAMETOOLONG instead of being cut, so that the answer never belongs to a
// different, shorter path. An access granted is reported to the resource
// trace.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_services.h"
#include "host/host_internal.h"
#include "host/open_report.h"
#include "rc_common.h"
#include "host/unescape.h"

using namespace zyn::extio;

namespace {

constexpr double kEpoch1960 = 315619200.0;  // seconds from 1960-01-01 to 1970-01-01

int stat_errno(const char *path, struct stat *st, bool follow) {
  int r = follow ? stat(path, st) : lstat(path, st);
  return r == 0 ? 0 : errno;
}

bool in_groups(gid_t gid) { return getegid() == gid || hx_ingrps(static_cast<int32_t>(gid)) == 0; }

// The read check of a regular file is confirmed by opening it.
int confirm_read(const char *path, const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return EACCES;
  close(fd);
  return 0;
}

}  // namespace

extern "C" {

// mode: 0 exists, 1 execute, 2 write, 4 read.
int32_t hx_eaccess(const char *path, int32_t mode) {
  struct stat st;
  if (!path) return EINVAL;
  if (int e = stat_errno(path, &st, true)) return e;
  if (mode == 0) return 0;
  bool confirm = false;
  if (getuid() == geteuid() && getgid() == getegid()) {
    if (access(path, mode) != 0) return errno;
    confirm = true;
  } else if (geteuid() == 0) {
    if ((mode & 1) && !(st.st_mode & 0111)) return EACCES;
    confirm = true;
  } else {
    unsigned shift;
    if (st.st_uid == geteuid())
      shift = 6;
    else if (in_groups(st.st_gid))
      shift = 3;
    else {
      shift = 0;
      confirm = true;
    }
    if (((st.st_mode >> shift) & static_cast<unsigned>(mode)) != static_cast<unsigned>(mode)) return EACCES;
  }
  if ((mode & 4) && confirm) return confirm_read(path, st);
  return 0;
}

int32_t hx_disk_is_dir(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return ENAMETOOLONG;
  struct stat st;
  if (int e = stat_errno(p, &st, true)) return e;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int32_t hx_disk_is_file(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return ENAMETOOLONG;
  struct stat st;
  if (int e = stat_errno(p, &st, true)) return e;
  return S_ISREG(st.st_mode) ? 0 : kHxNotRegular;
}

int32_t hx_disk_path_isdir(const char *path, int32_t length) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return ENAMETOOLONG;
  struct stat st;
  if (int e = stat_errno(p, &st, false)) return e;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int32_t hx_disk_exist(const char *path, int32_t length, int64_t *size) {
  char p[kHxPathMax + 1];
  if (size) *size = -1;
  if (!host_path(path, length, p)) return ENAMETOOLONG;
  struct stat st;
  if (int e = stat_errno(p, &st, true)) return e;
  if (size) *size = st.st_size;
  return 0;
}

int32_t hx_disk_stat(const char *path, int32_t length, HostFileInfo *info) {
  char p[kHxPathMax + 1];
  struct stat st;
  if (!info || !host_path(path, length, p) || stat(p, &st) != 0) return -1;
  memset(info, 0, sizeof *info);
  info->size = st.st_size;
  memset(info->text, ' ', sizeof info->text);
  info->owner = st.st_uid;
  info->changed = st.st_ctime;
  info->modified = static_cast<double>(st.st_mtime) + kEpoch1960;
  info->modified_again = info->modified;
  return 0;
}

int32_t hx_disk_unique(const char *path, int32_t length, HostFileIdentity *identity) {
  char p[kHxPathMax + 1];
  struct stat st;
  if (!identity || !host_path(path, length, p) || stat(p, &st) != 0) return -1;
  identity->device = static_cast<uint64_t>(st.st_dev);
  identity->inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int32_t hx_disk_access(const char *path, int32_t length, int32_t kind) {
  char p[kHxPathMax + 1];
  if (!host_path(path, length, p)) return ENAMETOOLONG;
  const int32_t rc = hx_access_check(p, kind);
  if (rc == 0) trace_reference(p);
  return rc;
}

int32_t hx_ingrps(int32_t group) {
  const int n = getgroups(0, nullptr);
  if (n <= 0) return -1;
  const uint64_t bytes = sizeof(gid_t) * static_cast<uint64_t>(n);
  auto *groups = static_cast<gid_t *>(pool_alloc(system_pool(), bytes, false));
  if (!groups) return RC_NOMEM;
  const int got = getgroups(n, groups);
  int32_t rc = -1;
  for (int k = 0; k < got; ++k)
    if (groups[k] == static_cast<gid_t>(group)) rc = 0;
  pool_free(system_pool(), groups, bytes);
  return rc;
}

}  // extern "C"

namespace zyn::extio {

int32_t hx_access_check(const char *path, int32_t kind) {
  switch (kind) {
    case kHxAccessExists: {
      struct stat st;
      return stat_errno(path, &st, true);
    }
    case kHxAccessRead: return hx_eaccess(path, 4);
    case kHxAccessWrite: return hx_eaccess(path, 2);
    case kHxAccessExecute: return hx_eaccess(path, 1);
    default: return EINVAL;
  }
}

void trace_reference(const char *path) {
  struct stat st;
  if (vx_resource_trace_on() && stat(path, &st) == 0 && !S_ISDIR(st.st_mode))
    vx_resource_trace(kXioTraceReferenced, path, nullptr);
}

}  // namespace zyn::extio
