// Asynchronous host tasks and transactions inside a booted supervisor: names,
// status variables in the main image, waits with and without a time limit,
// the lists and the kill, with real children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "children_internal.h"
#include "children_test_support.h"
#include "process.h"
#include "rc_tasks.h"
#include "rc_util.h"
#include "scratch_dir.h"
#include "supervisor_harness.h"
#include "variables.h"

ZYN_DECLARE_VECTOR_STUB(wzhstcm, 0, 366);
ZYN_DECLARE_VECTOR_STUB(wzwtfor, 0, 367);

namespace {

using childtest::lines;
using childtest::my_reb;
using Clock = std::chrono::steady_clock;

// A variable as the stand-in main image keeps it in the scope it gave for
// the REB; nullopt when never set.
std::optional<std::string> variable(REB *reb, const char *name) {
  auto scope_of = reinterpret_cast<void *(*)(void *)>(v_global_gcb_anchor->message_vector->slot[11]);
  if (!scope_of) return std::string("no scope routine");
  const ZyncorvaVariable *v = zyncorva_find_variable(static_cast<const ZyncorvaScope *>(scope_of(reb)), name,
                                                     static_cast<int32_t>(strlen(name)));
  if (!v) return std::nullopt;
  return std::string(v->value, static_cast<size_t>(v->value_length));
}

struct Request {
  char name[32] = {};
  HostCommandRequest r{};
  explicit Request(const char *given = nullptr, const char *status = nullptr, const char *pid = nullptr) {
    r.name = name;
    if (given) {
      strncpy(name, given, sizeof name - 1);
      r.name_length = static_cast<int32_t>(strlen(given));
    } else {
      r.generate_name = 1;
      r.name_length = sizeof name;
    }
    r.status_variable = status;
    r.status_variable_length = status ? static_cast<int32_t>(strlen(status)) : 0;
    r.pid_variable = pid;
    r.pid_variable_length = pid ? static_cast<int32_t>(strlen(pid)) : 0;
  }
};

int32_t start_host_task(const std::string &command, Request &request, REB *reb = nullptr) {
  return wzhstcm(reb ? reb : my_reb(), command.data(), static_cast<int32_t>(command.size()), &request.r);
}

int32_t wait_for_names(std::vector<const char *> names, int32_t mode, double seconds = 0) {
  std::vector<WaitItem> items;
  for (const char *n : names) items.push_back(WaitItem{n, -1, 0});
  return ZYN_VECTOR_STUB(wzwtfor, 0, 367)(nullptr, mode, static_cast<int32_t>(items.size()), items.data(), seconds);
}

bool listed(const char *name) { return wzlstsk(0, name, static_cast<int32_t>(strlen(name)), 1, 1) == 0; }

TEST(HostTasks, GeneratedNamesCountAndFitTheirField) {
  ASSERT_TRUE(zyntest::in_supervisor());
  // The generated names count from 0 for the whole process: only a
  // supervisor no other test started a host task in sees task0 first.
  if (!zyntest::in_own_supervisor()) return;
  childtest::LogCapture log;
  Request first;
  ASSERT_EQ(0, start_host_task("true", first));
  EXPECT_STREQ("task0", first.name);
  EXPECT_EQ(5, first.r.name_length);
  // A field of three bytes gets two and the NUL; its length stays.
  Request second;
  second.r.name_length = 3;
  memset(second.name, 'z', sizeof second.name);
  ASSERT_EQ(0, start_host_task("true", second));
  EXPECT_EQ(std::string("ta\0zz", 5), std::string(second.name, 5));
  EXPECT_EQ(3, second.r.name_length);
  EXPECT_TRUE(listed("task1"));

  char field[6] = "";
  ECB *done = nullptr;
  ASSERT_EQ(0, wztrans(nullptr, 0, nullptr, 0, &done, nullptr));
  ASSERT_EQ(0, wztrans(field, sizeof field, nullptr, 0, &done, nullptr));
  EXPECT_STREQ("trans", field);
  EXPECT_TRUE(listed("transaction0"));
  EXPECT_TRUE(listed("TRANSACTION1"));
  wzclnwt(zyn::children::running_owner());
}

TEST(HostTasks, DuplicateNamesAreRefused) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  ECB *done = nullptr;
  char job[] = "job  ";
  ASSERT_EQ(0, wztrans(job, 5, nullptr, 0, &done, nullptr));
  Request same("job");
  EXPECT_EQ(WZ_NAME_IN_USE, start_host_task("true", same));
  EXPECT_EQ(WZ_NAME_IN_USE, wztrans(job, 3, nullptr, 0, &done, nullptr));
  Request t1("t1");
  ASSERT_EQ(0, start_host_task("sleep 30", t1));
  char t1_name[] = "t1";
  EXPECT_EQ(WZ_NAME_IN_USE, wztrans(t1_name, 2, nullptr, 0, &done, nullptr));
  // A registered transaction keeps its name even when posted; an ended one
  // gives it to a new one.
  wtgpost(done, 0);
  ECB *again = nullptr;
  EXPECT_EQ(WZ_NAME_IN_USE, wztrans(job, 3, nullptr, 0, &again, nullptr));
  char remote[] = "rjob";
  ASSERT_EQ(0, wztrans(remote, 4, "ZYN/REMLINK Process", 19, &done, nullptr));
  EXPECT_EQ(WZ_NAME_IN_USE, wztrans(remote, 4, nullptr, 0, &again, nullptr));
  wtgpost(done, 0);
  EXPECT_EQ(0, wztrans(remote, 4, nullptr, 0, &again, nullptr));
  EXPECT_NE(done, again);
  EXPECT_EQ(0, wzkill(nullptr, 0, 1.0));
  EXPECT_FALSE(listed("t1"));
  wzclnwt(zyn::children::running_owner());
}

