// The disk back end's member files: preopen, open through the lock manager
// (shared for input, exclusive for update and output, none under FILELOCKS
// NONE or in the WORK library), the change of open mode and owner, and
// close.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "disk_internal.h"
#include "extio_kernel.h"
#include "fileext_lkmgr.h"
#include "kernelhelp_paths.h"
#include "libio_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "rc_lkmgr.h"
#include "system_storage.h"
#include "tasks_identity.h"

using zyn::extio::system_alloc;
using zyn::extio::system_copy;
using zyn::extio::system_free;
using namespace zyn::libio;

namespace {

constexpr int32_t kFilelocksNone = 1, kFilelocksContinue = 4;
constexpr uint32_t kOptionLibrary = 32, kOptionContinue = 4;
constexpr uint32_t kIntoPreopened = 0x04000000;
constexpr uint64_t kTextBytes = (kPathCapacity + 1) * sizeof(char32_t);

// The lock mode of an open: the library name's FILELOCKS when given, else
// the system's.
int32_t lock_mode(const WCPF *wcpf) {
  const VC_PDI *pdi = wcpf ? wcpf->pdi : nullptr;
  if (pdi && pdi->libopts_list && pdi->libopts_list->filelocks) return pdi->libopts_list->filelocks;
  const hc_state *s = hc_host_state();
  return s ? s->filelocks_mode : 0;
}

bool skips_authority(const WCPF *wcpf) { return wcpf && (wcpf->member_ref.entry.flags & LNE_NO_AUTH_CHECK); }

// What a failed lockget retries once the shortage handler freed something.
struct OpenRetry {
  LkmgrExtension *lm;
  LockRequest *request;
  uint32_t type;
  TKStatus status;
  LockHandle *handle;
};

extern "C" int32_t hc_try_open_again(void *arg) {
  auto *r = static_cast<OpenRetry *>(arg);
  r->status = 0;
  r->handle = r->lm->lkmgrlockget(r->lm, r->request, LKMGR_CLASS_FILE, r->type, nullptr, &r->status);
  return r->handle ? 1 : 0;
}

// The holder of a lock, as message (32, 6) gives it or "another process".
std::string holder_text(int32_t pid) {
  double generic = 0;
  if (pid > 0 && !(wyrnget("GENERIC", 7, 0, 0, 0, &generic, nullptr) >= 0 && generic != 0)) {
    const std::string format = message_format(kHolderMessageSet, kHolderMessage);
    char out[200];
    const int n = format.empty() ? 0 : snprintf(out, sizeof out, format.c_str(), pid);
    if (n > 0) return std::string(out, static_cast<size_t>(n < 200 ? n : 199));
  }
  return "another process";
}

// The path in kernel text, set in the request.
bool request_path(const std::string &c_path, char32_t text[kPathCapacity + 1], LockRequest *request) {
  int64_t characters = 0;
  if (zyn::extio::kernel_path(c_path.data(), static_cast<int32_t>(c_path.size()), text, kTextBytes, &characters) != 0)
    return false;
  request->path = text;
  request->path_length = characters;
  return true;
}

int32_t open_errno_code(int32_t e) {
  if (e == ENOLCK) log_message(kLibMessageSet, kNoLocksMessage, e);
  return member_open_code(e);
}

// A staging file of the same name that was there already: one a writer
// that is gone left (the caller's, or another user's outside folders that
// others may write, as the lock manager decides, and held by nobody) is
// removed and the new one made anew; one someone still holds answers as a
// lock held elsewhere, one that may not be taken as a refused open.
LockHandle *restage(LkmgrExtension *lm, const std::string &c_path, LockRequest *request, uint32_t type,
                    TKStatus *status) {
  LockRequest probe = *request;
  probe.open_flags = O_RDWR | O_NOFOLLOW;
  *status = 0;
  LockHandle *old = lm->lkmgrlockget(lm, &probe, LKMGR_CLASS_FILE, type, nullptr, status);
  // A link at a staging name is nobody's to take over.
  request->error_number = probe.error_number == ELOOP ? EACCES : probe.error_number;
  request->holder_pid = probe.holder_pid;
  if (!old) return nullptr;
  if (probe.error_number != 0) {
    // Granted without its lock (FILELOCKS CONTINUE): another writer holds it.
    LockRequest release{};
    lm->lkmgrlockrelease(old, &release, nullptr);
    *status = LKMGR_E_EXCLUSIVE_ELSEWHERE;
    return nullptr;
  }
  zyn::kernelhelp::PathWalk walk;
  const bool removed = zyn::kernelhelp::path_remove(c_path.c_str(), false, &walk) == 0;
  LockRequest release{};
  lm->lkmgrlockrelease(old, &release, nullptr);
  if (!removed) {
    request->error_number = walk.error;
    *status = LKMGR_E_OS;
    return nullptr;
  }
  resource_trace(kTraceDeleted, c_path.c_str(), nullptr);
  request->error_number = 0;
  request->holder_pid = 0;
  return lm->lkmgrlockget(lm, request, LKMGR_CLASS_FILE, type, nullptr, status);
}

// Gives the new output file (open as `fd`) the permission bits, owner and
// group of the member it replaces (or of its DATA member for a new INDEX).
void copy_attributes(const WCPF *wcpf, const char *path, int fd) {
  if (!wcpf || !wcpf->path) return;
  if (!(wcpf->flags & WCPF_NEW_MEMBER)) {
    hc_disk_copyattr(wcpf->path, path, fd);
    return;
  }
  if (memcmp(wcpf->member_ref.type, "INDEX   ", 8) != 0 || !wcpf->pdi) return;
  const int32_t engine = wcpf->pdi->engine;
  if (engine < 0 || engine >= kLibEngines) return;
  std::string data(wcpf->path, static_cast<size_t>(wcpf->path_len));
  const size_t dot = data.rfind('.');
  if (dot == std::string::npos) return;
  data.replace(dot + 1, std::string::npos, hc_extensions[engine][0]);
  hc_disk_copyattr(data.c_str(), path, fd);
}

}  // namespace

