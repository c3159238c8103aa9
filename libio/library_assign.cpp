// Library assignment: binding a library name to the one library record of
// its path (and engine), deassignment, the walk over the libraries, the
// search for an assigned library and the identity of a path.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base_gcb.h"
#include "base_message_vector.h"
#include "base_pool_calls.h"
#include "extio_host.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "libio_webdav.h"
#include "library_common.h"
#include "member_files.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"
#include "tasks_identity.h"
#include "tasks_tcb.h"
#include "util_names.h"

using zyn::extio::system_alloc;
using zyn::extio::system_copy;
using zyn::extio::system_free;
using namespace zyn::libio;

namespace {

constexpr int32_t kAssignPathMax = kLibraryPathMax;
// A WebDAV assignment without its client extension ends the process.
constexpr int kExitNoWebdavClient = 2;

// The options' password in the client's normalised form, for the rest of
// the assignment; the plain one is wiped. 0, RC_NOMEM or
// RC_LIB_BAD_PASSWORD.
int32_t normalise_password(vc_libopts *o) {
  if (!o->password || o->password_len <= 0) return 0;
  const size_t room = 4 * static_cast<size_t>(o->password_len) + 32;
  auto *buffer = static_cast<char *>(system_alloc(room));
  if (!buffer) return RC_NOMEM;
  int32_t n = static_cast<int32_t>(room) - 1;
  int32_t rc = hc_webdav_normalize_password(o->password, o->password_len, buffer, &n) == 0 ? 0 : RC_LIB_BAD_PASSWORD;
  char *normalised = rc == 0 ? system_copy(buffer, static_cast<size_t>(n)) : nullptr;
  if (rc == 0 && !normalised) rc = RC_NOMEM;
  volatile char *wipe = buffer;
  for (size_t i = 0; i < room; ++i) wipe[i] = 0;
  system_free(buffer, room);
  if (rc != 0) return rc;
  wipe = o->password;
  for (int32_t i = 0; i < o->password_len; ++i) wipe[i] = 0;
  system_free(o->password, static_cast<size_t>(o->password_len) + 1);
  o->password = normalised;
  o->password_len = n;
  return 0;
}

bool same_identity(const uint64_t a[2], const uint64_t b[2]) { return a[0] == b[0] && a[1] == b[1]; }
bool has_identity(const uint64_t id[2]) { return id[0] != 0 || id[1] != 0; }

// The library name the upper layer already gives `owner` for `pdi`
// (through the lookup routine of the message vector), or false.
bool existing_library_name(void *owner, VC_PDI *pdi, char name[8]) {
  const GCB *g = v_global_gcb_anchor;
  if (!g || !g->message_vector) return false;
  auto lookup = reinterpret_cast<vy_library_name_fn>(g->message_vector->slot[kMvLibraryNameLookup]);
  if (!lookup) return false;
  MemberRef query{};
  memset(query.entry.lib_name, ' ', 8);
  query.entry.owner = owner;
  query.entry.pdi = pdi;
  if (lookup(&query) != 0 || query.entry.lib_name[0] == ' ') return false;
  memcpy(name, query.entry.lib_name, 8);
  return true;
}

// The path of an assignment: the caller's, else the environment variable
// named by the library name. False with the code in *rc.
bool assignment_path(const LibraryNameEntry *entry, const char *path, int32_t length, std::string *out,
                     int32_t *rc) {
  if (!path) return environment_path(entry, out, rc);
  if (length < 0 || length > kAssignPathMax) {
    *rc = RC_LIB_PATH_TOO_LONG;
    return false;
  }
  out->assign(path, static_cast<size_t>(length));
  return true;
}

// The expanded path (a copy of our own), or false.
bool expanded(const std::string &path, std::string *out) {
  char *text = nullptr;
  int32_t n = 0;
  if (hx_expand_path(path.data(), static_cast<int32_t>(path.size()), &text, &n, nullptr) != 0 || !text) return false;
  const bool fits = n >= 0 && n <= kAssignPathMax;
  if (fits) out->assign(text, static_cast<size_t>(n));
  hx_expand_path_free(text, n, nullptr);
  return fits;
}

bool valid_library_name(const char name[8]) {
  return name[0] == '#' || vvvalid(name, 8, "_") == 1;
}

// The access a device gives a library (0 when it cannot serve the one asked).
uint32_t device_access(int32_t device, uint32_t asked) {
  const bool sequential_only = device == HC_DEVICE_TAPE || device == HC_DEVICE_PIPE;
  if (asked == 0) return sequential_only ? LASGN_SEQ : LASGN_RANDOM;
  if (sequential_only && (asked & LASGN_RANDOM)) return 0;
  return asked;
}

bool is_main_image_task(void *owner) {
  const GCB *g = v_global_gcb_anchor;
  return owner && g && g->task_block && owner == g->task_block->kernel_task;
}

// Whether the owner of an assignment may update the library: write its
// directory, by the host authority (unless the assignment skips it, as
// member opens then do).
bool may_update(const LibraryNameEntry *entry, const VC_PDI *pdi, uint32_t asked) {
  if (asked & LNE_NO_AUTH_CHECK) return true;
  return htchauth(pdi->path, pdi->path_len, 2, owner_reb(entry->owner)) == 0;
}

void free_record(VC_PDI *pdi) {
  VC_GCB *g = vc_gcb();
  if (pdi->path) system_free(pdi->path, static_cast<size_t>(pdi->path_len) + 1);
  if (pdi->dev_block) system_free(pdi->dev_block, 0);
  if (g && g->pdi_pool) free_to(g->pdi_pool, pdi, sizeof *pdi, 0);
}

}  // namespace