TEST(HostTasks, StatusVariablesAndOutputAtTheEnd) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  REB *scope = my_reb();
  const struct {
    const char *command;
    const char *value;
  } cases[] = {
      {"sh -c 'echo out1; exit 7'", "7"},
      {"sh -c 'echo out2; kill -9 $$'", "-1"},
  };
  for (const auto &c : cases) {
    lines().clear();
    Request r("RUN", "RC", "PID");
    ASSERT_EQ(0, start_host_task(c.command, r));
    EXPECT_EQ(std::string(1, '\0'), variable(scope, "RC"));
    const std::optional<std::string> pid = variable(scope, "PID");
    ASSERT_TRUE(pid);
    EXPECT_GT(std::stoi(*pid), 0);
    EXPECT_EQ(0, wait_for_names({"run"}, 0));
    EXPECT_EQ(c.value, variable(scope, "RC")) << c.command;
    EXPECT_NE(lines().end(), std::find(lines().begin(), lines().end(), "NOTE: Output from the task RUN:"));
    const std::string out = std::string("> out") + (c.value[0] == '7' ? "1" : "2");
    EXPECT_NE(lines().end(), std::find(lines().begin(), lines().end(), out)) << c.command;
    // Reaped by the wait that named it.
    EXPECT_FALSE(listed("RUN"));
  }
}

// The lines between the opening and the closing message of a task's output.
std::vector<std::string> output_of(const char *task) {
  const std::string open = std::string("NOTE: Output from the task ") + task + ":";
  const std::string close = std::string("NOTE: End of the output from the task ") + task + ".";
  auto from = std::find(lines().begin(), lines().end(), open);
  auto to = std::find(from, lines().end(), close);
  if (from == lines().end() || to == lines().end()) return {"no output block for " + std::string(task)};
  return std::vector<std::string>(from + 1, to);
}

