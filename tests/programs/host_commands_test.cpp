// The shell escape in a booted supervisor: built-ins that change the process
// (checked afterwards by a real shell started through the same routine),
// commands run by /bin/sh with their exit statuses, the failure pipe, the
// refusals, and the messages each case writes to the log. The fixture puts
// back what the built-ins change in the process: the directory, the
// environment, the file mask, XCMD and the thread's capabilities.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base_gcb.h"
#include "boot_supervisor.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "fork_signal.h"
#include "process.h"
#include "programs_services.h"
#include "rc_common.h"
#include "rc_util.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "tasks_unix_signals.h"

ZYN_DECLARE_VECTOR_STUB(wzoscmd, 0, 312);

namespace {

struct Logged {
  std::string format;
  std::string argument;
};
std::vector<Logged> g_logged;

// Slot 26 of the message and output vector: the routine writes each
// message through it with one text argument.
void record_log(void *, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const char *argument = va_arg(ap, const char *);
  va_end(ap);
  g_logged.push_back({format, argument ? argument : "(null)"});
}

// The text of message (17, number) as the library has it.
std::string text_of(int32_t number) {
  char buffer[512];
  char *where = buffer;
  int32_t length = sizeof buffer;
  if (wkrread(17, number, &where, &length, nullptr) != 0) return "<unreadable " + std::to_string(number) + ">";
  return std::string(where, static_cast<size_t>(length));
}

int32_t display_mode_3() { return 3; }

// The calling thread's capabilities, read and set back.
struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  bool read() { return syscall(SYS_capget, &header, data) == 0; }
  bool write() { return syscall(SYS_capset, &header, data) == 0; }
};

// Takes the permission-overriding capabilities out of the calling thread's
// effective set (they stay permitted, so the fixture can give them back).
bool drop_permission_override() {
  Capabilities caps;
  if (!caps.read()) return false;
  const uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  caps.data[0].effective &= ~overrides;
  return caps.write();
}

double xcmd_value() {
  double value = 0;
  return wyrnget("XCMD", 4, 0, 0, 0, &value, nullptr) == 0 ? value : 0;
}

// Sets XCMD, through the system's own set when the option refuses a plain set.
int32_t set_xcmd(double value) {
  int32_t rc = wyrnset("XCMD", 4, 0, 0, 0, value, nullptr);
  if (rc != 0) rc = wyrnset("XCMD", 4, 0, 0, WYR_SYSTEM_SET, value, nullptr);
  return rc;
}

class HostCommands : public testing::Test {
 protected:
  zyntest::SavedEnvironment environment;
  zyntest::ScratchDir dir;
  void **slot = nullptr;
  void *saved = nullptr;
  std::string start_directory;
  mode_t start_mask = 0;
  double start_xcmd = 0;
  Capabilities start_capabilities;

  void SetUp() override {
    ASSERT_TRUE(zyntest::in_supervisor());
    slot = &v_global_gcb_anchor->message_vector->slot[kMvRebLog];
    saved = *slot;
    *slot = reinterpret_cast<void *>(&record_log);
    g_logged.clear();
    unsetenv("SHELL");
    start_directory = cwd();
    start_mask = umask(022);
    umask(start_mask);
    start_xcmd = xcmd_value();
    ASSERT_TRUE(start_capabilities.read());
  }
  void TearDown() override {
    *slot = saved;
    EXPECT_EQ(0, chdir(start_directory.c_str()));
    umask(start_mask);
    if (xcmd_value() != start_xcmd) { EXPECT_EQ(0, set_xcmd(start_xcmd)); }
    EXPECT_TRUE(start_capabilities.write());
  }

