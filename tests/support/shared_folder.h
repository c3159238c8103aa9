// For tests of what a root process does among files that another user
// planted: a folder that user may write (sticky and anyone's as /tmp is,
// anyone's without the sticky bit, root's writable by that user's group, or
// that user's own) inside a scratch folder of the test, beside a private
// folder that only root can reach; and the planting, done by a process that
// runs as that other user (setpriv) and works on an inherited descriptor of
// the shared folder, so that no folder above it has to let that user
// through.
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

// The kinds of folder another user may put names in.
enum class FolderKind {
  kSticky,         // root's, 1777
  kWorldWritable,  // root's, 0777
  kGroupWritable,  // root's, 2775, of the other user's group
  kOthersOwn,      // the other user's own, 0755
};
const char *kind_name(FolderKind kind);
// A test's name for the kind (one word), for parameterised suites.
const char *kind_label(FolderKind kind);
constexpr FolderKind kEveryFolderKind[] = {FolderKind::kSticky, FolderKind::kWorldWritable,
                                           FolderKind::kGroupWritable, FolderKind::kOthersOwn};

// While it lives, fs.protected_hardlinks is 0 (another user may link
// root's files), and it is set back afterwards; why_not() says why it
// could not be set. Suites that use it hold the resource lock
// "protected_hardlinks".
class HardLinksAllowed {
 public:
  HardLinksAllowed();
  ~HardLinksAllowed();
  HardLinksAllowed(const HardLinksAllowed &) = delete;
  HardLinksAllowed &operator=(const HardLinksAllowed &) = delete;
  const std::string &why_not() const { return why_not_; }

 private:
  std::string why_not_, before_;
};

class SharedFolder {
 public:
  explicit SharedFolder(FolderKind kind = FolderKind::kSticky);
  ~SharedFolder();
  SharedFolder(const SharedFolder &) = delete;
  SharedFolder &operator=(const SharedFolder &) = delete;

  // Why nothing can be planted here (not root, no setpriv, no python);
  // empty when it can.
  const std::string &why_not() const { return why_not_; }
  FolderKind kind() const { return kind_; }
  // The shared folder, and a name in it.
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
  // A second name for root's file `target` (a hard link), which the host
  // allows another user only while fs.protected_hardlinks is 0.
  bool hard_link(const std::string &name, const std::string &target);
  // Renames names of the shared folder as the other user.
  bool rename(const std::string &from, const std::string &to);

  // Between these, plantings are only noted (each answers true) and all of
  // them are made in one run of the planter at the end: faster where many
  // names are planted. end_batch answers whether they all were.
  void begin_batch();
  bool end_batch();

  // The names (below both folders) of files that hold `text` and are not
  // root's: none when nothing of root's went to another user.
  std::vector<std::string> others_files_holding(const std::string &text) const;

  // A planter that, until stopped, keeps putting at `name` in turn a link
  // to `target`, nothing, a file (with `folders`, a folder) of its own, and
  // nothing again, as fast as it can (at most two minutes). Stopped by
  // stop_swapping or the destructor.
  bool start_swapping(const std::string &name, const std::string &target, bool folders = false);
  void stop_swapping();

 private:
  bool plant(const std::vector<std::string> &operation, int extra_descriptor = -1);
  FolderKind kind_;
  ScratchDir scratch_;
  std::string path_, private_, why_not_;
  int descriptor_ = -1;
  pid_t swapper_ = -1;
  bool batching_ = false;
  std::vector<std::string> batch_;
  std::vector<int> batch_descriptors_;
};

}  // namespace zyntest
