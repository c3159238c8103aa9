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

// What the main image is asked to do, and what becomes of a failure: each
// case's process ends with its own exit code and says what it acted on and
// the message of the failure's code. "$D" stands for a scratch folder
// holding "a,b/d.txt", a file in a folder whose path is longer than 200
// bytes and "lib/" with one member.
struct ActionCase {
  const char *what;
  std::vector<std::string> args;
  const char *action;                  // ZYNCORVA_ACTION, or null
  int exit_code;
  std::vector<std::string> err_has;    // "$D" replaced
  std::vector<std::string> err_lacks;
  bool emulated;                       // also run under the emulator
};

const std::string kLongFolder = "deep/" + std::string(120, 'x') + "/" + std::string(90, 'y');

const ActionCase kActionCases[] = {
    // An action text of any length is taken whole.
    {"LongValue", {"-zyncorva", "fxfil=$D/" + kLongFolder + "/f.txt"}, nullptr, 0,
     {"NOTE: ZYNCORVA fxfil record 1: far down.\n", "NOTE: ZYNCORVA read 1 records through fxfil.\n"}, {}, true},
    // A quoted value holds commas; the words are read in any case.
    {"CommaInQuotes", {"-zyncorva", "FXFIL='$D/a,b/d.txt',Transcode"}, nullptr, 0,
     {"NOTE: ZYNCORVA fxfil record 2: line two.\n", "NOTE: ZYNCORVA transcoded Latin-1 to UTF-8"}, {"ERROR"}, false},
    {"CommaInQuotesFromTheEnvironment", {}, "fxfil=\"$D/a,b/d.txt\"", 0,
     {"NOTE: ZYNCORVA read 2 records through fxfil.\n"}, {"ERROR"}, false},
    // The word after -zyncorva is the option's value, not the program to run.
    {"SysinStaysItsOwn", {"-SYSIN", "$D/prog.zyn", "-zyncorva", "streams"}, nullptr, 0,
     {"NOTE: ZYNCORVA option=SYSIN value=$D/prog.zyn.\n"}, {}, false},
    // -zyncorva comes before ZYNCORVA_ACTION.
    {"OptionBeforeEnvironment", {"-zyncorva", "exit=3"}, "exit=4", 3, {}, {}, false},
    // Refused whole, before any action runs, with the list of actions.
    {"UnknownAction", {"-zyncorva", "transcode,transcod"}, nullptr, 20,
     {"ERROR: ZYNCORVA does not know the action \"transcod\".\n",
      "NOTE: ZYNCORVA's actions are background, crash, ", "fxfil=<file>, ", "transcode, "},
     {"transcoded", "ran as the kernel task"}, true},
    {"ValueMissing", {"-zyncorva", "fxfil"}, nullptr, 20, {"ERROR: ZYNCORVA wants fxfil=<file>.\n"}, {}, false},
    {"QuoteNotClosed", {}, "fxfil='$D/a,b/d.txt", 20,
     {"ERROR: ZYNCORVA found no closing quotation mark in the value of fxfil.\n"}, {"record"}, false},
    {"ExitCodeOutOfRange", {"-zyncorva", "exit=256"}, nullptr, 20, {"ERROR: ZYNCORVA wants exit=<n>.\n"}, {}, false},
    // Failures: what was acted on, the code and its message.
    {"FxfilMissingFile", {"-zyncorva", "fxfil=$D/missing.txt,transcode"}, nullptr, 22,
     {"ERROR: ZYNCORVA could not open $D/missing.txt through fxfil (80BFE801): The file or directory does not "
      "exist.\n"},
     {"transcoded"}, true},
    {"FxfilFolder", {"-zyncorva", "fxfil=$D/lib"}, nullptr, 22,
     {"ERROR: ZYNCORVA could not read $D/lib through fxfil (80BFE815): "}, {}, false},
    {"LibraryMissing", {"-zyncorva", "library=$D/nolib"}, nullptr, 23,
     {"ERROR: ZYNCORVA could not ", " $D/nolib (80403808): The library directory does not exist.\n"}, {}, false},
    {"LibraryListed", {"-zyncorva", "library=$D/lib"}, nullptr, 0,
     {"NOTE: ZYNCORVA OPERLIB member SALES DATA.\n", "NOTE: ZYNCORVA OPERLIB holds 1 members.\n"}, {}, false},
    // The message's placeholder filled from the failing routine's values.
    {"ListenRefused", {"-zyncorva", "linkserve=noport"}, nullptr, 25,
     {"ERROR: ZYNCORVA could not listen on port noport (",
      "): The port noport is neither a number from 0 to 65535 nor a known service.\n"},
     {}, false},
    {"LinkRefused", {"-zyncorva", "link=127.0.0.1"}, nullptr, 26, {"ERROR: ZYNCORVA wants link=<host>:<port>.\n"}, {},
     false},
    // An option neither the supervisor nor the main image knows.
    {"UnknownOption", {"-VERBSE", "-zyncorva", "transcode"}, nullptr, 17,
     {"ERROR: UNRECOGNIZED ZYN OPTION NAME, VERBSE\n  It was read from the command line.\n"}, {"transcoded"},
     true},
};

std::string with_scratch(std::string text, const std::string &dir) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir);
  return text;
}

class MainImageActions : public testing::TestWithParam<ActionCase> {};

TEST_P(MainImageActions, EndWithTheirExitCodeAndSayWhy) {
  const ActionCase &c = GetParam();
  if (emulated() && !c.emulated) GTEST_SKIP() << "run natively: the same code on both targets";
  ScratchDir dir;
  dir.write("a,b/d.txt", "line one\nline two\n");
  dir.write(kLongFolder + "/f.txt", "far down\n");
  dir.write("lib/sales.zyn7bdat", "not a member's pages: only its name is listed");
  ProcessOptions o = boot_env();
  o.env["ZYNCORVA_ACTION"] = c.action ? std::optional<std::string>(with_scratch(c.action, dir.path())) : std::nullopt;
  std::vector<std::string> args;
  for (const std::string &a : c.args) args.push_back(with_scratch(a, dir.path()));
  const ProcessResult r = run_program(installed_zyn(), args, o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  for (const std::string &text : c.err_has)
    EXPECT_NE(r.err.find(with_scratch(text, dir.path())), std::string::npos) << text << "\n" << r.err;
  for (const std::string &text : c.err_lacks) EXPECT_EQ(r.err.find(text), std::string::npos) << text << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(Actions, MainImageActions, testing::ValuesIn(kActionCases),
                         [](const testing::TestParamInfo<ActionCase> &i) { return std::string(i.param.what); });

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
