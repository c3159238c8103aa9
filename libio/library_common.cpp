// Library names in messages: edited by the main image's routine, and the
// substitution values the assignment codes carry.
#include "library_common.h"

#include <cstdlib>
#include <cstring>

#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "options_services.h"
#include "rc_libio.h"

namespace zyn::libio {

// Turns eight-byte library names into trimmed strings, into names for message substitution, and
// into environment variable lookups that yield a path. The three substitution functions all fetch
// the name through library_name_value, so a name-edit routine in the control block changes what
// each of them hands to wrmksub. Releasing a WORK lock is separate: it searches the linked list
// kept in the host state.
std::string trimmed_name(const char name[8]) {
  size_t n = 8;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\0')) --n;
  return std::string(name, n);
}

MemberRef library_name_value(const char name[8], void *owner) {
  MemberRef in{};
  memcpy(in.entry.lib_name, name, 8);
  in.entry.owner = owner;
  memset(in.type, ' ', sizeof in.type);
  const VC_GCB *g = vc_gcb();
  if (!g || !g->name_edit_routine) return in;
  using EditFn = void (*)(void *owner, const void *in, void *area);
  // The result starts as a copy of the input, so whatever the routine leaves alone keeps the
  // original name, owner and blank type.
  MemberRef out = in;
  reinterpret_cast<EditFn>(g->name_edit_routine)(owner, &in, &out);
  return out;
}

void access_substitution(const LibraryNameEntry *entry, uint32_t flags) {
  static const char kSeq[] = "SEQ     ", kRandom[] = "RANDOM  ";
  const MemberRef name = library_name_value(entry->lib_name, entry->owner);
  wrmksub(2, name.entry.lib_name, uint64_t{8}, (flags & 0x10) ? kSeq : kRandom, uint64_t{8});
}

void not_accessible_substitution(const LibraryNameEntry *entry) {
  static const char kZero[1] = {0};
  const MemberRef name = library_name_value(entry->lib_name, entry->owner);
  wrmksub(2, name.entry.lib_name, uint64_t{8}, kZero, uint64_t{1});
}

void name_substitution(const LibraryNameEntry *entry) {
  const MemberRef name = library_name_value(entry->lib_name, entry->owner);
  wrmksub(1, name.entry.lib_name, uint64_t{8});
}

bool environment_path(const LibraryNameEntry *entry, std::string *out, int32_t *rc) {
  const std::string name = entry ? trimmed_name(entry->lib_name) : std::string();
  // An all-blank name trims to an empty string, which is refused here without a lookup.
  const char *value = name.empty() || name == "USER" ? nullptr : getenv(name.c_str());
  if (!value) {
    *rc = RC_LIB_NOT_ASSIGNED;
    return false;
  }
  // A value of exactly 1024 bytes passes and 1025 is refused; *out is written only on success.
  if (strlen(value) > static_cast<size_t>(kLibraryPathMax)) {
    *rc = RC_LIB_PATH_TOO_LONG;
    return false;
  }
  out->assign(value);
  return true;
}

void release_work_lock(const std::string &lock_path) {
  const hc_state *s = hc_host_state();
  WorkLockRecord *previous = nullptr;
  // `previous` trails one record behind, so hc_free_wrk_lck gets the predecessor of the match, or
  // null when the match heads the list.
  for (auto *r = s ? static_cast<WorkLockRecord *>(s->work_locks) : nullptr; r; previous = r, r = r->next)
    if (static_cast<size_t>(r->lock_path_len) == lock_path.size() &&
        memcmp(r->lock_path, lock_path.data(), lock_path.size()) == 0) {
      hc_free_wrk_lck(r, r->owner, 1, previous);
      return;
    }
}

}  // namespace zyn::libio
