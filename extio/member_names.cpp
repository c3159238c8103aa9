// Host file names of members (wxname: a directory, a member name and the
// extension of its file type joined into a path) and the split of a
// physical name into its directory and its last component (wxname2). Both
// work in the running task's path scratch buffers: the lower-cased member
// in the first, the extensions in the second and third.
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "extio_host.h"
#include "extio_names.h"
#include "host/host_internal.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "tasks_traceback.h"
#include "util_services.h"
#include "xio_internal.h"
#include "options_services.h"

namespace zyn::extio {
namespace {

constexpr int32_t kMemberNameRoom = kHxPathMax;  // 1,024 bytes, NUL included

// The supervisor's debug switch (the text the day option left).
bool debug_switch_on() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->day_option_text && g->day_option_text[0];
}

}  // namespace
}  // namespace zyn::extio

using namespace zyn::extio;

extern "C" {

int32_t wxname(char *out, int32_t *out_length, const char *member, int32_t member_length, const char *type,
               const char *directory, int32_t directory_length) {
  if (!out || !out_length) return RC_XIO_NULL_ARGUMENT;
  if (!member || member_length == 0 || member[0] == '\0') return RC_XIO_NO_NAME;
  const bool lower_asked = member_length < 0;
  if (member_length == INT32_MIN) return RC_XIO_PATH_TOO_LONG;
  int32_t name_length = lower_asked ? -member_length : member_length;

  // The directory.
  int32_t dl = 0;
  if (directory && directory_length != 0) {
    if (directory_length == -1) {
      if (debug_switch_on()) {
        printf("\n%s when passed to %s\n", "WXNAME DIRL IS -1", "wxname");
        fflush(stdout);
        vttrcbk(reinterpret_cast<void *>(1), nullptr, 0, nullptr, 0, 0);
      }
      directory_length = static_cast<int32_t>(strnlen(directory, kHostPathBuffer));
    }
    if (directory_length < 0 || hxfvalid(directory, directory_length) != 0) {
      wrmksub(1, directory, static_cast<uint64_t>(directory_length < 0 ? 0 : directory_length));
      return RC_XIO_BAD_DIRECTORY;
    }
    dl = directory_length;
    while (dl > 0 && directory[dl - 1] == ' ') --dl;
    while (dl > 1 && directory[dl - 1] == '/') --dl;
  }

  // The member's own extension, or its file type's.
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return RC_NOMEM;
  char *own = scratch->buffers[1];
  int32_t own_length = scratch->sizes[1];
  if (hx_split_path(member, name_length, nullptr, nullptr, nullptr, nullptr, own, &own_length) != 0)
    return RC_XIO_HOST_FAILURE;
  const char *extension = nullptr;
  int32_t extension_length = 0;
  int32_t flags = 0;
  if (own_length == 0 && type) {
    char *from_type = scratch->buffers[2];
    extension_length = scratch->sizes[2];
    if (file_type_extension(type, from_type, &extension_length, &flags) != 0) return RC_XIO_PATH_TOO_LONG;
    if (flags & 2) return RC_XIO_BAD_TYPE;
    extension = from_type;
  }
  if (int64_t{name_length} + dl + extension_length + 2 > kMemberNameRoom) return RC_XIO_PATH_TOO_LONG;

  // A lower-cased copy when asked for and the type wants it.
  const char *name = member;
  if (lower_asked && (flags & 1)) {
    if (name_length > scratch->sizes[0]) return RC_XIO_PATH_TOO_LONG;
    memcpy(scratch->buffers[0], member, static_cast<size_t>(name_length));
    wzstrlo(scratch->buffers[0], name_length);
    name = scratch->buffers[0];
  }
  char *result = out;
  int32_t length = 0;
  if (hx_build_path(directory, dl, name, name_length, extension, extension_length, &result, &length, nullptr) != 0)
    return RC_XIO_PATH_TOO_LONG;
  *out_length = length;
  return 0;
}

int32_t wxname2(char *name, int32_t *name_length, const char *physical, int32_t length, char *directory,
                int32_t *directory_length) {
  if (!physical || length <= 0) return RC_XIO_PATH_TOO_LONG;
  if (!name || !name_length || !directory || !directory_length) return RC_XIO_NULL_ARGUMENT;
  HostTaskBlock *scratch = running_path_scratch();
  if (!scratch) return RC_NOMEM;
  int32_t n = kMemberNameRoom, d = kMemberNameRoom;
  char *extension = scratch->buffers[1];
  int32_t e = scratch->sizes[1];
  if (hx_split_path(physical, length, directory, &d, name, &n, extension, &e) != 0) return RC_XIO_PATH_TOO_LONG;
  if (e > 0) {
    if (n + 1 + e > kMemberNameRoom) return RC_XIO_PATH_TOO_LONG;
    name[n++] = '.';
    memcpy(name + n, extension, static_cast<size_t>(e));
    n += e;
  }
  *name_length = n;
  *directory_length = d;
  return 0;
}

}  // extern "C"
