// Information lists of an open member and of an assigned library: a title
// and named items of host facts (path, release and host text of the
// header, inode, permissions, owner, size), built here and freed by the
// routines the modules call (wcinfsy, wcinfsr, wclinfs, wclinfr, vvcinfs).
#include <cstring>

#include "current_pool.h"
#include "info_list_blocks.h"
#include "library_common.h"
#include "libio_host.h"
#include "libio_records.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "member_files.h"
#include "rc_libio.h"

using namespace zyn::libio;

namespace {

constexpr int32_t kReleaseRoom = 8, kHostTextRoom = 16;

// A header text up to its first NUL byte within `room` bytes, without
// trailing blanks: its length.
int32_t header_text_length(const char *text, int32_t room) {
  int32_t n = 0;
  while (n < room && text[n] != '\0') ++n;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// The items a member adds after the path: the header's release and its
// first host text.
int32_t member_items(MemoryPool *pool, xinfo_item *item, const WCLF *l) {
  const wcuhb *h = l->wcpf ? l->wcpf->header : nullptr;
  const char *release = h ? h->release : "";
  const char *host_text = h ? h->host_text : "";
  if (int32_t rc = info_item_fill(pool, &item[0], kInfoRelease, release,
                                  h ? header_text_length(release, kReleaseRoom) : 0))
    return rc;
  return info_item_fill(pool, &item[1], kInfoHostText, host_text, h ? header_text_length(host_text, kHostTextRoom) : 0);
}

}  // namespace

extern "C" {

int32_t vvcinfs(xinfo_list **out, VC_PDI *pdi, const char *path, int32_t length, WCLF *l) {
  if (!out) return RC_INVALID_VALUE;
  *out = nullptr;
  if (!pdi || !path || length < 0) return RC_INVALID_VALUE;
  MemoryPool *pool = resolved_current_pool();
  const int32_t member_extra = l ? 2 : 0;
  xinfo_list *list = info_list_make(pool, hcinfs_howmany(pdi) + member_extra + 1);
  if (!list) return RC_NOMEM;
  int32_t rc = info_message_block(pool, kInfoTitle, &list->title, &list->title_len);
  if (rc == 0) rc = info_item_fill(pool, &list->items[0], kInfoPath, path, length);
  if (rc == 0 && l) rc = member_items(pool, &list->items[1], l);
  if (rc == 0) rc = host_info_items(pool, pdi, &list->items[1 + member_extra], path, length, l);
  if (rc != 0) {
    info_list_release(list);
    return rc;
  }
  *out = list;
  return 0;
}

int32_t wcinfsy(WCLF *l, xinfo_list **out) {
  if (out) *out = nullptr;
  if (!l || !l->wcpf || !out) return RC_LIB_NULL_CURSOR;
  WCPF *f = l->wcpf;
  if (f->status & WCPF_STATUS_FAILED) {
    member_value(f);
    return RC_LIB_FILE_FAILED;
  }
  return vvcinfs(out, l->pdi ? l->pdi : f->pdi, f->path, f->path_len, l);
}

int32_t wcinfsr(void *, xinfo_list *list) {
  info_list_release(list);
  return 0;
}

int32_t wclinfs(LibraryNameEntry *entry, xinfo_list **out) {
  if (out) *out = nullptr;
  if (!entry || !entry->pdi) return RC_LIB_NOT_ASSIGNED;
  if (!out) return RC_INVALID_VALUE;
  VC_PDI *pdi = entry->pdi;
  // A WebDAV collection's list is built by its back end, for its local cache.
  const int32_t rc = (pdi->flags & PDI_WEBDAV) ? hc_webdav_vvcinfs(out, pdi)
                                                : vvcinfs(out, pdi, pdi->path, pdi->path_len, nullptr);
  if (rc_same(rc, RC_LIB_NOT_A_DIRECTORY)) access_substitution(entry, entry->flags);
  return rc;
}

int32_t wclinfr(xinfo_list *list) {
  info_list_release(list);
  return 0;
}

}  // extern "C"