TEST(HostTasks, OutputIsReadWhileTheChildRuns) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  // Far more than a pipe holds: the child ends only if its output is read
  // while it runs.
  constexpr int kLines = 200000;
  Request big("BIG", "RC");
  ASSERT_EQ(0, start_host_task("seq 1 " + std::to_string(kLines), big));
  // A second one at the same time, writing long lines, shares the reader.
  Request wide("WIDE");
  ASSERT_EQ(0, start_host_task("sh -c 'for i in 1 2 3 4 5 6 7 8; do printf \"%0600d\\\\n\" $i; done; yes x | head -c 300000'",
                     wide));
  EXPECT_EQ(0, wait_for_names({"BIG", "WIDE"}, 0, 60.0));
  EXPECT_EQ(std::optional<std::string>("0"), variable(my_reb(), "RC"));
  const std::vector<std::string> got = output_of("BIG");
  ASSERT_EQ(static_cast<size_t>(kLines), got.size()) << got.front();
  for (int i = 0; i < kLines; ++i)
    if (got[static_cast<size_t>(i)] != "> " + std::to_string(i + 1)) {
      ADD_FAILURE() << "line " << i << ": " << got[static_cast<size_t>(i)];
      break;
    }
  // Long lines come in pieces; together the pieces are the output, in order.
  std::string expected;
  for (int i = 1; i <= 8; ++i) expected += std::string(599, '0') + std::to_string(i);
  for (int i = 0; i < 150000; ++i) expected += 'x';
  std::string joined;
  for (const std::string &piece : output_of("WIDE")) joined += piece.compare(0, 2, "> ") == 0 ? piece.substr(2) : piece;
  EXPECT_EQ(expected.size(), joined.size());
  EXPECT_TRUE(expected == joined);
  EXPECT_FALSE(listed("BIG"));
}

// A child's end and the end of file on its output pipe come together, and
// the pipe's end wakes the idle task just as SIGCHLD arrives: the end must
// still be seen at once, not at the periodic child check 5 s later.
TEST(HostTasks, EndsAreSeenWithoutThePeriodicCheck) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  auto slowest = Clock::duration::zero();
  for (int i = 0; i < 40; ++i) {
    Request r("QUICK");
    ASSERT_EQ(0, start_host_task("echo " + std::to_string(i), r));
    const auto began = Clock::now();
    ASSERT_EQ(0, wait_for_names({"QUICK"}, 0, 30.0));
    slowest = std::max(slowest, Clock::now() - began);
  }
  EXPECT_LT(slowest, std::chrono::seconds(4));
}

TEST(HostTasks, OutputCopyDoesNotWaitForAProgramTheChildLeftRunning) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  // The background sleep keeps the pipe open after the shell has ended.
  Request r("LEAVER");
  ASSERT_EQ(0, start_host_task("sh -c 'echo first; sleep 30 & echo $!'", r));
  const auto began = Clock::now();
  EXPECT_EQ(0, wait_for_names({"LEAVER"}, 0, 20.0));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
  const std::vector<std::string> got = output_of("LEAVER");
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("> first", got[0]);
  kill(std::stoi(got[1].substr(2)), SIGKILL);
}

using zyntest::open_descriptors;

TEST(HostTasks, OutputPastWhatACopyKeepsIsReadAndCounted) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  constexpr uint64_t kTotal = 17000000;  // more than the 16 MiB a copy keeps
  Request r("FLOOD");
  ASSERT_EQ(0, start_host_task("sh -c 'yes " + std::string(199, '0') + " | head -c " + std::to_string(kTotal) + "'", r));
  EXPECT_EQ(0, wait_for_names({"FLOOD"}, 0, 120.0));
  std::vector<std::string> got = output_of("FLOOD");
  ASSERT_GE(got.size(), 2u);
  const std::string note = got.back();
  got.pop_back();
  uint64_t dropped = 0;
  ASSERT_EQ(1, sscanf(note.c_str(), "NOTE: %" SCNu64 " more bytes of the output were read but not kept.", &dropped))
      << note;
  uint64_t kept = 0;
  for (const std::string &line : got) kept += line.compare(0, 2, "> ") == 0 ? line.size() - 2 + 1 : line.size();
  EXPECT_LE(kept, uint64_t{16} << 20);
  EXPECT_GT(kept, (uint64_t{16} << 20) - 8192);
  EXPECT_EQ(kTotal, kept + dropped);
  EXPECT_EQ("> " + std::string(199, '0'), got.front());
}

