// The helper programs: the batch driver monitor `vyb` (found along the
// module path or under the installation root, fed requests it logs and
// acknowledges, reported once when it dies) and the KESTREL emulator
// `mimico` (its three pipes and its order to end). The programs are the
// shell-script stand-ins of the installation root.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display_state.h"
#include "option_fixture.h"
#include "options_display.h"
#include "fork_signal.h"
#include "process.h"
#include "rc_common.h"
#include "scoped_env.h"
#include "scratch_dir.h"

// The emulator's host path, replaced at link time.
std::string g_mimico_path = "/nonexistent/mimico";
extern "C" const char *__wrap_hu_mimico_path(void) { return g_mimico_path.c_str(); }

namespace zyntest {
namespace {

std::string g_vyb_found;  // what the module path search finds, empty for nothing
std::string g_root;       // what "!ZYNROOT" expands to

std::string installed(const std::string &name) { return root_dir() + "/utilities/bin/" + name; }

// Reads a descriptor to its end.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

class Helpers : public OptionFixture {
 protected:
  DisplayBlock block{};
  ScratchDir scratch;
  ScopedEnv env;
  VyHostServices host{};
  struct sigaction saved_pipe {};
  void SetUp() override {
    OptionFixture::SetUp();
    gcb.display_block = &block;
    // The supervisor runs with SIGPIPE ignored: a dead helper is EPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    g_vyb_found.clear();
    g_root.clear();
    g_mimico_path = "/nonexistent/mimico";
    env.set("ZYN_VYB_LOG", scratch / "vyb.log");
    env.set("ZYN_MIMICO_LOG", scratch / "mimico.log");
    VuNeighbours up{};
    up.find_module = [](const char *name, int32_t *length) -> char * {
      EXPECT_EQ(std::string(name, 8), "vyb     ");
      if (g_vyb_found.empty()) return nullptr;
      *length = static_cast<int32_t>(g_vyb_found.size()) + 1;
      return g_vyb_found.data();
    };
    vu_set_neighbours(&up);
    // The installation root as the supervisor's host layer expands it.
    host.expand_path = [](const char *text, int32_t length, char **expanded, int32_t *expanded_length, void *) {
      std::string t(text, static_cast<size_t>(length));
      const std::string root = "!ZYNROOT";
      if (t.compare(0, root.size(), root) == 0) t = g_root + t.substr(root.size());
      *expanded = strdup(t.c_str());
      *expanded_length = static_cast<int32_t>(t.size());
      return 0;
    };
    host.expand_path_free = [](char *expanded, int32_t, void *) { free(expanded); };
    host.disk_exist = [](const char *path, int32_t length, int64_t *) {
      return access(std::string(path, static_cast<size_t>(length)).c_str(), F_OK) == 0 ? 0 : 1;
    };
    VyNeighbours vy{};
    vy.task_scratch = [](void *) { return 0; };
    vy.task_block = [](void *) { return &test_scratch().block; };
    vy.host = &host;
    vy_set_neighbours(&vy);
    drop_queued();
  }
  void TearDown() override {
    if (block.vyb_pid > 0) {
      close(block.vyb_request);
      close(block.vyb_reply);
      waitpid(block.vyb_pid, nullptr, 0);
    }
    zyn::options::display_release_all();  // what the block points to
    vu_set_neighbours(nullptr);
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    env.restore();
    OptionFixture::TearDown();
  }
  std::vector<std::string> vyb_log() const { return lines_of(read_file(scratch / "vyb.log")); }
};

TEST_F(Helpers, VybReceivesTheFirstLineOnceThenEachRequest) {
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  ASSERT_GT(block.vyb_pid, 0);
  const int32_t pid = block.vyb_pid;
  EXPECT_EQ(vustvyb(), 0) << "a running vyb is not started again";
  EXPECT_EQ(block.vyb_pid, pid);
  EXPECT_EQ(vuwvyb(1, "first request", 13), 0);
  EXPECT_EQ(vuwvyb(0, "second", 6), 0);
  EXPECT_EQ(vuwvyb(1, nullptr, 0), 0);
  EXPECT_EQ(vuwvyb(0, "x", -5), 0) << "a negative length sends no data";
  EXPECT_EQ(vyb_log(), (std::vector<std::string>{"args: -name Vyb", "@..C", "first request", "second", "", ""}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(Helpers, TheFirstLineSaysWhichKindOfFirstRequestCame) {
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  EXPECT_EQ(vuwvyb(0, "data", 4), 0);
  EXPECT_EQ(vyb_log(), (std::vector<std::string>{"args: -name Vyb", "@..B", "data"}));
}

TEST_F(Helpers, VybIsFoundUnderTheInstallationRootWhenThePathHasNone) {
  g_root = root_dir();
  ASSERT_EQ(vustvyb(), 0);
  EXPECT_EQ(vuwvyb(0, "from the root", 13), 0);
  EXPECT_EQ(vyb_log(), (std::vector<std::string>{"args: -name Vyb", "@..B", "from the root"}));
}

TEST_F(Helpers, AKilledVybIsReportedOnceAndLaterRequestsDoNothing) {
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  ASSERT_EQ(vuwvyb(1, "before", 6), 0);
  const int32_t pid = block.vyb_pid;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_EQ(vuwvyb(0, "after", 5), 0);
  EXPECT_EQ(block.vyb_pid, 0);
  EXPECT_EQ(vuwvyb(0, "later", 5), 0);
  EXPECT_EQ(vurvyb(nullptr, 0), -1) << "nothing to read from a dead vyb";
  EXPECT_EQ(queued(), (std::vector<std::string>{"Warning:  The batch driver monitor has died. %n"}));
}

// The child check reaps a vyb that ended and closes its pipes at once: no
// zombie holding them waits for the next request.
TEST_F(Helpers, AKilledVybIsReapedByTheChildCheck) {
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  ASSERT_EQ(vuwvyb(1, "before", 6), 0);
  EXPECT_EQ(vuvybrun(), 1);
  EXPECT_EQ(vuchkvyb(), 0) << "a running vyb is left alone";
  EXPECT_EQ(kill(block.vyb_pid, 0), 0);
  const int32_t pid = block.vyb_pid;
  const int request = block.vyb_request, reply = block.vyb_reply;
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0) << "ended, not yet reaped";
  EXPECT_EQ(vuchkvyb(), 1);
  EXPECT_EQ(block.vyb_pid, 0);
  EXPECT_EQ(vuvybrun(), 0);
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "reaped by the check";
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(fcntl(request, F_GETFD), -1) << "pipes closed";
  EXPECT_EQ(fcntl(reply, F_GETFD), -1);
  EXPECT_EQ(vuchkvyb(), 0);
  EXPECT_EQ(vuwvyb(0, "later", 5), 0);
  EXPECT_EQ(queued(), (std::vector<std::string>{"Warning:  The batch driver monitor has died. %n"}));
}

TEST_F(Helpers, AVybThatCannotBeStartedStopsWithItsMessage) {
  struct Case {
    const char *what;
    std::string found;
  } cases[] = {
      {"not on the path, none under the root", ""},
      // The file is there but cannot be executed: the child's exec fails.
      {"not executable", scratch.write("vyb", "#!/bin/sh\nexit 0\n", 0644)},
      {"a folder", scratch.mkdir("folder")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    drop_queued();
    g_vyb_found = c.found;
    g_root = scratch.path() + "/nothing";
    EXPECT_EQ(vustvyb(), RC_INTERNAL);
    EXPECT_EQ(block.vyb_pid, 0);
    EXPECT_EQ(queued(), (std::vector<std::string>{"Error: VYB failed to start. %n"}));
    EXPECT_EQ(vuwvyb(1, "lost", 4), 0);
  }
}

TEST_F(Helpers, VuinitStopsWhenVybCannotStart) {
  ASSERT_EQ(parse("-VYB"), 0);
  drop_queued();
  EXPECT_EQ(vuinit(), RC_INTERNAL);
  EXPECT_EQ(queued(), (std::vector<std::string>{"Error: VYB failed to start. %n",
                                                "Unable to get batch driver monitor executing"}));
}

TEST_F(Helpers, TheEmulatorGetsThreePipesAndIsToldToEnd) {
  g_mimico_path = installed("mimico");
  EXPECT_EQ(vutmmimico(), 0) << "nothing to stop yet";
  ASSERT_EQ(vustmimico(), 0);
  EXPECT_EQ(block.mimico_running, 1);
  char ready[6] = {};
  ASSERT_EQ(read(block.mimico_signal, ready, 6), 6);
  EXPECT_EQ(std::string(ready, 6), "ready\n") << "the signal pipe is its descriptor 3";
  EXPECT_EQ(vutmmimico(), 0);
  EXPECT_EQ(drain(block.mimico_reply), "ready\n") << "the reply pipe ends when the emulator does";
  EXPECT_EQ(block.mimico_running, 1) << "the flag stays set";
  EXPECT_EQ(lines_of(read_file(scratch / "mimico.log")),
            (std::vector<std::string>{"args: -stdio -name ZYN", "command: /"}));
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(Helpers, AnEmulatorThatCannotRunIsNotMarkedRunning) {
  for (const std::string &path : {std::string("/nonexistent/mimico"), scratch.write("mimico", "exit 0\n", 0644)}) {
    SCOPED_TRACE(path);
    g_mimico_path = path;
    EXPECT_EQ(vustmimico(), 4);
    EXPECT_EQ(block.mimico_running, 0);
    EXPECT_EQ(vutmmimico(), 0);
  }
  EXPECT_TRUE(queued().empty()) << "the emulator's failure is not reported";
}

TEST_F(Helpers, TheKestrelDeviceStartsTheEmulator) {
  g_mimico_path = installed("mimico");
  ASSERT_EQ(parse("-FSDEVICE kestrel"), 0);
  ASSERT_EQ(vuinit(), 0);
  EXPECT_EQ(block.mimico_running, 1);
  EXPECT_EQ(vuterm(), 0);
  EXPECT_EQ(drain(block.mimico_reply), "ready\n") << "the shutdown told it to end";
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// The descriptors a process has open, from /proc.
std::vector<int> descriptors_of(pid_t pid) {
  std::vector<int> fds;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.push_back(std::stoi(entry.path().filename().string()));
  std::sort(fds.begin(), fds.end());
  return fds;
}
bool has(const std::vector<int> &fds, int fd) { return std::find(fds.begin(), fds.end(), fd) != fds.end(); }
// True when a descriptor of the process is the open file `fd` of this one
// names (the same pipe, whatever its number there).
bool holds(pid_t pid, int fd) {
  const std::string mine = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == mine) return true;
  }
  return false;
}

// Waits until the process has ended, without reaping it.
void until_ended(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}
// True while the process exists, a zombie included.
bool exists(pid_t pid) { return kill(pid, 0) == 0; }

// A descriptor the supervisor holds without close-on-exec (a foreign one,
// or a test file) reaches neither helper.
TEST_F(Helpers, HelpersInheritNoStrayDescriptor) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  constexpr int kStray = 200;
  ASSERT_EQ(dup2(ends[0], kStray), kStray);
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  const std::vector<int> vyb = descriptors_of(block.vyb_pid);
  EXPECT_TRUE(has(vyb, 0) && has(vyb, 1) && has(vyb, 2));
  EXPECT_FALSE(has(vyb, kStray));
  EXPECT_FALSE(holds(block.vyb_pid, ends[0]) || holds(block.vyb_pid, ends[1]));
  g_mimico_path = installed("mimico");
  ASSERT_EQ(vustmimico(), 0);
  char ready[6] = {};
  ASSERT_EQ(read(block.mimico_signal, ready, 6), 6) << "it runs";
  // mimico is the process the emulator's pipes lead to; its descriptor 3
  // is the signal pipe.
  pid_t mimico = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // This process's child that leads a group of its own, vyb aside.
    const std::string stat = read_file(entry.path() / "stat");
    const size_t after = stat.rfind(')');
    int parent = 0;
    if (after == std::string::npos || sscanf(stat.c_str() + after + 1, " %*c %d", &parent) != 1) continue;
    const pid_t pid = std::stoi(name);
    if (parent == getpid() && pid != block.vyb_pid && getpgid(pid) == pid) mimico = pid;
  }
  ASSERT_GT(mimico, 0);
  const std::vector<int> emulator = descriptors_of(mimico);
  EXPECT_TRUE(has(emulator, 3));
  EXPECT_FALSE(has(emulator, kStray));
  EXPECT_FALSE(holds(mimico, ends[0]) || holds(mimico, ends[1]));
  EXPECT_EQ(vutmmimico(), 0);
  EXPECT_EQ(drain(block.mimico_reply), "ready\n");
  EXPECT_EQ(waitpid(mimico, nullptr, 0), mimico);
  close(block.mimico_command);
  close(block.mimico_reply);
  close(block.mimico_signal);
  close(kStray);
  close(ends[0]);
  close(ends[1]);
}

int g_handler_record = -1;
void record_handler(int) {
  const pid_t me = getpid();
  ssize_t ignored = write(g_handler_record, &me, sizeof me);
  (void)ignored;
}

// A signal that reaches a helper's child before its exec acts on it as on
// any program (here: ends it); the supervisor's handler never runs there.
TEST_F(Helpers, ASignalBeforeTheHelpersExecRunsNoSupervisorHandler) {
  int record[2];
  ASSERT_EQ(pipe2(record, O_CLOEXEC | O_NONBLOCK), 0);
  g_handler_record = record[1];
  struct sigaction handler {}, saved {};
  handler.sa_handler = record_handler;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &handler, &saved), 0);
  g_vyb_found = installed("vyb");
  zyntest::signal_child_after_fork = SIGTERM;
  const int32_t rc = vustvyb();
  zyntest::signal_child_after_fork = 0;
  sigaction(SIGTERM, &saved, nullptr);
  ASSERT_EQ(rc, 0);
  const pid_t child = block.vyb_pid;
  ASSERT_GT(child, 0);
  // Had it become vyb, the end of its input would end it.
  close(block.vyb_request);
  block.vyb_request = -1;
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  block.vyb_pid = 0;
  close(block.vyb_reply);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  pid_t ran_in = 0;
  EXPECT_EQ(read(record[0], &ran_in, sizeof ran_in), -1) << "the handler ran in " << ran_in;
  close(record[0]);
  close(record[1]);
}

// A vyb killed between requests is reaped and its pipes closed when the
// next request finds it gone; nothing of it is left.
TEST_F(Helpers, AKilledVybLeavesNoZombieAndNoPipe) {
  const size_t before = open_descriptors();
  g_vyb_found = installed("vyb");
  ASSERT_EQ(vustvyb(), 0);
  const pid_t pid = block.vyb_pid;
  ASSERT_EQ(vuwvyb(1, "first", 5), 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  until_ended(pid);
  EXPECT_EQ(vuwvyb(0, "after", 5), 0);
  EXPECT_EQ(block.vyb_pid, 0);
  EXPECT_FALSE(exists(pid)) << "reaped";
  EXPECT_EQ(before, open_descriptors()) << "both pipe ends closed";
  EXPECT_EQ(vuwvyb(0, "later", 5), 0);
  EXPECT_EQ(queued(), (std::vector<std::string>{"Warning:  The batch driver monitor has died. %n"}));
}

// A stopped vyb takes neither a request larger than a pipe holds nor gives
// an answer: the request ends at the limit, the helper is reported, ended
// and reaped, and its pipes are closed.
TEST_F(Helpers, AStoppedVybIsReportedNotWaitedFor) {
  const size_t before = open_descriptors();
  const int limit = zyn::options::set_helper_wait_limit(300);
  for (bool answered_first : {false, true}) {
    SCOPED_TRACE(answered_first ? "stopped before the answer" : "stopped before the request");
    drop_queued();
    g_vyb_found = installed("vyb");
    ASSERT_EQ(vustvyb(), 0);
    const pid_t pid = block.vyb_pid;
    if (answered_first) { ASSERT_EQ(vuwvyb(1, "first", 5), 0); }
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
    // A small request fits the pipe and waits for the answer; a large one
    // waits for the helper to read.
    const std::string request(answered_first ? 10 : 1 << 20, 'r');
    EXPECT_EQ(vuwvyb(0, request.data(), static_cast<int32_t>(request.size())), 0);
    EXPECT_EQ(block.vyb_pid, 0);
    EXPECT_FALSE(exists(pid)) << "ended and reaped";
    EXPECT_EQ(before, open_descriptors());
    EXPECT_EQ(queued(), (std::vector<std::string>{
                            "Warning:  The batch driver monitor does not answer; it has been stopped. %n"}));
    EXPECT_EQ(vurvyb(nullptr, 0), -1);
  }
  zyn::options::set_helper_wait_limit(limit);
}

}  // namespace
}  // namespace zyntest
