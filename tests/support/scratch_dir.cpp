#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zyntest {

namespace {

std::string scratch_base() {
  const char* base = getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// A death test of the "threadsafe" style runs its test again in a new
// process, which dies in the statement and never removes what it made. Such
// a process makes its scratch folders in one folder named after the test
// program's process, which removes it when it ends.
bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

std::string children_folder(pid_t program) {
  return scratch_base() + "/zyntest-children." + std::to_string(program);
}

// Only a folder of the caller's that no one else may enter is used.
bool private_folder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// A process's own children folder: a dying child never gets here, and one
// that ends normally made its folders under its parent's name, not its own.
// (GoogleTest's flags may be gone by now: they are not read here.)
struct ChildrenSweep {
  ~ChildrenSweep() {
    std::error_code ec;
    const std::string folder = children_folder(getpid());
    if (private_folder(folder)) fs::remove_all(folder, ec);
  }
} sweep_at_exit;

}  // namespace

ScratchDir::ScratchDir() {
  std::string base = scratch_base();
  if (in_death_test_child()) {
    const std::string children = children_folder(getppid());
    if ((::mkdir(children.c_str(), 0700) == 0 || errno == EEXIST) && private_folder(children)) base = children;
  }
  std::string templ = base + "/zyntest.XXXXXX";
  if (!mkdtemp(templ.data())) abort();
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& contents, int mode) const {
  std::string p = *this / name;
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << contents;
  chmod(p.c_str(), static_cast<mode_t>(mode));
  return p;
}

std::string ScratchDir::mkdir(const std::string& name) const {
  std::string p = *this / name;
  fs::create_directories(p);
  return p;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> work_folders_of(long pid, const std::string& location) {
  // The name's form: "ZYN_work", four hexadecimal digits of a counter, eight
  // of the process id, "_", the host.
  char id[16];
  snprintf(id, sizeof id, "%08lX_", static_cast<unsigned long>(pid));
  std::vector<std::string> found;
  for (const std::string& name : names_in(location)) {
    if (name.size() < 21 || name.compare(0, 8, "ZYN_work") != 0 || name.compare(12, 9, id) != 0) continue;
    const std::string path = location + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) found.push_back(path);
  }
  return found;
}

void remove_work_folders_of(long pid, const std::string& location) {
  for (const std::string& path : work_folders_of(pid, location)) {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
}

}  // namespace zyntest
