// The installed zyn started with chosen descriptors: the predefined names
// it makes (FILDESnn for an inherited descriptor, STDIN of device PIPE on a
// FIFO), the standard streams STDIO chooses, and the start-up that fails
// without the lock manager.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

// Runs the installed zyn through the shell, which first runs `setup` (as
// "$1" it gets `argument`), with the main image's actions `action`; only
// descriptors 0-2 stay open besides what `setup` opens.
ProcessResult run_with(const std::string &setup, const std::string &argument, const char *action,
                       const std::vector<std::string> &zyn_args = {}) {
  ProcessOptions o = with_action(action);
  o.emulate = false;
  o.open_files = 256;
  std::vector<std::string> args = {"-c", setup + "; shift; exec \"$@\"", "sh", argument};
  std::istringstream words(getenv("ZYN_TEST_EMULATOR") ? getenv("ZYN_TEST_EMULATOR") : "");
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back(installed_zyn());
  args.insert(args.end(), zyn_args.begin(), zyn_args.end());
  return run_program("/bin/sh", args, o);
}

// The "NOTE: ZYNCORVA name=..." lines of a run, without the prefix.
std::vector<std::string> names(const ProcessResult &r) {
  std::vector<std::string> out;
  for (const std::string &line : lines_of(r.out + r.err)) {
    const size_t at = line.find("ZYNCORVA name=");
    if (at != std::string::npos) out.push_back(line.substr(at + 9));
  }
  return out;
}

bool has(const std::vector<std::string> &lines, const std::string &text) {
  for (const std::string &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(PredefinedNames, AnInheritedDescriptorIsNamedAndNoOtherIs) {
  ScratchDir dir;
  const std::string file = dir.write("inherited", "x");
  ProcessResult r = run_with("exec 5<\"$1\"", file, "names");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto lines = names(r);
  EXPECT_TRUE(has(lines, "name=FILDES05 rc=0 device=1 bflags=8000000 path=<FILE DESCRIPTOR 05>."))
      << r.out << r.err;
  int fildes = 0;
  for (const std::string &l : lines) fildes += l.find("name=FILDES") != std::string::npos;
  EXPECT_EQ(fildes, 1) << "descriptors zyn opened itself get no name: " << r.out;
  EXPECT_TRUE(has(lines, "name=STDIN    rc=0")) << r.out;
  EXPECT_TRUE(has(lines, "path=<STANDARD ERROR>.")) << r.out;
}

TEST(PredefinedNames, StandardInputOnAFifoIsAPipeName) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Opened for reading and writing, so that the open does not wait for a writer.
  ProcessResult r = run_with("exec 0<>\"$1\"", fifo, "names");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(names(r), "name=STDIN    rc=0 device=3 bflags=8000101 path=<STANDARD INPUT>.")) << r.out;
  const std::string file = dir.write("input", "x");
  r = run_with("exec 0<\"$1\"", file, "names");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(names(r), "name=STDIN    rc=0 device=1 bflags=8000101")) << r.out;
}

TEST(HostStartup, StdioFillsOnlyTheStreamsNotGiven) {
  ScratchDir dir;
  const std::string log = dir / "given.log";
  ProcessResult r = run_with("exec 0</dev/null", "-", "streams", {"-stdio", "-log", log});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string all = r.out + r.err + read_file(log);
  EXPECT_NE(all.find("option=SYSIN value=__STDIN__."), std::string::npos) << all;
  EXPECT_NE(all.find("option=PRINT value=__STDOUT__."), std::string::npos) << all;
  EXPECT_NE(all.find("option=LOG value=" + log + "."), std::string::npos) << all;
  r = run_with("exec 0</dev/null", "-", "streams");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("option=SYSIN value=."), std::string::npos) << "STDIO off changes nothing";
}

TEST(HostStartup, WithoutTheLockManagerTheStartUpFails) {
  ProcessOptions o = with_action("names");
  o.env["QKRN_FAIL"] = "load:lkmgr";
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 13) << r.out << r.err;
  EXPECT_EQ((r.out + r.err).find("ZYNCORVA name="), std::string::npos);
}

}  // namespace
}  // namespace zyntest
