// Members tested, deleted and renamed by name (wcexist, wcdel, wcrenam),
// through the library's device row.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base_pool_calls.h"
#include "extio_host.h"
#include "host/disk_internal.h"
#include "libio_headers.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_records.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "member_files.h"
#include "options_services.h"
#include "rc_libio.h"
#include "tasks_sem.h"
#include "tasks_services.h"

namespace zyn::libio {
namespace {

constexpr uint32_t kSequentialName = 0x10;  // member-reference flag: a name for sequential access
constexpr int32_t kNewNameMax = 32;

// A member-file block of the call's own, enough for the device's open and
// for the substitution values.
WCPF scratch_block(MemberRef *m) {
  WCPF f{};
  memcpy(f.eye_catcher, "WCPF", 4);
  f.member_ref = *m;
  f.pdi = m->entry.pdi;
  return f;
}

// Whether the library's directory opens through the device: 0 when it
// does (closed again), else the device's refusal.
int32_t directory_test(MemberRef *m) {
  HcDeviceRow *row = m->entry.pdi->device_vector;
  if (!row->open_library) return 0;
  void *handle = nullptr;
  const int32_t rc = row->open_library(&m->entry, &handle);
  if (rc != 0 && !rc_same(rc, RC_LIB_RANDOM_LISTING)) return rc;
  if (row->close_library) row->close_library(handle, 0);
  return 0;
}

void sequential_values(const WCPF *f) {
  MemberRef edited{};
  edit_member(f, &edited);
  const char *access = f->member_ref.entry.flags & kSequentialName ? "SEQ     " : "RANDOM  ";
  wrmksub(2, edited.entry.lib_name, uint64_t{8}, access, uint64_t{8});
}

// The open member file of the library with the member's name and type.
WCPF *open_member(const MemberRef *m) {
  for (WCPF *f = m->entry.pdi->wcpf_list; f; f = f->next)
    if (f->member_ref.name_len == m->name_len && memcmp(f->member_ref.name, m->name, static_cast<size_t>(m->name_len)) == 0 &&
        memcmp(f->member_ref.type, m->type, 8) == 0)
      return f;
  return nullptr;
}

// Whether the member was created after `datetime` (0: no check), from the
// header of the open file: 0, RC_LIB_CREATED_LATER or the read's failure.
int32_t check_created(VC_PDI *pdi, HC_FCB *fcb, double datetime) {
  if (datetime == 0) return 0;
  VC_GCB *g = vc_gcb();
  auto *h = g ? static_cast<wcuhb *>(allocate_from(g->header_pool, kWcuhbBytes, WM_ZERO)) : nullptr;
  if (!h) return RC_NOMEM;
  int32_t rc;
  if (header_type_of(pdi) == kHeaderTypeV6) {
    vcuhb v6{};
    rc = vc_read_uhb(pdi, fcb, &v6, kVcuhbBytes, kHeaderTypeV6);
    if (rc == 0) rc = hc_vcuhb_to_wcuhb(&v6, h);
  } else {
    rc = vc_read_uhb(pdi, fcb, h, kWcuhbBytes, kHeaderTypeV7);
  }
  if (rc == 0 && datetime < h->create_time) rc = RC_LIB_CREATED_LATER;
  free_to(g->header_pool, h, kWcuhbBytes, 0);
  return rc;
}

// Opens the member file for update with the authority check, checks its
// creation date and closes it again; *fcb keeps nothing open.
int32_t open_and_check(WCPF *scratch, const MemberPath &p, double datetime) {
  HcDeviceRow *row = scratch->pdi->device_vector;
  if (!row->open || !row->close) return RC_NOT_AVAILABLE;
  HC_FCB *fcb = nullptr;
  if (int32_t rc = row->open(&fcb, scratch, owner_reb(wtselfo()), p.path, p.length,
                             kOpenUpdateWord | HC_OPEN_CHECK_AUTHORITY, nullptr))
    return rc;
  const int32_t rc = check_created(scratch->pdi, fcb, datetime);
  row->close(fcb, 0);
  return rc;
}

// Whether the member file of `p` is there, as hx_disk_exist answers (0,
// ENOENT, EACCES or another errno). Disk files are tested on the host. The
// files of a data library are named by its module, so one is there when the
// row opens it for input; one another holder has locked is there too.
int32_t member_file_state(MemberRef *m, const MemberPath &p) {
  VC_PDI *pdi = m->entry.pdi;
  HcDeviceRow *row = pdi->device_vector;
  if (pdi->device_type != HC_DEVICE_MVS || !row->open || !row->close) {
    const HostForm host(p.path, p.length);
    return hx_disk_exist(host.text, host.length, nullptr);
  }
  WCPF scratch = scratch_block(m);
  HC_FCB *fcb = nullptr;
  const int32_t rc = row->open(&fcb, &scratch, owner_reb(wtselfo()), p.path, p.length, HC_OPEN_INPUT, nullptr);
  if (rc == 0) row->close(fcb, 0);
  if (rc == 0 || rc_same(rc, RC_LIB_LOCKED)) return 0;
  if (rc_same(rc, RC_LIB_MEMBER_MISSING)) return ENOENT;
  return rc_same(rc, RC_LIB_NO_AUTHORITY) ? EACCES : EIO;
}

// Whether a file is there at the new name of a rename.
bool new_name_taken(MemberRef *m, const MemberPath &to) {
  if (m->entry.pdi->device_type == HC_DEVICE_MVS) return member_file_state(m, to) == 0;
  const HostForm host(to.path, to.length);
  return hx_disk_access(host.text, host.length, kHxAccessExists) == 0;
}

int32_t deletion_result(int32_t rc, MemberRef *m, const WCPF *scratch) {
  if (rc_same(rc, RC_LIB_MEMBER_MISSING)) {
    const int32_t d = directory_test(m);
    if (d == 0 || rc_same(d, RC_LIB_HOST_FAILURE) || rc_same(d, RC_LIB_MEMBER_MISSING)) return RC_LIB_NO_MEMBER;
    rc = d;
  } else if (rc_same(rc, RC_LIB_DELETE_FAILED) || rc_same(rc, RC_LIB_NO_AUTHORITY)) {
    const int32_t d = directory_test(m);
    if (d == 0 || rc_same(d, RC_LIB_HOST_FAILURE)) {
      if (rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(scratch);
      return rc;
    }
    if (rc_same(d, RC_LIB_MEMBER_MISSING)) return RC_LIB_NO_MEMBER;
    rc = d;
  }
  if (rc_same(rc, RC_LIB_HOST_FAILURE)) return RC_LIB_DELETE_FAILED;
  if (rc_same(rc, RC_LIB_NOT_ACCESSIBLE) || rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(scratch);
  if (rc_same(rc, RC_LIB_NOT_A_DIRECTORY)) sequential_values(scratch);
  return rc;
}

int32_t renaming_result(int32_t rc, MemberRef *m, const WCPF *scratch) {
  if (rc_same(rc, RC_LIB_NO_AUTHORITY) || rc_same(rc, RC_LIB_MEMBER_MISSING) || rc_same(rc, RC_LIB_HOST_FAILURE)) {
    const VC_PDI *pdi = m->entry.pdi;
    const HostForm host(pdi->path, pdi->path_len);
    const int32_t w = hx_disk_access(host.text, host.length, kHxAccessWrite);
    if (w == ENOENT) return RC_LIB_LIBRARY_MISSING;
    if (w == EACCES) rc = RC_LIB_NOT_ACCESSIBLE;
  }
  if (rc_same(rc, RC_LIB_RENAME_FAILED)) return RC_LIB_HOST_FAILURE;
  if (rc_same(rc, RC_LIB_NOT_ACCESSIBLE) || rc_same(rc, RC_LIB_NO_AUTHORITY)) member_zero_values(scratch);
  if (rc_same(rc, RC_LIB_NOT_A_DIRECTORY)) sequential_values(scratch);
  return rc;
}

// A new member name no file may have: empty, longer than a member name,
// or holding a "/" or a NUL.
bool bad_new_name(const char *name, int32_t length) {
  if (length <= 0 || length > kNewNameMax) return true;
  for (int32_t i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] == '\0') return true;
  return false;
}

}  // namespace
}  // namespace zyn::libio

using namespace zyn::libio;

extern "C" {

int32_t wcexist(MemberRef *m) {
  if (!m || !m->entry.pdi || !m->entry.pdi->device_vector) return RC_LIB_NOT_ASSIGNED;
  VC_PDI *pdi = m->entry.pdi;
  if (pdi->access & kSequentialName) return RC_LIB_NO_MODE_CHANGE;  // the note 0x380d: no test on such a library
  // An unknown member type is the caller's error: refused, not fatal.
  if (vc_memtype_to_idx(m->type) < 0) return RC_LIB_NAME_TOO_LONG;
  if (pdi->device_type == HC_DEVICE_WEBDAV) {
    switch (hc_webdav_exist(pdi, m, nullptr)) {
      case 0: return 0;
      case 2: return RC_LIB_NO_MEMBER;
      default: return RC_LIB_HOST_FAILURE;
    }
  }
  VcTaskBlock *block = nullptr;
  if (int32_t rc = running_task_block(&block)) return rc;
  MemberPath p(block->path1);
  if (int32_t rc = p.build(m)) return rc;
  switch (member_file_state(m, p)) {
    case 0: return 0;
    case ENOENT: return RC_LIB_NO_MEMBER;
    case EACCES: {
      const WCPF scratch = scratch_block(m);
      member_zero_values(&scratch);
      return directory_test(m) == 0 ? RC_LIB_NO_AUTHORITY : RC_LIB_NOT_ACCESSIBLE;
    }
    default: return RC_LIB_HOST_FAILURE;
  }
}

int32_t wcdel(MemberRef *m, double datetime) {
  if (!m || !m->entry.pdi || !m->entry.pdi->device_vector) return RC_LIB_NOT_ASSIGNED;
  if (m->entry.flags & kSequentialName) return RC_LIB_NOT_A_DIRECTORY;
  VC_PDI *pdi = m->entry.pdi;
  VcTaskBlock *block = nullptr;
  if (int32_t rc = running_task_block(&block)) return rc;
  if (open_member(m)) return RC_LIB_MEMBER_IN_USE;
  if (pdi->device_type == HC_DEVICE_WEBDAV) return hc_webdav_delete(m, datetime);
  MemberPath p(block->path1);
  if (int32_t rc = p.build(m)) return rc;
  const WCPF scratch = scratch_block(m);
  WCPF opened = scratch;
  int32_t rc = open_and_check(&opened, p, datetime);
  if (rc == 0) rc = pdi->device_vector->remove ? pdi->device_vector->remove(p.path, p.length, m, pdi) : RC_NOT_AVAILABLE;
  return rc ? deletion_result(rc, m, &scratch) : 0;
}

int32_t wcrenam(MemberRef *m, const char *new_name, double datetime) {
  if (!m || !m->entry.pdi || !m->entry.pdi->device_vector || !new_name) return RC_LIB_NOT_ASSIGNED;
  if (m->entry.flags & kSequentialName) return RC_LIB_NOT_A_DIRECTORY;
  VC_PDI *pdi = m->entry.pdi;
  HcDeviceRow *row = pdi->device_vector;
  int16_t new_length = 0;
  memcpy(&new_length, new_name, sizeof new_length);
  const char *new_text = new_name + sizeof new_length;
  if (bad_new_name(new_text, new_length)) return RC_LIB_BAD_NAME;
  VcTaskBlock *block = nullptr;
  if (int32_t rc = running_task_block(&block)) return rc;
  WCPF *owner = open_member(m);
  if (owner && owner->omode != MEMBER_OPEN_OUTPUT) return RC_LIB_MEMBER_IN_USE;
  // A WebDAV member that an output holds would be renamed under it: refused.
  if (pdi->device_type == HC_DEVICE_WEBDAV)
    return owner ? RC_LIB_MEMBER_IN_USE : hc_webdav_rename_server(m, new_name, datetime);
  if (owner) vtsgt(&owner->file_lock, SEM_EXCLUSIVE);
  const WCPF scratch = scratch_block(m);
  int32_t rc = 0;
  MemberPath from(block->path1), to(block->path2);
  if ((rc = from.build(m)) == 0 && (rc = to.build(m, new_text, new_length)) == 0 && new_name_taken(m, to))
    rc = RC_LIB_NEW_NAME_TAKEN;
  if (rc == 0) {
    HC_FCB *partner = owner ? static_cast<HC_FCB *>(owner->partner_handle) : nullptr;
    if (partner) {
      rc = check_created(pdi, partner, datetime);
      if (rc == 0) {
        row->close(partner, 0);
        owner->partner_handle = nullptr;
      }
    } else {
      WCPF opened = scratch;
      rc = open_and_check(&opened, from, datetime);
    }
  }
  if (rc == 0) rc = row->rename ? row->rename(from.path, from.length, to.path, to.length, pdi) : RC_NOT_AVAILABLE;
  if (owner) vtsfr(&owner->file_lock);
  if (rc_same(rc, RC_LIB_NEW_NAME_TAKEN) || rc_same(rc, RC_LIB_BAD_NAME) || rc_same(rc, RC_LIB_NAME_TOO_LONG))
    return rc;
  return rc ? renaming_result(rc, m, &scratch) : 0;
}

}  // extern "C"
