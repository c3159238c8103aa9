// The supervisor's small host services in the test process: the open
// wrapper (with its open call replaced, since interrupted and stale opens
// cannot be made on demand), the command pipe, the discarded-output test,
// the background switch and the answers of the stubs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "boot_host_services.h"
#include "boot_supervisor.h"
#include "child_report.h"
#include "host/host_open.h"
#include "memory_gcb.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace zyntest {
namespace {

// ---- hv_sysopen -------------------------------------------------------------

// A scripted open: the errors to fail with, in turn, then the real open.
struct ScriptedOpen {
  static inline std::vector<int> failures;
  static inline int calls = 0;
  static int open_call(const char *path, int flags, int mode) {
    int n = calls++;
    if (n < static_cast<int>(failures.size())) {
      errno = failures[static_cast<size_t>(n)];
      return -1;
    }
    return open(path, flags, mode);
  }
};

class SysOpen : public testing::Test {
 protected:
  void SetUp() override {
    ScriptedOpen::calls = 0;
    zyn::boot::set_host_open_call(&ScriptedOpen::open_call);
  }
  void TearDown() override { zyn::boot::set_host_open_call(nullptr); }
  ScratchDir dir;
};

struct OpenCase {
  const char *name;
  std::vector<int> failures;
  bool opens;
  int calls;
};

TEST_F(SysOpen, RetriesInterruptionsWithoutLimitAndAStaleHandleOnce) {
  const std::string file = dir.write("f", "x");
  const OpenCase cases[] = {
      {"first try", {}, true, 1},
      {"interrupted many times", {EINTR, EINTR, EINTR, EINTR, EINTR, EINTR, EINTR, EINTR}, true, 9},
      {"stale once", {ESTALE}, true, 2},
      {"stale twice", {ESTALE, ESTALE}, false, 2},
      {"stale, interrupted, stale", {ESTALE, EINTR, ESTALE}, false, 3},
      {"interrupted, then stale once", {EINTR, ESTALE}, true, 3},
      {"not found", {ENOENT}, false, 1},
      {"out of descriptors", {EMFILE}, false, 1},
  };
  for (const OpenCase &c : cases) {
    ScriptedOpen::failures = c.failures;
    ScriptedOpen::calls = 0;
    errno = 0;
    int fd = hv_sysopen(file.c_str(), O_RDONLY, 0);
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    EXPECT_EQ(ScriptedOpen::calls, c.calls) << c.name;
    if (fd >= 0)
      close(fd);
    else
      EXPECT_EQ(errno, c.failures.back()) << c.name << ": the caller sees why it failed";
  }
}

TEST_F(SysOpen, MarksDescriptorsAboveTheStandardThreeCloseOnExec) {
  ScriptedOpen::failures = {};
  int fd = hv_sysopen(dir.write("f", "x").c_str(), O_RDONLY, 0);
  ASSERT_GT(fd, 2);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(fd);
}

// Descriptor 0 reopened through hv_sysopen stays inherited by commands.
TEST_F(SysOpen, LeavesAStandardDescriptorInheritable) {
  ScriptedOpen::failures = {};
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  int fd = hv_sysopen("/dev/null", O_RDONLY, 0);
  int flags = fcntl(0, F_GETFD);
  dup2(saved, 0);
  close(saved);
  ASSERT_EQ(fd, 0);
  EXPECT_EQ(flags & FD_CLOEXEC, 0);
}

// ---- hapopen ----------------------------------------------------------------

// Waits for every child of the test process: without a supervisor no child
// check reaps the commands, and nothing else in these tests leaves a child
// running.
void wait_for_children() {
  int status;
  while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
  }
}

void feed(int fd, const std::string &text) {
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  wait_for_children();
}

