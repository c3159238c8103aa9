// The session's work library: a directory named after this process and
// host under the WORK location, made new or taken over from an earlier
// session of the same user, and held by a locked lock file ("zyn.lck")
// for the life of the process so that the sweeper and other sessions pass
// it by. Also the time stamp at termination and the path modules ask for.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "base_pool_calls.h"
#include "disk_internal.h"
#include "extio_host.h"
#include "extio_services.h"
#include "kernelhelp_paths.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_libraries.h"
#include "libio_services.h"
#include "library_common.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "tasks_identity.h"

using namespace zyn::libio;

namespace {

constexpr char kWorkPrefix[] = "ZYN_work";
constexpr int32_t kWorkPrefixLength = 8, kCounterOffset = 8, kPidOffset = 12, kHostOffset = 21;
constexpr int32_t kShortestWorkName = 19;
constexpr int32_t kWorkPathMax = 1024;
constexpr uint32_t kLastCounter = 0xFFFE;
constexpr int32_t kCounterSteps = 65535;
constexpr int32_t kWorkFilelocksNone = 1, kWorkFilelocksFail = 2;
constexpr int32_t kWorkMessageSet = 17, kNoLockMessage = 120, kSystemErrorMessage = 121, kNewWorkMessage = 122;
constexpr char kLockName[] = "zyn.lck";

HcHostNameFn g_host_name = ::gethostname;
int32_t g_counter_seed = -1;  // tests: the first counter instead of the clock's

int32_t filelocks_mode() {
  const hc_state *s = hc_host_state();
  return s ? s->filelocks_mode : 0;
}

// The host name as work names carry it: at most 255 bytes.
std::string work_host_name() {
  char name[256] = {};
  if (g_host_name(name, sizeof name) != 0) return "LocalHost";
  name[255] = '\0';
  return name;
}

void put_counter(char *at, uint32_t counter) {
  char digits[5];
  snprintf(digits, sizeof digits, "%04X", counter & 0xFFFF);
  memcpy(at, digits, 4);
}

uint32_t next_counter(uint32_t counter) { return counter >= kLastCounter ? 0 : counter + 1; }

// Message 17/121: the path and the system's error text.
void system_error_message(const std::string &path, int error) {
  log_message_texts(kWorkMessageSet, kSystemErrorMessage, path.c_str(), strerror(error));
}

// The code of a lock file open that failed with errno `e`.
int32_t lock_code(const LibraryNameEntry *entry, const std::string &directory, int e) {
  switch (e) {
    case ENOENT: return RC_LIB_LIBRARY_MISSING;
    case EAGAIN: {
      MemberRef member{};
      member = library_name_value(entry->lib_name, entry->owner);
      member.entry.pdi = entry->pdi;
      member.entry.flags = entry->flags;
      member.name_len = 3;
      memcpy(member.name, "zyn", 3);
      memcpy(member.type, "lck     ", 8);
      static const char kInput[] = "Input   ", kOther[] = "another process";
      wrmksub(3, kInput, uint64_t{8}, &member, uint64_t{sizeof member}, kOther, uint64_t{sizeof kOther - 1});
      return RC_LIB_LOCKED;
    }
    case ENOMEM: return RC_NOMEM;
    case EACCES: case EFAULT: name_substitution(entry); return RC_LIB_NOT_ACCESSIBLE;
    case ENOSPC: name_substitution(entry); return RC_LIB_NO_SPACE;
    default: system_error_message(directory, e); return RC_LIB_HOST_FAILURE;
  }
}

// True when the process named in a work directory's name runs on this
// host (this process included).
bool owner_running(const std::string &name, const std::string &host) {
  if (name.size() < static_cast<size_t>(kHostOffset) || name[kHostOffset - 1] != '_') return false;
  if (name.compare(kHostOffset, std::string::npos, host) != 0) return false;
  unsigned long pid = 0;
  for (int i = kPidOffset; i < kPidOffset + 8; ++i) {
    const char c = name[static_cast<size_t>(i)];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    pid = pid * 16 + static_cast<unsigned long>(digit);
  }
  if (pid == 0 || pid > 0x7FFFFFFF) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

struct WorkCandidate {
  int64_t change_time;
  std::string path;
  std::string name;
};

}  // namespace

extern "C" {

HcHostNameFn hc_swap_host_name_fn(HcHostNameFn fn) {
  HcHostNameFn old = g_host_name;
  g_host_name = fn ? fn : ::gethostname;
  return old;
}

void hc_set_work_counter_seed(int32_t seed) { g_counter_seed = seed; }

int32_t hc_work_name(uint32_t counter, char *out) {
  char head[kHostOffset + 1];
  snprintf(head, sizeof head, "%s%04X%08X_", kWorkPrefix, counter & 0xFFFF,
           static_cast<unsigned>(getpid()));
  const std::string host = work_host_name();
  memcpy(out, head, kHostOffset);
  memcpy(out + kHostOffset, host.data(), host.size());
  out[kHostOffset + host.size()] = '\0';
  return kHostOffset + static_cast<int32_t>(host.size());
}

int32_t split_work(char *path, int32_t *length) {
  char directory[kWorkPathMax + 1], name[kWorkPathMax + 1], extension[kWorkPathMax + 1];
  int32_t dn = 0, nn = 0, en = 0;
  const int32_t rc = hx_split_path(path, *length, directory, &dn, name, &nn, extension, &en);
  if (rc != 0) return rc;
  memcpy(path, directory, static_cast<size_t>(dn));
  *length = dn;
  return 0;
}

int32_t update_lock_list(LibraryNameEntry *entry, void **lock_file, const char *lock_path, int32_t length) {
  hc_state *s = hc_host_state();
  auto *r = s && s->work_lock_pool
                ? static_cast<WorkLockRecord *>(allocate_from(s->work_lock_pool, sizeof(WorkLockRecord), 0))
                : nullptr;
  if (!r) return 12;
  memset(r, 0, sizeof *r);
  memcpy(r->lock_path, lock_path, static_cast<size_t>(length));
  r->lock_path_len = length;
  r->lock_file = lock_file ? *lock_file : nullptr;
  r->owner = entry ? entry->owner : nullptr;
  r->next = static_cast<WorkLockRecord *>(s->work_locks);
  s->work_locks = r;
  return 0;
}

int32_t lock_work(LibraryNameEntry *entry, const char *directory, int32_t length) {
  const std::string dir(directory, static_cast<size_t>(length));
  const std::string lock_path = dir + "/" + kLockName;
  if (lock_path.size() > static_cast<size_t>(kWorkPathMax)) return RC_LIB_PATH_TOO_LONG;
  void *handle = nullptr;
  int32_t holder = 0;
  const int32_t e = hc_disk_lock_file(lock_path.data(), static_cast<int32_t>(lock_path.size()), &handle, &holder);
  if (e != 0) return lock_code(entry, dir, e);
  if (update_lock_list(entry, &handle, lock_path.data(), static_cast<int32_t>(lock_path.size())) != 0) {
    zyn::kernelhelp::PathWalk walk;
    zyn::kernelhelp::path_remove(lock_path.c_str(), false, &walk);
    hc_disk_unlock_file(handle, lock_path.c_str());
    return RC_NOMEM;
  }
  return 0;
}

int32_t hc_free_wrk_lck(void *record, void *owner, int32_t unlink_it, void *previous) {
  hc_state *s = hc_host_state();
  auto *r = static_cast<WorkLockRecord *>(record);
  if (unlink_it && s) {
    // Without the record (or the one before it), the owner's first record
    // or the record itself is looked up.
    auto *before = static_cast<WorkLockRecord *>(previous);
    if (!r || !before) {
      before = nullptr;
      auto *at = static_cast<WorkLockRecord *>(s->work_locks);
      for (; at && (r ? at != r : at->owner != owner); at = at->next) before = at;
      if (!at) return 0;
      r = at;
    }
    if (before)
      before->next = r->next;
    else
      s->work_locks = r->next;
  }
  if (!r) return 0;
  if (r->lock_file) {
    const std::string path(r->lock_path, static_cast<size_t>(r->lock_path_len));
    // Deleted while still held, so that nobody's fresh lock file goes.
    zyn::kernelhelp::PathWalk walk;
    zyn::kernelhelp::path_remove(path.c_str(), false, &walk);
    hc_disk_unlock_file(r->lock_file, path.c_str());
    r->lock_file = nullptr;
  }
  if (s && s->work_lock_pool) free_to(s->work_lock_pool, r, sizeof *r, 0);
  return 0;
}

int32_t hc_is_it_a_wrk_lck(const char *path, int32_t length) {
  if (!path || length < 7) return 0;
  const char *slash = static_cast<const char *>(memrchr(path, '/', static_cast<size_t>(length)));
  const char *name = slash ? slash + 1 : path;
  const size_t n = static_cast<size_t>(path + length - name);
  return n == 7 && memcmp(name, kLockName, 7) == 0 ? 1 : 0;
}

int32_t hhc_rename_work_library1(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t) {
  timeval now{};
  gettimeofday(&now, nullptr);
  uint32_t counter = static_cast<uint32_t>(g_counter_seed >= 0 ? g_counter_seed : now.tv_usec) & 0xFFFF;
  if (counter > kLastCounter) counter = 0;
  char name[kHostOffset + 256 + 1];
  const int32_t name_length = hc_work_name(counter, name);
  std::string location(path, static_cast<size_t>(*length));
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  std::string full = location == "/" ? "/" + std::string(name) : location + "/" + name;
  if (full.size() > static_cast<size_t>(kWorkPathMax)) return RC_LIB_PATH_TOO_LONG;
  const size_t counter_at = full.size() - static_cast<size_t>(name_length) + kCounterOffset;
  // mkdir itself is the existence test: a name that exists, whatever it
  // is, moves the counter on and is never taken over. The folder is the
  // session's alone (0700, whatever the umask) unless WORKPERMS says
  // otherwise: every file of a live session (spills, pipe captures, sort
  // work, the lock file) is in it.
  // The folder is made through the path walker (no link or folder of
  // another user on the way) and its mode set on its descriptor.
  int e = 0;
  int made = -1;
  for (int32_t step = 0;; ++step) {
    zyn::kernelhelp::PathWalk walk;
    made = zyn::kernelhelp::path_make_folder(full.c_str(), 0700, &walk);
    if (made >= 0 && walk.created) {
      e = 0;
      break;
    }
    if (made >= 0) {
      close(made);  // a folder of ours that was there: never taken over
      made = -1;
      e = EEXIST;
    } else {
      e = walk.error;
    }
    if (e != EEXIST || step == kCounterSteps) break;
    counter = next_counter(counter);
    put_counter(&full[counter_at], counter);
  }
  if (e != 0) return RC_LIB_LIBRARY_MISSING;
  const hx_state *hx = hx_host_state();
  if (hx && hx->workperms != 0) {
    const int fd = openat(made, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fchmod(fd, static_cast<mode_t>(hx->workperms));
      close(fd);
    }
  }
  close(made);
  memcpy(path, full.data(), full.size());
  *length = static_cast<int32_t>(full.size());
  if (filelocks_mode() == kWorkFilelocksNone) return 0;
  const int32_t rc = lock_work(entry, full.data(), static_cast<int32_t>(full.size()));
  if (rc == 0) return 0;
  if (filelocks_mode() == kWorkFilelocksFail) {
    hc_disk_delete_library(full.data(), static_cast<int32_t>(full.size()), 1);
    return rc;
  }
  log_message_text(kWorkMessageSet, kNoLockMessage, full.c_str());
  return 0;
}

int32_t hc_rename_work_library1(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t flags) {
  if (flags & LASGN_IN_WORK) {
    if (split_work(path, length) != 0) return RC_LIB_NOT_ASSIGNED;
  } else if (flags & LASGN_WORK) {
    const std::string location(path, static_cast<size_t>(*length));
    const bool refused = htchauth(path, *length, 2, nullptr) != 0 ||
                         (access(location.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS));
    if (refused) {
      name_substitution(entry);
      return RC_LIB_NOT_ACCESSIBLE;
    }
  }
  return hhc_rename_work_library1(entry, path, length, flags);
}

int32_t hc_rename_work_library2(LibraryNameEntry *entry, char *path, int32_t *length, uint32_t flags) {
  if (flags & LASGN_IN_WORK) split_work(path, length);
  const std::string location(path, static_cast<size_t>(*length));
  DIR *d = opendir(location.c_str());
  if (!d) {
    const int e = errno;
    switch (e) {
      case ENOENT: return RC_LIB_LIBRARY_MISSING;
      case EACCES: name_substitution(entry); return RC_LIB_NOT_ACCESSIBLE;
      case ENOTDIR:
        access_substitution(entry, (entry->flags & LASGN_SEQ) && !(entry->flags & LASGN_RANDOM) ? LASGN_SEQ : 0);
        return RC_LIB_NOT_A_DIRECTORY;
      default: system_error_message(location, e); return RC_LIB_HOST_FAILURE;
    }
  }
  std::vector<WorkCandidate> candidates;
  const uid_t me = getuid();
  while (const dirent *e = readdir(d)) {
    const size_t n = strlen(e->d_name);
    if (n < static_cast<size_t>(kShortestWorkName) || memcmp(e->d_name, kWorkPrefix, kWorkPrefixLength) != 0)
      continue;
    const std::string full = location + "/" + e->d_name;
    if (full.size() > static_cast<size_t>(kWorkPathMax)) {
      closedir(d);
      return RC_LIB_PATH_TOO_LONG;
    }
    struct stat st;
    // A link planted under a work name is never followed.
    if (lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) continue;
    WorkCandidate c{static_cast<int64_t>(st.st_ctime), full, e->d_name};
    // Newest first; among equal times the one read later goes first.
    auto at = std::find_if(candidates.begin(), candidates.end(),
                           [&](const WorkCandidate &o) { return o.change_time <= c.change_time; });
    candidates.insert(at, std::move(c));
  }
  closedir(d);
  const std::string host = work_host_name();
  for (const WorkCandidate &c : candidates) {
    // A directory whose owner still runs is its own, with or without a lock.
    if (owner_running(c.name, host)) continue;
    if (filelocks_mode() != kWorkFilelocksNone &&
        lock_work(entry, c.path.data(), static_cast<int32_t>(c.path.size())) != 0)
      continue;
    memcpy(path, c.path.data(), c.path.size());
    *length = static_cast<int32_t>(c.path.size());
    return 0;
  }
  log_message_text(kWorkMessageSet, kNewWorkMessage, location.c_str());
  return hhc_rename_work_library1(entry, path, length, flags);
}

int32_t hc_default_work(void *context) {
  static const char kDefault[] = "/tmp";
  return wyrcset("WORK", 4, 0, 0, 0x2000000, kDefault, 4, context);
}

int32_t hc_work_cb(void) { return 0; }

int32_t vcgtwrk(char *buffer, int32_t capacity, void *) {
  const VC_GCB *g = vc_gcb();
  const auto *work = g ? static_cast<const VC_PDI *>(g->work_pdi) : nullptr;
  // A path that does not fit is refused whole, never cut.
  if (!work || !work->path || !buffer || capacity < work->path_len) return -1;
  memcpy(buffer, work->path, static_cast<size_t>(work->path_len));
  if (capacity > work->path_len) buffer[work->path_len] = '\0';
  return work->path_len;
}

}  // extern "C"
