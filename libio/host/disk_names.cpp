// The disk back end's names and directories: member file paths, temporary
// member names and output files, symbolic links, deletion and renaming of
// member files, library directories and their removal, and the per-device
// open checks.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "disk_internal.h"
#include "extio_host.h"
#include "extio_members.h"
#include "kernelhelp_paths.h"
#include "libio_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_libio.h"
#include "system_storage.h"

using namespace zyn::libio;
using zyn::extio::system_alloc;
using zyn::extio::system_free;

namespace {

constexpr int32_t kMaxMemberName = 32;
constexpr int32_t kNoStorage = 12, kBadName = 22, kTooLong = 89;
constexpr int32_t kTmpLast = 9999;
// A stride through the temporary numbers must share no factor with their
// count (9999 = 3 x 3 x 11 x 101) to reach every one.
constexpr int32_t kTmpFactors[] = {3, 11, 101};
// The end of a library listing: the note 0x801 (message set 1 number 1).
constexpr int32_t kEndOfListing = RC_NO_SUBSTITUTION;

int32_t g_tmp_next = 0;  // a test's first number for the next temporary name, 0: a random one

std::string c_text(const char *p, int32_t n) { return std::string(p ? p : "", p && n > 0 ? static_cast<size_t>(n) : 0); }

// A refusal of the path walker, in the running task's log.
void report_refusal(const std::string &path, const zyn::kernelhelp::PathWalk &walk) {
  if (walk.refusal == zyn::kernelhelp::PathRefusal::kNone) return;
  task_log("ERROR: %s was refused: %s.", path.c_str(), zyn::kernelhelp::path_refusal_text(walk.refusal));
}

bool regular_file(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A random number below `bound`, from the host's random source (the clock
// and the process id when it has none).
uint32_t random_below(uint32_t bound) {
  uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    value = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(getpid()) << 16);
  }
  return value % bound;
}

// A stride that reaches every temporary number once.
int32_t random_stride() {
  for (;;) {
    const int32_t stride = 1 + static_cast<int32_t>(random_below(kTmpLast - 1));
    bool coprime = true;
    for (int32_t factor : kTmpFactors) coprime = coprime && stride % factor != 0;
    if (coprime) return stride;
  }
}

// A member name no member file may have: one that holds "/" or NUL, is "."
// or "..", or is longer than `limit` characters (trailing blanks aside).
bool bad_name(const char *name, int32_t length, int32_t limit) {
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length <= 0 || length > limit) return true;
  if (memchr(name, '/', static_cast<size_t>(length)) || memchr(name, '\0', static_cast<size_t>(length))) return true;
  return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

int32_t build(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
              const char *extension, int32_t extension_length, char **path, int32_t *length, MemberRef *member,
              int32_t name_limit) {
  if (!path || !length || !name || name_length < 0) return kBadName;
  *path = nullptr;
  *length = 0;
  if (bad_name(name, name_length, name_limit)) return kBadName;
  std::string out;
  const VC_PDI *pdi = member ? member->entry.pdi : nullptr;
  if (pdi && (pdi->flags & PDI_TYPE_EXTENSION)) {
    out.assign(name, static_cast<size_t>(name_length));
    out += '.';
    out.append(member->type, 8);
  } else {
    char buffer[kHxPathMax + 1];
    char *result = buffer;
    int32_t n = 0;
    const int32_t rc =
        hx_build_path(directory, directory_length, name, name_length, extension, extension_length, &result, &n, nullptr);
    if (rc == kHxNameTooLong) return kTooLong;
    if (rc != 0) return rc == ENOMEM ? kNoStorage : rc;
    out.assign(buffer, static_cast<size_t>(n));
  }
  auto *copy = static_cast<char *>(system_alloc(out.size() + 1));
  if (!copy) return kNoStorage;
  memcpy(copy, out.data(), out.size());
  *path = copy;
  *length = static_cast<int32_t>(out.size());
  return 0;
}

// Follows a chain of symbolic links, each the caller's or root's, every hop
// walked by the path walker: true with the final target when at least one
// link was followed and every step stayed in bounds.
bool follow(const std::string &start, std::string *target) {
  char out[kHxPathMax + 1];
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_follow_own_links(start.c_str(), out, sizeof out, &walk) != 1) return false;
  target->assign(out);
  return true;
}

// Empties the directory open at `dir` without following any link: entries
// that are not directories are unlinked, directories emptied and removed.
void empty_directory(int dir) {
  DIR *d = fdopendir(dir);
  if (!d) {
    close(dir);
    return;
  }
  while (dirent *e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) empty_directory(sub);
      unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(d), e->d_name, 0);
    }
  }
  closedir(d);
}

}  // namespace

