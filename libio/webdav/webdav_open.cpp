// Member open and change of open mode in a WebDAV library: the server file
// is locked and downloaded, and the local copy opened as a disk member
// file. An open that would change the member needs the server's lock:
// without it the open fails rather than risk a lost update.
#include <cstring>

#include "host/disk_internal.h"
#include "libio_host.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;
using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

constexpr uint32_t kReopenForUpdate = 0x2000000, kReopenOld = 0x4000000, kCreationAllowed = 0x8000000;
constexpr uint32_t kModeMask = HC_OPEN_MODE_MASK;
constexpr uint32_t kUpdateWord = 0x10000008;

bool stops_lock(TKStatus rc) { return rc == 0 || rc == TK_WEBCOLL_FILE_LOCKED; }

// Locks the file; a lock of another gives `locked`. An update lock that
// still fails after the retries fails the open (0x8040381a); an input lock
// that fails lets the read go on, with a warning in the log.
int32_t take_lock(WebcollFile *file, const VC_PDI *pdi, int32_t kind, int32_t locked) {
  const WebcollLockRequest request = lock_request(pdi, kind);
  const TKStatus rc = (retried([&] { return file->lock(file, &request, pool()); }, stops_lock));
  if (rc == 0) return 0;
  if (rc == TK_WEBCOLL_FILE_LOCKED) return locked;
  if (rc == TK_WEBCOLL_SERVER_TIMEOUT) log_server_failure(pdi, file_text(file), rc);
  if (kind != WEBCOLL_LOCK_INPUT) return RC_LIB_HOST_FAILURE;
  const std::string name = file->name ? std::string(file->name, static_cast<size_t>(file->name_length)) : "";
  zyn::libio::log_message_text(zyn::libio::kLibMessageSet, kLockMissingMessage, name.c_str());
  return 0;
}

// The server file again, now for update: unlocked and locked with kind 8.
int32_t relock_for_update(WebcollFile *file, const VC_PDI *pdi) {
  if (!file || !file->lock) return RC_LIB_HOST_FAILURE;
  unlock_file(file);
  const int32_t rc = take_lock(file, pdi, WEBCOLL_LOCK_UPDATE, RC_LIB_FILE_FAILED);
  // The reader keeps the lock it had.
  if (rc != 0) take_lock(file, pdi, WEBCOLL_LOCK_INPUT, rc);
  return rc;
}

int32_t open_output(HC_FCB **out, WCPF *wcpf, void *context, const std::string &name, uint32_t flags, void *extra) {
  const char *cache = nullptr;
  int32_t cache_length = 0;
  if (!wcpf || hc_webdav_local_cache(wcpf->pdi, &cache, &cache_length) != 0) return RC_LIB_HOST_FAILURE;
  if (name.empty() || name == "." || name == "..") return RC_LIB_BAD_NAME;
  const size_t bytes = static_cast<size_t>(cache_length) + name.size() + 8;
  auto *path = static_cast<char *>(system_alloc(bytes));
  if (!path) return RC_NOMEM;
  memcpy(path, cache, static_cast<size_t>(cache_length));
  path[cache_length] = '/';
  memcpy(path + cache_length + 1, name.data(), name.size());
  const int32_t rc = hc_disk_open(out, wcpf, context, path, cache_length + 1 + static_cast<int32_t>(name.size()),
                                  flags, extra);
  system_free(path, bytes);
  return rc;
}

}  // namespace

