// The host's option routines: file options made absolute, the program file
// of SYSIN with its default log and listing names, FILELOCKS handed to the
// I/O layers and the kernel registry, PATH merged from the sources, a path
// list read as paths, bare words, and the verbose listing.
#include <gtest/gtest.h>

#include <unistd.h>

#include "config_fixture.h"
#include "boot_supervisor.h"
#include "extio_services.h"
#include "text_matcher.h"
#include "kernel_loader.h"
#include "neighbours.h"
#include "libio_services.h"
#include "process.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

using HostOptions = ConfigFixture;

// Changes the working directory, which the whole process shares, for the length of a scope.
// Declare it after the ScratchDir it enters: destruction runs in reverse order, so the old
// directory is current again before the ScratchDir is destroyed.
class InDirectory {
 public:
  explicit InDirectory(const std::string &dir) {
    char here[4096];
    // If getcwd fails, for example because the path does not fit in 4096 bytes, the destructor
    // goes back to the root directory instead.
    saved_ = getcwd(here, sizeof here) ? here : "/";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(chdir(saved_.c_str()), 0); }

 private:
  std::string saved_;
};

// The value is a copy, so it stays valid after call() has released the block the routine returned.
struct HostAnswer {
  int32_t rc;
  std::string value;
};
// Runs one routine directly on a callback block built by hand, without the option parser. The
// routine works on a private copy of the value, so the case tables are never changed through the
// pointer.
HostAnswer call(OptionRoutine routine, const std::string &value, int32_t flags = 0) {
  WYR_CALLBACK r{};
  std::string copy = value;
  r.value.text = copy.data();
  r.value_length = static_cast<int32_t>(copy.size());
  r.flags = flags;
  r.source = static_cast<int32_t>(kSourceCommandLine);
  int32_t rc = routine(&r);
  // The text has to be copied here, before the release below; a null pointer is read as an empty
  // answer.
  std::string out = r.value.text ? std::string(r.value.text, static_cast<size_t>(r.value_length)) : "";
  // Only a block that the routine put in place of the input is released. The pointer comparison
  // keeps the local string's own buffer out of context_free, and the extra 1 in the size covers
  // the byte after the counted text.
  if (rc == RC_OPTION_REPLACED && r.value.text != copy.data())
    zyn::options::context_free(nullptr, r.value.text, static_cast<size_t>(r.value_length) + 1);
  return {rc, out};
}

TEST_F(HostOptions, ExpandKeepsStandardStreamsAndMakesPathsAbsolute) {
  ScopedEnv env(ScopedEnv::Vars{{"HOME", "/home/u"}});
  struct Case {
    std::string in;
    int32_t rc;
    std::string out;
  } cases[] = {
      {"__STDERR__", 0, "__STDERR__"},
      {"__STDIN__", 0, "__STDIN__"},
      {"__STDOUT__", 0, "__STDOUT__"},
      {"__STDOUT__x", RC_OPTION_REPLACED, ""},
      {"~/x.log", RC_OPTION_REPLACED, "/home/u/x.log"},
      {"~nosuchuser_zyn/x", RC_OPTION_INVALID, ""},
  };
  for (const Case &c : cases) {
    HostAnswer got = call(hyr_expand, c.in);
    EXPECT_EQ(got.rc, c.rc) << c.in;
    // An empty expected text means that only the return code is checked, as for "__STDOUT__x",
    // which merely begins like a stream name and is therefore replaced like any other path.
    if (!c.out.empty()) {
      EXPECT_EQ(got.value, c.out) << c.in;
    }
  }
}