// A task killed while its output is being read: its pipe is closed and its
// child reaped.
TEST(HostTasks, KilledWhileItsOutputIsReadLeavesNothingBehind) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  // The reader task and the idle task's pipe exist after a first task.
  Request first("FIRST");
  ASSERT_EQ(0, start_host_task("true", first));
  ASSERT_EQ(0, wait_for_names({"FIRST"}, 0, 30.0));
  TaskManagerBlock *tm = v_global_gcb_anchor->task_block;
  for (int i = 0; i < 500 && tm->idle_pipe[1] <= 0; ++i) wttimer(10, 2, nullptr);
  ASSERT_GT(tm->idle_pipe[1], 0);
  const size_t before = open_descriptors();
  Request r("CHATTY", nullptr, "PID");
  ASSERT_EQ(0, start_host_task("sh -c 'while :; do echo chatter; done'", r));
  const std::optional<std::string> pid = variable(my_reb(), "PID");
  ASSERT_TRUE(pid);
  EXPECT_EQ(WZ_WAIT_TIME_LIMIT, wait_for_names({"CHATTY"}, 0, 0.3));
  EXPECT_EQ(0, wzkill("CHATTY", 6, 1.0));
  EXPECT_EQ(before, open_descriptors()) << "the pipe is closed";
  const int child = std::stoi(*pid);
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    gone = kill(child, 0) != 0 && errno == ESRCH;
    if (!gone) wttimer(10, 2, nullptr);
  }
  EXPECT_TRUE(gone) << "child " << child << " not reaped";
}

// The descriptor waits take descriptors below 4096 only; a pipe above them
// is still copied (read at the end), and the process goes on.
TEST(HostTasks, AnOutputPipeAboveTheWaitableDescriptors) {
  ASSERT_TRUE(zyntest::in_supervisor());
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 4200) GTEST_SKIP() << "descriptor limit too low";
  struct rlimit high = saved;
  high.rlim_cur = 4200;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &high));
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
    fillers.push_back(fd);
    if (fd >= 4100) break;
  }
  childtest::LogCapture log;
  TaskManagerBlock *tm = v_global_gcb_anchor->task_block;
  const int32_t crashes = tm->crash_count;
  Request r("HIGH");
  const int32_t rc = start_host_task("echo high", r);
  for (int fd : fillers) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0, wait_for_names({"HIGH"}, 0, 30.0));
  EXPECT_EQ(std::vector<std::string>{"> high"}, output_of("HIGH"));
  EXPECT_EQ(crashes, tm->crash_count) << "the supervisor crashed";
}

TEST(HostTasks, OutputIsNotCopiedIntoADeletedReb) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  REB *gone = nullptr;
  ASSERT_EQ(0, wtrcrt(childtest::self(), my_reb(), "GONE", 4, REB_OWN_POOL_FLAG, 65536, 65536, &gone));
  Request r("SHORT");
  r.r.free_when_done = 1;
  ASSERT_EQ(0, start_host_task("echo never-seen", r, gone));
  wtrdel(gone);
  Request marker("MARK");
  ASSERT_EQ(0, start_host_task("echo seen", marker));
  EXPECT_EQ(0, wait_for_names({"MARK"}, 0));
  for (int i = 0; i < 200 && listed("SHORT"); ++i) wttimer(10, 2, nullptr);
  EXPECT_FALSE(listed("SHORT"));
  for (const std::string &line : lines()) EXPECT_EQ(std::string::npos, line.find("never-seen")) << line;
  EXPECT_NE(lines().end(), std::find(lines().begin(), lines().end(), "> seen"));
}

