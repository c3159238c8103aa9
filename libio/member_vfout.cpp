// The page-size bounds of a member about to be written (wcvfout), with the
// write-access check of its library; an unnamed member gets a temporary
// name here.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "extio_host.h"
#include "kernelhelp_paths.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_records.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "member_files.h"
#include "rc_libio.h"

namespace zyn::libio {
namespace {

constexpr uint32_t kPdiNoAccessCheck = 4;
constexpr int32_t kCatalogMinOptimal = 4096;

// Whether the member file can be written: 0 or the refusal.
int32_t write_access(VC_PDI *pdi, MemberRef *m, const MemberPath &p) {
  if (pdi->flags & kPdiNoAccessCheck) return 0;
  // A WebDAV member is written where the server allows it.
  if (pdi->device_type == HC_DEVICE_WEBDAV)
    return hc_webdav_member_access(pdi, m, kHxAccessWrite) != 0 ? RC_LIB_NO_AUTHORITY : 0;
  if (pdi->device_type != HC_DEVICE_DISK) return 0;
  const HostForm file(p.path, p.length), folder(pdi->path, pdi->path_len);
  const int32_t access = hx_disk_access(file.text, file.length, kHxAccessWrite);
  HcDeviceRow *row = pdi->device_vector;
  if (access != 0 && row->is_library) {
    const int32_t rc = row->is_library(pdi->path, pdi->path_len);
    if (rc == RC_LIB_LIBRARY_NOT_THERE) return RC_LIB_LIBRARY_MISSING;
    if (rc) return rc;
  }
  const int32_t library = hx_disk_access(folder.text, folder.length, kHxAccessWrite);
  switch (access) {
    case 0: case ENOENT: return library == 0 ? 0 : RC_LIB_NOT_ACCESSIBLE;
    case EACCES: case EROFS: return library == EACCES ? RC_LIB_NOT_ACCESSIBLE : RC_LIB_NO_AUTHORITY;
    default: return RC_LIB_HOST_FAILURE;
  }
}

void page_bounds(VC_PDI *pdi, MemberRef *m, MemberPageSizes *out) {
  const VC_GCB *g = vc_gcb();
  *out = MemberPageSizes{1024, static_cast<int32_t>(g ? g->buffer_mem_limit : 0), 8192, 65536, 8192};
  if (const vc_libopts *o = pdi->libopts_list) {
    if (o->minpagesize) out->smallest = o->minpagesize;
    if (o->maxpagesize) out->largest = o->maxpagesize;
    if (o->minoptpagesize) out->catalog = o->minoptpagesize;
    if (o->maxoptpagesize) out->preferred = o->maxoptpagesize;
    if (o->optincrement) out->step = o->optincrement;
  }
  if (memcmp(m->type, "CATALOG ", 8) == 0 && out->catalog > kCatalogMinOptimal) out->catalog = kCatalogMinOptimal;
}

// A temporary member name in the caller's reference, upper case unless it
// keeps case (as an unnamed output open writes it).
int32_t temporary_name(VC_PDI *pdi, MemberRef *m, const char *ext, MemberPath *p) {
  char name[9] = {};
  int32_t name_len = 0;
  if (int32_t rc = hc_make_tmp_mname(pdi, name, &name_len, ext, static_cast<int32_t>(strlen(ext)), &p->path,
                                     &p->length))
    return temporary_name_failure(rc, pdi->path, pdi->path_len);
  // Only the name is wanted here: its file goes again, and the member's
  // own open makes it.
  zyn::kernelhelp::PathWalk walk;
  zyn::kernelhelp::path_remove(p->path, false, &walk);
  if (!(m->entry.flags & LNE_KEEP_CASE))
    for (int32_t i = 0; i < name_len; ++i) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
  memset(m->name, ' ', sizeof m->name);
  memcpy(m->name, name, static_cast<size_t>(name_len));
  m->name_len = static_cast<int16_t>(name_len);
  return 0;
}

}  // namespace
}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" int32_t wcvfout(MemberRef *m, MemberPageSizes *out) {
  if (!m || !out || !m->entry.pdi || !m->entry.pdi->device_vector) return RC_LIB_NOT_ASSIGNED;
  VC_PDI *pdi = m->entry.pdi;
  const int32_t type = vc_memtype_to_idx(m->type);
  if (type < 0) return RC_LIB_NAME_TOO_LONG;
  MemberPath p;
  int32_t rc = m->name_len == 0 ? temporary_name(pdi, m, hc_extensions[engine_of(pdi)][type], &p) : p.build(m);
  if (rc == 0) rc = write_access(pdi, m, p);
  if (rc == 0) {
    HcDeviceRow *row = pdi->device_vector;
    if (row->vfparms) {
      int32_t bounds[5] = {};
      rc = row->vfparms(pdi, bounds, &m);
      *out = MemberPageSizes{bounds[0], bounds[1], bounds[2], bounds[3], bounds[4]};
    } else {
      page_bounds(pdi, m, out);
    }
  }
  if (rc_same(rc, RC_LIB_NOT_ACCESSIBLE) || rc_same(rc, RC_LIB_NO_AUTHORITY)) {
    WCPF scratch{};
    scratch.member_ref = *m;
    scratch.pdi = pdi;
    member_zero_values(&scratch);
  }
  return rc;
}
