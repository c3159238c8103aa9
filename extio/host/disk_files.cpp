// Host disk files through a host file handle: open (with the lock bits the
// caller asks for), read, write, position, size, truncate and close, and the
// list of standalone handles (hx_state's).
//
// Once the host I/O start-up has loaded the lock manager, every disk file is
// opened and locked through it: the path goes to it in kernel text (the
// kernel services of extio_kernel.h), it owns the descriptor, and closing
// means releasing its lock handle. Before that (and in programs that run the
// host layer without a supervisor) a file is opened with the host's open
// directly, holding no lock; the lock bits are still worked out and kept in
// the handle, so that what a caller asked for is recorded the same way.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extio_host.h"
#include "extio_kernel.h"
#include "extio_services.h"
#include "fileext_lkmgr.h"
#include "host/handle_io.h"
#include "host/host_calls.h"
#include "host/open_report.h"
#include "host/unescape.h"
#include "kernelhelp_paths.h"
#include "rc_lkmgr.h"
#include "system_storage.h"

using namespace zyn::extio;

namespace {

constexpr uint32_t kModeMask = 0x800004F;
constexpr uint64_t kKernelPathBytes = 4100;  // the kernel text of a path
constexpr int32_t kFilelocksNone = 1;
constexpr uint32_t kLockTypeShared = 1, kLockTypeExclusive = 2, kLockTypeShare = 8, kLockTypeProcessOnly = 16;

void link_handle(HostFileHandle *h) {
  hx_state *s = hx_host_state();
  h->next = s->handle_list;
  h->prev = nullptr;
  if (s->handle_list) s->handle_list->prev = h;
  s->handle_list = h;
}

void unlink_handle(HostFileHandle *h) {
  hx_state *s = hx_host_state();
  if (h->prev)
    h->prev->next = h->next;
  else if (s->handle_list == h)
    s->handle_list = h->next;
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

// Opens and locks the file through the lock manager: the descriptor, or -1
// with the open's code in *code (and the path walker's refusal in
// *refusal).
int lock_manager_open(LkmgrExtension *lm, const char *path, int32_t path_len, int flags, uint32_t permission,
                      bool private_file, uint32_t type, LockHandle **handle, int32_t *code, uint32_t *refusal) {
  char32_t text[kKernelPathBytes / sizeof(char32_t)];
  int64_t characters = 0;
  if (kernel_path(path, path_len, text, kKernelPathBytes, &characters) != 0) {
    *code = -1;
    return -1;
  }
  LockRequest request;
  TKStatus status;
  LockHandle *h;
  // An interrupted open opened nothing: it is asked again.
  do {
    request = LockRequest{};
    request.path = text;
    request.path_length = characters;
    request.permission = permission;
    request.open_flags = static_cast<uint32_t>(flags);
    request.options = private_file ? LKMGR_OPTION_PRIVATE : 0u;
    status = 0;
    h = hx_host_calls().lock_open(lm, &request, type, &status);
  } while (!h && request.error_number == EINTR);
  if (!h) {
    *refusal = request.refusal;
    *code = lkmgr_locked_elsewhere(status) ? EAGAIN : open_error(request.error_number);
    // A host lock refused: the log says which lock and who holds the file.
    if (*code == EAGAIN && !(type & kLockTypeProcessOnly)) {
      const uint32_t wanted = kHxLockHost | (type % kLockTypeShare == kLockTypeShared ? kHxLockShared : kHxLockExclusive);
      const bool here = status == LKMGR_E_SHARED_HERE || status == LKMGR_E_EXCLUSIVE_HERE;
      const bool shared = status == LKMGR_E_SHARED_ELSEWHERE || status == LKMGR_E_SHARED_HERE;
      const int32_t holder = here ? 0 : request.holder_pid > 0 ? request.holder_pid : -1;
      hxlockinfo2log(path, path_len, wanted, shared ? kHxLockShared : kHxLockExclusive, holder);
    }
    return -1;
  }
  *handle = h;
  if (h->file) return h->file->descriptor;
  // A handle without a file record (a DAFS open) gives no descriptor here.
  LockRequest release{};
  lm->lkmgrlockrelease(h, &release, nullptr);
  *handle = nullptr;
  *code = -1;
  return -1;
}

// What a write that met a full disk or quota tries again once the
// shortage handler has freed what it could.
struct WriteRetry {
  int fd;
  const char *data;
  int64_t length;
  int64_t result;  // the bytes written, -1 until all of them were
};

}  // namespace

extern "C" int32_t hxrtcb(void *arg) {
  auto *r = static_cast<WriteRetry *>(arg);
  int64_t done = 0;
  if (descriptor_write_all(r->fd, r->data, r->length, &done, asyncio_split_wanted()) != 0) {
    r->result = -1;
    return 0;
  }
  r->result = done;
  return 1;
}

namespace zyn::extio {
void link_standalone(HostFileHandle *h) { link_handle(h); }
void unlink_standalone(HostFileHandle *h) { unlink_handle(h); }

int32_t descriptor_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count, int64_t *position,
                        bool split) {
  if (!handle || !count || size < 0 || (size > 0 && !buffer)) return EINVAL;
  const int fd = handle->fd;
  const ssize_t n =
      host_call_split_if(split, [&] { return hx_host_calls().read(fd, buffer, static_cast<size_t>(size)); });
  if (n < 0) {
    *count = -1;
    return errno;
  }
  *count = n;
  if (position) *position += n;
  if (n == size) return 0;
  return n == 0 ? kHxEndOfFile : kHxShortRead;
}

int32_t descriptor_write_all(int fd, const char *data, int64_t length, int64_t *written, bool split) {
  int64_t done = 0;
  int32_t error = 0;
  while (done < length) {
    const ssize_t n = host_call_split_if(
        split, [&] { return hx_host_calls().write(fd, data + done, static_cast<size_t>(length - done)); });
    if (n <= 0) {
      error = n == 0 ? EIO : errno;
      break;
    }
    done += n;
  }
  *written = done;
  return error;
}
}  // namespace zyn::extio