TEST(HostTasks, TimeLimitEndsTheWaitAndKeepsTheTask) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  Request r("SLEEPER");
  ASSERT_EQ(0, start_host_task("sleep 5", r));
  const auto began = Clock::now();
  EXPECT_EQ(WZ_WAIT_TIME_LIMIT, wait_for_names({"sleeper"}, 1, 0.5));
  const auto took = Clock::now() - began;
  EXPECT_GE(took, std::chrono::milliseconds(400));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_TRUE(listed("SLEEPER"));
  // Mode 0 with a limit the task ends within.
  Request quick("QUICK");
  ASSERT_EQ(0, start_host_task("true", quick));
  EXPECT_EQ(0, wait_for_names({"QUICK"}, 0, 30));
  EXPECT_EQ(WZ_WAIT_TIME_LIMIT, wait_for_names({"SLEEPER"}, 0, 0.2));
  EXPECT_EQ(0, wzkill("sleeper", 7, 1.0));
  EXPECT_EQ(162, wzlstsk(1, nullptr, 0, 0, 0));
}

TEST(HostTasks, AnyModeReturnsAtOnceForACompletedTransaction) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  Request r("LONG");
  ASSERT_EQ(0, start_host_task("sleep 5", r));
  char name[] = "tx";
  ECB *done = nullptr;
  ASSERT_EQ(0, wztrans(name, 2, nullptr, 0, &done, nullptr));
  wtgpost(done, 0);
  const auto began = Clock::now();
  EXPECT_EQ(0, wait_for_names({"long", "tx"}, 1));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(0, wzkill("LONG", 4, 1.0));
  wzclnwt(zyn::children::running_owner());
}

TEST(HostTasks, MissingNamesAreNotedAndTheRestWaitedFor) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  EXPECT_EQ(WZ_NOTHING_TO_WAIT_FOR, wait_for_names({"x"}, 0));
  EXPECT_EQ(std::vector<std::string>{"NOTE: There are no active tasks/transactions."}, lines());
  Request r("QUICK");
  ASSERT_EQ(0, start_host_task("sleep 1", r));
  lines().clear();
  EXPECT_EQ(WZ_NOTHING_TO_WAIT_FOR, wait_for_names({"quick", "nosuch"}, 0));
  EXPECT_EQ(1, std::count(lines().begin(), lines().end(), "NOTE: The task \"nosuch\" is not an active task."));
  EXPECT_FALSE(listed("QUICK"));
}

TEST(HostTasks, ListsAndKills) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  EXPECT_EQ(162, wzlstsk(1, nullptr, 0, 1, 1));
  EXPECT_EQ(162, wzkill(nullptr, 0, 1.0));
  Request r("LISTED", "V");
  ASSERT_EQ(0, start_host_task("sleep 30", r));
  char name[] = "tr";
  ECB *done = nullptr;
  ASSERT_EQ(0, wztrans(name, 2, "Copy job", 8, &done, nullptr));
  lines().clear();
  EXPECT_EQ(0, wzlstsk(1, nullptr, 0, 0, 0));
  EXPECT_EQ((std::vector<std::string>{"Task LISTED", "     Type: host command", "     State: running",
                                      "     Status variable: V", "Task tr", "     Type: Copy job",
                                      "     State: running"}),
            lines());
  EXPECT_EQ(161, wzlstsk(0, "none", 4, 1, 1));

  TaskListItem *list = nullptr;
  ASSERT_EQ(0, wzgttskl(my_reb(), &list));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1, list->kind);
  EXPECT_STREQ("tr", list->name);
  EXPECT_STREQ("Copy job", list->second);
  ASSERT_NE(nullptr, list->next);
  EXPECT_EQ(0, list->next->kind);
  EXPECT_STREQ("running", list->next->state);
  EXPECT_STREQ("Status variable", list->next->second);
  EXPECT_STREQ("V", list->next->third);
  EXPECT_EQ(nullptr, list->next->next);
  wzfrabgt(list->next);
  wzfrabgt(list);

  lines().clear();
  EXPECT_EQ(175, wzkill("TR", 2, 1.0));
  EXPECT_EQ(0, wzkill("nothing", 7, 1.0));
  EXPECT_EQ((std::vector<std::string>{"ERROR: The transaction tr cannot be ended.",
                                      "NOTE: There is no host task or transaction named nothing."}),
            lines());
  EXPECT_EQ(0, wzkill(nullptr, 0, -1.0));
  EXPECT_FALSE(listed("LISTED"));
  EXPECT_TRUE(listed("tr"));
  wzclnwt(zyn::children::running_owner());
  EXPECT_EQ(162, wzlstsk(1, nullptr, 0, 1, 1));
}

