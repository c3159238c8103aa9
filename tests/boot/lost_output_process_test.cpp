// The installed zyn when what it writes cannot be written, its message
// library is damaged, its configuration names a FIFO, or it runs short of
// address space: it says what failed wherever a channel is left, and its
// exit code is not 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

// zyn run by a shell that first applies `setup` (redirections, limits).
ProcessResult run_in_shell(const std::string &setup, const std::vector<std::string> &args = {},
                           ProcessOptions o = boot_env()) {
  o.emulate = false;
  std::string command = setup + "; exec ${ZYN_TEST_EMULATOR} \"$0\"";
  for (size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  std::vector<std::string> argv = {"-c", command, installed_zyn()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program("/bin/sh", argv, o);
}

constexpr int kExitOutputLost = 74;
const char kLostLine[] = "ERROR:  Log or terminal output of zyn could not be written: No space left on device.";

TEST(LostOutput, ALogThatCannotBeWrittenEndsWithItsOwnCode) {
  struct Case {
    const char *setup;
    int code;
    bool line_on_stdout;
  } cases[] = {
      // Standard error full: the line goes to standard output, the one left.
      {"exec 2>/dev/full", kExitOutputLost, true},
      // Both full: nothing can be said, the exit code tells.
      {"exec >/dev/full 2>&1", kExitOutputLost, false},
      // Standard output full: zyn writes nothing there in this run.
      {"exec >/dev/full", 0, false},
  };
  for (const Case &c : cases) {
    ProcessResult r = run_in_shell(c.setup);
    EXPECT_FALSE(r.timed_out) << c.setup;
    EXPECT_EQ(r.exit_code, c.code) << c.setup << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find(kLostLine) != std::string::npos, c.line_on_stdout) << c.setup << "\n" << r.out;
  }
}

// A copy of the installed message library with one file cut or zeroed.
std::string damaged_library(const ScratchDir &dir, const std::string &file, const std::string &how) {
  namespace fs = std::filesystem;
  const std::string library = dir / "msg";
  fs::copy(root_dir() + "/msg/en", library);
  const std::string path = library + "/" + file;
  const auto size = fs::file_size(path);
  if (how == "cut in a record") fs::resize_file(path, 1000);
  if (how == "cut after its index") fs::resize_file(path, 512);
  if (how == "cut in half") fs::resize_file(path, size / 1024 * 512);
  if (how == "zeroed") {
    fs::resize_file(path, 0);
    fs::resize_file(path, size);
  }
  return library;
}

// The file opened when the language is selected: the start-up fails with
// its message-file text and exit 13. A file opened on demand (STIMER's
// notes): each text it cannot give is told, and the run ends with 74.
TEST(LostOutput, DamagedMessageFilesAreTold) {
  struct Case {
    const char *file, *how;
    int code;
    const char *told;
  } cases[] = {
      {"zyncore.msg", "cut in a record", 13, "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS"},
      {"zyncore.msg", "cut after its index", 13, "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS"},
      {"zyncore.msg", "zeroed", 13, "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS"},
      {"zynwide.msg", "cut in a record", kExitOutputLost, "UNABLE TO ACCESS MESSAGE 17."},
      {"zynwide.msg", "cut in half", kExitOutputLost, "UNABLE TO ACCESS MESSAGE 17."},
      {"zynwide.msg", "zeroed", kExitOutputLost, "UNABLE TO ACCESS MESSAGE 17."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.how);
    ScratchDir dir;
    const std::string library = damaged_library(dir, c.file, c.how);
    ProcessResult r = run_program(installed_zyn(), {"-msg", library, "-stimer"}, boot_env());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    if (c.code == kExitOutputLost) {
      EXPECT_NE(r.err.find("message text(s) could not be read from the message files."), std::string::npos) << r.err;
    }
  }
  // The library as installed reads every text.
  ProcessResult r = run_program(installed_zyn(), {"-stimer"}, boot_env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("UNABLE TO ACCESS MESSAGE"), std::string::npos) << r.err;
}

// -CONFIG naming a FIFO is refused at once, never opened and waited on.
TEST(ConfigFile, AFifoIsRefused) {
  ScratchDir dir;
  const std::string fifo = dir / "options.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProcessOptions o = boot_env();
  o.limit = std::chrono::seconds(30);
  ProcessResult r = run_program(installed_zyn(), {"-config", fifo}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 17) << r.err;
  EXPECT_NE(r.err.find("ERROR: Cannot open \"" + fifo + "\": not a regular file"), std::string::npos) << r.err;
}

// A supervisor stack that cannot be mapped (a registry size past any
// address space) is told on standard error.
TEST(ShortOfAddressSpace, ASupervisorStackThatCannotBeMappedIsTold) {
  ProcessOptions o = boot_env();
  o.env["QKRN_REGISTRY"] = "host.startingstacksize=3:9223372036854775807";
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("zyn: the supervisor thread cannot start: its stack of"), std::string::npos) << r.err;
}

// Under small address-space limits every run that fails says what failed:
// never an exit with nothing, or with a lone empty line, on standard error.
// (Natively only: under the emulator the limit is the emulator's.)
TEST(ShortOfAddressSpace, EveryFailingStartSaysWhatFailed) {
  const char *emulator = getenv("ZYN_TEST_EMULATOR");
  if (emulator && *emulator) GTEST_SKIP() << "the limit would bind the emulator";
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtimes need more address space than these limits
  // leave: a run dies loading them or reserving the shadow memory, before
  // the program itself runs.
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  int failed = 0;
  for (int megabytes = 8; megabytes <= 64; megabytes += 4) {
    ProcessResult r = run_in_shell("ulimit -v " + std::to_string(megabytes * 1024));
    EXPECT_FALSE(r.timed_out) << megabytes;
    if (r.exit_code == 0) continue;
    ++failed;
    std::string said = r.out + r.err;
    said.erase(0, said.find_first_not_of(" \t\n"));
    EXPECT_FALSE(said.empty()) << megabytes << " MiB: exit " << r.exit_code << " with nothing said";
  }
  EXPECT_GT(failed, 0) << "no limit was small enough to fail";
}

}  // namespace
}  // namespace zyntest
