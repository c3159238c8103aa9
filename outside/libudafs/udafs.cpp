// Stand-in for the DAFS client library: the fifteen dap_* routines in the
// shapes the lock manager binds (include/fileext_lkmgr_dafs.h), serving the paths
// under the directory ZYN_UDAFS_ROOT names with real files and real
// open-file-description record locks. Test controls: udafs_test_log gives
// the calls made so far ("name:mode;" for lock calls), udafs_test_reset
// clears it, udafs_test_auth tells what dap_auth_callback was given.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "fileext_lkmgr_dafs.h"
#include "kernelhelp_paths.h"

#define UDAFS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The object behind a DapFileHandle: dap_open_file allocates it with malloc and dap_close_file
// frees it.
struct OpenFile {
  int fd;
};

// The outcome of a finished read, carried from dap_async_read to dap_io_wait: the byte count, or
// -1.
struct Read {
  int64_t done;
};

std::mutex g_mutex;
std::string g_log;
uint32_t g_auth_kind = 0;
DapHostkeyCallbackFn g_auth_callback = nullptr;

void note(const std::string &entry) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log += entry;
  g_log += ';';
}

// Errors without a case of their own, such as EISDIR, share the default code.
int32_t code_of(int error) {
  switch (error) {
    case EACCES: return DAP_E_ACCESS;
    case EPERM: return DAP_E_PERM;
    case EROFS: return DAP_E_ROFS;
    case ENOMEM: return DAP_E_NOMEM;
    case ETXTBSY: return DAP_E_BUSY;
    case ENOTDIR: return DAP_E_NOTDIR;
    case ENFILE: case EMFILE: return DAP_E_NFILE;
    case ENOENT: return DAP_E_NOENT;
    default: return 0xDAFE0FF;
  }
}

// The root must be followed by a slash in the path: with root "/a/b", "/a/b/c" is served, while
// "/a/bc" and "/a/b" itself are not. A root set with a closing slash would need a second one in
// the path. Without a root nothing is served.
bool served(const char *path) {
  const char *root = getenv("ZYN_UDAFS_ROOT");
  if (!root || !*root || !path) return false;
  size_t n = strlen(root);
  return strncmp(path, root, n) == 0 && path[n] == '/';
}

// A null handle becomes descriptor -1, so the system call that gets it fails with EBADF.
int fd_of(DapFileHandle h) { return h ? static_cast<OpenFile *>(h)->fd : -1; }

}  // namespace

UDAFS_EXPORT int32_t dap_open_file(void *, void *, const char *path, uint32_t access, uint32_t permission,
                                   uint32_t, DapFileHandle *handle) {
  // Logged before the checks, so refused opens show up in the log too.
  note("open:" + std::to_string(access) + ":" + std::to_string(permission));
  if (!served(path) || !handle) return code_of(EACCES);
  int flags = (access & 3) == DAP_ACCESS_WRITE ? O_WRONLY : (access & 3) == DAP_ACCESS_READ_WRITE ? O_RDWR : O_RDONLY;
  // The whole mask is compared, so creation needs each of its bits set in access.
  if ((access & DAP_ACCESS_CREATE) == DAP_ACCESS_CREATE) flags |= O_CREAT;
  // The library applies no file-creation mask of its own: the caller's
  // permission is the file's. Paths go through the system's path walker, as
  // every open of the system does.
  mode_t saved = umask(0);
  zyn::kernelhelp::PathWalk walk;
  int fd = zyn::kernelhelp::path_open(path, flags, permission, 0, &walk);
  int error = walk.error;
  // The mask belongs to the whole process, so it is put back before either outcome returns.
  umask(saved);
  if (fd < 0) return code_of(error);
  auto *f = static_cast<OpenFile *>(malloc(sizeof(OpenFile)));
  if (!f) {
    close(fd);
    return DAP_E_NOMEM;
  }
  f->fd = fd;
  *handle = f;
  return 0;
}

UDAFS_EXPORT int32_t dap_close_file(DapFileHandle h) {
  note("close");
  if (!h) return -1;
  int rc = close(fd_of(h));
  // Freed even when close fails: the handle is gone after this call whatever it returns.
  free(h);
  return rc == 0 ? 0 : -1;
}

UDAFS_EXPORT int64_t dap_read(DapFileHandle h, void *buffer, uint64_t length, int64_t offset) {
  return pread(fd_of(h), buffer, length, offset);
}

UDAFS_EXPORT int64_t dap_write(DapFileHandle h, const void *buffer, uint64_t length, int64_t offset) {
  return pwrite(fd_of(h), buffer, length, offset);
}

// The read is complete on return. A failed pread still hands out a request, so dap_io_wait must
// follow in that case too, or the record leaks.
UDAFS_EXPORT int32_t dap_async_read(DapFileHandle h, void *buffer, uint64_t length, int64_t offset, void **request) {
  if (!request) return -1;
  auto *r = static_cast<Read *>(malloc(sizeof(Read)));
  if (!r) return DAP_E_NOMEM;
  r->done = pread(fd_of(h), buffer, length, offset);
  *request = r;
  return r->done < 0 ? -1 : 0;
}