TEST(HostTasks, RemoteLinkStates) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  const char kind[] = "ZYN/REMLINK Process";
  ECB *done = nullptr, *second = nullptr;
  char both[] = "both", none[] = "none", same[] = "same";
  ASSERT_EQ(0, wztrans(both, 4, kind, 19, &done, &second));
  ASSERT_EQ(0, wztrans(none, 4, kind, 19, &done, nullptr));
  ECB *one = nullptr;
  ASSERT_EQ(0, wztrans(same, 4, kind, 19, &one, &one));
  TaskListItem *list = nullptr;
  ASSERT_EQ(0, wzgttskl(my_reb(), &list));
  std::vector<std::string> states;
  for (TaskListItem *i = list; i; i = i->next) states.push_back(std::string(i->name) + ":" + i->state);
  EXPECT_EQ((std::vector<std::string>{"both:waiting for the remote process", "none:waiting for the remote process to end",
                                      "same:remote process"}),
            states);
  while (list) {
    TaskListItem *next = list->next;
    wzfrabgt(list);
    list = next;
  }
  wzclnwt(zyn::children::running_owner());
}

// The owner of a remote-link transaction answers wzkill's request through
// wztrcmpl, which takes the block's semaphore: wzkill must not hold it while
// it waits. The owner here is a routine on WORKTASK.
struct RemoteOwner {
  ECB *second = nullptr;
  ECB *done = nullptr;
  int32_t semaphore_answer = -1;
  bool finished = false;
};
RemoteOwner owner;

int32_t answer_as_owner(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) {
  ECB *wait[1] = {owner.second};
  int32_t index = 0;
  wtgwait(&index, 1, 1, wait);
  WZHTGCB *b = zyn::children::existing_host_block();
  owner.semaphore_answer = vtsgt(&b->semaphore, SEM_SHARED | SEM_NOWAIT);
  if (owner.semaphore_answer == RC_SEM_BUSY) {
    wtgpost(owner.done, 0);  // what the owner would do without the services
  } else {
    vtsfr(&b->semaphore);
    wztrcmpl("remote", 6);
  }
  owner.finished = true;
  return 0;
}

TEST(HostTasks, KillOfARemoteTransactionLetsItsOwnerComplete) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  char name[] = "remote";
  ASSERT_EQ(0, wztrans(name, 6, "ZYN/REMLINK Process", 19, &owner.done, &owner.second));
  WorkRequest request{};
  request.kind = WORK_CALL_INT;
  request.routine = answer_as_owner;
  wtgpost(&request.ecb, 0);  // the request is handed over without waiting for it
  ASSERT_EQ(0, ht_work_request(&request));
  EXPECT_EQ(0, wzkill("REMOTE", 6, 1.0));
  for (int i = 0; i < 500 && !owner.finished; ++i) wttimer(10, 2, nullptr);
  ASSERT_TRUE(owner.finished);
  EXPECT_NE(RC_SEM_BUSY, owner.semaphore_answer);
  EXPECT_FALSE(listed("remote"));
}

TEST(HostTasks, CleanUpByOwner) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  Request r("MINE");
  ASSERT_EQ(0, start_host_task("sleep 30", r));
  char name[] = "mine2";
  ECB *done = nullptr;
  ASSERT_EQ(0, wztrans(name, 5, nullptr, 0, &done, nullptr));
  EXPECT_EQ(0, wzclnwt(zyn::children::running_owner() + 1000));
  EXPECT_TRUE(listed("MINE"));
  EXPECT_EQ(0, wzclnwt(zyn::children::running_owner()));
  EXPECT_EQ(162, wzlstsk(1, nullptr, 0, 1, 1));
}

}  // namespace