// The cases fix the order of choice: a name without an extension gets .zyn when that file exists,
// even if the bare file exists too, then the bare file, and .zyn again when neither exists.
// "prog.ZYN" counts as having its extension and keeps its case, and trailing blanks are dropped.
TEST_F(HostOptions, SysinChoosesTheProgramFileAndDefaultNames) {
  ScratchDir dir;
  dir.write("prog.zyn", "x");
  dir.write("both", "x");
  dir.write("both.zyn", "x");
  dir.write("only", "x");
  dir.write("ab.zyn", "x");
  InDirectory in(dir.path());
  struct Case {
    std::string in, out, log;
    bool warned;
  } cases[] = {
      {"prog", dir / "prog.zyn", "prog.log", false},
      {"both", dir / "both.zyn", "both.log", true},
      {"only", dir / "only", "only.log", false},
      {"prog.ZYN", dir / "prog.ZYN", "prog.log", false},
      {"ab  ", dir / "ab.zyn", "ab.log", false},
      {"missing", dir / "missing.zyn", "missing.log", false},
  };
  for (const Case &c : cases) {
    clear_pass_through();
    // Messages of the preceding case must go, or the warning from "both" could be found again in
    // "only", which expects none.
    drop_queued();
    HostAnswer got = call(hyr_sysin, c.in);
    EXPECT_EQ(got.rc, RC_OPTION_REPLACED) << c.in;
    EXPECT_EQ(got.value, c.out) << c.in;
    EXPECT_EQ(get("LOG"), c.log) << c.in;
    // The listing name is derived from the log name: "prog.log" less its last 3 characters is
    // "prog.", and "lst" makes it "prog.lst".
    EXPECT_EQ(get("PRINT"), c.log.substr(0, c.log.size() - 3) + "lst") << c.in;
    // Comparing with the flag also proves that the warning is absent in the cases that do not
    // expect it.
    EXPECT_EQ(logged("WARNING: using " + dir.path() + "/both.zyn,  not " + dir.path() + "/both"), c.warned)
        << c.in;
  }
  for (const char *bad : {"", "   "}) EXPECT_EQ(call(hyr_sysin, bad).rc, RC_OPTION_INVALID) << '"' << bad << '"';
  EXPECT_EQ(call(hyr_sysin, "__STDIN__").rc, 0);
  // The slash and 1030 letters make 1031 characters; such a name is refused, not cut.
  EXPECT_EQ(call(hyr_sysin, "/" + std::string(1030, 'p')).rc, RC_OPTION_INVALID) << "beyond the work area";
}

TEST_F(HostOptions, SysinLeavesLogAloneAfterNoLog) {
  ScratchDir dir;
  InDirectory in(dir.path());
  parse("-LOG /given.log");
  // Set directly, so that the routine sees the state without a NOPRINT option being parsed.
  ob.no_print = 1;
  call(hyr_sysin, "prog");
  EXPECT_EQ(get("LOG"), "/given.log") << "a LOG of its own is kept";
  int32_t rc = 0;
  get("PRINT", WYR_NEED_VALUE, &rc);
  EXPECT_EQ(rc, RC_OPTION_NO_VALUE) << "no default PRINT after NOPRINT";
}

TEST_F(HostOptions, FilelocksSetsTheModesAndTheKernelRegistry) {
  BootedKernel kernel({{"TKPATH", root_dir()}});
  ASSERT_NE(kernel.get(), nullptr) << kernel.message();
  hx_state extio{};
  hc_state libio{};
  gcb.tk_handle = kernel.get();
  gcb.host_extio_block = &extio;
  gcb.host_libio_block = &libio;
  struct Case {
    std::string value;
    int32_t extio, libio;
    std::u32string registry;
  } cases[] = {
      {"none", 1, 1, U"NONE"}, {"Fail", 2, 2, U"FAIL"}, {"continue", 3, 4, U"CONTINUE"}, {"x", 3, 4, U"X"},
  };
  // The two I/O layers number the modes differently: "continue" is 3 in one and 4 in the other. An
  // unknown word such as "x" gets the modes of "continue", yet the registry receives the word
  // itself in upper case.
  for (const Case &c : cases) {
    EXPECT_EQ(call(hc_filelocks, c.value).rc, 0) << c.value;
    EXPECT_EQ(extio.filelocks, c.extio) << c.value;
    EXPECT_EQ(libio.filelocks_mode, c.libio) << c.value;
    char32_t buffer[32] = {};
    // The size is in bytes, 32 characters of 4 bytes making 128. It is passed by address, so it is
    // set afresh for each read.
    uint64_t length = sizeof buffer;
    TKHandle *h = kernel.get();
    ASSERT_EQ(h->registry_read(h, U"FILELOCKS", 9, TK_REG_TEXT, buffer, &length), TK_OK);
    EXPECT_EQ(std::u32string(buffer), c.registry) << c.value;
  }
  // The kernel is destroyed at the end of this scope, so the global block must not keep its
  // handle.
  gcb.tk_handle = nullptr;
}