  int32_t run(const std::string &command, int64_t *status) {
    return wzoscmd(command.data(), static_cast<int32_t>(command.size()), status);
  }
  // Runs a command that must be handled, and answers its status.
  int64_t status_of(const std::string &command) {
    int64_t status = -99;
    EXPECT_EQ(0, run(command, &status)) << command;
    return status;
  }
  // What a shell started by the routine writes to a file.
  std::string shell_output(const std::string &command) {
    const std::string out = dir / "out";
    unlink(out.c_str());
    EXPECT_EQ(0, status_of(command + " > " + out));
    return zyntest::read_file(out);
  }
  // The numbers of the messages logged so far, taken from their texts.
  std::vector<int32_t> messages() const {
    std::vector<int32_t> numbers;
    for (const Logged &l : g_logged) {
      int32_t found = -1;
      for (int32_t n : {37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 177})
        if (l.format == text_of(n)) found = n;
      numbers.push_back(found);
    }
    return numbers;
  }
  std::string cwd() const {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
};

TEST_F(HostCommands, ExitStatusesFromTheShell) {
  struct Case {
    const char *command;
    int64_t status;
  } cases[] = {
      {"exit 3", 3},
      {"true", 0},
      {"   exit 4", 4},                  // leading blanks
      {"kill -9 $$", 137},              // 128 + SIGKILL
      {"kill -15 $$", 143},             // 128 + SIGTERM
      {"exit 255", 255},
      {"no-such-command-here 2>/dev/null", 127},
      {"cdx 2>/dev/null", 127},         // cd followed by a letter is the shell's
      {"pwdq 2>/dev/null", 127},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, status_of(c.command)) << c.command;
  EXPECT_TRUE(g_logged.empty());
}

TEST_F(HostCommands, ACountedCommandIsNotReadPastItsLength) {
  const char text[] = "exit 5; exit 6";
  int64_t status = 0;
  EXPECT_EQ(0, wzoscmd(text, 6, &status));
  EXPECT_EQ(5, status) << "only the six counted bytes run";
}

TEST_F(HostCommands, ThroughTheRoutineVector) {
  int64_t status = 0;
  EXPECT_EQ(0, ZYN_VECTOR_STUB(wzoscmd, 0, 312)("exit 7", 6, &status));
  EXPECT_EQ(7, status);
}

TEST_F(HostCommands, ChangeDirectory) {
  const std::string start = cwd();
  dir.mkdir("sub");
  dir.mkdir("home");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("HCDIR", dir.path().c_str(), 1);

  EXPECT_EQ(0, status_of("cd " + dir.path() + "/sub   "));  // trailing blanks cut
  EXPECT_EQ(dir / "sub", cwd());
  EXPECT_EQ(dir / "sub" + "\n", shell_output("sh -c pwd")) << "a child starts in the new directory";

  EXPECT_EQ(0, status_of("cd"));
  EXPECT_EQ(dir / "home", cwd()) << "cd alone goes home";
  EXPECT_EQ(0, status_of("cd    ")) << "blanks only after cd";
  EXPECT_EQ(dir / "home", cwd());
  EXPECT_EQ(0, status_of("cd $HCDIR/sub"));
  EXPECT_EQ(dir / "sub", cwd()) << "environment references expand";
  EXPECT_EQ(0, status_of("cd ~"));
  EXPECT_EQ(dir / "home", cwd());
  EXPECT_TRUE(g_logged.empty());

  // A missing directory: the error number and message 40 with the name.
  EXPECT_EQ(ENOENT, status_of("cd " + dir.path() + "/missing"));
  EXPECT_EQ(dir / "home", cwd());
  ASSERT_EQ(std::vector<int32_t>{40}, messages());
  EXPECT_EQ(dir / "missing", g_logged[0].argument);

  // A file is no directory.
  const std::string file = dir.write("plain", "x");
  g_logged.clear();
  EXPECT_EQ(ENOTDIR, status_of("cd " + file));
  EXPECT_EQ(std::vector<int32_t>{40}, messages());

  // A semicolon gives the whole command to the shell: the supervisor stays.
  g_logged.clear();
  EXPECT_EQ(0, status_of("cd " + dir.path() + "/sub; true"));
  EXPECT_EQ(dir / "home", cwd());
  EXPECT_TRUE(g_logged.empty());
  chdir(start.c_str());
}

TEST_F(HostCommands, ChangeDirectoryRefusedAndUnexpandable) {
  // A user whose name does not exist cannot be expanded: status 2 and the
  // text as written.
  EXPECT_EQ(2, status_of("cd ~no_such_user_here_xyz/x  "));
  ASSERT_EQ(std::vector<int32_t>{40}, messages());
  EXPECT_EQ("~no_such_user_here_xyz/x", g_logged[0].argument);

  // Without a home directory cd alone cannot be expanded either.
  g_logged.clear();
  unsetenv("HOME");
  const std::string before = cwd();
  const int64_t home_status = status_of("cd");
  if (home_status == 2) {
    EXPECT_EQ(std::vector<int32_t>{38}, messages());
  } else {
    EXPECT_EQ(0, home_status) << "the password file's home was taken";
  }

  // Root enters every directory while it may override permissions: the
  // thread gives that up (capabilities are per thread; the fixture gives
  // them back).
  if (geteuid() == 0) {
    ASSERT_TRUE(drop_permission_override());
  }
  chdir(before.c_str());
  const std::string locked = dir.mkdir("locked");
  ASSERT_EQ(0, chmod(locked.c_str(), 0));
  g_logged.clear();
  EXPECT_EQ(EACCES, status_of("cd " + locked));
  ASSERT_EQ(std::vector<int32_t>{41}, messages());
  EXPECT_EQ(locked, g_logged[0].argument);
  chmod(locked.c_str(), 0755);
}

TEST_F(HostCommands, PrintDirectory) {
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  for (const char *command : {"pwd", "pwd   ", "pwd anything after a blank"}) {
    g_logged.clear();
    EXPECT_EQ(0, status_of(command));
    ASSERT_EQ(std::vector<int32_t>{43}, messages()) << command;
    EXPECT_EQ(dir.path(), g_logged[0].argument);
  }
}

TEST_F(HostCommands, PrintDirectoryOfARemovedDirectory) {
  const std::string gone = dir.mkdir("gone");
  ASSERT_EQ(0, chdir(gone.c_str()));
  ASSERT_EQ(0, rmdir(gone.c_str()));
  EXPECT_EQ(ENOENT, status_of("pwd"));
  EXPECT_TRUE(g_logged.empty()) << "no name to show";
}

TEST_F(HostCommands, SetEnvironment) {
  struct Case {
    const char *command;
    const char *name;
    const char *value;  // null: message 39 and nothing set
  } cases[] = {
      {"setenv HCA  b c ", "HCA", "b c "},  // the value is the whole rest
      {"setenv HCB x", "HCB", "x"},
      {"setenvHCC y", "HCC", "y"},          // no blank needed after the word
      {"setenv HCD", "HCD", nullptr},
      {"setenv HCE   ", "HCE", nullptr},
      {"setenv", nullptr, nullptr},
      {"setenv   ", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    g_logged.clear();
    EXPECT_EQ(0, status_of(c.command)) << c.command;
    if (c.value) {
      EXPECT_TRUE(g_logged.empty()) << c.command;
      const char *got = getenv(c.name);
      EXPECT_STREQ(c.value, got ? got : "(unset)") << c.command;
    } else {
      EXPECT_EQ(std::vector<int32_t>{39}, messages()) << c.command;
      if (c.name) {
        EXPECT_EQ(nullptr, getenv(c.name)) << c.command;
      }
    }
  }
  EXPECT_EQ("[b c ]\n", shell_output("printf '[%s]\\n' \"$HCA\"")) << "children inherit the variable";
}

TEST_F(HostCommands, FileCreationMask) {
  umask(022);
  struct Case {
    const char *command;
    mode_t mask;     // the mask afterwards
    bool message;    // 177 written
  } cases[] = {
      {"umask 027", 027, false}, {"umask 7", 07, false},      {"umask   0077 ignored", 077, false},
      {"umask 8", 077, true},    {"umask 01234", 077, true},  {"umask 0x1", 077, true},
      {"umask -1", 077, true},   {"umask 0000", 0, false},
  };
  for (const Case &c : cases) {
    g_logged.clear();
    EXPECT_EQ(0, status_of(c.command)) << c.command;
    const mode_t now = umask(0);
    umask(now);
    EXPECT_EQ(c.mask, now) << c.command;
    EXPECT_EQ(c.message ? std::vector<int32_t>{177} : std::vector<int32_t>{}, messages()) << c.command;
  }
  umask(027);
  EXPECT_EQ("0027\n", shell_output("sh -c umask")) << "the child has the mask";
  g_logged.clear();
  EXPECT_EQ(0, status_of("umask   ")) << "umask alone is the shell's";
  EXPECT_TRUE(g_logged.empty());
  EXPECT_EQ(0, status_of("umask 0022; true"));
  const mode_t now = umask(0);
  EXPECT_EQ(027u, now) << "with a semicolon the shell sets its own mask only";
}

TEST_F(HostCommands, ShellChoice) {
  // Without SHELL, /bin/sh; the shell is its own argument 0.
  EXPECT_EQ("/bin/sh\n", shell_output("echo $0"));
  setenv("SHELL", "", 1);
  EXPECT_EQ("/bin/sh\n", shell_output("echo $0")) << "an empty SHELL is no shell";
  setenv("SHELL", "sh", 1);
  EXPECT_EQ("sh\n", shell_output("echo $0")) << "a name is searched in PATH";

  // A recording shell: its arguments tell how it was called.
  const std::string shell = dir.write("recorder", "#!/bin/sh\necho \"$#:$1:$2\" > \"$RECORDER_OUT\"\nexit 9\n", 0755);
  setenv("SHELL", shell.c_str(), 1);
  setenv("RECORDER_OUT", (dir / "args").c_str(), 1);
  EXPECT_EQ(9, status_of("some   command"));
  EXPECT_EQ("2:-c:some   command\n", zyntest::read_file(dir / "args"));
}

TEST_F(HostCommands, AShellThatCannotStart) {
  for (const std::string &shell : {dir / "missing-shell", dir.write("not-executable", "#!/bin/sh\n", 0644),
                                  std::string("no-such-shell-in-path")}) {
    setenv("SHELL", shell.c_str(), 1);
    g_logged.clear();
    int64_t status = -5;
    EXPECT_EQ(WZ_NO_SHELL, run("exit 3", &status)) << shell;
    EXPECT_EQ(0, status) << "the status stays 0";
    ASSERT_EQ(std::vector<int32_t>{42}, messages()) << shell;
    EXPECT_EQ(shell, g_logged[0].argument);
  }
  unsetenv("SHELL");
  EXPECT_EQ(3, status_of("exit 3")) << "no descriptor or child is left behind";
}

// Commands of any length reach the shell whole; one longer than the host
// takes is refused with a message that says so, and nothing of it runs.
TEST_F(HostCommands, LongCommandsRunWholeOrAreRefusedAsTooLong) {
  const std::string mark = dir / "ran";
  for (size_t length : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{70024}, size_t{1} << 20, size_t{3} << 20}) {
    SCOPED_TRACE(length);
    unlink(mark.c_str());
    g_logged.clear();
    const std::string head = "touch " + mark + "; : ", tail = "; exit 7";
    const std::string command = head + std::string(length - head.size() - tail.size(), 'p') + tail;
    int64_t status = -5;
    if (length < (size_t{1} << 20)) {
      EXPECT_EQ(0, run(command, &status));
      EXPECT_EQ(7, status);
      EXPECT_TRUE(messages().empty());
      continue;
    }
    EXPECT_EQ(WZ_NO_SHELL, run(command, &status));
    EXPECT_EQ(0, status);
    ASSERT_EQ(std::vector<int32_t>{47}, messages());
    EXPECT_EQ("/bin/sh", g_logged[0].argument);
    EXPECT_NE(0, access(mark.c_str(), F_OK)) << "nothing of it ran";
  }
}

// A signal that reaches the shell's child before its exec acts on it as on
// any program; the supervisor's handler never runs there (it would count a
// shutdown and arm a timer that outlives the exec).
TEST_F(HostCommands, ASignalBeforeTheExecEndsTheChildNotTheSupervisor) {
  const int32_t signals_before = zyn::tasks::shutdown_signal_count();
  zyntest::signal_child_after_fork = SIGTERM;
  int64_t status = -5;
  const int32_t rc = run("exit 7", &status);
  zyntest::signal_child_after_fork = 0;
  EXPECT_EQ(0, rc);
  EXPECT_EQ(128 + SIGTERM, status) << "the child ended by the signal, before the shell ran";
  EXPECT_EQ(signals_before, zyn::tasks::shutdown_signal_count());
  EXPECT_TRUE(messages().empty());
}

TEST_F(HostCommands, NoDescriptorAboveTwoReachesTheCommand) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // Open descriptors without close-on-exec, low and far up.
  const int high = 900;
  ASSERT_EQ(high, dup2(ends[1], high));
  // A second shell lists its own descriptors through a child, so the
  // listing's own descriptor is not among them.
  const std::string listed = shell_output("sh -c 'ls /proc/$$/fd; true'");
  close(high);
  close(ends[0]);
  close(ends[1]);
  EXPECT_EQ("0\n1\n2\n", listed);
}

