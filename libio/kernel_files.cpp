// Members as paged kernel files: a kernel client's file object is given the
// path of an open member (or of a new temporary UTILITY member of WORK) in
// kernel text, with the page size, page count and header length its pages
// are read by.
#include <cstring>

#include "extio_kernel.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_records.h"
#include "libio_services.h"
#include "member_files.h"
#include "qkrn.h"
#include "rc_common.h"
#include "rc_libio.h"

namespace {

constexpr int32_t kTemporaryPageSize = 4096;

void mark_paged(TKFileObject *object, int32_t page_size, int64_t page_count, int64_t header_length) {
  object->page_size = static_cast<uint32_t>(page_size);
  object->page_count = page_count;
  object->header_length = header_length;
  object->paged_file = 1;
  if (object->state == 0) object->state = 1;
}

// Gives the object `path` in kernel text. The conversion buffer comes from
// the object's own pool and goes back to it.
int32_t set_kernel_path(TKFileObject *object, const char *path, int32_t length) {
  TKPool *pool = object->pool;
  if (!pool || !pool->allocate || !pool->free || !object->set_path || length < 0) return RC_NOMEM;
  const uint64_t capacity = 4 * static_cast<uint64_t>(length);
  // An empty path still gets a buffer of its own, so "no storage" and "no
  // path" are never confused.
  auto *text = static_cast<char32_t *>(pool->allocate(pool, capacity ? capacity : 4, 0));
  if (!text) return RC_NOMEM;
  int64_t characters = 0;
  if (zyn::extio::kernel_path(path, length, text, capacity, &characters) != 0) {
    pool->free(pool, text, 0);
    return RC_INTERNAL;
  }
  const TKStatus set = object->set_path(object, text, static_cast<uint64_t>(characters), 0);
  pool->free(pool, text, 0);
  return set == TK_OK ? 0 : RC_NOMEM;
}

// A new temporary UTILITY member of the WORK library.
int32_t temporary_member(TKFileObject *object) {
  const VC_GCB *g = vc_gcb();
  auto *work = g ? static_cast<VC_PDI *>(g->work_pdi) : nullptr;
  if (!work) return RC_LIB_NOT_ASSIGNED;
  MemberRef m{};
  memcpy(m.entry.lib_name, "WORK    ", 8);
  memcpy(m.type, "UTILITY ", 8);
  m.entry.pdi = work;
  const int32_t type = vc_memtype_to_idx(m.type);
  if (type < 0) return RC_LIB_NAME_TOO_LONG;
  const char *ext = hc_extensions[zyn::libio::engine_of(work)][type];
  char name[8];
  int32_t name_length = 0;
  char *path = nullptr;
  int32_t path_length = 0;
  const int32_t made =
      hc_make_tmp_mname(work, name, &name_length, ext, static_cast<int32_t>(strlen(ext)), &path, &path_length);
  if (made == 0 && !path) return RC_NOMEM;
  if (made != 0) return zyn::libio::temporary_name_failure(made, work->path, work->path_len);
  const int32_t rc = set_kernel_path(object, path, path_length);
  hc_free_path(path, path_length);
  if (rc == 0) mark_paged(object, kTemporaryPageSize, 0, 0);
  return rc;
}

}  // namespace

extern "C" {

int32_t wctkopn(WCLF *wclf, TKFileObject *object) {
  if (!object) return RC_LIB_NULL_CURSOR;
  if (!wclf) return temporary_member(object);
  const WCPF *f = wclf->wcpf;
  if (!f || !f->header || !f->path) return RC_LIB_FILE_FAILED;
  mark_paged(object, f->page_size, f->header->page_count, f->header->header_length);
  return set_kernel_path(object, f->path, f->path_len);
}

int32_t wctkcls(TKFileObject *) { return 0; }

}  // extern "C"