TEST_F(HostOptions, FilelocksWithoutNationalLanguageServiceAnswersOne) {
  EXPECT_EQ(call(hc_filelocks, "none").rc, 1);
}

// Paths within one source keep their written order, while the sources themselves are put latest
// first inside one pair of parentheses. A list such as (/9 /10) loses its own parentheses and
// stays in order, giving "/9 /10 /8" and so on.
TEST_F(HostOptions, PathSourcesMergeLatestFirst) {
  struct Case {
    std::vector<std::string> sources;
    std::string merged;
  } cases[] = {
      {{"-PATH /a"}, "/a"},
      {{"-PATH /a -PATH /b"}, "/a /b"},
      {{"-PATH /a", "-PATH /b"}, "( /b /a )"},
      {{"-PATH /1", "-PATH /2", "-PATH /3", "-PATH /4", "-PATH /5", "-PATH /6", "-PATH /7"},
       "( /7 /6 /5 /4 /3 /2 /1 )"},
      {{"-PATH /1", "-PATH /2", "-PATH /3", "-PATH /4", "-PATH /5", "-PATH /6", "-PATH /7", "-PATH /8",
        "-PATH (/9 /10)"},
       "( /9 /10 /8 /7 /6 /5 /4 /3 /2 /1 )"},
  };
  for (const Case &c : cases) {
    uint32_t path = id_of("PATH");
    // The identifier packs a tag and a row, which the masks separate. Clearing removes the merged
    // PATH of the preceding case, which would otherwise fail the null check below.
    vyr_clear_option(path & kTagMask, static_cast<int32_t>(path & kRowMask));
    for (const std::string &s : c.sources) {
      std::string t = s;
      char *text = zyn::options::context_copy(nullptr, t.data(), static_cast<int32_t>(t.size()));
      process_options("test", text, static_cast<int32_t>(t.size()), kSourceConfigFile);
      EXPECT_EQ(stored("PATH"), nullptr) << "each source's PATH is set aside";
    }
    ScratchDir dir;
    // With no configuration file on record, the merged value can come only from the sources
    // processed above.
    zyn::options::ConfigFileNode *none = zyn::options::config_files();
    EXPECT_EQ(none, nullptr);
    // The text handed back is the stored value itself, so a caller that
    // ignores it leaves no block behind.
    char *handed = convert_path();
    EXPECT_EQ(stored_text("PATH"), c.merged) << c.sources.size();
    // The option keeps its text pointer as an integer, so it is cast back before the addresses are
    // compared.
    EXPECT_EQ(handed, reinterpret_cast<char *>(static_cast<uintptr_t>(stored("PATH")->value)));
    // The top byte of the key holds the source, which must survive the merge.
    EXPECT_EQ(stored("PATH")->key & 0xFF000000u, kSourceConfigFile);
    EXPECT_EQ(ob.path_count, 0);
  }
}

TEST_F(HostOptions, NoPathChecksTheRootWhenNoFileWasRead) {
  ScratchDir dir;
  dir.write("zynv9.cfg", "");
  {
    ScopedEnv env(ScopedEnv::Vars{{"ZYNROOT", dir.path()}});
    convert_path();
    EXPECT_TRUE(logged("No paths defined???"));
    EXPECT_EQ(stored_text("PATH"), "");
  }
  std::string empty = dir.mkdir("empty");
  ScopedEnv env(ScopedEnv::Vars{{"ZYNROOT", empty}});
  // EXPECT_EXIT runs the statement in a child process, so the exit with code 17 does not end the
  // test program and the next check starts from unchanged state.
  EXPECT_EXIT(convert_path(), testing::ExitedWithCode(17),
              zyntest::contains_text("ERROR: Invalid !ZYNROOT/zynv9.cfg \"" + empty + "/zynv9.cfg\": No such file"));
  ScopedEnv missing(ScopedEnv::Vars{{"ZYNROOT", dir / "none"}});
  EXPECT_EXIT(convert_path(), testing::ExitedWithCode(17),
              zyntest::contains_text("ERROR: Invalid !ZYNROOT \"" + dir / "none" + "\": No such file"));
  ScopedEnv builtin(ScopedEnv::Vars{{"ZYNROOT", "/usr/local/zynv9"}});
  // Checked only where this directory does not exist, since an installed one would lead to a
  // different result.
  if (access("/usr/local/zynv9", F_OK) != 0) {
    EXPECT_EXIT(convert_path(), testing::ExitedWithCode(17), zyntest::contains_text("Run \"zynsetup\""));
  }
}