namespace zyn::libio {

void edit_member(const WCPF *wcpf, MemberRef *out) {
  if (!out) return;
  *out = wcpf ? wcpf->member_ref : MemberRef{};
  const VC_GCB *g = vc_gcb();
  if (!g || !g->name_edit_routine || !wcpf) return;
  using EditFn = void (*)(void *owner, const void *in, void *area);
  MemberRef in = wcpf->member_ref;
  reinterpret_cast<EditFn>(g->name_edit_routine)(in.entry.owner, &in, out);
}

std::string shown_path(const VC_PDI *pdi) {
  if (!pdi || !pdi->path || pdi->path_len <= 0) return std::string();
  std::string path(pdi->path, static_cast<size_t>(pdi->path_len));
  const size_t scheme = path.find("://");
  if (scheme == std::string::npos) return path;
  const size_t from = scheme + 3;
  const size_t end = path.find('/', from);
  const size_t at = path.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= from && (end == std::string::npos || at < end)) path.erase(from, at + 1 - from);
  return path;
}

std::string member_text(const MemberRef &m) {
  auto trimmed = [](const char *p, size_t n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    return std::string(p, n);
  };
  const int32_t name_len = m.name_len > 0 && m.name_len <= 32 ? m.name_len : 0;
  return trimmed(m.entry.lib_name, 8) + "." + std::string(m.name, static_cast<size_t>(name_len)) + "." +
         trimmed(m.type, 8);
}

std::string message_format(int32_t set, int32_t number) {
  char *text = nullptr;
  int32_t length = 0;
  if (wkrread(set, number, &text, &length, nullptr) != 0 || !text || length <= 0) return {};
  return std::string(text, static_cast<size_t>(length));
}

void log_message(int32_t set, int32_t number, int32_t value) {
  const std::string format = message_format(set, number);
  if (!format.empty()) task_log(format.c_str(), value);
}

void log_message_text(int32_t set, int32_t number, const char *value) {
  const std::string format = message_format(set, number);
  if (!format.empty()) task_log(format.c_str(), value);
}

void log_message_texts(int32_t set, int32_t number, const char *first, const char *second) {
  const std::string format = message_format(set, number);
  if (!format.empty()) task_log(format.c_str(), first, second);
}

int32_t temporary_name_failure(int32_t rc, const char *folder, int32_t folder_length) {
  const int shown = folder && folder_length > 0 ? static_cast<int>(folder_length) : 0;
  const char *text = folder ? folder : "";
  switch (rc) {
    case kNoStorage: return RC_NOMEM;
    case kTooLong: return RC_LIB_NAME_TOO_LONG;
    case kBadName: return RC_LIB_BAD_NAME;
    case EEXIST:
      task_log("ERROR: No temporary member name is free in %.*s: every #tf name there is taken.", shown, text);
      return RC_LIB_NEW_NAME_TAKEN;
    case EACCES: case EPERM: case EROFS:
      task_log("ERROR: No temporary member can be made in %.*s: %s.", shown, text, strerror(rc));
      return RC_LIB_NO_AUTHORITY;
    default:
      task_log("ERROR: No temporary member can be made in %.*s: %s.", shown, text, strerror(rc));
      return RC_LIB_HOST_FAILURE;
  }
}

void log_message_numbers(int32_t set, int32_t number, int64_t first, int64_t second) {
  const std::string format = message_format(set, number);
  if (!format.empty()) task_log(format.c_str(), first, second);
}

}  // namespace zyn::libio