namespace zyn::libio {

int32_t member_open_code(int32_t e) {
  switch (e) {
    case ENOENT: return RC_LIB_MEMBER_MISSING;
    case ENOMEM: return RC_NOMEM;
    case EACCES: case EROFS: return RC_LIB_NO_AUTHORITY;
    case ENOTDIR: return RC_LIB_NOT_A_DIRECTORY;
    case ETXTBSY: return RC_LIB_FILE_BUSY;
    default: return RC_LIB_HOST_FAILURE;
  }
}

}  // namespace zyn::libio

extern "C" {

int32_t hc_disk_preopen(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                        void *) {
  if (!out) return RC_LIB_HOST_FAILURE;
  if (!skips_authority(wcpf) && (flags & HC_OPEN_CHECK_AUTHORITY) &&
      htchauth(path, length, static_cast<int32_t>(flags & HC_OPEN_MODE_MASK), static_cast<REB *>(context)) != 0)
    return RC_LIB_NO_AUTHORITY;
  auto *f = static_cast<HC_FCB *>(system_alloc(sizeof(HC_FCB)));
  if (!f) return ENOMEM;
  memcpy(f->tag, "HC_FCB  ", 8);
  *out = f;
  return 0;
}

int32_t hc_disk_open(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                     void *) {
  if (!out) return RC_LIB_HOST_FAILURE;
  // A reopen into a preopened block: that block (no path yet) is replaced
  // by the one made here.
  if ((flags & kIntoPreopened) && *out && !(*out)->path && memcmp((*out)->tag, "HC_FCB  ", 8) == 0)
    system_free(*out, sizeof(HC_FCB));
  *out = nullptr;
  if (!path || length < 0 || length > kPathCapacity) return RC_LIB_HOST_FAILURE;
  const int32_t mode = lock_mode(wcpf);
  if (!skips_authority(wcpf) && (flags & HC_OPEN_CHECK_AUTHORITY) &&
      htchauth(path, length, static_cast<int32_t>(flags & HC_OPEN_MODE_MASK), static_cast<REB *>(context)) != 0)
    return RC_LIB_NO_AUTHORITY;
  const hc_state *s = hc_host_state();
  auto *lm = s ? static_cast<LkmgrExtension *>(s->lkmgr) : nullptr;
  if (!lm) return RC_INTERNAL;

  const std::string c_path(path, static_cast<size_t>(length));
  char32_t text[kPathCapacity + 1];
  LockRequest request{};
  if (!request_path(c_path, text, &request)) return RC_INTERNAL;
  request.permission = 0666;
  request.options = kOptionLibrary | (mode == kFilelocksContinue ? kOptionContinue : 0);
  uint32_t type = 0;
  switch (flags & HC_OPEN_MODE_MASK) {
    case HC_OPEN_INPUT: request.open_flags = O_RDONLY; type = LKMGR_TYPE_SHARED; break;
    case HC_OPEN_UPDATE: request.open_flags = O_RDWR; type = LKMGR_TYPE_EXCLUSIVE; break;
    case HC_OPEN_OUTPUT: request.open_flags = O_RDWR | O_CREAT | O_TRUNC; type = LKMGR_TYPE_EXCLUSIVE; break;
    default: return open_errno_code(0);
  }
  // A temporary output file is made anew, never reached through a link at
  // its own name nor taken over as someone else left it.
  const bool staging = length > 4 && c_path.compare(c_path.size() - 4, 4, ".lck") == 0;
  if (staging) request.open_flags |= O_NOFOLLOW | ((flags & HC_OPEN_MODE_MASK) == HC_OPEN_OUTPUT ? O_EXCL : 0);
  if (mode == kFilelocksNone || (wcpf && wcpf->pdi && (wcpf->pdi->flags & PDI_WORK))) type = 0;

  TKStatus status = 0;
  LockHandle *handle = lm->lkmgrlockget(lm, &request, LKMGR_CLASS_FILE, type, nullptr, &status);
  if (!handle && (request.open_flags & O_EXCL) && request.error_number == EEXIST)
    handle = restage(lm, c_path, &request, type, &status);
  if (!handle && (request.error_number == EMFILE || status == LKMGR_E_TOO_MANY_FILES)) {
    OpenRetry retry{lm, &request, type, status, nullptr};
    vx_shortage(16, 0x211, hc_try_open_again, &retry);
    handle = retry.handle;
    status = retry.status;
  }
  if (!handle && lkmgr_locked_elsewhere(status) && mode == kFilelocksContinue && type != 0) {
    // CONTINUE: the file is opened all the same, locked within this process
    // only, and the conflict is reported through the errno word.
    const int32_t conflict = request.error_number ? request.error_number : EAGAIN;
    status = 0;
    handle = lm->lkmgrlockget(lm, &request, LKMGR_CLASS_FILE, type | LKMGR_TYPE_NO_OS_LOCK, nullptr, &status);
    if (handle) request.error_number = conflict;
  }
  if (!handle) {
    if (lkmgr_locked_elsewhere(status)) {
      resource_trace(kTraceOpened, c_path.c_str(), nullptr);
      MemberRef edited{};
      edit_member(wcpf, &edited);
      const std::string holder = holder_text(request.holder_pid);
      wrmksub(3, "A       ", uint64_t{8}, &edited, uint64_t{sizeof edited}, holder.c_str(),
              static_cast<uint64_t>(holder.size()));
      return RC_LIB_LOCKED;
    }
    if (request.refusal)
      task_log("ERROR: %s was refused: %s.", c_path.c_str(),
               zyn::kernelhelp::path_refusal_text(static_cast<zyn::kernelhelp::PathRefusal>(request.refusal)));
    return open_errno_code(request.error_number);
  }
  const int fd = handle->file ? handle->file->descriptor : -1;
  if ((flags & HC_OPEN_MODE_MASK) == HC_OPEN_OUTPUT) copy_attributes(wcpf, c_path.c_str(), fd);
  resource_trace(kTraceOpened, c_path.c_str(), nullptr);
  if (request.error_number == EINVAL || request.error_number == EMFILE) {
    LockRequest release{};
    lm->lkmgrlockrelease(handle, &release, nullptr);
    return RC_LIB_NO_AUTHORITY;
  }
  if (request.error_number != 0) task_log("WARNING: Unable to lock '%s'.  Proceeding despite errors.", c_path.c_str());

  auto *f = static_cast<HC_FCB *>(system_alloc(sizeof(HC_FCB)));
  char *copy = f ? system_copy(c_path.data(), c_path.size()) : nullptr;
  if (!f || !copy) {
    if (f) system_free(f, sizeof *f);
    LockRequest release{};
    lm->lkmgrlockrelease(handle, &release, nullptr);
    return RC_NOMEM;
  }
  memcpy(f->tag, "HC_FCB  ", 8);
  f->path = copy;
  f->path_len = length;
  f->fd = fd;
  f->lock_handle = handle;
  f->pool = nullptr;  // the system pool
  f->owner = wcpf;
  if (wcpf) wcpf->file_position = -1;
  *out = f;
  return 0;
}

int32_t hc_disk_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted) {
  if (!fcb || !*fcb) return RC_LIB_HOST_FAILURE;
  const bool to_update = current == 1 && wanted == 8;
  if (!to_update && !(current == 8 && wanted == 1)) return RC_LIB_HOST_FAILURE;
  HC_FCB *old = *fcb;
  WCPF *wcpf = old->owner;
  const std::string path(old->path, static_cast<size_t>(old->path_len));
  hc_disk_close(old, 0);
  *fcb = nullptr;
  constexpr uint32_t kUpdate = 0x10000008, kInput = 0x20000001;
  int32_t rc = hc_disk_open(fcb, wcpf, context, path.data(), static_cast<int32_t>(path.size()),
                            to_update ? kUpdate : kInput, nullptr);
  if (rc == 0) {
    if (wcpf) wcpf->dev_mode = static_cast<uint32_t>(wanted);
    return 0;
  }
  if (!to_update) return RC_LIB_FILE_FAILED;
  // The file stays open for input when it can.
  if (hc_disk_open(fcb, wcpf, context, path.data(), static_cast<int32_t>(path.size()), kInput, nullptr) != 0)
    return RC_LIB_FILE_FAILED;
  return rc;
}

