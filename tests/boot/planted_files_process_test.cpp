// zyn run as root among files another user planted where it looks for what
// decides what it runs: configuration files, the start-up program, message
// files, modules, the kernel library and its extensions, in the current
// folder (sticky, anyone's, as /tmp), in a HOME that is theirs, in a copy of
// the installation root others may write, and along QKRN and TKPATH. Each is
// passed by with a warning that names it and says why, and no planted code
// runs (a planted shared object records its loading); root's own files and
// a user's own files for that user are still used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "other_user.h"
#include "process.h"
#include "scratch_dir.h"
#include "shared_folder.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char *kKernelTaskRanNote = "NOTE: ZYNCORVA ran as the kernel task.";
// Why a file in a folder of the other user's, or one others may write, is
// passed by.
constexpr const char *kSharedFolder = "others may write a folder on the path, or it is another user's.";

// What a host program printed, less its last line end.
std::string printed_by(const std::vector<std::string> &args) {
  ProcessOptions host;
  host.emulate = false;
  std::string out = run_program(args.front(), std::vector<std::string>(args.begin() + 1, args.end()), host).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class PlantedFiles : public testing::Test {
 public:
  void SetUp() override {
    if (!shared_.why_not().empty()) GTEST_SKIP() << shared_.why_not();
    record_ = dir_ / "record";
    home_ = dir_.mkdir("roothome");
  }

  // A file of the other user's, as they would have made it.
  std::string theirs(const std::string &path, const std::string &text, mode_t mode = 0644) {
    EXPECT_TRUE(write_file(path, text, mode)) << path;
    EXPECT_EQ(0, chown(path.c_str(), kOtherUser, kOtherUser)) << path;
    return path;
  }
  // The recording shared object at `path`, the other user's.
  std::string recorder(const std::string &path) {
    EXPECT_TRUE(copy_file(ZYN_PLANTED_RECORDER, path));
    EXPECT_EQ(0, chown(path.c_str(), kOtherUser, kOtherUser));
    EXPECT_EQ(0, chmod(path.c_str(), 0755));
    return path;
  }
  // A folder of the other user's.
  std::string their_folder(const std::string &name) {
    const std::string path = dir_.mkdir(name);
    EXPECT_EQ(0, chown(path.c_str(), kOtherUser, kOtherUser));
    EXPECT_EQ(0, chmod(path.c_str(), 0755));
    return path;
  }

  // The installed zyn as root, in the shared folder, with root's own HOME.
  ProcessResult run(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {}) {
    ProcessOptions o = boot_env();
    o.cwd = shared_.path();
    o.env["HOME"] = home_;
    o.env["PAGER"] = std::nullopt;
    o.env["ZYN_PLANTED_RECORD"] = record_;
    for (const auto &[name, value] : env) o.env[name] = value;
    return run_program(installed_zyn(), args, o);
  }

  bool planted_code_ran() const { return access(record_.c_str(), F_OK) == 0; }

  SharedFolder shared_{FolderKind::kSticky};
  ScratchDir dir_;
  std::string record_, home_;
};

struct Planted {
  const char *name;
  // Lays the files out; answers the run's arguments and environment.
  std::function<void(PlantedFiles &, std::vector<std::string> &, std::map<std::string, std::string> &,
                     std::vector<std::string> &warnings)>
      plant;
  int exit_code;  // 0: the run goes on to the main image
};

TEST_F(PlantedFiles, EachIsPassedByWithItsWarningAndNoPlantedCodeRuns) {
  const std::string here = shared_.path();
  const Planted cases[] = {
      {"a configuration file in the current folder, whose PATH leads to a planted module",
       [&](PlantedFiles &t, auto &, auto &, std::vector<std::string> &warning) {
         t.theirs(here + "/zynv9.cfg", "-PATH " + here + "\n-MSG " + here + "\n");
         t.recorder(here + "/zynlum");
         warning = {"WARNING: Configuration file \"" + here + "/zynv9.cfg\" skipped: it belongs to another user."};
       },
       0},
      {"a configuration file in a HOME of the other user's",
       [&](PlantedFiles &t, auto &, auto &env, std::vector<std::string> &warning) {
         const std::string home = t.their_folder("theirhome");
         t.theirs(home + "/.zynv9.cfg", "-PATH " + home + "\n");
         t.recorder(home + "/zynlum");
         env["HOME"] = home;
         warning = {"WARNING: Configuration file \"" + home + "/.zynv9.cfg\" skipped: " + kSharedFolder};
       },
       0},
      {"the other user's configuration file in root's own HOME",
       [&](PlantedFiles &t, auto &, auto &, std::vector<std::string> &warning) {
         t.theirs(t.home_ + "/zynv9.cfg", "-PATH " + here + "\n");
         t.recorder(here + "/zynlum");
         warning = {"WARNING: Configuration file \"" + t.home_ + "/zynv9.cfg\" skipped: it belongs to another user."};
       },
       0},
      {"a configuration file of the other user's named by -CONFIG, the only one to set PATH: no paths",
       [&](PlantedFiles &t, auto &args, auto &, std::vector<std::string> &warning) {
         t.theirs(here + "/named.cfg", "-PATH " + here + "\n-PATH " + root_dir() + "\n");
         t.recorder(here + "/zynlum");
         args = {"-CONFIG", here + "/named.cfg", "-MSG", root_dir() + "/msg/en"};
         warning = {"WARNING: Configuration file \"" + here + "/named.cfg\" skipped: it belongs to another user.",
                    "No paths defined???"};
       },
       13},
      {"a configuration file of the other user's named by ZYNCFGPATH, the only one to set PATH: no paths",
       [&](PlantedFiles &t, auto &args, auto &env, std::vector<std::string> &warning) {
         t.theirs(here + "/listed.cfg", "-PATH " + here + "\n-PATH " + root_dir() + "\n");
         t.recorder(here + "/zynlum");
         env["ZYNCFGPATH"] = here + "/listed.cfg";
         args = {"-MSG", root_dir() + "/msg/en"};
         warning = {"WARNING: Configuration file \"" + here + "/listed.cfg\" skipped: it belongs to another user.",
                    "No paths defined???"};
       },
       13},
      {"the start-up program in the current folder",
       [&](PlantedFiles &t, auto &args, auto &, std::vector<std::string> &warning) {
         t.theirs(here + "/autoexec.zyn", "x = 1;\n");
         args.push_back("-VERBOSE");
         warning = {"WARNING: Start-up program \"" + here + "/autoexec.zyn\" skipped: it belongs to another user."};
       },
       0},
      {"a copy of the installation root that others may write, named by -set zynroot and -PATH",
       [&](PlantedFiles &t, auto &args, auto &, std::vector<std::string> &warning) {
         const std::string copy = t.dir_.mkdir("open-root");
         ASSERT_EQ(0, chmod(copy.c_str(), 0777));
         t.theirs(copy + "/zynv9.cfg", "-PATH !ZYNROOT\n", 0666);
         t.recorder(copy + "/zyncorva");
         ASSERT_TRUE(copy_file(ZYN_PLANTED_RECORDER, copy + "/zynlum"));  // root's, in a folder anyone may write
         args = {"-set", "zynroot", copy, "-PATH", copy, "-PATH", root_dir(), "-MSG", root_dir() + "/msg/en"};
         warning = {"WARNING: Configuration file \"" + copy + "/zynv9.cfg\" skipped: " + kSharedFolder,
                    "WARNING: Module file \"" + copy + "/zynlum\" skipped: " + kSharedFolder,
                    "WARNING: Module file \"" + copy + "/zyncorva\" skipped: " + kSharedFolder};
       },
       0},
      {"the main image planted along PATH and nowhere else: the start is refused with the warning",
       [&](PlantedFiles &t, auto &args, auto &, std::vector<std::string> &warning) {
         t.recorder(here + "/zyncorva");
         ASSERT_EQ(0, symlink((root_dir() + "/zynlum").c_str(), (here + "/zynlum").c_str()));  // root's own
         args = {"-noconfig", "-PATH", here, "-MSG", root_dir() + "/msg/en"};
         warning = {"WARNING: Module file \"" + here + "/zyncorva\" skipped: it belongs to another user."};
       },
       12},
      {"message files of the other user's",
       [&](PlantedFiles &t, auto &args, auto &, std::vector<std::string> &warning) {
         const std::string msg = t.their_folder("msg");
         for (const char *name : {"msgdir.msg", "zyncore.msg", "zynserv.msg", "zynwide.msg"}) {
           ASSERT_TRUE(copy_file(root_dir() + "/msg/en/" + name, msg + "/" + name));
           ASSERT_EQ(0, chown((msg + "/" + name).c_str(), kOtherUser, kOtherUser));
         }
         args = {"-MSG", msg};
         warning = {"WARNING: Message file \"" + msg + "/msgdir.msg\" skipped: " + kSharedFolder,
                    "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS"};
       },
       13},
      {"a relative QKRN element",
       [&](PlantedFiles &t, auto &, auto &env, std::vector<std::string> &warning) {
         t.recorder(here + "/qkrn.so");
         env["QKRN"] = ".";
         warning = {"WARNING: QKRN element \".\" not searched: a process running as root or as another user "
                   "searches no relative or empty element."};
       },
       0},
      {"an empty TKPATH element, a relative one, and the extension it would find",
       [&](PlantedFiles &t, auto &, auto &env, std::vector<std::string> &warning) {
         t.recorder(here + "/qkrn.so");
         t.recorder(here + "/lxloc.so");
         env["TKPATH"] = ":.";
         warning = {"WARNING: TKPATH element \"\" not searched: a process running as root or as another user "
                   "searches no relative or empty element."};
       },
       0},
      {"the kernel library and an extension of the other user's in a QKRN and TKPATH folder",
       [&](PlantedFiles &t, auto &, auto &env, std::vector<std::string> &warning) {
         t.recorder(here + "/qkrn.so");
         t.recorder(here + "/lxloc.so");
         env["QKRN"] = here;
         env["TKPATH"] = here + ":" + root_dir();
         warning = {"WARNING: Kernel library \"" + here + "/qkrn.so\" skipped: it belongs to another user.",
                    "WARNING: Kernel extension \"" + here + "/lxloc.so\" skipped: it belongs to another user."};
       },
       0},
  };
  for (const Planted &c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string &folder : {here, home_})
      for (const auto &[name, entry] : entries_below(folder)) unlink((folder + "/" + name).c_str());
    unlink(record_.c_str());
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> warnings;
    c.plant(*this, args, env, warnings);
    if (HasFatalFailure()) return;
    const ProcessResult r = run(args, env);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.err;
    for (const std::string &warning : warnings) {
      EXPECT_NE(std::string::npos, (r.out + r.err).find(warning)) << warning << "\n" << r.out << r.err;
    }
    if (c.exit_code == 0) {
      EXPECT_NE(std::string::npos, r.err.find(kKernelTaskRanNote)) << r.err;
    }
    EXPECT_FALSE(planted_code_ran()) << read_file(record_);
  }
}

