// zyn end to end: the installed program boots, starts every service, loads
// the stand-in main image ZYNCORVA into the kernel task, runs it and ends
// with the exit code its end asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "scratch_dir.h"
#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char *kMainImageLine = "NOTE: ZYNCORVA ran as the kernel task.";

struct EndCase {
  const char *what;
  const char *action;              // ZYNCORVA_ACTION, or null
  std::vector<std::string> args;
  int exit_code;
  const char *err_has;             // text standard error holds, or null
};

class MainImage : public testing::TestWithParam<EndCase> {};

TEST_P(MainImage, EndsWithItsExitCode) {
  const EndCase &c = GetParam();
  ProcessOptions o = boot_env();
  o.env["ZYNCORVA_ACTION"] = c.action ? std::optional<std::string>(c.action) : std::nullopt;
  ProcessResult r = run_program(installed_zyn(), c.args, o);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  if (c.err_has) {
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  }
  if (c.exit_code != 0) {
    EXPECT_EQ(r.err.find(kMainImageLine), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, MainImage,
    testing::Values(EndCase{"Default", nullptr, {}, 0, kMainImageLine},
                    // End code 57 ends the process at once with 1.
                    EndCase{"EndCode57", "end57", {}, 1, nullptr},
                    EndCase{"ExitCodeInTheSupervisorBlock", "exit=7", {}, 7, nullptr},
                    EndCase{"ChosenOnTheCommandLine", nullptr, {"-zyncorva", "exit=9"}, 9, nullptr},
                    // Read in any case, as the supervisor's own options are.
                    EndCase{"ChosenInUpperCase", nullptr, {"-ZYNCORVA", "exit=8"}, 8, nullptr},
                    EndCase{"MainImageMissing", nullptr, {"-LOAD", "NOTHERE"}, 12, "ERROR: Unable to load ... NOTHERE "},
                    EndCase{"NotAModule", nullptr, {"-LOAD", "qkrn.so"}, 12, "ERROR: Unable to load ... qkrn.so "},
                    // The operator is told where the search looked, or what it found.
                    EndCase{"MissingNamesTheFolders", nullptr, {"-LOAD", "NOTHERE", "-PATH", "/nowhere/a"}, 12,
                            "  No file \"nothere\" in the module folders that PATH names: \"/nowhere/a/\""},
                    EndCase{"FoundButNotLoadable", nullptr, {"-LOAD", "qkrn.so"}, 12,
                            "qkrn.so\" was found but could not be loaded as a module"}),
    [](const testing::TestParamInfo<EndCase> &i) { return std::string(i.param.what); });

// The module search runs along PATH in order (the command line's folder
// first), opens the found file once to find it and once to map it, and
// nothing opens it again: the main image's handler task is a sub-image of
// the image already loaded.
TEST(MainImageSearch, StraceShowsTheSearchOrderAndOneMapping) {
  if (emulated()) GTEST_SKIP() << "strace watches native processes";
  ScratchDir dir;
  std::string nowhere = dir.mkdir("nowhere");
  std::string trace = dir / "trace";
  ProcessOptions o = boot_env();
  o.emulate = false;
  without_leak_checks(o);
  ProcessResult r = run_program("/usr/bin/strace", {"-f", "-e", "trace=openat", "-o", trace, installed_zyn(), "-PATH", nowhere}, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(trace);
  std::vector<std::string> opens;
  for (std::string line; std::getline(in, line);)
    if (line.find("/zyncorva\"") != std::string::npos) opens.push_back(line);
  ASSERT_EQ(opens.size(), 3u) << r.err;
  EXPECT_NE(opens[0].find(nowhere + "/zyncorva\", O_RDONLY) = -1 ENOENT"), std::string::npos) << opens[0];
  EXPECT_NE(opens[1].find(root_dir() + "/zyncorva\", O_RDONLY) = "), std::string::npos) << opens[1];
  EXPECT_NE(opens[2].find(root_dir() + "/zyncorva\", O_RDONLY|O_CLOEXEC) = "), std::string::npos) << opens[2];
}

// The installed modules export only their protocol entries (a sanitizer
// build adds its own markers beside them).
TEST(MainImageSymbols, ModulesExportOnlyTheirProtocolEntries) {
  if (emulated()) GTEST_SKIP() << "readelf reads the native build";
  ScratchDir dir;
  ProcessOptions o;
  o.emulate = false;
  ProcessResult r = run_program("/bin/sh", {"-c", "readelf --dyn-syms -W " + root_dir() +
                                                      "/zyncorva | awk '$7 != \"UND\" && $5 == \"GLOBAL\" && $8 !~ /^__odr_asan/ {print $8}' | sort"},
                                o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "mcn_main\npcn_ZYNCORVA\nvi_mcn\n");
}

}  // namespace
}  // namespace zyntest