int32_t hc_disk_lock_file(const char *path, int32_t length, void **handle, int32_t *holder_pid) {
  *handle = nullptr;
  *holder_pid = 0;
  if (!path || length < 0 || length > kPathCapacity) return ENAMETOOLONG;
  const hc_state *s = hc_host_state();
  auto *lm = s ? static_cast<LkmgrExtension *>(s->lkmgr) : nullptr;
  if (!lm) return ENOLCK;
  const std::string c_path(path, static_cast<size_t>(length));
  char32_t text[kPathCapacity + 1];
  LockRequest request{};
  if (!request_path(c_path, text, &request)) return ENOMEM;
  request.permission = 0666;
  // Never through a link planted at the lock file's name.
  request.open_flags = O_RDWR | O_CREAT | O_NOFOLLOW;
  request.options = kOptionLibrary;
  TKStatus status = 0;
  LockHandle *h = lm->lkmgrlockget(lm, &request, LKMGR_CLASS_FILE, LKMGR_TYPE_EXCLUSIVE, nullptr, &status);
  if (!h) {
    *holder_pid = request.holder_pid;
    if (lkmgr_locked_elsewhere(status)) return EAGAIN;
    return request.error_number ? request.error_number : EIO;
  }
  if (request.error_number != 0) {
    // Opened but not locked: no use as a lock.
    const int32_t e = request.error_number;
    LockRequest release{};
    lm->lkmgrlockrelease(h, &release, nullptr);
    return e == EINVAL ? EAGAIN : e;
  }
  resource_trace(kTraceOpened, c_path.c_str(), nullptr);
  *handle = h;
  return 0;
}