// Frees the request, so each one may be waited for only once. After a failed read, transferred
// receives -1.
UDAFS_EXPORT int32_t dap_io_wait(void *request, int64_t *transferred) {
  if (!request) return -1;
  auto *r = static_cast<Read *>(request);
  if (transferred) *transferred = r->done;
  int32_t rc = r->done < 0 ? -1 : 0;
  free(r);
  return rc;
}

UDAFS_EXPORT int32_t dap_lock_range(DapFileHandle h, int64_t start, int64_t length, uint32_t mode, uint32_t,
                                    void *, void *) {
  note("lock:" + std::to_string(mode));
  struct flock fl;
  // Open-file-description locks require l_pid to be 0, which the clearing provides.
  memset(&fl, 0, sizeof fl);
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  // A length of 0 means to the end of the file, however far it grows; negative lengths are mapped
  // to that.
  fl.l_len = length < 0 ? 0 : length;
  switch (mode) {
    case DAP_LOCK_TEST_EXCLUSIVE:
    case DAP_LOCK_TEST_ANY:
      // A read lock conflicts only with a writer; a write lock with anyone.
      fl.l_type = mode == DAP_LOCK_TEST_EXCLUSIVE ? F_RDLCK : F_WRLCK;
      // Only asks: the kernel sets l_type to F_UNLCK when the lock could be placed, else describes
      // a conflicting one. The answers are 0 for free, 1 for held and -1 for a failed call.
      if (fcntl(fd_of(h), F_OFD_GETLK, &fl) != 0) return -1;
      return fl.l_type == F_UNLCK ? 0 : 1;
    case DAP_LOCK_SHARED:
    case DAP_LOCK_EXCLUSIVE:
      fl.l_type = mode == DAP_LOCK_SHARED ? F_RDLCK : F_WRLCK;
      // Does not wait: a conflicting lock held through another open gives -1 at once. A lock
      // already held through this handle is converted instead.
      return fcntl(fd_of(h), F_OFD_SETLK, &fl) == 0 ? 0 : -1;
    default: return -1;
  }
}

UDAFS_EXPORT int32_t dap_unlock_range(DapFileHandle h, int64_t start, int64_t length) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length < 0 ? 0 : length;
  return fcntl(fd_of(h), F_OFD_SETLK, &fl) == 0 ? 0 : -1;
}

// The region is the address itself, so deregistering has nothing to release.
UDAFS_EXPORT int32_t dap_register_mem(void *address, uint64_t, void **region) {
  if (region) *region = address;
  return 0;
}

UDAFS_EXPORT int32_t dap_deregister_mem(void *) { return 0; }

UDAFS_EXPORT int32_t dap_get_fattr(DapFileHandle h, uint32_t, uint32_t, DapAttributes *attr) {
  struct stat st;
  if (!attr || fstat(fd_of(h), &st) != 0) return -1;
  memset(attr, 0, sizeof *attr);
  attr->words[0] = static_cast<uint64_t>(st.st_mode);
  attr->words[1] = static_cast<uint64_t>(st.st_ino);
  attr->words[2] = static_cast<uint64_t>(st.st_dev);
  attr->words[DAP_ATTR_SIZE_WORD] = static_cast<uint64_t>(st.st_size);
  return 0;
}

// Only the size word is applied: a smaller size cuts the file, a larger one extends it with zeros,
// and an all-zero record empties it.
UDAFS_EXPORT int32_t dap_set_fattr(DapFileHandle h, uint32_t, uint32_t, const DapAttributes *attr) {
  if (!attr) return -1;
  return ftruncate(fd_of(h), static_cast<off_t>(attr->words[DAP_ATTR_SIZE_WORD])) == 0 ? 0 : -1;
}

UDAFS_EXPORT int32_t dap_extensions(uint32_t selector, const char *path, void *) {
  note("extensions:" + std::to_string(selector));
  if (selector != DAP_EXT_SERVES_PATH) return -1;
  return served(path) ? 0 : 1;
}

// Its address matters as well: udafs_test_auth compares the installed callback with it.
UDAFS_EXPORT int32_t dap_ntap_auth_hostkey_callback(const char *, const void *, uint64_t) { return 0; }

#ifndef UDAFS_WITHOUT_AUTH_CALLBACK
UDAFS_EXPORT int32_t dap_auth_callback(uint32_t kind, void *, DapHostkeyCallbackFn callback) {
  g_auth_kind = kind;
  g_auth_callback = callback;
  return 0;
}
#endif

UDAFS_EXPORT const char *udafs_test_log() {
  // Outlives the lock, so the returned text stays valid until the next call overwrites it.
  static std::string copy;
  std::lock_guard<std::mutex> guard(g_mutex);
  copy = g_log;
  return copy.c_str();
}

// Clears the log only; the recorded authentication kind and callback stay.
UDAFS_EXPORT void udafs_test_reset() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.clear();
}

// 1 when the callback installed is this library's own host-key routine.
UDAFS_EXPORT int32_t udafs_test_auth(uint32_t *kind) {
  if (kind) *kind = g_auth_kind;
  return g_auth_callback == &dap_ntap_auth_hostkey_callback ? 1 : 0;
}
