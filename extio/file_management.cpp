// File management services of modules: delete the file of a logical name,
// remove, rename and copy host files by physical name. The host answers
// (errno values and the host layer's codes) become return codes here, with
// the names as substitution values.
#include <cerrno>
#include <cstring>

#include "extio_host.h"
#include "extio_names.h"
#include "file_options.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_identity.h"
#include "xio_internal.h"

using namespace zyn::extio;

namespace {

// The services here follow one chain: get a host path, ask the host what is there, ask htchauth
// for the right to touch it, then make a single host call whose answer picks the return code.
// wxdelet takes its path from an assigned logical name, while the other three expand the caller's
// text through Expanded. Since the checks come before the host call, a refused request leaves the
// disk as it was.
constexpr int32_t kAuthorityRead = 1, kAuthorityWrite = 2;

// A physical name expanded (home folder, root, environment), or why not.
struct Expanded {
  // Owned by this object once set: the destructor hands it back together with its length, so
  // neither may be changed in between. The object must not be copied, or both copies would free
  // the same text.
  char *text = nullptr;
  int32_t length = 0;
  ~Expanded() {
    if (text) hx_expand_path_free(text, length, nullptr);
  }
  // The tests stop at the first failure, so a null or empty name never reaches the host layer.
  // After false, the text must not be used.
  bool of(const char *name, int32_t n) {
    return name && n > 0 && hxfvalid(name, n) == 0 && hx_expand_path(name, n, &text, &length, nullptr) == 0;
  }
};

// Tests the name as the caller wrote it, before expansion: a pattern is refused, while a star
// behind a backslash passes.
bool plain_name(const char *name, int32_t n) { return name && n > 0 && !has_unescaped_wildcard(name, n); }

}  // namespace

extern "C" {

int32_t wxdelet(const char *name, REB *reb) {
  if (!name) return RC_XIO_NULL_ARGUMENT;
  // Eight bytes leave no room for a terminator after a full name, so this is a fixed-length field
  // and not a C string.
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindOwnReb);
  // The second, climbing search only chooses the error: a name found that way is reported as the
  // parent's and its file is left alone.
  if (!e) return name_not_assigned(upper, vx_find_lname(upper, reb, kFindClimb) ? RC_XIO_PARENT_NAME : RC_XIO_NOT_ASSIGNED);
  if (e->device != kXioDeviceDisk) return RC_XIO_BAD_DEVICE;
  // Exactly one path is accepted, so a concatenation is refused whole instead of losing its first
  // file.
  if (!e->pfi || e->pfi->count != 1) return RC_XIO_PATH_TOO_LONG;
  const char *path = e->pfi->paths[0];
  const int32_t length = e->pfi->lengths[0];
  if (has_unescaped_wildcard(path, length)) return RC_XIO_PATH_TOO_LONG;
  if (htchauth(path, length, kAuthorityWrite, reb) != 0)
    return with_length_and_text(RC_XIO_NO_ACCESS, e->phys, e->phys_len);
  switch (hx_disk_delete(path, length)) {
    case 0: return 0;
    case ENOENT: return with_length_and_text(RC_XIO_FILE_MISSING, e->phys, e->phys_len);
    case EACCES: return with_length_and_text(RC_XIO_NO_ACCESS, e->phys, e->phys_len);
    // POSIX lets a host report a directory that still has entries by either of two codes, so both
    // give the same answer.
    case EEXIST: case kHxNotEmpty: return with_length_and_text(RC_XIO_NOT_EMPTY, e->phys, e->phys_len);
    default: return with_length_and_text(RC_XIO_NOT_DELETED, e->phys, e->phys_len);
  }
}

int32_t wxremov(const char *name, int32_t length, REB *reb) {
  Expanded path;
  if (!path.of(name, length)) return RC_XIO_PATH_TOO_LONG;
  const int32_t kind = hx_disk_path_isdir(path.text, path.length);
  if (kind == ENOENT) return with_length_and_text(RC_XIO_FILE_MISSING, name, length);
  if (kind == EACCES) return with_length_and_text(RC_XIO_NO_ACCESS, name, length);
  // Both 0 (a directory) and ENOTDIR (something else that exists) go on to the delete. The
  // messages carry the caller's spelling, not the expanded path.
  if (kind != 0 && kind != ENOTDIR) return RC_XIO_PATH_TOO_LONG;
  if (htchauth(path.text, path.length, kAuthorityWrite, reb) != 0)
    return with_length_and_text(RC_XIO_NO_ACCESS, name, length);
  switch (hx_disk_delete(path.text, path.length)) {
    case 0: return 0;
    case EACCES: return with_length_and_text(RC_XIO_NO_ACCESS, name, length);
    case EEXIST: case kHxNotEmpty: return with_length_and_text(RC_XIO_NOT_EMPTY, name, length);
    default: return RC_XIO_HOST_FAILURE;
  }
}

