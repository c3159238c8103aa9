// Updates the server did not take. The local copy of a member is the name
// every open of it downloads into, so a copy left there is lost at the next
// open; it goes under a name of its own in the folder "unsaved" of the
// library's cache instead, a name no server file can have (a member's has
// a type extension after a dot; "unsaved" has none), and the log says where.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/disk_internal.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "webdav_internal.h"

namespace zyn::libio::webdav {
namespace {

constexpr char kUnsavedFolder[] = "unsaved";
// Names tried for one member's copies before giving up.
constexpr int kNamesTried = 1000;

// The name of the folder of kept copies in the library's cache.
bool unsaved_path(const VC_PDI *pdi, std::string *out) {
  const char *cache = nullptr;
  int32_t length = 0;
  if (hc_webdav_local_cache(const_cast<VC_PDI *>(pdi), &cache, &length) != 0 || !cache || length <= 0) return false;
  *out = std::string(cache, static_cast<size_t>(length)) + "/" + kUnsavedFolder;
  return true;
}

// That folder, made when missing; the user's own.
bool unsaved_folder(const VC_PDI *pdi, std::string *out) {
  if (!unsaved_path(pdi, out)) return false;
  if (mkdir(out->c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = open(out->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool own = fstat(fd, &st) == 0 && st.st_uid == geteuid() && !(st.st_mode & 077);
  close(fd);
  return own;
}

}  // namespace

void forget_unsaved_folder(const VC_PDI *pdi) {
  std::string folder;
  if (unsaved_path(pdi, &folder)) rmdir(folder.c_str());
}

void keep_unsaved_copy(const WCPF *f, const std::string &local, bool still_read) {
  if (!f || local.empty()) return;
  std::string folder, kept;
  if (unsaved_folder(f->pdi, &folder)) {
    const std::string name = last_component(local.data(), static_cast<int32_t>(local.size()));
    for (int n = 0; n < kNamesTried && kept.empty(); ++n) {
      const std::string candidate = folder + "/" + name + (n ? "." + std::to_string(n) : "");
      // A second name for the same file: the readers keep theirs.
      if (link(local.c_str(), candidate.c_str()) == 0) kept = candidate;
      else if (errno != EEXIST) break;
    }
  }
  if (!kept.empty() && !still_read) unlink(local.c_str());
  // Not kept apart: the copy is still where it was, and the log says so.
  if (kept.empty()) kept = local;
  log_message_texts(kLibMessageSet, kUpdateKeptMessage, shown_member(f->member_ref).c_str(),
                    kept.c_str());
}

}  // namespace zyn::libio::webdav
