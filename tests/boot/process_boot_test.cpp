// zyn as a process: finding and booting the threaded kernel, the exit event
// and the supervisor thread, and the exit codes and messages of each failure.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

#include "zyn_runner.h"

namespace zyntest {
namespace {

constexpr const char* kMainImageRan = "NOTE: ZYNCORVA ran as the kernel task.";
constexpr const char* kNoReturnCodes = "\nRETURN CODE SUBSYSTEM NOT INITIALIZED\n";

// Folders a case can name: {root} holds the real kernel library, {bad} a
// file called qkrn.so that is not a library, {noentry} a library without
// tkBoot, {dirlib} a directory called qkrn.so, {empty} nothing, {long} a
// directory name longer than the path buffer.
struct Places {
  ScratchDir dir;
  std::map<std::string, std::string> names;
  Places() {
    names["{root}"] = root_dir();
    names["{bad}"] = dir.mkdir("bad");
    dir.write("bad/qkrn.so", "this is not a shared object\n");
    names["{noentry}"] = ZYN_NO_ENTRY_DIR;
    names["{dirlib}"] = dir.mkdir("dirlib");
    dir.mkdir("dirlib/qkrn.so");
    names["{empty}"] = dir.mkdir("empty");
    names["{long}"] = "/" + std::string(1100, 'x');
  }
  std::string expand(std::string s) const {
    for (const auto& [key, value] : names)
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    return s;
  }
};

struct BootCase {
  std::string name;
  std::string install_tkpath;               // value patched into the copy
  std::map<std::string, std::string> env;   // QKRN, TKPATH, WHICHTK, kernel controls
  int exit_code;
  std::string err_has;                      // "" with err_empty: nothing on stderr
  bool err_empty = false;
  std::string out;                          // expected standard output
};

class Boot : public testing::TestWithParam<BootCase> {};

TEST_P(Boot, ExitCodeAndMessages) {
  const BootCase& c = GetParam();
  Places places;
  std::string zyn = patched_copy(installed_zyn(), places.dir, "zyn", {"Install_TKPATH=" + places.expand(c.install_tkpath)});
  ASSERT_FALSE(zyn.empty());

  ProcessOptions o = boot_env();
  for (const auto& [name, value] : c.env) o.env[name] = places.expand(value);
  ProcessResult r = run_program(zyn, {}, o);

  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_EQ(r.signal, 0);
  if (c.err_empty) {
    EXPECT_EQ(r.err, "");
  }
  if (!c.err_has.empty()) {
    EXPECT_NE(r.err.find(places.expand(c.err_has)), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.out, places.expand(c.out));
}

INSTANTIATE_TEST_SUITE_P(
    KernelSearch, Boot,
    testing::Values(
        BootCase{"QkrnSecondDirectoryWinsAndTkpathIsNotRead", "0{empty}",
                 {{"QKRN", "{empty}:{root}"}, {"TKPATH", "{bad}"}, {"WHICHTK", ""}}, 0, kMainImageRan, false,
                 "TK: [{root}/qkrn.so]\n"},
        BootCase{"QkrnWithBadLibraryStopsTheSearch", "0{root}", {{"QKRN", "{bad}"}, {"TKPATH", "{root}"}}, 1,
                 " Cannot dlopen [qkrn.so] : ["},
        BootCase{"DirectoryNamedLikeTheLibrary", "0{root}", {{"QKRN", "{dirlib}"}}, 1,
                 " Cannot dlopen [qkrn.so] : ["},
        BootCase{"LibraryWithoutBootEntry", "0{root}", {{"QKRN", "{noentry}"}}, 1,
                 " 'tkBoot'  Entry point missing : [qkrn.so]"},
        BootCase{"TkpathSearchedWhenQkrnUnset", "0{empty}", {{"TKPATH", "{empty}:{root}"}}, 0, kMainImageRan},
        BootCase{"InstallFlagOneIgnoresQkrnAndTkpath", "1{root}", {{"QKRN", "{bad}"}, {"TKPATH", "{bad}"}}, 0,
                 kMainImageRan},
        BootCase{"InstallFlagOneNotFound", "1{empty}", {{"QKRN", "{root}"}, {"TKPATH", "{root}"}}, 1,
                 " Cannot Locate [qkrn.so]"},
        BootCase{"InstallListAfterQkrnAndTkpath", "0{root}", {{"QKRN", "{empty}"}, {"TKPATH", "{empty}"}}, 0,
                 kMainImageRan},
        BootCase{"NothingFound", "0{empty}", {}, 1, " Cannot Locate [qkrn.so]"},
        BootCase{"OverlongElementIsSkipped", "0{empty}", {{"QKRN", "{long}:{root}"}}, 0, kMainImageRan},
        BootCase{"KernelBootFails", "0{root}", {{"QKRN_FAIL_BOOT", "boot switched off"}}, 1,
                 "qkrn: boot switched off"},
        BootCase{"ExitEventNotCreated", "0{root}", {{"QKRN_FAIL", "event:Zyn Exit Event"}}, 1,
                 "zyn: the kernel cannot create the exit event\n"},
        BootCase{"SupervisorThreadNotCreated", "0{root}", {{"QKRN_FAIL", "thread:The ZYN System V9"}}, 1,
                 "zyn: the supervisor thread cannot start: the kernel cannot create it\n"},
        // A kernel without its national-language service can make no lock
        // manager (it names locks in the session's encoding): the host I/O
        // pre-initialiser fails before the configuration is read, and the
        // start-up ends with exit code 13 and the start-up code's text.
        BootCase{"NoNationalLanguageService", "0{root}", {{"QKRN_NO_NLS", "1"}}, 13, "UNABLE TO OBTAIN MEMORY"}),
    [](const testing::TestParamInfo<BootCase>& info) { return info.param.name; });

TEST(BootProcess, InstalledProgramFindsItsKernelAndRunsTheMainImage) {
  ProcessResult r = run_program(installed_zyn(), {}, boot_env());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(kMainImageRan), std::string::npos) << r.err;
}

TEST(BootProcess, LongSearchMessageIsCutToTheBootBuffer) {
  // The loader's error text names the path, so a deep folder makes the
  // message longer than the 128-byte buffer: 127 characters reach stderr.
  ScratchDir dir;
  std::string deep = dir.mkdir(std::string(150, 'd'));
  dir.write(std::string(150, 'd') + "/qkrn.so", "junk");
  ProcessOptions o = boot_env();
  o.env["QKRN"] = deep;
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_EQ(r.exit_code, 1);
  std::vector<std::string> lines = lines_of(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].size(), 127u) << r.err;
  EXPECT_EQ(lines[0].rfind(" Cannot dlopen [qkrn.so] : [", 0), 0u);
}

// Without a default wait object the main thread's wait fails at once; the
// kernel must still outlive the supervisor thread, whose code is the exit
// status. Torn down under it, the thread mostly ends the process with 1, so
// a few runs show the fault.
TEST(BootProcess, NoDefaultWaitObjectStillWaitsForTheSupervisor) {
  ProcessOptions o = boot_env();
  o.env["QKRN_NO_DEFAULT_WAIT"] = "1";
  for (int run = 0; run < (emulated() ? 2 : 4); ++run) {
    ProcessResult r = run_program(installed_zyn(), {}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find(kMainImageRan), std::string::npos) << r.err;
  }
}

// With every descriptor in use the kernel can load no extension: the host
// I/O pre-initialiser finds no lock manager and the start-up ends with exit
// code 13 (its failure counts as the start-up code 0x80007001), before the
// configuration is read.
TEST(BootProcess, DescriptorsExhaustedEndTheStartUp) {
  ProcessOptions o = boot_env();
  o.open_files = 5;  // 0-2 and the kernel's signal pipe
  ProcessResult r = run_program(installed_zyn(), {}, o);
  if (emulated() && r.exit_code != 13 && r.err.find("qkrn") == std::string::npos)
    GTEST_SKIP() << "the emulator needs more descriptors: " << r.err;
  EXPECT_EQ(r.exit_code, 13) << r.err;
  EXPECT_NE(r.err.find("UNABLE TO OBTAIN MEMORY"), std::string::npos) << r.err;
}

TEST(BootProcess, UnreadableLibraryIsReportedNotFatal) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir dir;
  dir.mkdir("locked");
  std::string lib = dir / "locked/qkrn.so";
  ASSERT_TRUE(copy_file(root_dir() + "/qkrn.so", lib));
  chmod(lib.c_str(), 0);
  ProcessOptions o = boot_env();
  o.env["QKRN"] = dir / "locked";
  ProcessResult r = run_program(installed_zyn(), {}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" Cannot dlopen [qkrn.so] : ["), std::string::npos) << r.err;
}

TEST(InstallAreas, PatchKeepsTheFileSizeAndRefusesOverlongValues) {
  ScratchDir dir;
  std::string copy = patched_copy(installed_zyn(), dir, "zyn", {"Install_TKPATH=1/opt/a:/opt/b"});
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(read_file(copy).size(), read_file(installed_zyn()).size());
  std::string bytes = read_file(copy);
  EXPECT_NE(bytes.find(std::string("Install_TKPATH=1/opt/a:/opt/b\0\0\0", 33)), std::string::npos);

  std::string too_long = "Install_TKPATH=0" + std::string(1030, 'p');
  EXPECT_EQ(patched_copy(installed_zyn(), dir, "zyn2", {too_long}), "");
}

}  // namespace
}  // namespace zyntest