extern "C" {

int32_t hc_build_path(const char *directory, int32_t directory_length, const char *name, int32_t name_length,
                      const char *extension, int32_t extension_length, char **path, int32_t *length, void *,
                      MemberRef *member) {
  return build(directory, directory_length, name, name_length, extension, extension_length, path, length, member,
               kMaxMemberName);
}

void hc_free_path(char *path, int32_t length) {
  if (path) system_free(path, static_cast<size_t>(length) + 1);
}

int32_t hc_followlink(const char *path, int32_t length, char *out, int32_t *out_length) {
  if (!path || length < 0 || !out || !out_length) return -1;
  std::string target;
  if (!follow(c_text(path, length), &target)) return -1;
  memcpy(out, target.c_str(), target.size() + 1);
  *out_length = static_cast<int32_t>(target.size());
  return 0;
}

void hc_set_tmp_counter(int32_t next) { g_tmp_next = next >= 1 && next <= kTmpLast ? next : 0; }

// Numbers are tried in a random order (a random start and stride), so a
// range of names planted in advance is met no sooner than any other, and
// each name is taken by making its file exclusively (never through a link,
// nor one that another process takes at the same moment): the member open
// then finds its own empty file. Every number taken answers EEXIST.
int32_t hc_make_tmp_mname(VC_PDI *pdi, char *name, int32_t *name_length, const char *extension,
                          int32_t extension_length, char **path, int32_t *path_length) {
  if (!pdi || !name || !name_length || !path || !path_length) return kBadName;
  const int32_t first = g_tmp_next ? g_tmp_next - 1 : static_cast<int32_t>(random_below(kTmpLast));
  const int32_t stride = g_tmp_next ? 1 : random_stride();
  g_tmp_next = 0;
  for (int32_t tries = 0; tries < kTmpLast; ++tries) {
    // The number has four digits: 1 to 9999.
    const int number = static_cast<int>((first + static_cast<int64_t>(tries) * stride) % kTmpLast + 1);
    char candidate[9] = {'#', 't', 'f'};
    for (int digit = 3, divisor = 1000; digit < 7; ++digit, divisor /= 10)
      candidate[digit] = static_cast<char>('0' + number / divisor % 10);
    candidate[7] = ' ';
    if (int32_t rc = hc_build_path(pdi->path, pdi->path_len, candidate, 7, extension, extension_length, path,
                                   path_length, nullptr, nullptr))
      return rc;
    zyn::kernelhelp::PathWalk walk;
    const int fd = zyn::kernelhelp::path_open(*path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666, 0, &walk);
    if (fd >= 0) {
      close(fd);
      memcpy(name, candidate, 8);
      *name_length = 7;
      return 0;
    }
    hc_free_path(*path, *path_length);
    *path = nullptr;
    if (walk.error != EEXIST) return walk.refusal != zyn::kernelhelp::PathRefusal::kNone ? EACCES : walk.error;
  }
  return EEXIST;
}

int32_t hc_make_tmp_output(VC_PDI *pdi, const char *file_name, int32_t file_name_length, const char *, int32_t,
                           char **path, int32_t *path_length) {
  if (!pdi || !path || !path_length) return kBadName;
  // The member file name holds its own extension, so the member-name limit
  // applies to it with room for "." and the longest extension.
  if (int32_t rc = build(pdi->path, pdi->path_len, file_name, file_name_length, "lck", 3, path, path_length, nullptr,
                         kMaxMemberName + 9))
    return rc;
  const std::string member(*path, static_cast<size_t>(*path_length - 4));
  std::string target;
  if (!follow(member, &target)) return 0;
  target += ".lck";
  auto *copy = static_cast<char *>(system_alloc(target.size() + 1));
  if (!copy) return 0;  // the plain temporary path serves
  memcpy(copy, target.data(), target.size());
  hc_free_path(*path, *path_length);
  *path = copy;
  *path_length = static_cast<int32_t>(target.size());
  task_log("NOTE: Following symbolic link, temporary output file is %*s", *path_length, *path);
  return 0;
}

int32_t hc_disk_delete(const char *path, int32_t length, MemberRef *, VC_PDI *) {
  const std::string p = c_text(path, length);
  zyn::kernelhelp::PathWalk walk;
  if (!regular_file(p) || zyn::kernelhelp::path_remove(p.c_str(), false, &walk) != 0) {
    if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) report_refusal(p, walk);
    return RC_LIB_DELETE_FAILED;
  }
  resource_trace(kTraceDeleted, p.c_str(), nullptr);
  return 0;
}

int32_t hc_disk_rename(const char *old_path, int32_t old_length, const char *new_path, int32_t new_length,
                       VC_PDI *) {
  const std::string from = c_text(old_path, old_length);
  std::string to = c_text(new_path, new_length);
  if (from.size() > 4 && from.compare(from.size() - 4, 4, ".lck") == 0) {
    // Output staged beside a linked member replaces the link's target.
    std::string target;
    if (follow(to, &target) && target == from.substr(0, from.size() - 4)) to = target;
  }
  if (!regular_file(from)) return RC_LIB_RENAME_FAILED;
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_rename(from.c_str(), to.c_str(), &walk) != 0) {
    if (walk.refusal != zyn::kernelhelp::PathRefusal::kNone) {
      report_refusal(from, walk);
      return RC_LIB_RENAME_FAILED;
    }
    if (walk.error != EEXIST || !regular_file(to) || zyn::kernelhelp::path_remove(to.c_str(), false, &walk) != 0)
      return RC_LIB_RENAME_FAILED;
    resource_trace(kTraceDeleted, to.c_str(), nullptr);
    if (zyn::kernelhelp::path_rename(from.c_str(), to.c_str(), &walk) != 0) return RC_LIB_RENAME_FAILED;
  }
  resource_trace(kTraceRenamed, from.c_str(), to.c_str());
  return 0;
}