TEST(CommandPipe, WithoutShellRunsBinShFeedingTheCommandsInput) {
  ScratchDir dir;
  ScopedEnv env({{"SHELL", std::nullopt}});
  const std::string out = dir / "out";
  int fd = hapopen(("cat > '" + out + "'").c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no other child may keep the command's input open";
  feed(fd, "first line\nsecond line\n");
  EXPECT_EQ(read_file(out), "first line\nsecond line\n");
}

TEST(CommandPipe, RunsShellWithDashCAndTheWholeCommand) {
  ScratchDir dir;
  const std::string args = dir / "args";
  // A "shell" that records its arguments and its input.
  const std::string shell =
      dir.write("recorder", "#!/bin/sh\nfor a in \"$0\" \"$@\"; do echo \"[$a]\"; done > '" + args + "'\ncat >> '" + args + "'\n",
                0755);
  ScopedEnv env({{"SHELL", shell}});
  int fd = hapopen("echo 'two words' ; exit 3");
  ASSERT_GE(fd, 0);
  feed(fd, "input\n");
  EXPECT_EQ(read_file(args), "[" + shell + "]\n[-c]\n[echo 'two words' ; exit 3]\ninput\n");
}

// A second command must not inherit the first one's write end: while any
// copy of it is open, the first command never sees the end of its input.
TEST(CommandPipe, NoOtherCommandInheritsAWriteEnd) {
  ScratchDir dir;
  ScopedEnv env({{"SHELL", std::nullopt}});
  int first = hapopen("cat > /dev/null");
  ASSERT_GE(first, 0);
  struct stat pipe_status;
  ASSERT_EQ(fstat(first, &pipe_status), 0);
  const std::string listing = dir / "fds";
  int second = hapopen(("ls -l /proc/$$/fd > '" + listing + "'").c_str());
  ASSERT_GE(second, 0);
  close(first);
  feed(second, "");
  const std::string fds = read_file(listing);
  EXPECT_EQ(fds.find("pipe:[" + std::to_string(pipe_status.st_ino) + "]"), std::string::npos) << fds;
  EXPECT_NE(fds.find(" 0 -> pipe:["), std::string::npos) << "its own input is its pipe\n" << fds;
}

// SHELL by a bare name is looked up along PATH, never in the current
// folder, where anyone may have put a "sh" of their own (the folder of a
// root session may be /tmp); one not found along PATH gives way to /bin/sh.
TEST(CommandPipe, ABareShellNameIsLookedUpAlongPathNeverInTheCurrentFolder) {
  ScratchDir dir;
  const std::string planted_ran = dir / "planted-ran";
  for (const char *name : {"sh", "zyn-no-such-shell"}) {
    dir.write(name, "#!/bin/sh\ntouch '" + planted_ran + "'\n", 0755);
  }
  const std::string out = dir / "out";
  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (const char *name : {"sh", "zyn-no-such-shell"}) {
    SCOPED_TRACE(name);
    ScopedEnv env({{"SHELL", name}, {"PATH", "/usr/bin:/bin"}});
    unlink(out.c_str());
    int fd = hapopen(("cat > '" + out + "'").c_str());
    EXPECT_GE(fd, 0);
    if (fd >= 0) feed(fd, "fed\n");
    EXPECT_EQ(read_file(out), "fed\n");
    EXPECT_NE(access(planted_ran.c_str(), F_OK), 0) << "the current folder's " << name << " ran";
  }
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
}

// The command starts as any program does, whatever the process that starts
// it ignores, blocks or holds open: no signal ignored or blocked, and
// descriptors 0 to 2 alone.
TEST(CommandPipe, TheCommandStartsWithDefaultSignalsAndDescriptorsZeroToTwoAlone) {
  ScratchDir dir;
  ScopedEnv env({{"SHELL", std::nullopt}});
  const std::string report = dir / "report";
  int fd = -1;
  {
    UnfitStartState unfit;
    fd = hapopen((std::string(ZYN_PRINT_ARGS) + " --report '" + report + "'").c_str());
  }
  ASSERT_GE(fd, 0);
  feed(fd, "");
  const ChildReport r = read_child_report(report);
  EXPECT_TRUE(started_clean(r)) << describe(r);
}

TEST(CommandPipe, AShellThatCannotBeStartedGivesMinusOne) {
  ScratchDir dir;
  ScopedEnv env({{"SHELL", dir / "no-such-shell"}});
  errno = 0;
  EXPECT_EQ(hapopen("true"), -1);
  EXPECT_EQ(hapopen(nullptr), -1);
}

// ---- hvinter ----------------------------------------------------------------

// Standard output is put on `fd` for the call and back afterwards.
int hvinter_with_output_on(int fd) {
  fflush(stdout);
  int saved = dup(1);
  dup2(fd, 1);
  int result = hvinter();
  dup2(saved, 1);
  close(saved);
  return result;
}

TEST(DiscardedOutput, OnlyTheNullDeviceCounts) {
  int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_EQ(hvinter_with_output_on(null), 0);
  close(null);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_EQ(hvinter_with_output_on(ends[1]), 1);
  close(ends[0]);
  close(ends[1]);

  ScratchDir dir;
  int file = open(dir.write("f", "").c_str(), O_WRONLY);
  EXPECT_EQ(hvinter_with_output_on(file), 1);
  close(file);

  // A closed standard output cannot be asked: not discarded.
  fflush(stdout);
  int saved = dup(1);
  close(1);
  int result = hvinter();
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(result, 1);
}

// ---- The background switch and the pre-initialiser ----------------------------

struct HostGcb {
  GCB gcb{};
  VAGC vagc{};
  VM_GCB memory{};
  MessageVector vector{};
  GCB *saved = v_global_gcb_anchor;
  HostGcb() {
    gcb.vagc = &vagc;
    gcb.vm_gcb = &memory;
    gcb.message_vector = &vector;
    v_global_gcb_anchor = &gcb;
  }
  ~HostGcb() { v_global_gcb_anchor = saved; }
};

TEST(BackgroundSwitch, OnIsForegroundWithTheConsoleOffIsBackgroundWithTheLog) {
  HostGcb g;
  g.vagc.flags_a = VAGC_A_BACKGROUND | VAGC_A_UNLOAD_ON_ABORT;
  WYR_CALLBACK on{};
  on.value.number = 1;
  EXPECT_EQ(haignbg(&on), 0);
  EXPECT_EQ(g.vagc.flags_a, VAGC_A_UNLOAD_ON_ABORT) << "only the background bit changes";
  EXPECT_EQ(g.vector.slot[kMvConsole], reinterpret_cast<void *>(&vvytocons));

  WYR_CALLBACK off{};
  EXPECT_EQ(haignbg(&off), 0);
  EXPECT_EQ(g.vagc.flags_a, VAGC_A_BACKGROUND | VAGC_A_UNLOAD_ON_ABORT);
  EXPECT_EQ(g.vector.slot[kMvConsole], reinterpret_cast<void *>(&vvypslog));
}

TEST(BackgroundSwitch, BeforeTheMessageVectorExistsOnlyTheBitChanges) {
  HostGcb g;
  g.gcb.message_vector = nullptr;
  WYR_CALLBACK off{};
  EXPECT_EQ(haignbg(&off), 0);
  EXPECT_EQ(g.vagc.flags_a, VAGC_A_BACKGROUND);
}

TEST(PreInitialiser, StoresTheHostPageSize) {
  HostGcb g;
  EXPECT_EQ(hainitbc(), 0);
  EXPECT_EQ(g.memory.page_size, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
}

// ---- Debug switch and stubs -----------------------------------------------------

TEST(DebugSwitch, KeepsTheOptionsValueAddressInWord63) {
  HostGcb g;
  char value[] = "ON";
  WYR_CALLBACK record{};
  record.value.text = value;
  EXPECT_EQ(vachday(&record), 0);
  EXPECT_EQ(g.gcb.day_option_text, value);
  record.value.text = nullptr;
  EXPECT_EQ(vachday(&record), 0);
  EXPECT_EQ(g.gcb.day_option_text, nullptr);
}

TEST(HostStubs, AnswerThatTheFacilityIsMissing) {
  struct Case {
    const char *name;
    int64_t got, want;
  } cases[] = {
      {"hvopen", hvopen("/etc/passwd", O_RDONLY, 0), -1},
      {"hvstat", hvstat("/etc/passwd", nullptr), -1},
      {"hvaccess", hvaccess("/etc/passwd", 0), -1},
      {"hv_init_image_server", hv_init_image_server(), 0},
      {"hv_imgsrv_file_request", hv_imgsrv_file_request(nullptr), -1},
      {"vvgtlsp", vvgtlsp(), 0},
      {"hartrcs", hartrcs(), 0},
      {"va_quantify_cb", va_quantify_cb(), 0},
      {"va_purify_cb", va_purify_cb(), 0},
      {"sizeof_vv_rc_codes", sizeof_vv_rc_codes(), 221},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace zyntest