void hc_disk_unlock_file(void *handle, const char *path) {
  auto *h = static_cast<LockHandle *>(handle);
  if (!h) return;
  LockRequest release{};
  h->owner->lkmgrlockrelease(h, &release, nullptr);
  resource_trace(kTraceClosed, path, nullptr);
}

HC_FCB *hc_disk_change_owner(HC_FCB *fcb, WCPF *owner) {
  if (fcb) fcb->owner = owner;
  return fcb;
}

int32_t hc_disk_close(HC_FCB *fcb, uint32_t flags) {
  if (!fcb) return RC_LIB_HOST_FAILURE;
  int32_t rc = 0;
  if (auto *handle = static_cast<LockHandle *>(fcb->lock_handle)) {
    LockRequest release{};
    release.open_flags = flags & 1;
    const TKStatus status = handle->owner->lkmgrlockrelease(handle, &release, nullptr);
    if (status == LKMGR_E_REMOVE)
      rc = RC_LIB_DELETE_FAILED;
    else if (status != 0)
      rc = release.error_number == EACCES ? RC_LIB_NO_AUTHORITY : RC_LIB_HOST_FAILURE;
    else
      resource_trace(kTraceClosed, fcb->path, nullptr);
  }
  if (fcb->path) system_free(fcb->path, static_cast<size_t>(fcb->path_len) + 1);
  fcb->tag[0] = ' ';
  system_free(fcb, sizeof *fcb);
  return rc;
}

}  // extern "C"