TEST_F(HostOptions, GetPathsExpandsEachPath) {
  ScopedEnv env({{"HOME", "/home/u"}, {"ZYNROOT", "/r"}});
  char **paths = nullptr;
  int32_t *lengths = nullptr;
  int32_t count = 0;
  // The caller owns each path and both arrays. Release them before the next call, which overwrites
  // the pointers.
  auto release = [&]() {
    for (int32_t k = 0; k < count; ++k) wyrfree(nullptr, paths[k]);
    wyrfree(nullptr, reinterpret_cast<char *>(paths));
    wyrfree(nullptr, reinterpret_cast<char *>(lengths));
  };
  parse("-TESTCHAR ( ~/a !ZYNROOT/m /plain !NOSUCHVAR_ZYN )");
  ASSERT_EQ(hyr_get_paths("TESTCHAR", 8, &count, &paths, &lengths), 0);
  ASSERT_EQ(count, 4);
  std::vector<std::string> got;
  for (int32_t k = 0; k < count; ++k) {
    got.emplace_back(paths[k], static_cast<size_t>(lengths[k]));
    EXPECT_EQ(paths[k][lengths[k]], '\0');
  }
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // An undefined variable is not an error: its text stays as written and, being a relative path,
  // is placed under the current directory.
  EXPECT_EQ(got, (std::vector<std::string>{"/home/u/a", "/r/m", "/plain", std::string(here) + "/!NOSUCHVAR_ZYN"}));
  release();

  // More paths than the original work arrays held.
  std::string many = "-TESTCHAR (";
  for (int k = 0; k < 300; ++k) many += " /p" + std::to_string(k);
  parse(many + " )");
  ASSERT_EQ(hyr_get_paths("TESTCHAR", 8, &count, &paths, &lengths), 0);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(std::string(paths[299]), "/p299");
  release();

  EXPECT_EQ(hyr_get_paths("NOSUCHOPTION", 12, &count, &paths, &lengths), RC_OPTION_UNKNOWN);
  // The release above leaves the old address in the variable, so null here proves that the routine
  // resets its output even when it fails.
  EXPECT_EQ(paths, nullptr);
  EXPECT_EQ(hyr_get_paths("SORTPARM", 8, &count, &paths, &lengths), 0);
  EXPECT_EQ(count, 0) << "no value, no paths";
  EXPECT_EQ(paths, nullptr);
}

TEST_F(HostOptions, BareWordsBecomeSysinOnlyFromTheCommandLineAndEnvironment) {
  clear_pass_through();
  // SETJMP takes no value, so the word after it is a bare word too.
  parse("first.zyn -SETJMP second.zyn");
  EXPECT_EQ(get("SYSIN"), "second.zyn") << "the last bare word wins";
  clear_pass_through();
  parse("-SETJMP bare", kSourceConfigFile);
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"BARE"})) << "a configuration file's word goes to the image";
  clear_pass_through();
  objectServermode = 1;
  parse("prog");
  // The flag is global and is reset at once, so that later tests do not run in server mode.
  objectServermode = 0;
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"PROG"}));
}