TEST_F(HostCommands, XcmdOffRefusesEverything) {
  ASSERT_EQ(0, set_xcmd(0));
  const std::string start = cwd();
  umask(022);
  for (const char *command : {"exit 3", "cd /", "pwd", "setenv HCX 1", "umask 077", "", "   "}) {
    g_logged.clear();
    int64_t status = -1;
    EXPECT_EQ(RC_NOT_AVAILABLE, run(command, &status)) << command;
    EXPECT_EQ(0, status);
    EXPECT_EQ(std::vector<int32_t>{37}, messages()) << command;
  }
  EXPECT_EQ(start, cwd());
  EXPECT_EQ(nullptr, getenv("HCX"));
  EXPECT_EQ(022u, umask(022));
}

TEST_F(HostCommands, EmptyCommands) {
  VAGC *vagc = v_global_gcb_anchor->vagc;
  ASSERT_NE(nullptr, vagc);
  const std::string nul_first("\0exit 3", 7);
  struct Case {
    const char *name;
    const char *text;
    int32_t length;
  } cases[] = {{"null", nullptr, 5},
               {"zero length", "exit 3", 0},
               {"negative length", "exit 3", -4},
               {"blanks", "    ", 4},
               {"NUL first", nul_first.data(), 7},
               {"NUL after blanks", "  \0x", 4}};

  // In the background: refused, no message.
  vagc->flags_a |= VAGC_A_BACKGROUND;
  for (const Case &c : cases) {
    g_logged.clear();
    int64_t status = -1;
    EXPECT_EQ(WZ_NO_SHELL, wzoscmd(c.text, c.length, &status)) << c.name;
    EXPECT_EQ(0, status) << c.name;
    EXPECT_TRUE(g_logged.empty()) << c.name;
  }

  // A full-screen display: refused with message 37, even in the foreground.
  vagc->flags_a &= ~VAGC_A_BACKGROUND;
  VpNeighbours up{display_mode_3};
  vp_set_neighbours(&up);
  g_logged.clear();
  int64_t status = -1;
  EXPECT_EQ(WZ_NO_SHELL, wzoscmd(nullptr, 0, &status));
  EXPECT_EQ(std::vector<int32_t>{37}, messages());
  vp_set_neighbours(nullptr);

  // In the foreground the user's shell starts with no arguments.
  const std::string shell = dir.write("recorder", "#!/bin/sh\necho \"$#\" > \"$RECORDER_OUT\"\nexit 4\n", 0755);
  setenv("SHELL", shell.c_str(), 1);
  setenv("RECORDER_OUT", (dir / "args").c_str(), 1);
  g_logged.clear();
  status = -1;
  EXPECT_EQ(0, wzoscmd("  ", 2, &status));
  EXPECT_EQ(4, status);
  EXPECT_EQ("0\n", zyntest::read_file(dir / "args"));
  EXPECT_TRUE(g_logged.empty()) << "message 46 goes to the terminal, not the log";
}

