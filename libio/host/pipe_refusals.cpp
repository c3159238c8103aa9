// The slots of the device vector a pipe library cannot serve: a stream has
// no listing, no mode change, no truncation; deletes and renames do
// nothing, and its page sizes are bounded like a disk's.
#include "libio_host.h"
#include "pipe_internal.h"
#include "rc_libio.h"

using namespace zyn::libio;

namespace {

int32_t no_listing(const char *operation) { return pipe_failure(kPipeUnsupportedMessage, operation, "PIPE"); }

}  // namespace

extern "C" {

int32_t hc_pipe_change_omode(HC_FCB **, void *, int32_t, int32_t) { return RC_LIB_NO_MODE_CHANGE; }
int32_t hc_pipe_flush(HC_FCB *) { return 0; }
int32_t hc_pipe_truncate(HC_FCB *, int64_t) { return RC_LIB_NO_MODE_CHANGE; }
int32_t hc_pipe_delete_member(const char *, int32_t, MemberRef *, VC_PDI *) { return 0; }
int32_t hc_pipe_rename_member(const char *, int32_t, const char *, int32_t, VC_PDI *) { return 0; }
int32_t hc_pipe_open_library(LibraryNameEntry *, void **) { return no_listing("DIRECTORY OPEN"); }
int32_t hc_pipe_read_library(void *, char *, int32_t *) { return no_listing("DIRECTORY READ"); }
int32_t hc_pipe_close_library(void *, uint32_t) { return no_listing("DIRECTORY CLOSE"); }

int32_t hc_pipe_member_titles(VC_DIR *, void **columns) {
  if (columns) *columns = nullptr;
  return 0;
}

int32_t hc_pipe_member_data(VC_DIR *, const char *, int32_t, void **columns) {
  if (columns) *columns = nullptr;
  return 0;
}

int32_t hc_pipe_vfparms(VC_PDI *, int32_t *bounds, MemberRef **) {
  if (!bounds) return RC_LIB_HOST_FAILURE;
  static constexpr int32_t kBounds[5] = {1024, 0x7FFFE000, 8192, 65536, 8192};
  for (int i = 0; i < 5; ++i) bounds[i] = kBounds[i];
  return 0;
}

}  // extern "C"
