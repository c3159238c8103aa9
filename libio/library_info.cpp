// Host facts about an assigned library: its path (wclinfo).
#include <cstring>

#include "libio_records.h"
#include "libio_services.h"
#include "rc_libio.h"

namespace {
// Copies an assigned library's path to the caller, taking the control block's work path for
// flagged names when it exists and the entry's own path otherwise.
constexpr uint32_t kWorkLibraryName = 0x800;  // library name flag: the WORK library
}  // namespace

extern "C" int32_t wclinfo(LibraryNameEntry *entry, char *buffer, int32_t *length) {
  if (!entry || !length) return RC_LIB_NOT_ASSIGNED;
  const VC_GCB *g = vc_gcb();
  const char *path = nullptr;
  int32_t n = 0;
  if ((entry->flags & kWorkLibraryName) && g && g->work_path) {
    path = g->work_path;
    n = g->work_path_len;
  } else if (entry->pdi) {
    path = entry->pdi->path;
    n = entry->pdi->path_len;
  } else {
    return RC_LIB_NOT_ASSIGNED;
  }
  // The capacity is saved before *length receives the needed size, so a caller refused for a short
  // buffer learns how much to supply.
  const int32_t capacity = *length;
  *length = n;
  if (capacity < n || (n > 0 && !buffer)) return RC_LIB_PATH_BUFFER_SHORT;
  if (n > 0) memcpy(buffer, path, static_cast<size_t>(n));
  return 0;
}
