// The host side of library assignment: which device a path is (disk,
// tape drive, pipe or socket) and the device part of the engine test.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "extio_tape_device.h"
#include "libio_host.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "bag_tokens.h"
#include "rc_libio.h"

namespace {

constexpr int32_t kDevicePathMax = 1024;
// What hclbinq answers when the directory is to be listed.
constexpr int32_t kHostListsTheDirectory = 2059;

bool sequential_or_blank(const char *engine) {
  return !engine || engine[0] == ' ' || memcmp(engine, "ZYNV7SEQ", 8) == 0 || memcmp(engine, "ZYNV6SEQ", 8) == 0;
}

// The device of a path by its file type: 0 disk, 1 tape drive, 2 pipe or
// socket; -1 when it cannot be stat'ed.
int32_t device_of_path(const char *path, int32_t length) {
  const std::string p(path, static_cast<size_t>(length < kDevicePathMax ? length : kDevicePathMax));
  if (zyn_tape_is_device(p.c_str())) return HC_DEVICE_TAPE;
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return -1;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return HC_DEVICE_PIPE;
  if (S_ISCHR(st.st_mode)) return HC_DEVICE_TAPE;
  return HC_DEVICE_DISK;
}

// A bag with an option beginning "MVS" names a library whose engine its
// path cannot tell: the engine is left as it is and the path not looked at.
bool bag_names_mvs(const void *bag) {
  if (!bag) return false;
  const char *text = static_cast<const char *>(bag);
  zyn::libio::BagTokens tokens(text, strlen(text));
  while (tokens.next())
    if (tokens.begins("MVS")) return true;
  return false;
}

}  // namespace

extern "C" {

int32_t hc_device(const char *path, int32_t length, const char *engine, vc_libopts *options, uint32_t,
                  int32_t *device_type) {
  if (!device_type) return RC_LIB_HOST_FAILURE;
  if (options && options->mvsdatalib == 4) {
    // Data libraries are served by their module, loaded into row 4.
    *device_type = HC_DEVICE_MVS;
    const int32_t rc = hc_mvs_load_module(&hc_vector[HC_DEVICE_MVS]);
    if (rc == 0) options->mvs_flags |= 1;
    return rc;
  }
  if (*device_type == HC_DEVICE_WEBDAV) return 0;
  if (!path || length < 0) {
    *device_type = HC_DEVICE_DISK;
    return 0;
  }
  const int32_t device = device_of_path(path, length);
  // Tapes and pipes are read and written in order only: a random engine
  // on them would read an empty member and fail its writer part way.
  if ((device == HC_DEVICE_TAPE || device == HC_DEVICE_PIPE) && !sequential_or_blank(engine)) {
    *device_type = -1;
    return RC_LIB_NOT_A_DIRECTORY;
  }
  *device_type = device < 0 ? HC_DEVICE_DISK : device;
  return 0;
}

int32_t hclbinq(LibraryNameEntry *, const char *path, int32_t length, char *engine, void *bag) {
  if (bag_names_mvs(bag)) return 0;
  const int32_t device = path && length >= 0 ? device_of_path(path, length) : -1;
  if (device == HC_DEVICE_TAPE || device == HC_DEVICE_PIPE) {
    const VC_GCB *g = vc_gcb();
    if (g && engine) memcpy(engine, g->seq_engine, 8);
    return 0;
  }
  return kHostListsTheDirectory;
}

int32_t hc_access(VC_PDI *pdi) {
  constexpr uint32_t kSequential = LASGN_SEQ, kRandom = LASGN_RANDOM;
  switch (pdi->device_type) {
    case HC_DEVICE_DISK:
    case HC_DEVICE_WEBDAV:
    case HC_DEVICE_MVS:
      if (!(pdi->access & (kSequential | kRandom))) pdi->access |= kRandom;
      return 0;
    case HC_DEVICE_TAPE:
    case HC_DEVICE_PIPE:
      // These devices can only be read in order.
      pdi->access |= kSequential;
      return pdi->access & kRandom ? -1 : 0;
    default:
      return -1;
  }
}

}  // extern "C"