TEST_F(HostCommands, NoStorageForTheCopy) {
  // The copies come from the memory manager's third system pool: one that
  // gives nothing refuses the command before anything is done.
  MemoryPool empty{};
  empty.allocate = [](MemoryPool *, uint64_t, int32_t) -> void * { return nullptr; };
  empty.free = [](MemoryPool *, void *, uint64_t, int32_t) { ADD_FAILURE() << "nothing was given"; };
  MemoryPool **third = &v_global_gcb_anchor->vm_gcb->keepl_pool;
  MemoryPool *real = *third;
  *third = &empty;
  const std::string start = cwd();
  int64_t status = -1;
  const int32_t rc = run("cd " + dir.path(), &status);
  *third = real;
  EXPECT_EQ(RC_NOMEM, rc);
  EXPECT_EQ(0, status);
  EXPECT_EQ(start, cwd());
  EXPECT_TRUE(g_logged.empty());
}

using zyntest::open_descriptors;

TEST_F(HostCommands, NothingIsLeftBehind) {
  // A command's wait lets IDLETASK run, which opens its wake-up pipe once
  // for the process: the count starts once it is open. The bound is on
  // the clock, not on rounds: a loaded machine under the emulator may take
  // many seconds to let IDLETASK run.
  TaskManagerBlock *tm = v_global_gcb_anchor->task_block;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (tm->idle_pipe[1] <= 0 && std::chrono::steady_clock::now() < give_up) wttimer(10, 2, nullptr);
  ASSERT_GT(tm->idle_pipe[1], 0);
  const size_t before = open_descriptors();
  const std::string missing = dir / "missing-shell";
  for (int round = 0; round < 20; ++round) {
    int64_t status = -1;
    if (round % 2) {
      setenv("SHELL", missing.c_str(), 1);
      EXPECT_EQ(WZ_NO_SHELL, run("exit 1", &status));
      unsetenv("SHELL");
    } else {
      EXPECT_EQ(0, run("exit 1", &status));
      EXPECT_EQ(1, status);
    }
  }
  EXPECT_EQ(before, open_descriptors()) << "every pipe end closed";
  siginfo_t info{};
  const int rc = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
  EXPECT_TRUE(rc == -1 || info.si_pid == 0) << "an ended child was not reaped: " << info.si_pid;
}

TEST_F(HostCommands, WithoutAFailurePipeTheCommandStillRuns) {
  // Leave a single free descriptor, so that the pipe cannot be made.
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> filler;
  for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
  ASSERT_FALSE(filler.empty());
  close(filler.back());
  filler.pop_back();
  int64_t status = -1;
  const int32_t rc = run("exit 6", &status);
  for (int fd : filler) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(6, status);
}

TEST_F(HostCommands, NullStatusWord) {
  EXPECT_EQ(0, wzoscmd("exit 3", 6, nullptr));
}

}  // namespace