int32_t wxrenam(const char *old_name, int32_t old_length, const char *new_name, int32_t new_length, REB *reb) {
  if (!plain_name(old_name, old_length) || !plain_name(new_name, new_length)) return RC_XIO_PATH_TOO_LONG;
  Expanded from, to;
  if (!from.of(old_name, old_length) || !to.of(new_name, new_length)) return RC_XIO_PATH_TOO_LONG;
  const int32_t old_kind = hx_disk_is_dir(from.text, from.length);
  if (old_kind == EACCES) return with_length_and_text(RC_XIO_NO_ACCESS, old_name, old_length);
  if (old_kind != 0 && old_kind != ENOTDIR) return RC_XIO_PATH_TOO_LONG;
  const int32_t new_kind = hx_disk_is_dir(to.text, to.length);
  if (new_kind == 0 || new_kind == ENOTDIR) {
    // An existing target must be of the source's kind: with a directory as source (0) and a plain
    // file as target (ENOTDIR) the rename stops here.
    if (new_kind != old_kind) return RC_XIO_BAD_TYPE;
    if (htchauth(from.text, from.length, kAuthorityWrite, reb) != 0)
      return with_length_and_text(RC_XIO_NO_ACCESS, old_name, old_length);
    // An existing target is about to be replaced, so write authority is needed on it as well as on
    // the source.
    if (htchauth(to.text, to.length, kAuthorityWrite, reb) != 0)
      return with_length_and_text(RC_XIO_NO_ACCESS, new_name, new_length);
  } else if (new_kind == ENOENT) {
    if (htchauth(from.text, from.length, kAuthorityWrite, reb) != 0)
      return with_length_and_text(RC_XIO_NO_ACCESS, old_name, old_length);
  } else if (new_kind == EACCES) {
    return with_length_and_text(RC_XIO_NO_ACCESS, new_name, new_length);
  } else {
    return RC_XIO_PATH_TOO_LONG;
  }
  switch (hx_disk_rename(from.text, from.length, to.text, to.length)) {
    case 0: return 0;
    case EACCES: return with_length_and_text(RC_XIO_NO_ACCESS, old_name, old_length);
    case kHxNotEmpty: return with_length_and_text(RC_XIO_NOT_EMPTY, new_name, new_length);
    default: return RC_XIO_HOST_FAILURE;
  }
}

int32_t wxcopy(const char *source, int32_t source_length, const char *target, int32_t target_length, REB *reb) {
  if (!plain_name(source, source_length) || !plain_name(target, target_length)) return RC_XIO_HOST_FAILURE;
  Expanded from, to;
  if (!from.of(source, source_length) || !to.of(target, target_length)) return RC_XIO_HOST_FAILURE;
  const int32_t target_kind = hx_disk_is_dir(to.text, to.length);
  // The target may be new or an existing non-directory. Unlike the other services, this one
  // answers every failure with the same code and no names.
  if (target_kind != ENOENT && target_kind != ENOTDIR) return RC_XIO_HOST_FAILURE;
  if (hx_disk_is_dir(from.text, from.length) != ENOTDIR) return RC_XIO_HOST_FAILURE;
  if (htchauth(from.text, from.length, kAuthorityRead, reb) != 0) return RC_XIO_HOST_FAILURE;
  // The caller must be allowed to write the target, or its folder when the
  // target is new.
  if (target_kind == ENOTDIR) {
    if (htchauth(to.text, to.length, kAuthorityWrite, reb) != 0) return RC_XIO_HOST_FAILURE;
  } else {
    // The lengths go in as the room of each buffer and come back as the lengths of the parts; the
    // extra byte is outside that room. Only the folder part is used afterwards.
    char folder[kHxPathMax + 1], name[kHxPathMax + 1], extension[kHxPathMax + 1];
    int32_t folder_length = kHxPathMax, name_length = kHxPathMax, extension_length = kHxPathMax;
    if (hx_split_path(to.text, to.length, folder, &folder_length, name, &name_length, extension,
                      &extension_length) != 0 ||
        htchauth(folder, folder_length, kAuthorityWrite, reb) != 0)
      return RC_XIO_HOST_FAILURE;
  }
  return hx_disk_copy(from.text, from.length, to.text, to.length) == 0 ? 0 : RC_XIO_HOST_FAILURE;
}

}  // extern "C"