// Root's own configuration file and start-up program in the sticky current
// folder are used: there only their owner may replace them.
TEST_F(PlantedFiles, RootsOwnFilesInTheStickyFolderAreUsed) {
  const std::string here = shared_.path();
  ASSERT_TRUE(write_file(here + "/zynv9.cfg", "-PRINTCMD rootsown\n", 0644));
  ASSERT_TRUE(write_file(here + "/autoexec.zyn", "x = 1;\n", 0644));
  const ProcessResult r = run({"-VERBOSE"});
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("rootsown")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(here + "/autoexec.zyn")) << r.out;
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("skipped")) << r.out << r.err;
}

// The same files run by the other user: its own HOME's configuration file
// is read, and the installation root (root's, a copy it can reach) serves.
TEST_F(PlantedFiles, AUsersOwnFilesAreUsedForThatUser) {
  ScratchDir reachable;
  ASSERT_EQ(0, chmod(reachable.path().c_str(), 0755));
  ProcessOptions host;
  host.emulate = false;
  const std::string root = reachable / "root";
  ASSERT_EQ(0, run_program("cp", {"-a", root_dir(), root}, host).exit_code);
  const std::string zyn = patched_copy(installed_zyn(), reachable, "root/zyn",
                                       {"Install_Directory=0" + root, "Install_TKPATH=0" + root});
  ASSERT_FALSE(zyn.empty());
  const std::string home = reachable.mkdir("userhome");
  ASSERT_EQ(0, chown(home.c_str(), kOtherUser, kOtherUser));
  theirs(home + "/.zynv9.cfg", "-PRINTCMD usersown\n");
  ProcessOptions o = boot_env();
  o.cwd = home;
  o.env["HOME"] = home;
  o.env["PAGER"] = std::nullopt;
  std::string why;
  std::vector<std::string> command = command_of(zyn, {"-VERBOSE"}, o);
  // The emulator, when there is one, by its path: setpriv is given a file.
  if (command.front().find('/') == std::string::npos) {
    const std::string found = printed_by({"/bin/sh", "-c", "command -v \"$0\"", command.front()});
    if (!found.empty()) command.front() = found;
  }
  const std::vector<std::string> line = as_other_user(command, &why);
  if (line.empty()) GTEST_SKIP() << why;
  o.emulate = false;
  const ProcessResult r = run_program(line.front(), std::vector<std::string>(line.begin() + 1, line.end()), o);
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("usersown")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find(kKernelTaskRanNote)) << r.err;
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("skipped")) << r.out << r.err;
}

}  // namespace
}  // namespace zyntest