extern "C" {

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
  const hx_state *state = hx_host_state();
  uint32_t effective = state->filelocks == kFilelocksNone ? lock & 0x180 : lock & 0x980;
  if (state->filelocks != kFilelocksNone && effective && !(open_mode & kHxModeShare)) effective |= lock & kHxLockHost;

  int fd = -1;
  LockHandle *locked = nullptr;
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
    uint32_t type;
    switch (mode) {
      case kHxModeInput: flags = O_RDONLY; type = kLockTypeShared; break;
      case kHxModeOutput: case kHxModeOutput2: flags = O_RDWR | O_CREAT | O_TRUNC; type = kLockTypeExclusive; break;
      case kHxModeAppend: flags = O_WRONLY | O_APPEND | O_CREAT; type = kLockTypeExclusive; break;
      case kHxModeUpdate:
        flags = O_RDWR | ((lock & kHxLockMayCreate) ? O_CREAT : 0);
        type = kLockTypeExclusive;
        break;
      default:
        system_free(copy, static_cast<size_t>(path_len) + 1);
        return -1;
    }
    if (copy_len > kHxPathMax) {
      system_free(copy, static_cast<size_t>(path_len) + 1);
      return kHxNameTooLong;
    }
    if (open_mode & kHxModeShare) type += kLockTypeShare;
    if (effective == 0 || state->filelocks == kFilelocksNone) type = 0;
    if (type != 0 && !(effective & kHxLockHost)) type += kLockTypeProcessOnly;
    int32_t code = 0;
    uint32_t refusal = 0;
    const bool private_file = (open_mode & kHxModePrivate) != 0;
    const uint32_t permission = private_file ? 0600 : 0666;
    if (LkmgrExtension *lm = state->lock_manager) {
      fd = lock_manager_open(lm, copy, copy_len, flags, permission, private_file, type, &locked, &code, &refusal);
    } else if (mode != kHxModeInput) {
      // Without the lock manager a writing open is the path walker's.
      zyn::kernelhelp::PathWalk walk;
      fd = zyn::kernelhelp::path_open(copy, flags, permission, private_file ? zyn::kernelhelp::kPathPrivate : 0u,
                                      &walk);
      if (fd < 0) {
        code = open_error(walk.error);
        refusal = static_cast<uint32_t>(walk.refusal);
      }
    } else {
      do fd = hx_host_calls().open(copy, flags | O_CLOEXEC, permission);
      while (fd < 0 && errno == EINTR);
      if (fd < 0) code = open_error(errno);
    }
    if (fd < 0) {
      if (refusal) report_refusal(copy, copy_len, refusal);
      system_free(copy, static_cast<size_t>(path_len) + 1);
      report_open(path, path_len, code);
      return code;
    }
  }
  handle->fd = fd;
  handle->open_mode = open_mode;
  handle->host_device = kHxDeviceDisk;
  handle->path = copy;
  handle->path_len = copy_len;
  handle->host_pos = 0;
  handle->lock = locked;
  handle->reserved_a = 0;
  handle->reserved_b = 0;
  handle->device_words[0] = path_len + 1;  // the size of the path block, for its free
  handle->lock_flags = effective ? lock : (lock & ~0x580u);
  if (mode == kHxModeInput || mode == kHxModeUpdate) vx_resource_trace(kXioTraceOpened, copy, nullptr);
  report_open(path, path_len, 0);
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
  if (auto *locked = static_cast<LockHandle *>(handle->lock)) {
    // The lock manager owns the descriptor: releasing the lock closes it.
    // The lock handle is gone after the release whatever it answers, so a
    // failed close leaves nothing that a second one could release again.
    handle->lock = nullptr;
    LockRequest release{};
    if (locked->owner->lkmgrlockrelease(locked, &release, nullptr) != 0) {
      handle->fd = -1;
      return release.error_number ? release.error_number : -1;
    }
  } else if (!(handle->open_mode & kHxModeStandard) && handle->fd >= 0) {
    // A descriptor is gone after close whatever it answers (EINTR too).
    close(handle->fd);
  }
  handle->fd = -1;
  if (!(handle->open_mode & kHxModeStandard)) vx_resource_trace(kXioTraceClosed, handle->path, nullptr);
  if (handle->path) system_free(handle->path, static_cast<size_t>(handle->device_words[0]));
  handle->path = nullptr;
  if (handle->lock_flags & kHxLockChosen) {
    unlink_handle(handle);
    system_free(handle, sizeof *handle);
  }
  return 0;
}

int32_t hx_disk_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count) {
  return descriptor_read(handle, buffer, size, count, handle ? &handle->host_pos : nullptr, asyncio_split_wanted());
}

// A short write goes on with the rest until all is written, and a write of
// nothing is an error (EIO), so that no block loses its tail. A full disk
// or quota is tried again through the shortage handler; what still fails
// answers the first error, with the count of what was written.
int32_t hx_disk_write(HostFileHandle *handle, const void *data, int64_t length, int64_t *count) {
  if (!handle || !count || length < 0 || (length > 0 && !data)) return EINVAL;
  const char *bytes = static_cast<const char *>(data);
  int64_t done = 0;
  int32_t error = descriptor_write_all(handle->fd, bytes, length, &done, asyncio_split_wanted());
  if (error == ENOSPC || error == EDQUOT) {
    WriteRetry retry{handle->fd, bytes + done, length - done, -1};
    vx_shortage(4, 0x201, hxrtcb, &retry);
    if (retry.result != -1) {
      done += retry.result;
      error = 0;
    }
  }
  *count = done;
  handle->host_pos += done;
  return error;
}

const char *hx_handle_concatenation(const char *next_path, HostFileHandle *) { return next_path; }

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
