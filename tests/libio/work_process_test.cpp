// The work library of real zyn processes: two sessions at once lock
// directories of their own, the lock shows in /proc/locks while a session
// runs, WORKPERMS gives the directory its mode, the sweeper lists the
// directory of a killed session as dead and leaves a running one's alone,
// and a session that ends in order stamps its directory and lets its lock
// file go.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "scratch_dir.h"
#include "shared_folder.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char *kWaiting = "NOTE: ZYNCORVA waits.";

std::vector<std::string> work_directories(const std::string &location) {
  std::vector<std::string> paths;
  for (const std::string &name : zyntest::names_in(location))
    if (name.rfind("ZYN_work", 0) == 0) paths.push_back(location + "/" + name);
  return paths;
}

bool locked(const std::string &file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0) return false;
  const std::string wanted = ":" + std::to_string(st.st_ino) + " ";
  return read_file("/proc/locks").find(wanted) != std::string::npos;
}

std::string mode_and_time(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "<none>";
  char text[64];
  snprintf(text, sizeof text, "%o %lld", static_cast<unsigned>(st.st_mode & 0777), static_cast<long long>(st.st_mtime));
  return text;
}

ProcessResult sweep_listing(const std::string &location) {
  return run_program(root_dir() + "/dirsweep", {"-n", location});
}

TEST(WorkSessions, TwoSessionsTheSweeperAndTheEnd) {
  ScratchDir dir;
  const std::string location = dir.mkdir("work");
  const std::vector<std::string> args = {"-WORK", location, "-WORKPERMS", "750"};
  std::string first, second, listed_while_running, listed_after_kill;
  bool first_locked = false, second_locked = false;
  std::string first_mode;
  time_t stamped_before = 0;
  ProcessResult b;

  ProcessOptions oa = with_action("keepwork,wait");
  bool a_done = false;
  oa.on_output = [&](int a_pid, const ProcessResult &so_far) {
    if (a_done || !printed(so_far, kWaiting)) return;
    a_done = true;
    const std::vector<std::string> one = work_directories(location);
    if (one.size() != 1) {
      kill(a_pid, SIGKILL);
      return;
    }
    first = one[0];
    first_locked = locked(first + "/zyn.lck");
    first_mode = mode_and_time(first).substr(0, 3);

    ProcessOptions ob = with_action("wait");
    bool b_done = false;
    ob.on_output = [&](int b_pid, const ProcessResult &b_so_far) {
      if (b_done || !printed(b_so_far, kWaiting)) return;
      b_done = true;
      for (const std::string &d : work_directories(location))
        if (d != first) second = d;
      second_locked = !second.empty() && locked(second + "/zyn.lck");
      listed_while_running = sweep_listing(location).out;
      kill(b_pid, SIGKILL);
    };
    b = run_program(installed_zyn(), args, ob);
    listed_after_kill = sweep_listing(location).out;

    // An old time stamp, which the orderly end refreshes.
    utimbuf old{1000000000, 1000000000};
    utime(first.c_str(), &old);
    stamped_before = time(nullptr);
    kill(a_pid, SIGTERM);
  };
  const ProcessResult a = run_program(installed_zyn(), args, oa);
  EXPECT_FALSE(a.timed_out);
  EXPECT_EQ(0, a.exit_code) << a.err;
  ASSERT_FALSE(first.empty()) << a.err;
  EXPECT_TRUE(first_locked) << "the first session's lock is in /proc/locks";
  EXPECT_EQ("750", first_mode) << "WORKPERMS";
  ASSERT_FALSE(second.empty()) << b.err;
  EXPECT_NE(first, second) << "two sessions never share a work library";
  EXPECT_TRUE(second_locked);
  EXPECT_EQ("", listed_while_running) << "both owners run";
  EXPECT_EQ(second + "\n", listed_after_kill) << "the killed session's directory is dead, the running one's is not";

  // The orderly end with WORKTERM off: the directory stays with a fresh
  // time stamp and its lock file goes.
  struct stat st;
  ASSERT_EQ(0, stat(first.c_str(), &st));
  EXPECT_GE(st.st_mtime, stamped_before);
  EXPECT_NE(0, access((first + "/zyn.lck").c_str(), F_OK));
}

// WORKTERM on (the default): an orderly end removes the work directory.
TEST(WorkSessions, AnOrderlyEndRemovesTheWorkDirectory) {
  ScratchDir dir;
  const std::string location = dir.mkdir("work");
  const ProcessResult r = run_program(installed_zyn(), {"-WORK", location}, with_action(""));
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(work_directories(location).empty());
}

// A location that cannot hold one ends the session before any action runs,
// with the work library's exit code and a line naming the location and
// what is wrong with it.
TEST(WorkSessions, ALocationThatCannotHoldOne) {
  ScratchDir dir;
  const std::string file = dir.write("plain", "x");
  for (const std::string &location : {dir / "missing", file}) {
    const ProcessResult r = run_program(installed_zyn(), {"-WORK", location}, with_action("transcode"));
    EXPECT_EQ(24, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("ERROR: ZYNCORVA could not assign its work library in " + location +
                                            " (80403808): The library directory does not exist.\n"))
        << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("transcoded")) << r.err;
  }
}

// In a folder anyone may write, another user renames a live session's work
// directory to a name whose owner cannot be running: the sweeper, run as
// root, passes it by while the session holds its lock file, and says why;
// once the session is gone it is removed.
TEST(WorkSessions, ALiveDirectoryRenamedToADeadOwnersNameIsKept) {
  SharedFolder shared(FolderKind::kWorldWritable);
  if (!shared.why_not().empty()) GTEST_SKIP() << shared.why_not();
  const std::string location = shared.path();
  std::string renamed, swept_err, member;
  bool done = false, moved = false, kept = false;
  ProcessOptions o = with_action("wait");
  o.on_output = [&](int pid, const ProcessResult &so_far) {
    if (done || !printed(so_far, kWaiting)) return;
    done = true;
    const std::vector<std::string> dirs = work_directories(location);
    if (dirs.size() == 1) {
      const std::string name = dirs[0].substr(location.size() + 1);
      // "ZYN_work", the counter, then an id above any process id the
      // kernel gives (0x7FFF0001), then the host's name as it was.
      renamed = "ZYN_work0001" "7FFF0001" + name.substr(20);
      moved = shared.rename(name, renamed);
      swept_err = run_program(root_dir() + "/dirsweep", {location}).err;
      kept = access((location + "/" + renamed + "/zyn.lck").c_str(), F_OK) == 0;
    }
    kill(pid, SIGKILL);
  };
  const ProcessResult r = run_program(installed_zyn(), {"-WORK", location}, o);
  ASSERT_TRUE(done) << r.out << r.err;
  ASSERT_TRUE(moved);
  EXPECT_TRUE(kept) << "the live directory stays with its lock file";
  EXPECT_NE(std::string::npos, swept_err.find(renamed + " is IN USE: its lock file zyn.lck is held")) << swept_err;
  const ProcessResult after = run_program(root_dir() + "/dirsweep", {location});
  EXPECT_EQ("", after.err);
  EXPECT_TRUE(work_directories(location).empty()) << "removed once nobody holds it";
}

}  // namespace
}  // namespace zyntest
