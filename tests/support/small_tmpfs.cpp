/*
 * Mounts a size-limited tmpfs on a folder whose name carries the process id and a counter, and
 * unmounts it on destruction. The mount table is the only record shared between runs: the
 * constructor reads it to clear mounts whose process has ended, and small_tmpfs_mounted reads it
 * to find any that remain.
 */
#include "small_tmpfs.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zyntest {
namespace {

constexpr char kPrefix[] = "zyn-small-tmpfs.";

// The mount points of the mount table, their "\040"-style escapes undone.
std::vector<std::string> mount_points() {
  std::vector<std::string> out;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth field; a line with fewer is skipped.
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    std::string plain;
    for (size_t i = 0; i < point.size(); ++i) {
      // Three octal digits follow the backslash: "\040" is 32, a space.
      if (point[i] == '\\' && i + 3 < point.size()) {
        plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        plain += point[i];
      }
    }
    out.push_back(plain);
  }
  return out;
}

// The process id in a folder name of ours, or 0 when it is none of ours.
pid_t owner_of(const std::string &point) {
  const size_t slash = point.rfind('/');
  const std::string name = point.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return 0;
  // strtol stops at the dot before the counter, so "zyn-small-tmpfs.123.4" gives 123.
  const long pid = strtol(name.c_str() + sizeof kPrefix - 1, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Mounts of ours whose process is gone (a run that was killed).
void sweep_left_behind() {
  for (const std::string &point : mount_points()) {
    const pid_t pid = owner_of(point);
    // Signal 0 only probes. An error other than ESRCH, such as EPERM, means the process may exist,
    // so its mount stays.
    if (pid == 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (umount2(point.c_str(), MNT_DETACH) == 0) rmdir(point.c_str());
  }
}

}  // namespace

SmallTmpfs::SmallTmpfs(const std::string &parent, uint64_t bytes) {
  static std::atomic<unsigned> made{0};
  sweep_left_behind();
  const std::string point = parent + "/" + kPrefix + std::to_string(getpid()) + "." + std::to_string(++made);
  if (mkdir(point.c_str(), 0700) != 0) {
    why_not_ = "cannot make " + point + ": " + strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("this machine cannot mount a small tmpfs for a full disk: ") + strerror(errno);
    // path_ is still empty here, so the destructor will not try to unmount.
    rmdir(point.c_str());
    return;
  }
  path_ = point;
}

SmallTmpfs::~SmallTmpfs() {
  if (path_.empty()) return;
  if (umount2(path_.c_str(), MNT_DETACH) == 0) rmdir(path_.c_str());
}

// Mounts of other processes count too, live ones included.
bool small_tmpfs_mounted(const std::string &under) {
  for (const std::string &point : mount_points())
    if (point.compare(0, under.size(), under) == 0 && owner_of(point) != 0) return true;
  return false;
}

}  // namespace zyntest
