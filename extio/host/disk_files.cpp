// Host disk files through a host file handle: open (with the lock bits the
// caller asks for), read, write, position, size, truncate and close, and the
// list of standalone handles.
//
// The lock manager owns the descriptors of disk files once the host I/O
// start-up has loaded it; until then no lock manager instance exists, and
// a file is opened with the host's open directly, holding no lock. The lock
// bits are still worked out and kept in the handle, so that what a caller
// asked for is recorded the same way either way.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "host/handle_io.h"
#include "host/unescape.h"
#include "system_storage.h"

using namespace zyn::extio;

namespace {

HostFileHandle *g_handle_list;  // newest standalone handle

constexpr uint32_t kModeMask = 0x800004F;

void link_handle(HostFileHandle *h) {
  h->next = g_handle_list;
  h->prev = nullptr;
  if (g_handle_list) g_handle_list->prev = h;
  g_handle_list = h;
}

void unlink_handle(HostFileHandle *h) {
  if (h->prev)
    h->prev->next = h->next;
  else if (g_handle_list == h)
    g_handle_list = h->next;
  if (h->next) h->next->prev = h->prev;
  h->next = h->prev = nullptr;
}

// The host error numbers an open reports as themselves; others become -1.
int32_t open_error(int e) {
  switch (e) {
    case ENOENT: case EAGAIN: case EACCES: case EEXIST: case ENOTDIR: case EISDIR: case EMFILE: case ENOSPC:
      return e;
    case EROFS:
      return EACCES;
    case ENAMETOOLONG:
      return kHxNameTooLong;
    default:
      return -1;
  }
}

}  // namespace

namespace zyn::extio {
void link_standalone(HostFileHandle *h) { link_handle(h); }
void unlink_standalone(HostFileHandle *h) { unlink_handle(h); }

int32_t descriptor_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count, int64_t *position) {
  if (!handle || !count || size < 0 || (size > 0 && !buffer)) return EINVAL;
  ssize_t n;
  do n = read(handle->fd, buffer, static_cast<size_t>(size));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    *count = -1;
    return errno;
  }
  *count = n;
  if (position) *position += n;
  if (n == size) return 0;
  return n == 0 ? kHxEndOfFile : kHxShortRead;
}
}  // namespace zyn::extio

