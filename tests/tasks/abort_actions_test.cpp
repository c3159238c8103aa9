// The ABORT actions after a fault and the task manager's error policy,
// among hand-made tasks. The core request really raises SIGABRT, so it runs
// in a child process with core dumps off.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "attention_fixture.h"
#include "rc_tasks.h"
#include "tasks_services.h"

// While this is set, the wrapped raise reports success without sending a signal, so a request
// meant to kill the process comes back to its caller. Left false, the call goes through to the
// real raise.
bool g_raise_returns = false;
extern "C" int __real_raise(int signal);
extern "C" int __wrap_raise(int signal) { return g_raise_returns ? 0 : __real_raise(signal); }

namespace {

using attntest::AttentionWorld;
using attntest::calls;

using AbortActions = AttentionWorld;

struct AbortCase {
  const char *name;
  int32_t action;
  // Or-ed into the task block's flag word, so bits already set there stay.
  int32_t flags;
  // Expected:
  bool syslog;
  const char *message;  // supervisor message logged before the end, or null
  // The crash hook only counts and returns, so the exit entry is still reached after it: the
  // TERMINATE row expects one crash and exit code 1 together.
  bool crash;
  // The recorder's exit code starts at -1 too, so one comparison covers both outcomes.
  int exit_code;        // -1: returns
};

const AbortCase kAbortCases[] = {
    {"RecoverReturns", ABORT_RECOVER, 0, false, nullptr, false, -1},
    {"SyslogThenRecover", ABORT_RECOVER, TM_ABORT_SYSLOG, true, nullptr, false, -1},
    {"AbendLogs55AndExitsOne", ABORT_ABEND, 0, false, "M14.55", false, 1},
    {"SyslogThenAbend", ABORT_ABEND, TM_ABORT_SYSLOG, true, "M14.55", false, 1},
    {"TerminateLogs54AndCrashes", ABORT_TERMINATE, 0, false, "M14.54", true, 1},
    {"DumpAndDeadlockFlagsDoNothingHere", ABORT_RECOVER, TM_ABORT_DUMP | TM_ABORT_DEADLOCK, false, nullptr, false, -1},
};

class AbortTable : public AbortActions, public testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTable, AppliesTheActionAfterAFault) {
  const AbortCase &c = GetParam();
  TCB *me = run_named("FAULTER");
  tmb_->abort_action = c.action;
  tmb_->flags |= c.flags;
  bool exited = exits([&] { ht_handle_abort(me, "the fault line"); });
  EXPECT_EQ(exited, c.exit_code >= 0);
  EXPECT_EQ(calls().exit_code, c.exit_code);
  EXPECT_EQ(calls().crashes, c.crash ? 1 : 0);
  // The size is asserted, not just expected, because the lines below index the vector.
  ASSERT_EQ(calls().syslog.size(), c.syslog ? 1u : 0u);
  if (c.syslog) {
    EXPECT_EQ(calls().syslog[0], " ZYN (" + std::to_string(getpid()) + ") the fault line (FAULTER).");
  }
  if (c.message) {
    ASSERT_EQ(calls().log.size(), 2u);
    EXPECT_EQ(calls().log[0], std::string(c.message) + "\n");
    EXPECT_EQ(calls().log[1], " ");  // the empty line after it
    EXPECT_EQ(calls().syncs, 1);     // flushed before the end
  } else {
    EXPECT_TRUE(calls().log.empty());
  }
}

// Row names become part of the test names, so GoogleTest needs them unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AbortTable, testing::ValuesIn(kAbortCases),
                         [](const testing::TestParamInfo<AbortCase> &i) { return std::string(i.param.name); });

// The name has 40 characters and only its first 31 reach the line. The text is full of conversions
// to show that it is copied as data and never used as a format.
TEST_F(AbortActions, SyslogLineCutsTheNameAndNeverFormatsTheText) {
  TCB *me = run_named("A_TASK_NAME_OF_FORTY_CHARACTERS_AT_LEAST");
  ht_abort_syslog(me, "%s%n%d 100%");
  ASSERT_EQ(calls().syslog.size(), 1u);
  EXPECT_EQ(calls().syslog[0],
            " ZYN (" + std::to_string(getpid()) + ") %s%n%d 100% (A_TASK_NAME_OF_FORTY_CHARACTERS).");
  // A null task and a null text each leave an empty string, hence the two spaces before the empty
  // parentheses.
  ht_abort_syslog(nullptr, nullptr);
  EXPECT_EQ(calls().syslog[1], " ZYN (" + std::to_string(getpid()) + ")  ().");
}

