// A member's temporary output file left by a writer that died: the file
// "<member file>.lck" that no process holds any more. A live writer holds it
// locked exclusively through the lock manager (in this process as between
// processes), so a lock that can be had means nobody will finish it.
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "disk_internal.h"
#include "kernelhelp_paths.h"
#include "libio_internal.h"
#include "libio_services.h"
#include "tasks_sem.h"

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

// Whether an open of this process writes `staged` (its output file).
bool written_here(const VC_PDI *pdi, const std::string &staged) {
  for (const WCPF *f = pdi->wcpf_list; f; f = f->next)
    if (f->temp_path && f->temp_len == static_cast<int32_t>(staged.size()) &&
        memcmp(f->temp_path, staged.data(), staged.size()) == 0)
      return true;
  return false;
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
  if (removed) task_log("NOTE: Removed %s, the temporary output file of a writer that ended without finishing it.",
                        path.c_str());
  return removed ? 1 : 0;
}

extern "C" int32_t hc_remove_stale_outputs(VC_PDI *pdi) {
  if (!pdi || !pdi->path || pdi->path_len <= 0 || pdi->device_type != HC_DEVICE_DISK || !writers_lock(pdi)) return 0;
  const std::string directory(pdi->path, static_cast<size_t>(pdi->path_len));
  std::vector<std::string> members;
  if (DIR *d = opendir(directory.c_str())) {
    constexpr size_t kSuffix = sizeof kOutputSuffix - 1;
    while (const dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= kSuffix || name.compare(name.size() - kSuffix, kSuffix, kOutputSuffix) != 0) continue;
      const std::string member = name.substr(0, name.size() - kSuffix);
      const size_t dot = member.rfind('.');
      if (dot == std::string::npos || dot == 0 ||
          vc_extension_to_engine(member.data() + dot + 1, static_cast<int32_t>(member.size() - dot - 1)) < 0)
        continue;
      members.push_back(directory + "/" + member);
    }
    closedir(d);
  }
  // As a member open does it, under the library's semaphore, and never the
  // output a writer of this process is making (it may take no lock: its
  // library may have been assigned under FILELOCKS NONE).
  vtsgt(&pdi->pdi_sem, SEM_EXCLUSIVE);
  int32_t removed = 0;
  for (const std::string &m : members) {
    if (written_here(pdi, m + kOutputSuffix)) continue;
    removed += hc_remove_stale_output(pdi, m.data(), static_cast<int32_t>(m.size()));
  }
  vtsfr(&pdi->pdi_sem);
  return removed;
}