extern "C" {

int32_t hc_webdav_open(HC_FCB **out, WCPF *wcpf, void *context, const char *path, int32_t length, uint32_t flags,
                       void *extra) {
  if (!out || !wcpf) return RC_LIB_HOST_FAILURE;
  auto *held = static_cast<WebcollFile *>(wcpf->webdav_file);
  if (flags & (kReopenForUpdate | kReopenOld)) {
    // An input file becomes an update file: the lock first, then the local
    // copy the reader had, opened for update.
    if (!held) return RC_LIB_HOST_FAILURE;
    if (int32_t rc = relock_for_update(held, wcpf->pdi)) return rc;
    return hc_disk_open(out, wcpf, context, held->local_path, static_cast<int32_t>(held->local_length),
                        kUpdateWord, extra);
  }
  const std::string name = last_component(path, length);
  const uint32_t mode = flags & kModeMask;
  if (mode == HC_OPEN_OUTPUT) return open_output(out, wcpf, context, name, flags, extra);
  if (mode != HC_OPEN_INPUT && mode != HC_OPEN_UPDATE) return RC_LIB_HOST_FAILURE;
  TKStatus why = 0;
  WebcollFile *file = file_named(library_of(wcpf->pdi), name, &why);
  if (!file) {
    log_server_failure(wcpf->pdi, name, why);
    return RC_LIB_FILE_BUSY;
  }
  const bool exists = file->state & WEBCOLL_FILE_EXISTS;
  int32_t kind = mode == HC_OPEN_INPUT ? WEBCOLL_LOCK_INPUT : WEBCOLL_LOCK_UPDATE;
  if (!exists) {
    if (!(flags & kCreationAllowed)) {
      release_file(file);
      return RC_LIB_MEMBER_MISSING;
    }
    if (mode == HC_OPEN_UPDATE) kind = WEBCOLL_LOCK_NEW;
  }
  if (int32_t rc = take_lock(file, wcpf->pdi, kind, RC_LIB_LOCKED)) {
    if (rc_same(rc, RC_LIB_LOCKED)) locked_values(wcpf->member_ref);
    drop_file(file);
    return rc;
  }
  if (!exists) {
    // Nothing to download: the caller makes the member.
    wcpf->webdav_file = file;
    return RC_LIB_MEMBER_MISSING;
  }
  const TKStatus got = (retried([&] { return file->download(file, 0, pool()); }, [](TKStatus rc) {
    return rc == 0 || rc == TK_WEBCOLL_FILE_NOT_FOUND || rc == TK_WEBCOLL_METHOD_NOT_ALLOWED;
  }));
  if (got != 0) {
    if (got == TK_WEBCOLL_FILE_NOT_FOUND) {
      drop_file(file);
      return RC_LIB_MEMBER_MISSING;
    }
    if (got == TK_WEBCOLL_METHOD_NOT_ALLOWED) {
      drop_file(file);
      return RC_LIB_FILE_BUSY;
    }
    log_server_failure(wcpf->pdi, name, got);
    drop_file(file);
    return RC_LIB_HOST_FAILURE;
  }
  const int32_t rc =
      hc_disk_open(out, wcpf, context, file->local_path, static_cast<int32_t>(file->local_length), flags, extra);
  if (rc != 0) {
    const std::string local(file->local_path ? file->local_path : "", static_cast<size_t>(file->local_length));
    drop_file(file);
    hc_disk_delete(local.data(), static_cast<int32_t>(local.size()), &wcpf->member_ref, wcpf->pdi);
    return rc;
  }
  wcpf->webdav_file = file;
  return 0;
}

int32_t hc_webdav_change_omode(HC_FCB **fcb, void *context, int32_t current, int32_t wanted) {
  if (!fcb || !*fcb || !(*fcb)->owner) return RC_LIB_HOST_FAILURE;
  WCPF *wcpf = (*fcb)->owner;
  auto *file = static_cast<WebcollFile *>(wcpf->webdav_file);
  if (file && file->lock) {
    if (wanted == HC_OPEN_INPUT) {
      unlock_file(file);
      take_lock(file, wcpf->pdi, WEBCOLL_LOCK_INPUT, 0);
    } else if (int32_t rc = relock_for_update(file, wcpf->pdi)) {
      return rc;
    }
  }
  const int32_t rc = hc_disk_change_omode(fcb, context, current, wanted);
  if (rc == 0 && *fcb && (*fcb)->owner) (*fcb)->owner->webdav_file = file;
  return rc;
}

}  // extern "C"
