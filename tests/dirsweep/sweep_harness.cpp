#include "sweep_harness.h"

#include "scratch_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace zyntest::sweep {

std::string program() { return root_dir() + "/dirsweep"; }

bool running_as_root() { return geteuid() == 0; }

namespace {

// Runs a program of this machine that ends by starting dirsweep: the
// emulator prefix goes after its own words, in front of dirsweep.
ProcessResult run_through(const std::string& launcher, std::vector<std::string> command,
                          const std::vector<std::string>& args, const std::string& sweeper = program()) {
  const char* emulator = getenv("ZYN_TEST_EMULATOR");
  std::istringstream words(emulator ? emulator : "");
  for (std::string w; words >> w;) command.push_back(w);
  command.push_back(sweeper);
  command.insert(command.end(), args.begin(), args.end());
  ProcessOptions options;
  options.emulate = false;
  return run_program(launcher, command, options);
}

// A copy of the program that nobody may run. The tree may lie under a
// folder only its owner can enter (a clone in a private temporary folder),
// so nobody runs a copy in a scratch folder of its own, made once per test
// program and removed when it ends.
class NobodysCopy {
 public:
  NobodysCopy() {
    const std::string copy = folder_ / "dirsweep";
    if (copy_file(program(), copy) && chmod(folder_.path().c_str(), 0755) == 0 && chmod(copy.c_str(), 0755) == 0)
      path_ = copy;
  }
  const std::string& path() const { return path_; }

 private:
  ScratchDir folder_;
  std::string path_;
};

}  // namespace

ProcessResult run(const std::vector<std::string>& args, RunAs as) {
  if (as == RunAs::kSelf) return run_program(program(), args);
  static const NobodysCopy copy;
  EXPECT_FALSE(copy.path().empty()) << "no copy of dirsweep that nobody may run";
  return run_through("setpriv",
                     {"--reuid=" + std::to_string(kNobodyUid), "--regid=" + std::to_string(kNobodyGid), "--clear-groups"},
                     args, copy.path());
}

ProcessResult run_on_host(const std::string& host_name, const std::vector<std::string>& args) {
  static const char kRename[] =
      "import os, socket, sys; socket.sethostname(sys.argv[1]); os.execvp(sys.argv[2], sys.argv[2:])";
  return run_through("unshare", {"--uts", "python3", "-c", kRename, host_name}, args);
}

LiveChild::LiveChild() {
  pid_ = fork();
  if (pid_ == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    for (;;) pause();
  }
  EXPECT_GT(pid_, 0) << "fork failed";
}

LiveChild::~LiveChild() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

pid_t dead_pid() {
  // Ids are handed out in rising order, so a reaped child's id stays free
  // for as long as a test takes unless the system wraps round meanwhile.
  for (int attempt = 0; attempt < 10; ++attempt) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    if (pid < 0) break;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (kill(pid, 0) != 0 && errno == ESRCH) return pid;
  }
  ADD_FAILURE() << "no unused process id found";
  return 0;
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "LocalHost";
  return name;
}

std::string hex(uint32_t value, int width) {
  char text[16];
  snprintf(text, sizeof text, "%0*X", width, value);
  return text;
}

std::string work_name(uint32_t counter, uint32_t pid, const std::string& host) {
  return "ZYN_work" + hex(counter, 4) + hex(pid, 8) + "_" + host;
}

std::string util_name(uint32_t counter, uint32_t pid, const std::string& host) {
  return "ZYN_util" + hex(counter, 4) + hex(pid, 8) + "_" + host;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> find_tree(const std::string& dir) {
  ProcessOptions options;
  options.emulate = false;
  ProcessResult result = run_program("find", {dir}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return sorted_lines(result.out);
}

void chown_tree(const std::string& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

}  // namespace zyntest::sweep