extern "C" {

HostFileHandle *hx_handle_list(void) { return g_handle_list; }

int32_t hhx_disk_open(HostFileHandle *handle, const char *path, int32_t path_len, uint32_t open_mode,
                      uint32_t *lock_flags) {
  if (!handle || path_len < 0 || (path_len > 0 && !path)) return -1;
  char *copy = static_cast<char *>(system_alloc(static_cast<size_t>(path_len) + 1));
  if (!copy) return ENOMEM;
  int32_t copy_len = unescape_path(path ? path : "", path_len, copy);

  uint32_t lock = lock_flags ? *lock_flags : 0;
  if (!(lock & kHxLockChosen)) {
    if (open_mode & kHxModeInput)
      lock |= kHxLockShared;
    else
      lock |= (open_mode & kHxModeShare) ? kHxLockShareExclusive : kHxLockExclusive;
    if (lock_flags) *lock_flags = lock;
  }
  uint32_t effective = lock & 0x980;

  int fd = -1;
  uint32_t mode = open_mode & kModeMask;
  if (mode == (kHxModeStandard | kHxModeInput) || mode == (kHxModeStandard | kHxModeOutput) ||
      mode == (kHxModeStandard | kHxModeAppend)) {
    // A standard stream: the process's own descriptor, never closed here.
    fd = mode == (kHxModeStandard | kHxModeInput) ? 0 : 1;
    if (fcntl(fd, F_GETFD) < 0) {
      system_free(copy, static_cast<size_t>(path_len) + 1);
      return kHxNoStream;
    }
    lock &= ~0x580u;
    effective = 0;
  } else {
    int flags;
    switch (mode) {
      case kHxModeInput: flags = O_RDONLY; break;
      case kHxModeOutput: case kHxModeOutput2: flags = O_RDWR | O_CREAT | O_TRUNC; break;
      case kHxModeAppend: flags = O_WRONLY | O_APPEND | O_CREAT; break;
      case kHxModeUpdate: flags = O_RDWR | ((lock & kHxLockMayCreate) ? O_CREAT : 0); break;
      default:
        system_free(copy, static_cast<size_t>(path_len) + 1);
        return -1;
    }
    if (copy_len > kHxPathMax) {
      system_free(copy, static_cast<size_t>(path_len) + 1);
      return kHxNameTooLong;
    }
    do fd = open(copy, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      int32_t code = open_error(errno);
      system_free(copy, static_cast<size_t>(path_len) + 1);
      return code;
    }
  }
  handle->fd = fd;
  handle->open_mode = open_mode;
  handle->host_device = kHxDeviceDisk;
  handle->path = copy;
  handle->path_len = copy_len;
  handle->host_pos = 0;
  handle->lock = nullptr;
  handle->reserved_a = 0;
  handle->reserved_b = 0;
  handle->device_words[0] = path_len + 1;  // the size of the path block, for its free
  handle->lock_flags = effective ? lock : (lock & ~0x580u);
  return 0;
}

int32_t hx_disk_open(HostFileHandle **handle, const char *path, int32_t path_len, uint32_t open_mode,
                     uint32_t *lock_flags) {
  if (!handle) return -1;
  *handle = nullptr;
  auto *h = static_cast<HostFileHandle *>(system_alloc(sizeof(HostFileHandle)));
  if (!h) return ENOMEM;
  uint32_t own = 0;
  uint32_t *lock = lock_flags ? lock_flags : &own;
  *lock |= kHxLockChosen;
  if (*lock & (kHxLockShared | kHxLockExclusive)) *lock |= kHxLockHost;
  int32_t rc = hhx_disk_open(h, path, path_len, open_mode, lock);
  if (rc != 0) {
    system_free(h, sizeof *h);
    return rc;
  }
  h->lock_flags |= kHxLockChosen;
  link_handle(h);
  *handle = h;
  return 0;
}

int32_t hx_disk_close(HostFileHandle *handle) {
  if (!handle) return 0;
  if (!(handle->open_mode & kHxModeStandard) && handle->fd >= 0) {
    // A descriptor is gone after close whatever it answers (EINTR too).
    close(handle->fd);
  }
  handle->fd = -1;
  if (handle->path) system_free(handle->path, static_cast<size_t>(handle->device_words[0]));
  handle->path = nullptr;
  if (handle->lock_flags & kHxLockChosen) {
    unlink_handle(handle);
    system_free(handle, sizeof *handle);
  }
  return 0;
}

int32_t hx_disk_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count) {
  return descriptor_read(handle, buffer, size, count, handle ? &handle->host_pos : nullptr);
}

int32_t hx_disk_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count) {
  if (!handle || !count || length < 0 || (length > 0 && !data)) return EINVAL;
  ssize_t n;
  do n = write(handle->fd, data, static_cast<size_t>(length));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    *count = 0;
    return errno;
  }
  *count = n;
  handle->host_pos += n;
  return 0;
}

int32_t hx_disk_lseek(HostFileHandle *handle, int64_t offset, int32_t whence, int64_t *position) {
  off_t r = lseek(handle->fd, offset, whence);
  handle->host_pos = r;
  if (position) *position = r;
  return r < 0 ? errno : 0;
}

int32_t hx_disk_flush(HostFileHandle *) { return 0; }

int32_t hx_disk_truncate(HostFileHandle *handle, int64_t length) {
  return ftruncate(handle->fd, length) == 0 ? 0 : errno;
}

int32_t hx_disk_fsize(HostFileHandle *handle, int64_t *size) {
  struct stat st;
  if (!handle || fstat(handle->fd, &st) != 0) {
    if (size) *size = -1;
    return -1;
  }
  *size = st.st_size;
  return 0;
}

}  // extern "C"
