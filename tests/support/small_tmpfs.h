// A disk that fills: a tmpfs of a few KiB mounted on a folder for one test,
// so that writes meet a real ENOSPC (a short write, then the error) where
// the host-call seams would only play one. It is unmounted when the object
// goes, a failed test included (lazily, so that a file still open cannot
// keep it). A run that was killed leaves its mount behind: the folder's
// name carries the process id, and the next one made here takes away every
// such mount whose process is gone. `why_not()` says why nothing could be
// mounted (not root, a container without the right); tests skip with it.
#pragma once
#include <cstdint>
#include <string>

namespace zyntest {

class SmallTmpfs {
 public:
  // Mounts `bytes` (rounded up to pages by the kernel) on a new folder in
  // `parent`.
  SmallTmpfs(const std::string &parent, uint64_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs &) = delete;
  SmallTmpfs &operator=(const SmallTmpfs &) = delete;

  // The mounted folder; empty when nothing is mounted.
  const std::string &path() const { return path_; }
  const std::string &why_not() const { return why_not_; }
  // A name inside it.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string why_not_;
};

// Whether a tmpfs of this test support is mounted anywhere (for a check
// that none is left).
bool small_tmpfs_mounted(const std::string &under);

}  // namespace zyntest
