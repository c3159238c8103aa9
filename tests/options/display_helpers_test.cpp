// The helper programs: the batch driver monitor `vyb` (found along the
// module path or under the installation root, fed requests it logs and
// acknowledges, reported once when it dies) and the KESTREL emulator
// `mimico` (its three pipes and its order to end). The programs are the
// shell-script stand-ins of the installation root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_state.h"
#include "option_fixture.h"
#include "options_display.h"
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

}  // namespace
}  // namespace zyntest
