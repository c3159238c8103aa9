// Member close in a WebDAV library by the close's request: the local copy
// is closed, written members are uploaded, and the server file unlocked and
// released. A local copy whose upload failed is kept, never thrown away:
// aside, where the next open of the member cannot take its place.
#include <cstring>
#include <string>

#include "libio_host.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "webdav_internal.h"

using namespace zyn::libio::webdav;

namespace {

constexpr uint32_t kDelete = 1, kReaderForOutput = 0x08000000, kInput = 0x10000000, kUpdate = 0x20000000,
                   kOutput = 0x40000000, kFromOpen = 0x80000000u;
constexpr uint32_t kPagesWritten = 0x10;

std::string file_name(const WebcollFile *file) {
  return file && file->name ? std::string(file->name, static_cast<size_t>(file->name_length)) : std::string();
}

void delete_local(const std::string &path, WCPF *f) {
  hc_disk_delete(path.data(), static_cast<int32_t>(path.size()), &f->member_ref, f->pdi);
}

// Upload of the local copy: 0, 0x80403827 when the server is full, else
// 0x80003823 after the retries.
int32_t upload(WebcollFile *file, const VC_PDI *pdi) {
  if (!file || !file->upload) return RC_LIB_RENAME_FAILED;
  const uint64_t zero = 0;
  const TKStatus rc = (retried([&] { return file->upload(file, &zero, pool()); },
                                                [](TKStatus r) { return r == 0 || r == TK_WEBCOLL_SPACE_INSUFFICIENT; }));
  if (rc == 0) return 0;
  if (rc == TK_WEBCOLL_SPACE_INSUFFICIENT) return RC_LIB_DISK_FULL;
  // The code says only that the copy was not put in place: the log says why.
  log_server_failure(pdi, file_name(file), rc);
  return RC_LIB_RENAME_FAILED;
}

// Deletes a server file by name (datetime 0: no check).
int32_t delete_on_server(VC_PDI *pdi, const std::string &name, const MemberRef &member, double datetime) {
  WebcollLibrary *lib = library_of(pdi);
  if (!lib || !lib->delete_file || name.empty()) return RC_LIB_DELETE_FAILED;
  WebcollDeleteParams params{};
  params.name = name.data();
  params.name_length = static_cast<int64_t>(name.size());
  params.to_server = to_server();
  params.from_server = from_server();
  params.datetime = datetime;
  const TKStatus rc = (lib->delete_file(lib, &params, pool()));
  switch (rc) {
    case 0: return 0;
    case TK_WEBCOLL_FILE_NOT_FOUND: return RC_LIB_MEMBER_MISSING;
    case TK_WEBCOLL_HANDLE_ACQUIRE_FAILED: locked_values(member); return RC_LIB_LOCKED;
    case TK_WEBCOLL_NEW_FILE: return RC_LIB_CREATED_LATER;
    default: return RC_LIB_DELETE_FAILED;
  }
}

// The server file's unlock and release; then, when asked, its deletion.
int32_t let_go(WCPF *f, bool remove) {
  auto *file = static_cast<WebcollFile *>(f->webdav_file);
  const std::string name = file_name(file);
  drop_file(file);
  f->webdav_file = nullptr;
  return remove ? delete_on_server(f->pdi, name, f->member_ref, 0) : 0;
}

}  // namespace

namespace zyn::libio::webdav {
int32_t server_delete(VC_PDI *pdi, const std::string &name, const MemberRef &member, double datetime) {
  return delete_on_server(pdi, name, member, datetime);
}
}  // namespace zyn::libio::webdav

extern "C" {

int32_t hc_webdav_close(HC_FCB *fcb, uint32_t flags) {
  if (!fcb || !fcb->owner) return RC_LIB_HOST_FAILURE;
  WCPF *f = fcb->owner;
  const std::string local(fcb->path ? fcb->path : "", static_cast<size_t>(fcb->path_len > 0 ? fcb->path_len : 0));
  const bool remove = flags & kDelete;
  if (flags & kReaderForOutput) {
    // The output that takes the reader's file over opens the local copy
    // again for update; the reader's own handle goes now.
    return hc_disk_close(fcb, 0);
  }
  if (flags & kInput) {
    const int32_t rc = hc_disk_close(fcb, kDelete);
    if (f->partner) return rc;
    const int32_t deleted = let_go(f, remove);
    return remove ? deleted : rc;
  }
  if (flags & kUpdate) {
    int32_t rc = hc_disk_close(fcb, flags & kDelete);
    if (f->partner) return rc;
    if (flags & kOutput) {
      // The member an output replaced: its local copy goes, the server file
      // stays with the output.
      delete_local(local, f);
      return 0;
    }
    if (remove || !(f->flags & kPagesWritten)) {
      delete_local(local, f);
    } else {
      rc = upload(static_cast<WebcollFile *>(f->webdav_file), f->pdi);
      if (rc_same(rc, RC_LIB_RENAME_FAILED)) keep_unsaved_copy(f, local, false);
      else delete_local(local, f);
    }
    const int32_t deleted = let_go(f, remove);
    return remove && rc == 0 ? deleted : rc;
  }
  if (flags & kOutput) return hc_disk_close(fcb, flags & kDelete);
  if (flags & kFromOpen) {
    const int32_t rc = hc_disk_close(fcb, 0);
    if (f->input_opens == 0 && f->update_opens == 0) delete_local(local, f);
    if (f->webdav_file) let_go(f, false);
    return rc;
  }
  return RC_LIB_HOST_FAILURE;
}

int32_t hc_webdav_put_new_file(WCPF *f) {
  if (!f) return RC_LIB_HOST_FAILURE;
  auto *file = static_cast<WebcollFile *>(f->webdav_file);
  if (!file) return RC_LIB_RENAME_FAILED;
  const int32_t rc = upload(file, f->pdi);
  const bool still_read = f->input_opens > 0 || f->update_opens > 0;
  const std::string local =
      file->local_path ? std::string(file->local_path, static_cast<size_t>(file->local_length)) : std::string();
  // A copy the server did not take stays for the user to recover.
  if (rc_same(rc, RC_LIB_RENAME_FAILED) && !local.empty()) keep_unsaved_copy(f, local, still_read);
  if (still_read) return rc;
  if (!rc_same(rc, RC_LIB_RENAME_FAILED) && !local.empty()) delete_local(local, f);
  let_go(f, false);
  return rc;
}

int32_t hc_webdav_cleanup(WCPF *f) {
  if (f && !f->partner && f->webdav_file) let_go(f, false);
  return 0;
}

}  // extern "C"