namespace {

// A shell-mode command of exactly `length` bytes: its first part makes a
// mark, the padding runs to the end, and only the very end decides the exit
// code, so a command run in part shows by its status.
std::string command_of_length(size_t length, const std::string &mark) {
  const std::string head = "touch '" + mark + "'; : ";
  const std::string tail = "; exit 7";
  if (length < head.size() + tail.size()) return std::string(length, ' ');
  return head + std::string(length - head.size() - tail.size(), 'p') + tail;
}

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

// Shell-mode commands keep their whole 32-bit length; one the host cannot
// take is refused with its own message, and nothing of it runs.
TEST(HostTasks, CommandsRunWholeOrNotAtAll) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  zyntest::ScratchDir scratch;
  const struct {
    size_t length;
    bool runs;
  } cases[] = {{0, true},          {65535, true},         {65536, true},        {65537, true},
               {70024, true},      {1u << 20, false},     {3u << 20, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.length);
    lines().clear();
    const std::string mark = scratch / ("ran" + std::to_string(c.length));
    const std::string command = command_of_length(c.length, mark);
    ASSERT_EQ(c.length, command.size());
    Request r("LEN", "RC");
    r.r.shell = 1;
    if (!c.runs) {
      EXPECT_EQ(WZ_COMMAND_TOO_LONG, start_host_task(command, r));
      EXPECT_NE(lines().end(),
                std::find(lines().begin(), lines().end(),
                          "ERROR: The host task could not be started: the command is longer than the host can take; "
                          "nothing of it was run."))
          << (lines().empty() ? "" : lines().back());
      EXPECT_FALSE(listed("LEN"));
      EXPECT_FALSE(exists(mark)) << "nothing of it ran";
      continue;
    }
    ASSERT_EQ(0, start_host_task(command, r));
    EXPECT_EQ(0, wait_for_names({"LEN"}, 0, 60.0));
    // The empty command does nothing and ends with 0.
    EXPECT_EQ(std::optional<std::string>(c.length == 0 ? "0" : "7"), variable(my_reb(), "RC"));
    EXPECT_EQ(c.length != 0, exists(mark));
  }
}

// The processes of a host task share its process group: killing the task
// ends the rest of a pipeline too, not only the shell.
TEST(HostTasks, KillEndsTheWholePipeline) {
  ASSERT_TRUE(zyntest::in_supervisor());
  childtest::LogCapture log;
  Request r("PIPE", nullptr, "PID");
  r.r.shell = 1;
  ASSERT_EQ(0, start_host_task("sleep 300 | cat", r));
  const std::optional<std::string> pid = variable(my_reb(), "PID");
  ASSERT_TRUE(pid);
  const int group = std::stoi(*pid);
  // The live (not ended) processes of the group, read from /proc.
  auto members = [group] {
    int live = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      FILE *f = fopen((entry.path() / "stat").c_str(), "r");
      if (!f) continue;
      char line[512] = {};
      const bool read = fgets(line, sizeof line, f) != nullptr;
      fclose(f);
      const char *after = read ? strrchr(line, ')') : nullptr;
      char state = 0;
      int parent = 0, pgrp = 0;
      if (after && sscanf(after + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group && state != 'Z')
        ++live;
    }
    return live;
  };
  // The shell, sleep and cat; the shell starts the two while this task waits.
  for (int i = 0; i < 3000 && members() < 3; ++i) wttimer(10, 2, nullptr);
  ASSERT_GE(members(), 3);
  EXPECT_EQ(0, wzkill("PIPE", 4, -1.0));
  for (int i = 0; i < 1000 && members() > 0; ++i) wttimer(10, 2, nullptr);
  EXPECT_EQ(0, members()) << "a process of the pipeline outlived the kill";
  kill(-group, SIGKILL);  // what a failure left behind
}