int32_t hc_disk_is_library(const char *path, int32_t length) {
  if (length > kHxPathMax) return RC_LIB_PATH_TOO_LONG;
  const HostForm host(path, length);
  switch (hx_disk_is_dir(host.text, host.length)) {
    case 0: return 0;
    case ENOENT: return RC_LIB_LIBRARY_NOT_THERE;
    case EACCES: return RC_LIB_NOT_ACCESSIBLE;
    case kHxNameTooLong: case ENAMETOOLONG: return RC_LIB_PATH_TOO_LONG;
    default: return RC_LIB_NOT_A_DIRECTORY;
  }
}

int32_t hc_disk_openlib(LibraryNameEntry *entry, void **handle) {
  const VC_PDI *pdi = entry ? entry->pdi : nullptr;
  if (!pdi || !handle) return RC_LIB_HOST_FAILURE;
  const HostForm host(pdi->path, pdi->path_len);
  switch (hx_disk_opendir(handle, host.text, host.length)) {
    case 0: return 0;
    case ENOENT: return RC_LIB_LIBRARY_MISSING;
    case EACCES: return RC_LIB_NOT_ACCESSIBLE;
    case ENOTDIR: return RC_LIB_NOT_A_DIRECTORY;
    default: return RC_LIB_HOST_FAILURE;
  }
}

int32_t hc_disk_readlib(void *handle, char *name, int32_t *length) {
  if (!handle || !name || !length) return kEndOfListing;
  return hx_disk_readdir(handle, name, kHxPathMax, length, 0) == 0 ? 0 : kEndOfListing;
}

int32_t hc_disk_closelib(void *handle, uint32_t) {
  return hx_disk_closedir(handle) == 0 ? 0 : RC_LIB_HOST_FAILURE;
}

int32_t hc_disk_delete_library(const char *path, int32_t length, int32_t flags) {
  if (!path || length < 0 || length > kHxPathMax) return RC_LIB_NOT_ACCESSIBLE;
  const std::string p = c_text(path, length);
  // The library's folder is reached by the path walker and emptied and
  // removed from the folder holding it.
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::path_folder(p.c_str(), 0, &walk) < 0) {
    report_refusal(p, walk);
    return RC_LIB_NOT_ACCESSIBLE;
  }
  if (flags & 1) {
    const int dir = openat(walk.folder, walk.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) empty_directory(dir);
  }
  return unlinkat(walk.folder, walk.name, AT_REMOVEDIR) == 0 ? 0 : RC_LIB_NOT_ACCESSIBLE;
}

int32_t hc_disk_copyattr(const char *from, const char *to, int fd) {
  struct stat st;
  if (!from || !to || fd < 0 || lstat(from, &st) != 0) return 0;
  // Through a link only when it is the caller's or root's (the member it
  // stands for is then its target).
  std::string target;
  if (S_ISLNK(st.st_mode) && (!follow(from, &target) || stat(target.c_str(), &st) != 0)) return 0;
  // Another user's member where others may write the folder may have been
  // put there to be filled: its replacement stays the caller's.
  if (!zyn::kernelhelp::owned_by_caller_or_root(st)) {
    zyn::kernelhelp::PathWalk walk;
    if (zyn::kernelhelp::path_folder(to, 0, &walk) < 0 || walk.shared) return 0;
  }
  // Set on the open file, never by name: a name can be swapped for a link.
  // The owner first: a change of owner may clear set-id bits.
  if (fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not the owner's to give: the mode still follows.
  }
  fchmod(fd, st.st_mode & 0xfff);
  return 0;
}

int32_t hc_timestamp_wrk(VC_PDI *pdi) {
  if (!pdi || !pdi->path || pdi->path_len < 0) return 0;
  // The sweeper reads the stamp; a failure leaves the old one.
  const std::string p(pdi->path, static_cast<size_t>(pdi->path_len < kHxPathMax ? pdi->path_len : kHxPathMax));
  utimensat(AT_FDCWD, p.c_str(), nullptr, 0);
  return 0;
}

int32_t hc_allow_open(WCPF *reader, WCPF *writer, WCPF **block, VC_PDI *pdi, void *request) {
  if (!pdi) return RC_LIB_HOST_FAILURE;
  if (pdi->device_type == HC_DEVICE_TAPE) return hc_tape_validate_open(pdi, reader, writer, block, request);
  if (pdi->device_type == HC_DEVICE_PIPE) return hc_pipe_validate_open(pdi, reader, writer, block, request);
  return RC_LIB_HOST_FAILURE;
}

int32_t hc_write_tempfile(VC_PDI *pdi) {
  return pdi && pdi->device_type != HC_DEVICE_TAPE && pdi->device_type != HC_DEVICE_PIPE ? 1 : 0;
}

}  // extern "C"