// A child that requests a core dump with the kernel's own SIGABRT catcher
// installed and the signal blocked, as the supervisor thread has it: the
// request must still end the child by SIGABRT. Core dumps stay off.
int core_request_in_child(bool through_abort_option) {
  pid_t pid = fork();
  if (pid == 0) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    struct sigaction sa{};
    // Exit code 42 would mean that the catcher ran, 43 below that the request returned. Neither
    // counts as death by a signal, and the status printed on failure tells them apart.
    sa.sa_handler = [](int) { _exit(42); };
    sigaction(SIGABRT, &sa, nullptr);
    sigset_t abrt;
    sigemptyset(&abrt);
    sigaddset(&abrt, SIGABRT);
    sigprocmask(SIG_BLOCK, &abrt, nullptr);
    if (through_abort_option) {
      // The second route: with this flag the ABORT handler makes the core request itself. The
      // block is reached through the global anchor because this function is no member of the
      // fixture.
      v_global_gcb_anchor->task_block->flags |= TM_ABORT_CORE;
      ht_handle_abort(nullptr, "fault");
    } else {
      ht_abort_core();
    }
    // A plain exit would run the parent's exit handlers and flush its copied output buffers;
    // returning would let the child go on with the remaining tests.
    _exit(43);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(AbortActions, CoreRequestDiesBySigabrtEvenWhenItIsCaughtAndBlocked) {
  // False calls the core request directly, true goes through the ABORT handler.
  for (bool option : {false, true}) {
    int status = core_request_in_child(option);
    ASSERT_TRUE(WIFSIGNALED(status)) << "option " << option << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
  }
}

// An ignored SIGABRT is put back to the host's default as well.
TEST_F(AbortActions, CoreRequestOverridesAnIgnoredSigabrt) {
  pid_t pid = fork();
  if (pid == 0) {
    // Set in the child only, so the test program's own handling of the signal is unchanged. Were
    // it still ignored at the raise, the signal would be discarded and the child would not die by
    // it.
    signal(SIGABRT, SIG_IGN);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    ht_abort_core();
    _exit(43);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

// Should the signal come back, the request ends the process with 6.
TEST_F(AbortActions, CoreRequestWhoseSignalReturnsExitsSix) {
  g_raise_returns = true;
  bool exited = exits([] { ht_abort_core(); });
  // Put back before the checks: a failed ASSERT leaves the test at once and would keep raise
  // disabled for later tests.
  g_raise_returns = false;
  EXPECT_TRUE(exited);
  EXPECT_EQ(calls().exit_code, 6);
  ASSERT_EQ(calls().log.size(), 2u);
  EXPECT_EQ(calls().log[0], "M14.52\n");
}

// The slots hold plain function pointers, which cannot carry a descriptor, so it is passed through
// this global.
int g_log_fd = -1;
void mark_log_line(const char *, ...) {
  // An unbuffered write puts the byte in the pipe at once; buffered output would be lost when the
  // signal kills the child.
  ssize_t n = write(g_log_fd, "L", 1);
  (void)n;
}
void mark_message(int32_t, int32_t number, ...) {
  // Another message number shows up as "?" and fails the comparison instead of passing for message
  // 52.
  ssize_t n = write(g_log_fd, number == 52 ? "M" : "?", 1);
  (void)n;
}

TEST_F(AbortActions, CoreRequestLogsMessage52First) {
  // The log is read in the parent through a pipe the child's log slot writes.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_log_fd = fds[1];
    // After the fork these slots are the child's copy; the parent's message vector keeps the
    // fixture's recorders.
    mv_.slot[kMvLog] = reinterpret_cast<void *>(mark_log_line);
    mv_.slot[kMvMessageLog] = reinterpret_cast<void *>(mark_message);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    ht_abort_core();
    _exit(43);
  }
  // The parent's write end must be closed, or the read loop would never see end of file once the
  // child is dead.
  close(fds[1]);
  // At most seven bytes are read into the zeroed buffer, so it stays a terminated string. When it
  // is full, the read asks for zero bytes, gets 0 and ends the loop.
  char buffer[8] = {};
  ssize_t n = 0, got = 0;
  while ((n = read(fds[0], buffer + got, sizeof buffer - 1 - got)) > 0) got += n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_STREQ(buffer, "ML");  // message 52 and the empty line
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

// vterror by report level, bounds and flags.
struct ErrorCase {
  const char *name;
  // The bounds and `extra` are arguments of the call, while the level and `block_flags` are stored
  // in the task block.
  int32_t level, lowest, highest, extra, block_flags;
  // Expected:
  int32_t returned;  // 0 or the code
  bool deleted, crashed, reported, traceback, dumped;
};

constexpr int32_t kCode = RC_TASK_WARNING;

// The rows expect the level to be brought within the bounds first: level 0 with bounds 2 to 3 acts
// as 2 and deletes the task, level 3 with bounds 1 to 1 acts as 1 and just returns the code.
// Report and dump flags work apart from the level, but a traceback is left out at level 3.
const ErrorCase kErrorCases[] = {
    {"Level0ReturnsZero", 0, 0, 3, 0, 0, 0, false, false, false, false, false},
    {"Level1ReturnsTheCode", 1, 0, 3, 0, 0, kCode, false, false, false, false, false},
    {"Level2DeletesTheRunningTask", 2, 0, 3, 0, 0, kCode, true, false, false, false, false},
    {"Level3Crashes", 3, 0, 3, 0, 0, kCode, false, true, false, false, false},
    {"BoundsOneToOneWhateverTheLevel", 3, 1, 1, 0, 0, kCode, false, false, false, false, false},
    {"BoundsOneToOneFromLevelZero", 0, 1, 1, 0, 0, kCode, false, false, false, false, false},
    {"LowestRaisesTheLevel", 0, 2, 3, 0, 0, kCode, true, false, false, false, false},
    {"ReportFromTheCaller", 1, 0, 3, TM_ERROR_REPORT, 0, kCode, false, false, true, false, false},
    {"ReportFromTheFlagWord", 1, 0, 3, 0, TM_ERROR_REPORT, kCode, false, false, true, false, false},
    {"TracebackBelowLevel3", 2, 0, 3, TM_ERROR_TRACEBACK, 0, kCode, true, false, false, true, false},
    {"NoTracebackAtLevel3", 3, 0, 3, TM_ERROR_TRACEBACK, 0, kCode, false, true, false, false, false},
    {"StatesDumped", 0, 0, 3, 0, TM_ERROR_STATES, 0, false, false, false, false, true},
    {"StartUpFlagsAtLevel3", 3, 0, 3, 0, TM_ERROR_REPORT | TM_ERROR_TRACEBACK, kCode, false, true, true, false, false},
};

class ErrorTable : public AttentionWorld, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTable, FollowsTheReportLevel) {
  const ErrorCase &c = GetParam();
  TCB *me = run_named("ERRTASK");
  tmb_->error_report_level = c.level;
  // Assigned, not or-ed as in the ABORT table, so that no flag but the row's own can cause a
  // report, traceback or dump.
  tmb_->flags = c.block_flags;
  // Deletion and crash are recorded by doubles that return, so even levels 2 and 3 come back here
  // with the code.
  EXPECT_EQ(c.returned, vterror(kCode, "wtrun", "Priority too high", c.extra, c.lowest, c.highest));
  ASSERT_EQ(calls().deletions.size(), c.deleted ? 1u : 0u);
  if (c.deleted) {
    EXPECT_EQ(calls().deletions[0].first, me);
    EXPECT_EQ(calls().deletions[0].second, kCode);
  }
  EXPECT_EQ(calls().crashes, c.crashed ? 1 : 0);
  ASSERT_EQ(calls().log.size(), c.reported ? 1u : 0u);
  if (c.reported) {
    EXPECT_EQ(calls().log[0], "\n(TASK:ERRTASK) wtrun Priority too high\n");
  }
  ASSERT_EQ(calls().tracebacks.size(), c.traceback ? 1u : 0u);
  if (c.traceback) {
    // Header, frame count and caller, joined by the traceback double.
    EXPECT_EQ(calls().tracebacks[0], "Traceback/50/vterror");
  }
  EXPECT_EQ(calls().dumps, c.dumped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTable, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase> &i) { return std::string(i.param.name); });

}  // namespace
