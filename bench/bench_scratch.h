// A benchmark's scratch folder: made under a base folder (mkdtemp) and
// removed with everything in it when the folder object goes, so that a run
// leaves nothing behind however many files it made. Only plain entries are
// expected inside (files, links, empty folders); nothing is followed.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace zynbench {

class ScratchFolder {
 public:
  // A new folder "<base>/zynbench.XXXXXX"; path() is empty when it could not
  // be made.
  explicit ScratchFolder(const std::string &base = "/tmp") {
    std::string pattern = base + "/zynbench.XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() { remove(); }
  ScratchFolder(const ScratchFolder &) = delete;
  ScratchFolder &operator=(const ScratchFolder &) = delete;

  const std::string &path() const { return path_; }
  bool made() const { return !path_.empty(); }

  // Removes every entry and the folder itself; true when nothing is left.
  // The names are read whole before any goes (a folder read while its
  // entries go may skip some).
  bool remove() {
    if (path_.empty()) return true;
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<std::string> names;
    if (DIR *d = fdopendir(dup(fd))) {
      while (const dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
      closedir(d);
    }
    for (const std::string &name : names)
      if (unlinkat(fd, name.c_str(), 0) != 0) unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    close(fd);
    if (rmdir(path_.c_str()) == 0) path_.clear();
    return path_.empty();
  }

 private:
  std::string path_;
};

}  // namespace zynbench
