// A fresh directory for one test, removed with everything in it at the end.
#pragma once
#include <string>
#include <vector>

namespace zyntest {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file (creating folders on the way) and returns its path.
  std::string write(const std::string& name, const std::string& contents, int mode = 0644) const;
  std::string mkdir(const std::string& name) const;

 private:
  std::string path_;
};

// Copies a file, keeping its mode bits.
bool copy_file(const std::string& from, const std::string& to);
std::string read_file(const std::string& path);
// Lines of a text, without their terminators (a last line without one too).
std::vector<std::string> lines_of(const std::string& text);
// The names in a directory, sorted, leaving out those that begin with "."
// (none when it cannot be read).
std::vector<std::string> names_in(const std::string& directory);
// Removes the work folders ("ZYN_work<counter><pid>_<host>") that a session
// in process `pid` made in `location`: a session killed by a signal cannot
// remove its own. Only the caller's own folders are touched.
void remove_work_folders_of(long pid, const std::string& location = "/tmp");
// The paths of those folders that are still there.
std::vector<std::string> work_folders_of(long pid, const std::string& location = "/tmp");

}  // namespace zyntest
