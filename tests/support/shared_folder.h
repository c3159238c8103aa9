// For tests of what a root process does among files that another user
// planted: a folder anyone may write, sticky as /tmp is, inside a scratch
// folder of the test, beside a private folder that only root can reach; and
// the planting, done by a process that runs as that other user (setpriv)
// and works on an inherited descriptor of the shared folder, so that no
// folder above it has to let that user through.
#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace zyntest {

// What lstat and a read show of one name.
struct FolderEntry {
  char kind = '?';    // 'f' file, 'l' link, 'd' folder, 'p' other
  uid_t owner = 0;
  mode_t mode = 0;    // permission bits
  std::string text;   // a file's bytes, a link's target
  bool operator==(const FolderEntry &) const = default;
};
// Every name in a folder and the folders below it (relative paths), links
// not followed.
std::map<std::string, FolderEntry> entries_below(const std::string &folder);

// Writes a file as the test (root) with exactly `mode`.
bool write_file(const std::string &path, const std::string &text, mode_t mode);

class SharedFolder {
 public:
  SharedFolder();
  ~SharedFolder();
  SharedFolder(const SharedFolder &) = delete;
  SharedFolder &operator=(const SharedFolder &) = delete;

  // Why nothing can be planted here (not root, no setpriv, no python);
  // empty when it can.
  const std::string &why_not() const { return why_not_; }
  // The shared folder (mode 1777, root's), and a name in it.
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  // A folder only root reaches, for root's own files.
  const std::string &private_folder() const { return private_; }
  std::string mine(const std::string &name) const { return private_ + "/" + name; }

  // Plants, as the other user, names of the shared folder (a name may lead
  // into a folder planted before): a symbolic link, a file with its mode,
  // a folder, a FIFO (mode 0666). False, with the reason as a test failure,
  // when it failed.
  bool link(const std::string &name, const std::string &target);
  bool file(const std::string &name, const std::string &contents, int mode = 0666);
  bool folder(const std::string &name, int mode = 0777);
  bool fifo(const std::string &name);

  // The names (below both folders) of files that hold `text` and are not
  // root's: none when nothing of root's went to another user.
  std::vector<std::string> others_files_holding(const std::string &text) const;

  // A planter that, until stopped, keeps putting at `name` in turn a link
  // to `target`, nothing, a file of its own, and nothing again, as fast as
  // it can (at most two minutes). Stopped by stop_swapping or the
  // destructor.
  bool start_swapping(const std::string &name, const std::string &target);
  void stop_swapping();

 private:
  bool plant(const std::vector<std::string> &operation);
  ScratchDir scratch_;
  std::string path_, private_, why_not_;
  int descriptor_ = -1;
  pid_t swapper_ = -1;
};

}  // namespace zyntest