// A name that is an existing folder is completed with the base name of SYSIN and the option's own
// extension, then quoted; a name that is no folder stays as given.
TEST_F(HostOptions, CompletesLogNamesThatNameFolders) {
  ScratchDir dir;
  std::string logs = dir.mkdir("logs");
  parse("-SYSIN /home/u/prog.zyn -LOG " + logs + " -PRINT '" + logs + "' -ALTLOG /not/a/folder");
  host_nonpc_options();
  EXPECT_EQ(get("LOG"), "\"" + logs + "/prog.log\"");
  EXPECT_EQ(get("PRINT"), "\"" + logs + "/prog.lst\"");
  EXPECT_EQ(get("ALTLOG"), "/not/a/folder");
  clear_pass_through();
  parse("-ALTPRINT " + logs + " -LOG " + logs);
  host_nonpc_options();
  EXPECT_EQ(get("ALTPRINT"), "\"" + logs + "/zyn.lst\"") << "without SYSIN the name is zyn";
  EXPECT_EQ(get("LOG"), logs) << "and LOG is left alone";
}

TEST_F(HostOptions, VerboseListingToStandardOutput) {
  parse("-VERBOSE -SET ZYN_VERBOSE_A x -SET ZYN_VERBOSE_B 'y z' -PRINTCMD \"( /a 'b c' /d) \" "
        "-SSLPVTKEYPASS hunter2 -TESTLONG -9000000000 -AVERYLONGUNKNOWNWORDNAME=v -NOLOG");
  parse("-LOCALE_LONGER_THAN_SIXTEEN=1", kSourceConfigFile);
  testing::internal::CaptureStdout();
  hyr_verbose();
  std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // listing begins with its heading.
  EXPECT_EQ(out.rfind("Option          Value\n======          =====\n", 0), 0u) << out;
  // Values start in column 17, so a name too long for the first 16 columns has its value on the
  // next line. The password shows as eight x's although it has seven characters, so the listing
  // does not give away its length.
  for (const char *line : {"\nSET             [ZYN_VERBOSE_A = x]\n                [ZYN_VERBOSE_B = y z]\n",
                           "\nSSLPVTKEYPASS   xxxxxxxx\n", "\nTESTLONG        -9000000000\n", "\nVERBOSE         ON\n",
                           "\nAVERYLONGUNKNOWNWORDNAME\n                v\n", "\nNOLOG           \n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace zyntest

namespace zyntest {
namespace {

TEST_F(HostOptions, BackgroundSessionsSendConsoleLinesToTheLog) {
  VAGC v{};
  gcb.vagc = &v;
  void *console = mv.slot[kMvConsole];
  hyinitad();
  EXPECT_EQ(mv.slot[kMvConsole], console) << "in the foreground nothing changes";
  v.flags_a = VAGC_A_BACKGROUND;
  hyinitad();
  EXPECT_EQ(mv.slot[kMvConsole], reinterpret_cast<void *>(&vvypslog));
  // The block is a local variable, so the global pointer to it is cleared before it goes out of
  // scope.
  gcb.vagc = nullptr;
}

TEST_F(HostOptions, TestAndSpareRoutines) {
  WYR_CALLBACK r{};
  char name[] = "PATH";
  r.name = name;
  r.name_length = 4;
  EXPECT_EQ(hyr_testorder(&r), 0);
  EXPECT_TRUE(logged("PATH used hyropts callback and value"));
  for (const char *text : {"-PATH /a", "-PATH /b"}) {
    std::string t = text;
    process_options("test", zyn::options::context_copy(nullptr, t.data(), static_cast<int32_t>(t.size())),
                    static_cast<int32_t>(t.size()), kSourceConfigFile);
  }
  EXPECT_EQ(ob.path_count, 2);
  // Adds a PATH from another source to the two set aside, so that the clearing below has to remove
  // both kinds.
  parse("-PATH /c");
  EXPECT_EQ(hyr_clear_path(&r), 0);
  EXPECT_EQ(ob.path_count, 0);
  EXPECT_EQ(stored("PATH"), nullptr);
  double one = 1.0;
  // Copies the bytes of the double unchanged, with no numeric conversion.
  memcpy(&r.value.number, &one, sizeof one);
  EXPECT_EQ(vv_prtopens(&r), 0) << "without a supervisor block there is no program to show";
}

}  // namespace
}  // namespace zyntest
