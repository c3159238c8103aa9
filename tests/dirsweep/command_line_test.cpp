// The sweeper's command line: options in any place, the two passes, the
// usage and open failures with their exit codes and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch_dir.h"
#include "sweep_harness.h"

namespace zyntest::sweep {
namespace {

const char kUsageLine[] = "usage: dirsweep -n -hostmatch {hostname} {directory}\n";
// The usage line, then the optional parts and each option explained.
const std::string kUsage = std::string(kUsageLine) +
                           "  dirsweep [-n] [-hostmatch hostname] directory...\n"
                           "  Removes, from each directory, the work directories and utility files of sessions "
                           "that died.\n"
                           "  -n                   only list them on standard output; nothing is removed\n"
                           "  -hostmatch hostname  judge the names made on host hostname instead of this one; the "
                           "owners of\n"
                           "                       another host's names cannot be tested here, so those are "
                           "reported, never removed\n"
                           "  Exit codes: 0 done; 42 usage error; 43 a directory could not be opened (the others "
                           "are still swept).\n";

// A directory holding one dead owner's work directory of this host and one
// without a host suffix; what a run did to them shows how it read its
// command line.
struct SweptDir {
  ScratchDir scratch;
  std::string dir = scratch.mkdir("swept");
  pid_t dead = dead_pid();
  std::string hosted = scratch.mkdir("swept/" + work_name(1, dead, host_name()));
  std::string bare = scratch.mkdir("swept/ZYN_work0002" + hex(dead, 8));
};

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What a run should have done: scanned in list mode, removed, or nothing.
enum class Effect { kNone, kListed, kRemoved, kBareOnlyListed, kBareOnlyRemoved };

struct Case {
  const char* what;
  std::vector<std::string> args;  // "$D" stands for the swept directory
  int exit_code;
  Effect effect;
  bool usage;  // standard error holds exactly the usage message
  const char* err = "";  // otherwise: standard error exactly
};

TEST(CommandLine, ReadsOptionsAnywhereAndRefusesTheRest) {
  const std::string long_host(256, 'h');
  const std::string longest_host(255, 'h');
  const Case cases[] = {
      {"no argument", {}, 42, Effect::kNone, true},
      {"only -n scans nothing, and says so", {"-n"}, 0, Effect::kNone, false,
       "dirsweep: no directory named: nothing swept\n"},
      {"only -hostmatch", {"-hostmatch", "h"}, 0, Effect::kNone, false, "dirsweep: no directory named: nothing swept\n"},
      {"--help with a directory is a usage error", {"--help", "$D"}, 42, Effect::kNone, true},
      {"-n before the directory", {"-n", "$D"}, 0, Effect::kListed, false},
      {"-n after the directory", {"$D", "-n"}, 0, Effect::kListed, false},
      {"-n twice", {"-n", "$D", "-n"}, 0, Effect::kListed, false},
      {"removal without -n", {"$D"}, 0, Effect::kRemoved, false},
      {"-hostmatch takes -n as its value", {"-hostmatch", "-n", "$D"}, 0, Effect::kBareOnlyRemoved, false},
      {"-hostmatch value is not a directory", {"-hostmatch", "$D", "-n"}, 0, Effect::kNone, false,
       "dirsweep: no directory named: nothing swept\n"},
      {"-nx", {"-nx", "$D"}, 42, Effect::kNone, true},
      {"-N", {"-N", "$D"}, 42, Effect::kNone, true},
      {"lone dash", {"-", "$D"}, 42, Effect::kNone, true},
      {"double dash", {"--", "$D"}, 42, Effect::kNone, true},
      {"unknown option after the directory", {"$D", "-x"}, 42, Effect::kNone, true},
      {"-hostmatch with a suffix", {"-hostmatchx", "h", "$D"}, 42, Effect::kNone, true},
      {"-hostmatch last", {"$D", "-hostmatch"}, 42, Effect::kNone, true},
      {"-hostmatch of 256 characters", {"-hostmatch", long_host, "$D"}, 42, Effect::kNone, true},
      {"-hostmatch of 255 characters", {"-n", "-hostmatch", longest_host, "$D"}, 0, Effect::kBareOnlyListed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SweptDir swept;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "$D" ? swept.dir : a);
    ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.usage) {
      EXPECT_EQ(r.err, kUsage);
    }
    bool hosted_gone = !exists(swept.hosted), bare_gone = !exists(swept.bare);
    switch (c.effect) {
      case Effect::kNone:
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(hosted_gone || bare_gone);
        break;
      case Effect::kListed:
        EXPECT_EQ(sorted_lines(r.out), sorted_lines(swept.hosted + "\n" + swept.bare + "\n"));
        EXPECT_FALSE(hosted_gone || bare_gone);
        break;
      case Effect::kRemoved:
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(hosted_gone && bare_gone);
        break;
      case Effect::kBareOnlyListed:
        EXPECT_EQ(r.out, swept.bare + "\n");
        EXPECT_FALSE(hosted_gone || bare_gone);
        break;
      case Effect::kBareOnlyRemoved:
        // The host "-n" is not this machine's: names of this host do not
        // match it, names without a host are tested here as always.
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(hosted_gone);
        EXPECT_TRUE(bare_gone);
        break;
    }
    if (!c.usage && c.exit_code == 0) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST(CommandLine, ProgramNameIsConstant) {
  ScratchDir scratch;
  std::string copy = scratch / "sweeper-under-another-name";
  ASSERT_TRUE(copy_file(program(), copy));
  ProcessResult r = run_program(copy, {});
  EXPECT_EQ(r.exit_code, 42);
  EXPECT_EQ(r.err, kUsage);
  ProcessResult missing = run_program(copy, {scratch / "missing"});
  EXPECT_EQ(missing.exit_code, 43);
  EXPECT_EQ(missing.err, "dirsweep: cannot open " + (scratch / "missing") + ": No such file or directory\n");
}

// --help alone: the usage text on standard output, nothing scanned, exit 0.
TEST(CommandLine, HelpPrintsTheUsageAndSucceeds) {
  ProcessResult r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.err, "");
}

TEST(CommandLine, DirectoryThatCannotBeOpenedDoesNotStopTheOthers) {
  SweptDir first, last;
  ScratchDir scratch;
  std::string file = scratch.write("plain", "x");
  struct Case {
    std::string bad;
    std::string error;
  } cases[] = {{scratch / "missing", "No such file or directory"}, {file, "Not a directory"}, {"", "No such file or directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    SweptDir before, after;
    ProcessResult r = run({"-n", before.dir, c.bad, after.dir});
    EXPECT_EQ(r.exit_code, 43);
    EXPECT_EQ(r.err, "dirsweep: cannot open " + c.bad + ": " + c.error + "\n");
    // The directories before and after it were both scanned.
    EXPECT_EQ(sorted_lines(r.out), sorted_lines(before.hosted + "\n" + before.bare + "\n" + after.hosted + "\n" +
                                                after.bare + "\n"));
  }
  // Removal mode: both sides are swept, the exit code still says one failed.
  ProcessResult r = run({first.dir, scratch / "missing", last.dir});
  EXPECT_EQ(r.exit_code, 43);
  EXPECT_FALSE(exists(first.hosted));
  EXPECT_FALSE(exists(last.hosted));
}

TEST(CommandLine, SeveralDirectoriesAreAllScanned) {
  SweptDir a, b;
  ProcessResult r = run({a.dir, "-n", b.dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(sorted_lines(r.out), sorted_lines(a.hosted + "\n" + a.bare + "\n" + b.hosted + "\n" + b.bare + "\n"));
}

}  // namespace
}  // namespace zyntest::sweep
