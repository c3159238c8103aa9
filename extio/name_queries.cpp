// Questions about logical names: is a name assigned (wxexst2), assigned or
// assignable from an environment variable that holds a path (wxexstl), does
// its file exist (wxexstp); and the physical name of an assigned name.
#include <cstring>

#include "extio_host.h"
#include "extio_names.h"
#include "host/host_internal.h"
#include "options_services.h"
#include "rc_extio.h"
#include "util_services.h"
#include "util_strings.h"
#include "xio_internal.h"

namespace zyn::extio {
namespace {

constexpr char kRootReference[] = "!ZYNROOT";
constexpr int32_t kRootLength = sizeof kRootReference - 1;

int32_t not_assigned(const char *name) { return name_not_assigned(name, RC_XIO_NO_ASSIGNMENT); }

// A value that names a path: "/", "~" or "(" first, or "!ZYNROOT" alone or
// followed by "/" in any case; in a double-byte session also a value that
// begins with a double-byte character.
bool names_a_path(const char *value, int32_t length) {
  if (length <= 0) return false;
  if (value[0] == '/' || value[0] == '~' || value[0] == '(') return true;
  if (length >= kRootLength && wzbcup(value, kRootReference, kRootLength) == 0 &&
      (length == kRootLength || value[kRootLength] == '/'))
    return true;
  return vz_byte_class(value, 0) == kDoubleByteClass;
}

// A "*", "?" or "[" after an even number of backslashes (none included);
// bytes of double-byte characters are neither.
bool has_wildcard(const char *path, int32_t length) {
  int32_t backslashes = 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = path[i];
    const bool special = c == '\\' || c == '*' || c == '?' || c == '[';
    if (special && vz_byte_class(path, i) == kDoubleByteClass) {
      backslashes = 0;
      continue;
    }
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if ((c == '*' || c == '?' || c == '[') && backslashes % 2 == 0) return true;
    backslashes = 0;
  }
  return false;
}

bool file_exists(const char *path, int32_t length) {
  if (!has_wildcard(path, length)) return hx_disk_exist(path, length, nullptr) == 0;
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  int32_t count = 0;
  void *record = nullptr;
  if (hx_match_wildpath(path, length, &paths, &lengths, &count, &record) != 0) return false;
  hx_match_wildpath_free(paths, lengths, count, record);
  return count > 0;
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t wxexst2(const char *name, REB *reb) {
  if (!name) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  return vx_find_lname(upper, reb, kFindClimb) ? 0 : not_assigned(upper);
}

int32_t wxexstl(char *name, REB *reb) {
  if (!name) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  if (vx_find_lname(upper, reb, kFindClimb)) return 0;
  if (wxvalid(upper) != 0) return not_assigned(upper);
  int32_t variable_length = 0;
  while (variable_length < 8 && upper[variable_length] != ' ') ++variable_length;
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return not_assigned(upper);
  char *value = scratch->buffers[0];
  int32_t length = 0;
  if (wzosvar(upper, variable_length, value, scratch->sizes[0] - 1, &length) != 0 || length <= 0 ||
      !names_a_path(value, length))
    return not_assigned(upper);
  // Assigned where the main image's names live, whichever REB asked.
  REB *target = kernel_reb();
  if (!target) target = reb;
  if (int32_t rc = wxasgn(upper, target, "DISK    ", value, length, nullptr)) return rc;
  if (LogicalName *e = own_name(target, upper)) e->lflags |= kNameImplicit;
  return 0;
}

int32_t wxexstp(const char *name, REB *reb) {
  if (!name) return RC_XIO_NULL_ARGUMENT;
  char upper[8];
  upper8(upper, name);
  LogicalName *e = vx_find_lname(upper, reb, kFindClimb);
  if (!e) return name_not_assigned(upper, RC_XIO_NOT_ASSIGNED);
  if (e->device != kXioDeviceDisk) {
    wrmksub(1, e->phys, static_cast<uint64_t>(e->phys_len));
    return RC_XIO_NOT_DISK;
  }
  const char *path = e->pfi && e->pfi->count > 0 ? e->pfi->paths[0] : "";
  const int32_t length = e->pfi && e->pfi->count > 0 ? e->pfi->lengths[0] : 0;
  if (file_exists(path, length)) return 0;
  wrmksub(1, path, static_cast<uint64_t>(length));
  return RC_XIO_FILE_MISSING;
}

}  // extern "C"
