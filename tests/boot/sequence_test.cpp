// The start-up and shutdown sequence, observed through the test build of
// zyn whose service entry points record each call and can be made to fail.
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "zyn_runner.h"

namespace zyntest {
namespace {

using Calls = std::vector<std::string>;

const Calls kPreInit = {"vvtuini", "hainitbc", "vatrhlt", "vzinitbc", "vyinitbc", "vtinitbc", "vminitbc"};

// The guarded steps and what runs inside each, in order.
const std::vector<Calls> kSteps = {
    {"viinbc"},
    {"vxinitbc"},
    {"vcinitbc"},
    {"hxinitbc"},
    {"hxtinit"},
    {"hyrcfg argc=1", "vtfixir", "vynoterm", "vatrres", "vtusethr"},
    {"hxinit"},
    {"vminit", "wrinit"},
    {"viinit"},
    {"vzinit", "vyinit", "vyinitad", "wiinstl 0x201bb 'ZYNPOR  ' 2"},
    {"vtinit", "vxinit"},
    {"wkinit"},
    {"wiinstl 0x4 'ZYNPIRD ' 2"},
    {"vartrcs"},
    {"hxinit2"},
    {"vuinit"},
    {"vcinit"},
    {"vqinit"},
    {"vginit"},
    {"whinit"},
    {"vminitad", "wobinit"},
};

// The monitor stops first: every later step may free what it reads.
const Calls kShutdown = {"vypsync", "htservt",  "httpStop", "wqskidle", "vtterm",   "whterm", "vgterm",
                         "wrterm",  "vqterm",   "vuterm",   "vcterm",   "wkterm",   "vartrcf",
                         "vyrterm", "vxterm",   "wztxfree", "viterm",   "vyterm",   "vzterm",
                         "vmterm"};

Calls shutdown_with_code(int code, bool nonzero_note) {
  Calls c = {"vypsync"};
  if (nonzero_note) c.push_back("vtlogerrmsg");
  c.insert(c.end(), kShutdown.begin() + 1, kShutdown.end());
  c.push_back("haexit " + std::to_string(code) + " reserved-dirty=0");
  return c;
}

Calls all_steps() {
  Calls c = kPreInit;
  for (const Calls& s : kSteps) c.insert(c.end(), s.begin(), s.end());
  return c;
}

struct SeqRun {
  ProcessResult result;
  Calls calls;        // the first call, vvtuini, without its stack note
  std::string stack;  // the supervisor thread's stack size as vvtuini saw it
};

// `crashes`: the run ends on the crash path, which ends the supervisor
// thread at once without freeing what its area (on that thread's stack)
// holds; a sanitized build's leak checker, which runs after that thread has
// gone, would count all of it as lost.
SeqRun run_sequence(const std::map<std::string, std::string>& env, bool crashes = false) {
  ScratchDir dir;
  ProcessOptions o = boot_env();
  if (crashes) without_leak_checks(o);
  o.env["QKRN"] = root_dir();
  // The twin is not installed: its configuration is the installation root's.
  o.env["ZYNV9_CONFIG"] = root_dir() + "/zynv9.cfg";
  // ... and so is its message library.
  o.env["ZYNV9_OPTIONS"] = "-MSG " + root_dir() + "/msg/en";
  o.env["ZYN_SEQ_LOG"] = dir / "calls.log";
  for (const auto& [k, v] : env) o.env[k] = v;
  SeqRun run;
  run.result = run_program(seqtest_program(), {}, o);
  run.calls = lines_of(read_file(dir / "calls.log"));
  const std::string first = "vvtuini stack=";
  if (!run.calls.empty() && run.calls[0].rfind(first, 0) == 0) {
    run.stack = run.calls[0].substr(first.size());
    run.calls[0] = "vvtuini";
  }
  return run;
}

Calls concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Calls kAfterStartup = {"wyrcget LOAD 256", "vyr_create_core_msg", "wyrnget VERBOSE"};

TEST(Sequence, UnloadableMainImageRunsEveryStepThenShutsDownWith12) {
  SeqRun run = run_sequence({});
  Calls expected = concat({all_steps(), kAfterStartup, {"wiloadv 'ZYNCORVA' 256 1"}, shutdown_with_code(12, true)});
  EXPECT_EQ(run.calls, expected);
  EXPECT_EQ(run.stack, "4194304");  // the registry's 3670016 + 524288
  EXPECT_EQ(run.result.exit_code, 12);
  EXPECT_NE(run.result.err.find("ERROR: Unable to load ... ZYNCORVA\n"), std::string::npos) << run.result.err;
}

TEST(Sequence, StackIsExactlyTheHeadroomWithoutTheRegistryValue) {
  SeqRun run = run_sequence({{"QKRN_REGISTRY", "-host.startingstacksize"}});
  EXPECT_EQ(run.stack, "524288");
}

TEST(Sequence, StackFollowsTheRegistryValue) {
  SeqRun run = run_sequence({{"QKRN_REGISTRY", "host.startingstacksize=3:1048576"}});
  EXPECT_EQ(run.stack, "1572864");
}

// A failing guarded step: the sequence stops there, the message of the code
// (or the step's fixed text) goes to the terminal, every terminator runs and
// the process ends with 13.
struct StepFailure {
  std::string entry;      // entry point that fails
  std::string code;       // the code it answers
  size_t step;            // index into kSteps
  std::string read;       // the message wkrread is asked for; empty: none is
  std::string shown;      // text on the terminal
  Calls explained = {};   // the calls that tell why, after the message
};

class FailingStep : public testing::TestWithParam<StepFailure> {};

TEST_P(FailingStep, StopsStartupAndExits13) {
  const StepFailure& f = GetParam();
  SeqRun run = run_sequence({{"ZYN_SEQ_FAIL", f.entry + "=" + f.code}});

  Calls expected = kPreInit;
  for (size_t i = 0; i < f.step; ++i) expected.insert(expected.end(), kSteps[i].begin(), kSteps[i].end());
  const Calls& failing = kSteps[f.step];
  for (const std::string& call : failing) {
    expected.push_back(call);
    if (call.rfind(f.entry, 0) == 0) break;
  }
  if (!f.read.empty()) expected.push_back("wkrread " + f.read);
  expected.push_back("wurdstr");
  expected.insert(expected.end(), f.explained.begin(), f.explained.end());
  Calls tail = shutdown_with_code(13, true);
  expected.insert(expected.end(), tail.begin(), tail.end());

  EXPECT_EQ(run.calls, expected);
  EXPECT_EQ(run.result.exit_code, 13);
  EXPECT_NE(run.result.err.find("\n" + f.shown + "\n"), std::string::npos) << run.result.err;
  // A code of no message set is not looked up, so the reader has no failure to tell.
  if (f.read.empty()) {
    EXPECT_EQ(run.result.err.find("UNABLE TO ACCESS MESSAGE"), std::string::npos) << run.result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStep,
    testing::Values(
        StepFailure{"viinbc", "0x80001234", 0, "2/564", "IMAGE MANAGEMENT SUBSYSTEM NOT PRE-INITIALIZED"},
        StepFailure{"vxinitbc", "0x80001234", 1, "2/564", "EXTERNAL I/O SUBSYSTEM NOT PRE-INITIALIZED"},
        StepFailure{"vcinitbc", "0x80001234", 2, "2/564", "INTERNAL I/O SUBSYSTEM NOT PRE-INITIALIZED"},
        // Any failure of the low-level I/O set-up counts as "no memory".
        StepFailure{"hxinitbc", "7", 3, "14/1", "UNABLE TO OBTAIN MEMORY"},
        StepFailure{"hxtinit", "0x80001234", 4, "2/564", "LOW-LEVEL I/O SUBSYSTEM NOT TASK INITIALIZED"},
        StepFailure{"hxinit", "0x80001234", 6, "14/1", "UNABLE TO OBTAIN MEMORY"},
        // No memory becomes the start-up's own code 14/1.
        StepFailure{"wrinit", "0x80000803", 7, "14/1", "UNABLE TO OBTAIN MEMORY"},
        StepFailure{"viinit", "0x80001234", 8, "2/564", "IMAGE MANAGEMENT SUBSYSTEM NOT INITIALIZED"},
        // A warning code outside every message set has no message: the
        // step's own text is shown, and no failure of the reader.
        StepFailure{"viinit", "4", 8, "", "IMAGE MANAGEMENT SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"vcinit", "0x40000004", 16, "", "INTERNAL I/O SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"wiinstl", "0x80002807", 9, "5/7", "SOCKET SUBSYSTEM NOT INSTALLED"},
        StepFailure{"vxinit", "0x80001234", 10, "2/564", "EXTERNAL I/O SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"wkinit", "0x80000803", 11, "14/1", "UNABLE TO OBTAIN MEMORY"},
        // Why the message library could not be opened follows: MSG is read again.
        StepFailure{"wkinit", "0x80001234", 11, "14/25", "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS",
                    {"wyrcget MSG 4352", "wyrfree", "wurdstr"}},
        // After the message language is selected the text comes from its files.
        StepFailure{"wiinstl4", "0x80002807", 12, "5/7", "Another module already serves that destination."},
        StepFailure{"vartrcs", "0x80007024", 13, "14/36", "ERROR: INVALID -RTRACELOC"},
        StepFailure{"hxinit2", "0x80001234", 14, "2/564", "HX LOW LEVEL I/O SUBSYSTEM NOT POST INITIALIZED"},
        StepFailure{"vuinit", "0x80001234", 15, "2/564", "DISPLAY SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"vcinit", "0x80001234", 16, "2/564", "INTERNAL I/O SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"vqinit", "0x80001234", 17, "2/564", "COMMUNICATIONS SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"vginit", "0x80001234", 18, "2/564", "CODE GENERATOR SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"whinit", "0x80001234", 19, "2/564", "MESSAGING SUBSYSTEM NOT INITIALIZED"},
        StepFailure{"wobinit", "0x80001234", 20, "2/564", "OBJECT SUBSYSTEM NOT INITIALIZED"}),
    [](const testing::TestParamInfo<StepFailure>& info) {
      return info.param.entry + "_" + std::to_string(info.index);
    });

TEST(Sequence, UnguardedResultsAreNotExamined) {
  // The pre-initialisers, the configuration step and the services whose
  // results the table leaves unexamined may fail without ending start-up.
  // (The memory manager's pre-initialiser is left to run: the return-code
  // service's pools come from it.)
  SeqRun run = run_sequence({{"ZYN_SEQ_FAIL", "vzinitbc=1,vtinitbc=1,vtfixir=1,vminit=0x80000803,vtinit=1,vminitad=1"}});
  EXPECT_EQ(run.result.exit_code, 12) << run.result.err;
}

TEST(Sequence, TerminalFailureIsFatal) {
  SeqRun run = run_sequence({{"ZYN_SEQ_FAIL", "viinbc=0x80001234,wurdstr=1"}});
  ASSERT_GE(run.calls.size(), 2u);
  EXPECT_EQ(run.calls.back(), "wynever 0x80001234");
  EXPECT_NE(run.result.err.find("FATAL ERROR: WRCODE=80001234, MODULE='VA': IMAGE MANAGEMENT SUBSYSTEM NOT "
                                "PRE-INITIALIZED"),
            std::string::npos)
      << run.result.err;
  EXPECT_EQ(run.result.exit_code, 5);
}

struct LoadCase {
  std::string load;  // value of option LOAD; empty: absent
  std::string name;  // the 8 characters handed to wiloadv
};

class MainImageName : public testing::TestWithParam<LoadCase> {};

TEST_P(MainImageName, IsCutOrPaddedToEight) {
  std::map<std::string, std::string> env;
  if (!GetParam().load.empty()) env["ZYN_SEQ_LOAD"] = GetParam().load;
  SeqRun run = run_sequence(env);
  EXPECT_NE(std::find(run.calls.begin(), run.calls.end(), "wiloadv '" + GetParam().name + "' 256 1"),
            run.calls.end());
}

INSTANTIATE_TEST_SUITE_P(Load, MainImageName,
                         testing::Values(LoadCase{"", "ZYNCORVA"}, LoadCase{"LONGNAME10", "LONGNAME"},
                                         LoadCase{"SHORT", "SHORT   "}));

TEST(Sequence, MainImageRunsThenNormalShutdownUsesTheStoredExitCode) {
  SeqRun run = run_sequence({{"ZYN_SEQ_LOADABLE", "1"}, {"ZYN_SEQ_EXIT_CODE", "4"}});
  Calls expected = concat({all_steps(), kAfterStartup,
                           {"wiloadv 'ZYNCORVA' 256 1", "vtheap", "wtmerge argc=1", "wtgpost 0", "wtgwait 1 of 1"},
                           shutdown_with_code(4, false)});
  EXPECT_EQ(run.calls, expected);
  EXPECT_EQ(run.result.exit_code, 4);
}

TEST(Sequence, EndCode57ExitsAtOnceWithoutTerminators) {
  SeqRun run = run_sequence({{"ZYN_SEQ_LOADABLE", "1"}, {"ZYN_SEQ_END_CODE", "57"}});
  ASSERT_GE(run.calls.size(), 2u);
  EXPECT_EQ(run.calls[run.calls.size() - 2], "wtgwait 1 of 1");
  EXPECT_EQ(run.calls.back(), "haexit 1 reserved-dirty=0");
  EXPECT_EQ(run.result.exit_code, 1);
}

TEST(Sequence, OtherEndCodesShutDownNormally) {
  SeqRun run = run_sequence({{"ZYN_SEQ_LOADABLE", "1"}, {"ZYN_SEQ_END_CODE", "56"}});
  EXPECT_EQ(run.calls.back(), "haexit 0 reserved-dirty=0");
  EXPECT_EQ(run.result.exit_code, 0);
}

// The log says what failed (before, a lone empty line was all there was):
// the main image, the code and the code's own message.
TEST(Sequence, KernelTaskNotMergedExits14) {
  SeqRun run = run_sequence({{"ZYN_SEQ_LOADABLE", "1"}, {"ZYN_SEQ_FAIL", "wtmerge=0x80000803"}});
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back(), "haexit 14 reserved-dirty=0");
  EXPECT_EQ(run.result.exit_code, 14);
  EXPECT_NE(run.result.err.find("ERROR: The main image ZYNCORVA cannot be started as the kernel task (code 80000803)."),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("Not enough storage is available to complete the request."), std::string::npos)
      << run.result.err;
}

// Once start-up completed, the shutdown ends the object subsystem through
// slot 25 of destination 326 before any other terminator but the
// monitor's, and through no other slot.
TEST(Sequence, ShutdownEndsTheObjectSubsystemThroughSlot25) {
  SeqRun run = run_sequence({{"ZYN_SEQ_BIND_326", "1"}});
  Calls shutdown = shutdown_with_code(12, true);
  shutdown.insert(shutdown.begin() + 3, "dest326 slot 25");
  Calls expected = concat({all_steps(), kAfterStartup, {"wiloadv 'ZYNCORVA' 256 1"}, shutdown});
  EXPECT_EQ(run.calls, expected);
  EXPECT_EQ(run.result.exit_code, 12);
}

// A failing start-up never completed, so the bound object subsystem is not ended.
TEST(Sequence, FailedStartupLeavesTheObjectSubsystemAlone) {
  SeqRun run = run_sequence({{"ZYN_SEQ_BIND_326", "1"}, {"ZYN_SEQ_FAIL", "wobinit=0x80001234"}});
  EXPECT_EQ(std::count_if(run.calls.begin(), run.calls.end(),
                          [](const std::string& c) { return c.rfind("dest326", 0) == 0; }),
            0);
  EXPECT_EQ(run.result.exit_code, 13);
}

// A fatal error of the memory manager takes the crash path: the line queued
// for the log and the error's text reach standard error, and the process
// ends with the crash path's exit code instead of returning to the caller.
struct MemoryFault {
  std::string kind;
  std::string text;
  bool scanfrees;
};
class FatalMemoryError : public testing::TestWithParam<MemoryFault> {};

TEST_P(FatalMemoryError, TakesTheCrashPathWithItsText) {
  std::map<std::string, std::string> env{{"ZYN_SEQ_MEMORY_FAULT", GetParam().kind}};
  if (GetParam().scanfrees) {
    env["ZYN_MEMORY_DEBUG"] = "scanfrees";
    // The host defaults reset the memory debug settings (NOWMDEBUG); the
    // option sets them again for the rest of the run.
    env["ZYNV9_OPTIONS"] = "-WMDEBUG scanfrees -MSG " + root_dir() + "/msg/en";
  }
  SeqRun run = run_sequence(env, true);
  EXPECT_EQ(run.result.exit_code, 5) << run.result.err;
  EXPECT_EQ(run.result.signal, 0);
  const std::string& err = run.result.err;
  size_t queued = err.find("\na line queued before the fault");
  size_t text = err.find("\n" + GetParam().text);
  EXPECT_NE(queued, std::string::npos) << err;
  EXPECT_NE(text, std::string::npos) << err;
  EXPECT_LT(queued, text) << "lines reach standard error in the order they were written";
  EXPECT_EQ(std::find(run.calls.begin(), run.calls.end(), "memory fault survived"), run.calls.end());
  // The crash path flushes the log once and, as MAIN crashed, ends at once:
  // the orderly shutdown would flush it again and end the services first.
  EXPECT_LE(std::count(run.calls.begin(), run.calls.end(), "vypsync"), 1) << "no orderly shutdown";
  ASSERT_FALSE(run.calls.empty());
  EXPECT_EQ(run.calls.back().rfind("haexit 5", 0), 0u) << run.calls.back();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FatalMemoryError,
    testing::Values(MemoryFault{"nofree-free", "Invalid wmfree() attempt to WM_NOFRE pool!", false},
                    MemoryFault{"deleted-alloc", "Invalid wmalloc() attempt on deleted pool", false},
                    MemoryFault{"fixed-realloc", "wmrealc() attempt on non-reallocable pool.", false},
                    MemoryFault{"foreign-free", "ELEMENT BEING FREED DOES NOT BELONG IN POOL", true},
                    MemoryFault{"double-free", "ELEMENT BEING FREED CAUSES MEMORY OVERLAP", true}),
    [](const testing::TestParamInfo<MemoryFault>& i) {
      std::string name = i.param.kind;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST(Sequence, ExitMessageCarriesTheStoredCodeNotTheVatermCode) {
  SeqRun run = run_sequence({{"ZYN_SEQ_LOADABLE", "1"},
                             {"ZYN_SEQ_EXIT_CODE", "7"},
                             {"ZYN_SEQ_EXIT_MSG", "Main image says goodbye"},
                             {"ZYN_SEQ_VATERM", "3"}});
  EXPECT_EQ(run.result.exit_code, 3);
  EXPECT_NE(run.result.err.find("\nMain image says goodbye 7\n"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.calls.back(), "haexit 3 reserved-dirty=0");
}

}  // namespace
}  // namespace zyntest
