// The helpers member open, close and the page operations share.
#include <cctype>
#include <cstring>

#include "base_pool_calls.h"
#include "buffer_blocks.h"
#include "host/disk_internal.h"
#include "libio_buffers.h"
#include "libio_debug.h"
#include "libio_headers.h"
#include "libio_host.h"
#include "libio_services.h"
#include "member_files.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_libio.h"
#include "system_storage.h"

namespace zyn::libio {

// Gives member open, close and the page operations their common steps: engine and header type of a
// library, the values a refusal carries, the write-back of pages and header, and the release of
// blocks. An open block reaches its file block through `wcpf`, and free_open_block still reads
// that file's page pool, so the file block has to be freed after it. MemberPath builds a member's
// host path and frees it in its destructor.
void StructChecks::check(WCLF *l) { vc_check_structs(l); }

// A null library or an engine outside the table range gives 0, so the result can index
// hc_header_type and hc_extensions without another check.
int32_t engine_of(const VC_PDI *pdi) {
  return pdi && pdi->engine >= 0 && pdi->engine < kLibEngines ? pdi->engine : 0;
}

int32_t header_type_of(const VC_PDI *pdi) { return hc_header_type[engine_of(pdi)]; }

// Eight zero bytes and eight blanks both mean no marker; any other content counts as one.
bool marks_enciphered(const char marker[8]) {
  return memcmp(marker, "\0\0\0\0\0\0\0\0", 8) != 0 && memcmp(marker, "        ", 8) != 0;
}

namespace {
// Substitution values are copied when they are set, so one edited copy per
// call serves.
MemberRef edited(const WCPF *f) {
  MemberRef m{};
  edit_member(f, &m);
  return m;
}
}  // namespace

void member_value(const WCPF *f) {
  const MemberRef m = edited(f);
  wrmksub(1, &m, uint64_t{sizeof m});
}

void member_zero_values(const WCPF *f) {
  const MemberRef m = edited(f);
  const char zero = 0;
  wrmksub(2, &m, uint64_t{sizeof m}, &zero, uint64_t{1});
}

void page_member_values(const WCPF *f, int64_t page) {
  const MemberRef m = edited(f);
  wrmksub(2, &page, uint64_t{sizeof page}, &m, uint64_t{sizeof m});
}

// The code comes back unchanged, so a caller can set the values and return in one expression;
// other codes set nothing.
int32_t with_values(const WCPF *f, int32_t rc) {
  if (rc_same(rc, RC_LIB_FILE_FAILED)) member_value(f);
  if (rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(f);
  return rc;
}

int32_t write_header(WCPF *f) {
  if (!f->header) return 0;
  HC_FCB *fcb = static_cast<HC_FCB *>(f->file_handle);
  int32_t rc;
  if (header_type_of(f->pdi) == kHeaderTypeV6) {
    vcuhb v6{};
    hc_wcuhb_to_vcuhb(f->header, &v6);
    rc = vc_write_uhb(f->pdi, fcb, &v6, kVcuhbBytes, kHeaderTypeV6);
    // The 144-byte copy follows `header` whatever the write answered; only the dirty flag tells
    // whether the write succeeded.
    if (f->v6_header) memcpy(f->v6_header, &v6, sizeof v6);
  } else {
    rc = vc_write_uhb(f->pdi, fcb, f->header, kWcuhbBytes, kHeaderTypeV7);
  }
  if (rc == 0) f->flags &= ~WCPF_HEADER_DIRTY;
  return rc;
}

int32_t force_dirty_pages(WCLF *l) {
  auto force = reinterpret_cast<WcSchemeForceFn>(l->scheme[kSchemeForce]);
  return force ? force(l, nullptr) : 0;
}

void free_open_block(WCLF *l) {
  VC_GCB *g = vc_gcb();
  // A pool shared with the file stays, since other opens may use it; free_file_block disposes of
  // it.
  if (l->page_pool && (!l->wcpf || l->page_pool != l->wcpf->page_pool)) wmpoold(l->page_pool);
  l->eye_catcher[0] = ' ';
  if (g) free_to(g->wclf_pool, l, sizeof *l, 0);
}

void free_file_block(WCPF *f) {
  VC_GCB *g = vc_gcb();
  if (f->v6_header) zyn::extio::system_free(f->v6_header, kVcuhbBytes);
  if (f->header && g) free_to(g->header_pool, f->header, kWcuhbBytes, 0);
  // Both fields may hold the same pointer, which must be freed just once.
  if (f->temp_path && f->temp_path != f->path) hc_free_path(f->temp_path, f->temp_len);
  if (f->path) hc_free_path(f->path, f->path_len);
  // A pool the buffer schemes made outlives the file, for the next one; a
  // memory image's goes with it.
  if (f->page_pool && (f->flags & WCPF_PAGE_POOL) && !(f->flags & WCPF_IMAGE))
    give_back_page_pool(f->page_pool, f->page_size);
  else if (f->page_pool)
    wmpoold(f->page_pool);
  vc_drop_page_index(f);
  f->eye_catcher[0] = ' ';
  if (g) free_to(g->wcpf_pool, f, sizeof *f, 0);
}

MemberPath::~MemberPath() {
  // When build has moved the path into the caller's area, `path` points there and is not ours to
  // free.
  if (path && path != area_) hc_free_path(path, length);
}

int32_t MemberPath::build(MemberRef *m, const char *name, int32_t name_length) {
  VC_PDI *pdi = m->entry.pdi;
  const int32_t type = vc_memtype_to_idx(m->type);
  if (type < 0) return RC_LIB_NAME_TOO_LONG;
  const char *ext = hc_extensions[engine_of(pdi)][type];
  if (!name) {
    name = m->name;
    name_length = m->name_len;
  }
  // Keeps the copy below inside its 32 bytes.
  if (name_length < 0 || name_length > 32) return RC_LIB_BAD_NAME;
  char file[32];
  memcpy(file, name, static_cast<size_t>(name_length));
  if (!(m->entry.flags & LNE_KEEP_CASE))
    for (int32_t i = 0; i < name_length; ++i) file[i] = static_cast<char>(tolower(static_cast<unsigned char>(file[i])));
  const int32_t rc = hc_build_path(pdi->path, pdi->path_len, file, name_length, ext, static_cast<int32_t>(strlen(ext)),
                                   &path, &length, nullptr, m);
  if (rc == 12) return RC_NOMEM;
  if (rc == 89) return RC_LIB_NAME_TOO_LONG;
  if (rc) return RC_LIB_BAD_NAME;
  // The strict comparison leaves room for the ending zero: a path of exactly kTaskPathBytes bytes
  // stays in its own allocation until the destructor.
  if (area_ && path && length >= 0 && length < kTaskPathBytes) {
    memcpy(area_, path, static_cast<size_t>(length));
    area_[length] = '\0';
    hc_free_path(path, length);
    path = area_;
  }
  return 0;
}

}  // namespace zyn::libio