extern "C" {

int32_t hcStatPath(const char *path, int32_t length, uint64_t identity[2]) {
  if (!path || length < 0 || !identity) return -1;
  const std::string p(path, static_cast<size_t>(length < kAssignPathMax ? length : kAssignPathMax));
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return -1;
  identity[0] = static_cast<uint64_t>(st.st_dev);
  identity[1] = static_cast<uint64_t>(st.st_ino);
  return 0;
}

int32_t wcname(const char *name, int32_t length, char *buffer, int32_t *out_length) {
  if (!name || !buffer || !out_length) return RC_LIB_PATH_TOO_LONG;
  const size_t n = length < 0 ? strlen(name) : static_cast<size_t>(length);
  std::string text;
  if (n > static_cast<size_t>(kAssignPathMax) || !expanded(std::string(name, n), &text)) return RC_LIB_PATH_TOO_LONG;
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *out_length = static_cast<int32_t>(text.size());
  return 0;
}

HcDeviceRow *hc_get_vector(int32_t device_type) {
  return device_type >= 0 && device_type < kHcDevices ? &hc_vector[device_type] : nullptr;
}

int32_t hc_unique(const char *path, int32_t length, VC_PDI **found, int32_t engine, uint64_t identity[2],
                  vc_libopts *options) {
  *found = nullptr;
  VC_GCB *g = vc_gcb();
  if (options && (options->mvs_flags & 1)) {
    const hc_state *s = hc_host_state();
    for (auto *p = s ? static_cast<VC_PDI *>(s->mvs_libs) : nullptr; p; p = p->next)
      if (p->path_len == length && memcmp(p->path, path, static_cast<size_t>(length)) == 0) {
        *found = p;
        break;
      }
    return 0;
  }
  if (hcStatPath(path, length, identity) != 0) return RC_LIB_LIBRARY_NOT_THERE;
  for (auto *p = g ? static_cast<VC_PDI *>(g->pdi_list) : nullptr; p; p = p->next) {
    if (p->refcount <= 0) continue;
    if (has_identity(p->identity)) {
      if (p->engine != engine || !same_identity(p->identity, identity)) continue;
      // The stored identity may be stale: the directory may have gone.
      if (hcStatPath(p->path, p->path_len, p->identity) != 0) {
        p->identity[0] = p->identity[1] = 0;
        continue;
      }
      if (!same_identity(p->identity, identity)) continue;
    } else {
      if (hcStatPath(p->path, p->path_len, p->identity) != 0) continue;
      if (p->engine != engine || !same_identity(p->identity, identity)) continue;
    }
    *found = p;
    return 0;
  }
  return 0;
}

VC_PDI *vc_search_pdi(const char *path, int32_t length, int32_t engine, vc_libopts *options) {
  VC_GCB *g = vc_gcb();
  if (!g) return nullptr;
  uint64_t identity[2] = {0, 0};
  VC_PDI *unique = nullptr;
  const bool webdav = options && options->webdav;
  // hc_unique has looked at every assigned library already; an MVS library
  // it finds may be one no longer assigned.
  if (!webdav && hc_unique(path, length, &unique, engine, identity, options) == 0)
    return unique && unique->refcount > 0 ? unique : nullptr;
  for (auto *p = static_cast<VC_PDI *>(g->pdi_list); p; p = p->next)
    if (p->refcount > 0 && p->engine == engine && p->path_len == length &&
        memcmp(p->path, path, static_cast<size_t>(length)) == 0 && (!webdav || hc_webdav_match(p, options)))
      return p;
  return nullptr;
}

int32_t wclasgn(LibraryNameEntry *entry, const char *engine, const char **path, int32_t *path_length,
                vc_libopts *options, uint32_t *flags) {
  VC_GCB *g = vc_gcb();
  if (!entry || !flags || !g || !g->pdi_pool) return RC_LIB_NOT_ASSIGNED;
  const uint32_t asked = *flags;
  char blank_engine[8];
  memset(blank_engine, ' ', 8);
  if (!engine) engine = blank_engine;
  // 1. The copy of the options the library will hold.
  vc_libopts *copy = nullptr;
  if (options) {
    copy = options->copy;
    options->copy = nullptr;
  }
  int32_t kept = 0;
  VC_PDI *pdi = nullptr;
  VC_PDI *fresh = nullptr;
  bool reuse_name = false;
  std::string work_lock;  // the lock file this call took, if any
  std::string work_dir;   // the work directory this call chose
  auto fail = [&](int32_t rc) {
    if (copy) wclpfre(copy);
    if (fresh) free_record(fresh);
    // Only the lock this call took goes: an earlier WORK of the same owner
    // keeps its own.
    if (!work_lock.empty()) release_work_lock(work_lock);
    return rc;
  };

  // Every assignment of a task is made with its library block at hand; a
  // task that cannot have one assigns nothing.
  VcTaskBlock *block = nullptr;
  if (const int32_t made = running_task_block(&block)) return fail(made);

  // 2. The path: given, or from the environment.
  const bool from_environment = !path || !*path;
  std::string given;
  int32_t rc = 0;
  if (!assignment_path(entry, from_environment ? nullptr : *path, path_length ? *path_length : 0, &given, &rc))
    return fail(rc);

  if (asked & LASGN_BOUND) {
    // 4. The library the entry already names.
    pdi = entry->pdi;
    if (!pdi) return fail(RC_LIB_NOT_ASSIGNED);
  } else {
    // 3. A path inside the work library.
    if (asked & LASGN_IN_WORK) {
      if (!g->work_pdi) return fail(RC_LIB_NOT_ASSIGNED);
      const auto *work = static_cast<VC_PDI *>(g->work_pdi);
      char *joined = nullptr;
      int32_t n = 0;
      const int32_t built = hc_build_path(work->path, work->path_len, given.data(),
                                          static_cast<int32_t>(given.size()), nullptr, 0, &joined, &n, nullptr,
                                          nullptr);
      if (built == 12) return fail(RC_NOMEM);
      if (built != 0) return fail(RC_LIB_PATH_TOO_LONG);
      given.assign(joined, static_cast<size_t>(n));
      hc_free_path(joined, n);
    }
    int32_t device = -1;
    const bool webdav = copy && copy->webdav;
    std::string full;
    if (webdav) {
      // 5. A WebDAV collection: its URL is no host path to expand.
      device = HC_DEVICE_WEBDAV;
      if (hc_load_webcoll() != 0) _Exit(kExitNoWebdavClient);
      if (int32_t rc5 = normalise_password(copy)) return fail(rc5);
      full = given;
      if (full.empty() || full.back() != '/') full += '/';
      if (full.size() > static_cast<size_t>(kAssignPathMax)) return fail(RC_LIB_PATH_TOO_LONG);
    } else if (!expanded(given, &full)) {
      // 6. The expanded path; a work library is made or reused under it.
      return fail(RC_LIB_PATH_TOO_LONG);
    }
    // A library inside WORK is the directory named there (made at step 11);
    // only WORK itself becomes a work directory of its own.
    if ((asked & (LASGN_WORK | LASGN_IN_WORK)) == LASGN_WORK) {
      char buffer[kAssignPathMax + 1];
      memcpy(buffer, full.data(), full.size());
      int32_t n = static_cast<int32_t>(full.size());
      double init = 1;
      if (wyrnget("WORKINIT", 8, 0, 0, 0, &init, nullptr) < 0) init = 1;
      rc = init != 0 ? hc_rename_work_library1(entry, buffer, &n, LASGN_WORK)
                     : hc_rename_work_library2(entry, buffer, &n, LASGN_WORK);
      if (rc < 0) return fail(rc);
      full.assign(buffer, static_cast<size_t>(n));
      work_lock = full + "/zyn.lck";
      work_dir = full;
    }
    given = full;
    // 7. The engine, 8. a library already assigned at the path.
    const int32_t engine_index = hc_engine_to_idx(given.data(), static_cast<int32_t>(given.size()), engine, copy);
    pdi = vc_search_pdi(given.data(), static_cast<int32_t>(given.size()), engine_index, copy);
    char existing[8];
    if (pdi) {
      if (existing_library_name(entry->owner, pdi, existing)) {
        if (asked & LASGN_FIND_OR_GENERATE) {
          memcpy(entry->lib_name, existing, 8);
          reuse_name = true;
        } else {
          MemberRef old_name = library_name_value(existing, entry->owner);
          MemberRef new_name = library_name_value(entry->lib_name, entry->owner);
          wrmksub(2, &old_name, uint64_t{sizeof old_name}, &new_name, uint64_t{sizeof new_name});
          kept = RC_LIB_ALREADY_ASSIGNED;
        }
      } else if (asked & LASGN_FIND_OR_GENERATE) {
        memset(entry->lib_name, ' ', 8);
      }
    } else if (asked & LASGN_FIND_OR_GENERATE) {
      memset(entry->lib_name, ' ', 8);
    } else if ((asked & LASGN_EXISTING_ONLY) && !from_environment) {
      return fail(RC_LIB_NOT_ASSIGNED);
    }
    if (!reuse_name) {
      // 9. The library name.
      if (entry->lib_name[0] != ' ' && !valid_library_name(entry->lib_name)) return fail(RC_LIB_BAD_LIBRARY_NAME);
      // 10. The device.
      rc = hc_device(given.data(), static_cast<int32_t>(given.size()), engine, copy, asked, &device);
      if (rc == RC_LIB_NOT_A_DIRECTORY) access_substitution(entry, asked);
      if (rc != 0) return fail(rc);
      if (pdi) device = pdi->device_type;
      // 11. Is the path a library?
      HcDeviceRow *row = hc_get_vector(device);
      if (kept != RC_LIB_ALREADY_ASSIGNED && row && row->is_library) {
        rc = row->is_library(given.data(), static_cast<int32_t>(given.size()));
        if (rc == RC_LIB_LIBRARY_NOT_THERE) {
          if ((asked & LASGN_IN_WORK) && engine_index != 2 && engine_index != 3) {
            if (mkdir(given.c_str(), 0777) != 0 && errno != EEXIST) return fail(RC_LIB_LIBRARY_MISSING);
            rc = 0;
          } else {
            kept = RC_LIB_PATH_MISSING;
            rc = 0;
          }
        }
        if (rc == RC_LIB_NOT_ACCESSIBLE) not_accessible_substitution(entry);
        if (rc == RC_LIB_NOT_A_DIRECTORY) access_substitution(entry, asked);
        if (rc != 0) return fail(rc);
      }
      // 12. The library record: shared, or made here.
      if (pdi) {
        if (copy) {
          copy->next = pdi->libopts_list;
          pdi->libopts_list = copy;
          copy = nullptr;
        }
      } else {
        fresh = static_cast<VC_PDI *>(allocate_from(g->pdi_pool, sizeof(VC_PDI), 0));
        if (!fresh) return fail(RC_NOMEM);
        memset(fresh, 0, sizeof *fresh);
        memcpy(fresh->eye_catcher, "VC_PDI", 7);
        fresh->path = system_copy(given.data(), given.size());
        if (!fresh->path) return fail(RC_NOMEM);
        fresh->path_len = static_cast<int32_t>(given.size());
        fresh->engine = engine_index;
        fresh->device_type = device;
        fresh->device_vector = row;
        fresh->access = device_access(device, asked & LASGN_ACCESS);
        if (fresh->access == 0) {
          access_substitution(entry, asked);
          return fail(RC_LIB_NOT_A_DIRECTORY);
        }
        // MVS libraries are told apart by their paths alone.
        if (!copy || !(copy->mvs_flags & 1)) hcStatPath(fresh->path, fresh->path_len, fresh->identity);
        if (webdav) fresh->flags |= PDI_WEBDAV;
        if (row && row->assign_library) {
          // The device reads its options while it sets up (a tape its
          // BLKSIZE); the record stays the copy's owner until it is bound.
          fresh->libopts_list = copy;
          rc = row->assign_library(fresh);
          fresh->libopts_list = nullptr;
          if (rc == RC_LIB_NOT_ACCESSIBLE) not_accessible_substitution(entry);
          if (rc != 0) return fail(rc);
        }
        fresh->libopts_list = copy;
        copy = nullptr;
        pdi = fresh;
      }
    }
  }

  // 13. Bind. A WORK assignment keeps its directory in the control block
  // (and, the first time, in the WORK option) only once it has succeeded.
  if (!work_dir.empty()) {
    if (char *copy_of_path = system_copy(work_dir.data(), work_dir.size())) {
      if (g->work_path) system_free(g->work_path, static_cast<size_t>(g->work_path_len) + 1);
      g->work_path = copy_of_path;
      g->work_path_len = static_cast<int32_t>(work_dir.size());
    }
    if (!g->work_pdi)
      wyrcset("WORK", 4, 0, 0, 0, work_dir.data(), static_cast<int32_t>(work_dir.size()), nullptr);
  }
  uint32_t out_flags = asked;
  if (!(out_flags & LASGN_ACCESS)) out_flags |= pdi->access ? pdi->access : LASGN_RANDOM;
  if (entry->lib_name[0] == ' ') vc_create_lname(entry);
  if (!reuse_name) ++pdi->refcount;
  entry->pdi = pdi;
  entry->flags = out_flags;
  if (!g->work_pdi && (asked & (LASGN_WORK | LASGN_IN_WORK)) == LASGN_WORK && is_main_image_task(entry->owner))
    g->work_pdi = pdi;
  if (asked & (LASGN_WORK | LASGN_IN_WORK)) pdi->flags |= PDI_WORK;
  if (fresh) {
    fresh->next = static_cast<VC_PDI *>(g->pdi_list);
    if (fresh->next) fresh->next->prev = fresh;
    fresh->prev = nullptr;
    g->pdi_list = fresh;
  }
  if (copy) wclpfre(copy);  // bound to the library it named: the copy has no record to hang in
  // Output left by writers that died, of members nobody may open again,
  // goes once someone who may update the library assigns it.
  if (pdi->device_type == HC_DEVICE_DISK && kept != RC_LIB_PATH_MISSING && may_update(entry, pdi, asked))
    hc_remove_stale_outputs(pdi);
  if (path) *path = pdi->path;
  if (path_length) *path_length = pdi->path_len;
  *flags = out_flags;
  return kept;
}

int32_t wcldasn(LibraryNameEntry *entry) {
  VC_GCB *g = vc_gcb();
  VC_PDI *pdi = entry ? entry->pdi : nullptr;
  if (!pdi || !g) return RC_LIB_DEASSIGN_NONE;
  --pdi->refcount;
  if (pdi->device_vector && pdi->device_vector->deassign_library) pdi->device_vector->deassign_library(pdi);
  for (vc_libopts **at = &pdi->libopts_list; *at; at = &(*at)->next) {
    vc_libopts *o = *at;
    if (o->owner == entry->owner && memcmp(o->lib_name, entry->lib_name, 8) == 0) {
      *at = o->next;
      wclpfre(o);
      break;
    }
  }
  if (pdi->refcount > 0) return 0;
  entry->pdi = nullptr;
  if (pdi->flags & PDI_DELETE_AT_END) return 0;  // removed at termination
  if (pdi->prev)
    pdi->prev->next = pdi->next;
  else
    g->pdi_list = pdi->next;
  if (pdi->next) pdi->next->prev = pdi->prev;
  if (g->work_pdi == pdi) g->work_pdi = nullptr;
  while (vc_libopts *o = pdi->libopts_list) {
    pdi->libopts_list = o->next;
    wclpfre(o);
  }
  free_record(pdi);
  return 0;
}

int32_t vc_work_entry(LibraryNameEntry *out) {
  if (!out) return RC_LIB_NOT_ASSIGNED;
  *out = LibraryNameEntry{};
  const VC_GCB *g = vc_gcb();
  auto *pdi = g ? static_cast<VC_PDI *>(g->work_pdi) : nullptr;
  if (!pdi) return RC_LIB_NOT_ASSIGNED;
  // Only the main image's own assignment becomes the session's work
  // library, so its task owns the name (and any options given with it).
  const GCB *gcb = v_global_gcb_anchor;
  memcpy(out->lib_name, "WORK    ", 8);
  out->owner = gcb && gcb->task_block ? gcb->task_block->kernel_task : nullptr;
  out->pdi = pdi;
  out->flags = LASGN_WORK | (pdi->access ? pdi->access : LASGN_RANDOM);
  return 0;
}

int32_t wclnext(VC_PDI **cursor) {
  if (!cursor) return RC_LIB_NULL_CURSOR;
  const VC_GCB *g = vc_gcb();
  *cursor = *cursor ? (*cursor)->next : (g ? static_cast<VC_PDI *>(g->pdi_list) : nullptr);
  return *cursor ? 0 : RC_LIB_WALK_END;
}

}  // extern "C"
