// A member's temporary output file left by a writer that died: the file
// "<member file>.lck" that no process holds any more. A live writer holds it
// locked exclusively through the lock manager (in this process as between
// processes), so a lock that can be had means nobody will finish it.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "disk_internal.h"
#include "kernelhelp_paths.h"
#include "libio_internal.h"
#include "libio_services.h"

using namespace zyn::libio;

namespace {

constexpr int32_t kUnlockedWriters = 1;  // FILELOCKS NONE
constexpr char kOutputSuffix[] = ".lck";

// Whether writers of this library hold locks that tell a live one.
bool writers_lock(const VC_PDI *pdi) {
  if (pdi->flags & PDI_WORK) return false;  // WORK members are written unlocked
  int32_t mode = pdi->libopts_list ? pdi->libopts_list->filelocks : 0;
  if (!mode) {
    const hc_state *s = hc_host_state();
    mode = s ? s->filelocks_mode : 0;
  }
  return mode != kUnlockedWriters;
}

}  // namespace

extern "C" int32_t hc_remove_stale_output(VC_PDI *pdi, const char *member_path, int32_t length) {
  if (!pdi || !member_path || length <= 0 || pdi->device_type != HC_DEVICE_DISK || !writers_lock(pdi)) return 0;
  const std::string path = std::string(member_path, static_cast<size_t>(length)) + kOutputSuffix;
  if (path.size() > static_cast<size_t>(kPathCapacity)) return 0;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  void *handle = nullptr;
  int32_t holder = 0;
  if (hc_disk_lock_file(path.data(), static_cast<int32_t>(path.size()), &handle, &holder) != 0) return 0;
  // Held now by this open alone: nobody else is writing it.
  zyn::kernelhelp::PathWalk walk;
  const bool removed = zyn::kernelhelp::path_remove(path.c_str(), false, &walk) == 0;
  if (removed && resource_trace_on()) resource_trace(kTraceDeleted, path.c_str(), nullptr);
  hc_disk_unlock_file(handle, path.c_str());
  return removed ? 1 : 0;
}
