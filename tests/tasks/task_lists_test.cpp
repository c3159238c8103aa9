// The task lists: one line per task, the run queues of priorities 0 to 4,
// the numbered choice list, state names, and the full state dump.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "options_message_vector.h"
#include "task_fixture.h"
#include "tasks_traceback.h"

namespace tasktest {
namespace {

std::string dump;
void record_console(const char *format, ...) {
  std::string f(format);
  for (size_t at; (at = f.find("%n")) != std::string::npos;) f.replace(at, 2, "\n");
  char line[8192];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, f.c_str(), args);
  va_end(args);
  dump += line;
  dump += "|";
}

std::string hex8(const void *p) {
  char s[16];
  snprintf(s, sizeof s, "%08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
  return s;
}

ECB never_posted[2];
// Every waiting task waits on an ECB of its own (an ECB has one waiter).
constexpr int kMostTasks = 80;
ECB go[kMostTasks];
ECB ends[kMostTasks];
void *go_args[kMostTasks][1];
int go_used = 0;

// Posts every waiter's ECB and waits until all of them ended (a task of a
// lower priority than MAIN runs only while MAIN waits).
void release_waiters() {
  std::vector<ECB *> v;
  for (int i = 0; i < go_used; ++i) {
    wtgpost(&go[i], 0);
    v.push_back(&ends[i]);
  }
  int32_t index = -1;
  if (!v.empty()) {
    EXPECT_EQ(0, wtgwait(&index, go_used, go_used, v.data()));
  }
  go_used = 0;
}

int32_t wait_one_of_two_never(int32_t, void **) {
  ECB *v[] = {&never_posted[0], &never_posted[1]};
  int32_t index = -1;
  wtgwait(&index, 1, 2, v);
  return 0;
}

int32_t wait_go(int32_t, void **argv) {
  ECB *g[] = {static_cast<ECB *>(argv[0])};
  int32_t index = -1;
  wtgwait(&index, 1, 1, g);
  return 0;
}

class TaskLists : public TaskTest, public ::testing::WithParamInterface<bool> {
 protected:
  TaskLists() : TaskTest(GetParam()) {}
  void SetUp() override {
    TaskTest::SetUp();
    mv_.slot[kMvConsole] = reinterpret_cast<void *>(&record_console);
    gcb_.message_vector = &mv_;
    dump.clear();
    go_used = 0;
  }
  // The task line vtglist writes for a task, without its newline.
  static std::string line_of(const TCB *t) {
    return hex8(t->handle) + " [" + std::string(t->short_name, 8) + "] [" + vt_state_name(t->state) + "] pri[" +
           std::to_string(t->priority) + "] reb[" + hex8(t->current_reb) + "]";
  }
  std::string main_line() { return line_of(main()); }
  // Starts a task that waits on the next free ECB of go[].
  TCB *spawn_waiter(const std::string &name, int32_t priority = kDefaultPriority) {
    int i = go_used++;
    go[i] = ECB{};
    ends[i] = ECB{};
    go_args[i][0] = &go[i];
    return spawn(name.c_str(), wait_go, priority, 1, go_args[i], &ends[i]);
  }
  MessageVector mv_{};
};

// One line per task of the ring from MAIN (here MAIN and the kernel task
// the initialiser makes); a line is added only while it fits the capacity.
TEST_P(TaskLists, OneLinePerTaskWhileItFits) {
  char buffer[1000 + 2];
  std::vector<TCB *> tasks = ring();
  ASSERT_GE(tasks.size(), 2u);
  ASSERT_EQ(main(), tasks[0]);
  std::string expected;
  for (TCB *t : tasks) expected += line_of(t) + "\n";
  int32_t n = vtglist(buffer, 1000);
  EXPECT_EQ(expected, buffer);
  EXPECT_EQ(static_cast<int32_t>(expected.size()), n);
  const auto total = static_cast<int32_t>(expected.size());
  const auto first = static_cast<int32_t>(main_line().size());
  std::string first_only = main_line() + "\n";
  std::string all_but_last = expected.substr(0, expected.size() - line_of(tasks.back()).size() - 1);
  struct Case {
    int32_t capacity;
    std::string text;
  } cases[] = {{total - 1, expected}, {total - 2, all_but_last}, {first, first_only}, {first - 1, ""}, {0, ""}, {-5, ""}};
  for (const Case &c : cases) {
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(static_cast<int32_t>(c.text.size()), vtglist(buffer, c.capacity)) << c.capacity;
    EXPECT_EQ(c.text, buffer) << c.capacity;
  }
}

// A task waiting for 1 of 2 ECBs, none posted: "C[0] N[1]".
TEST_P(TaskLists, WaitingTaskShowsItsCounters) {
  never_posted[0] = never_posted[1] = ECB{};
  TCB *t = spawn("WAITER", wait_one_of_two_never);
  ASSERT_NE(nullptr, t);
  while (t->state != TASK_WAITING) vtdoit();
  char buffer[2000 + 2];
  vtglist(buffer, 2000);
  std::string expected = "\n" + hex8(t) + " [WAITER  ] [WAITING ] pri[5] reb[" + hex8(t->current_reb) + "]  C[0] N[1]\n";
  EXPECT_NE(std::string::npos, std::string(buffer).find(expected)) << buffer;
  EXPECT_EQ(0u, std::string(buffer).find(main_line() + "\n"));
  // Its only deletion is the test's end: the ECBs are posted.
  wtgpost(&never_posted[0], 0);
  drain();
}

TEST_P(TaskLists, RunQueuesAlwaysShowFivePriorities) {
  char buffer[1000 + 66];
  std::string empty = "[Priority 0]\n[Priority 1]\n[Priority 2]\n[Priority 3]\n[Priority 4]\n";
  EXPECT_EQ(static_cast<int32_t>(empty.size()), vtdrunq(buffer, 1000));
  EXPECT_EQ(empty, buffer);
  EXPECT_EQ(empty, (vtdrunq(buffer, 0), std::string(buffer))) << "headers are written beyond the capacity";

  // Tasks made ready on queues 1 and 9 (never shown), without running them.
  TCB *one = spawn_waiter("ONE", 1);
  TCB *two = spawn_waiter("TWO", 1);
  TCB *low = spawn_waiter("LOW", 9);
  ASSERT_TRUE(one && two && low);
  ASSERT_EQ(TASK_READY, one->state);
  ASSERT_EQ(TASK_READY, low->state);
  std::string line_one = "  " + hex8(one) + "  [ONE     ]\n";
  std::string line_two = "  " + hex8(two) + "  [TWO     ]\n";
  std::string full = "[Priority 0]\n[Priority 1]\n" + line_one + line_two + "[Priority 2]\n[Priority 3]\n[Priority 4]\n";
  EXPECT_EQ(full, (vtdrunq(buffer, 1000), std::string(buffer)));
  // Room for one task line: the second ends that priority's tasks.
  auto upto_one = static_cast<int32_t>(std::string("[Priority 0]\n[Priority 1]\n").size() + line_one.size());
  std::string cut = "[Priority 0]\n[Priority 1]\n" + line_one + "[Priority 2]\n[Priority 3]\n[Priority 4]\n";
  EXPECT_EQ(cut, (vtdrunq(buffer, upto_one + 1), std::string(buffer)));
  EXPECT_EQ(empty, (vtdrunq(buffer, upto_one), std::string(buffer)));
  release_waiters();
  drain();
}

// Seventy tasks, a maximum of 64: 64 listed, 63 returned, handles stored.
TEST_P(TaskLists, NumberedListStopsAtTheMaximum) {
  images_.reserve(128);
  std::vector<TCB *> tasks{main()};
  for (int i = 1; i < 70; ++i) {
    TCB *t = spawn_waiter("T" + std::to_string(i));
    ASSERT_NE(nullptr, t);
    tasks.push_back(t);
  }
  std::vector<void *> handles(70, nullptr);
  std::vector<char> buffer(100000);
  EXPECT_EQ(63, vtgtname(buffer.data(), 100000, handles.data(), 64, "END"));
  std::string text = buffer.data();
  std::vector<TCB *> on_ring = ring();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(on_ring[i], handles[i]) << i;
  EXPECT_EQ(nullptr, handles[64]);
  char first[64];
  snprintf(first, sizeof first, "[  0] %s [%s]  \n", hex8(on_ring[0]).c_str(), std::string(on_ring[0]->short_name, 8).c_str());
  EXPECT_EQ(0u, text.find(first)) << text.substr(0, 80);
  EXPECT_NE(std::string::npos, text.find("[ 63] "));
  EXPECT_EQ(std::string::npos, text.find("[ 64] "));
  EXPECT_EQ("END", text.substr(text.size() - 3));

  // Capacity for two lines and part of the trailer.
  const int32_t line = static_cast<int32_t>(strlen(first));
  EXPECT_EQ(1, vtgtname(buffer.data(), 2 * line + 2, handles.data(), 64, "TRAILER"));
  EXPECT_EQ(static_cast<size_t>(2 * line + 2), strlen(buffer.data()));
  EXPECT_EQ("TR", std::string(buffer.data()).substr(2 * line));
  // No room for the first line: nothing listed, -1.
  EXPECT_EQ(-1, vtgtname(buffer.data(), line - 1, handles.data(), 64, nullptr));
  EXPECT_STREQ("", buffer.data());
  release_waiters();
  drain();
}

TEST(TaskStateNames, EveryState) {
  struct Case {
    int32_t state;
    const char *name;
  } cases[] = {{0, "NOT_INIT"}, {1, "WAITING "}, {2, "READY   "}, {3, "RUNNING "}, {4, "DELETE  "},
               {5, "RUNSIG  "}, {6, "ZOMBIE  "}, {7, "UNKNOWN "}, {-1, "UNKNOWN "}, {1 << 30, "UNKNOWN "}};
  for (const Case &c : cases) {
    TCB t{};
    t.state = c.state;
    EXPECT_STREQ(c.name, vtdstate(&t)) << c.state;
  }
}

TEST(TaskStrcat, AppendsWithoutTerminator) {
  char buffer[16];
  memset(buffer, 'x', sizeof buffer);
  char *end = vtstrcat(buffer, "abc");
  EXPECT_EQ(buffer + 3, end);
  EXPECT_EQ('x', buffer[3]);
  end = vtstrcat(end, "");
  EXPECT_EQ(buffer + 3, end);
  EXPECT_EQ(buffer + 5, vtstrcat(end, "de"));
  EXPECT_EQ(0, memcmp(buffer, "abcdex", 6));
}

TEST_P(TaskLists, TracebackOfASequenceId) {
  TCB *t = spawn_waiter("SEQ");
  ASSERT_NE(nullptr, t);
  while (t->state != TASK_WAITING) vtdoit();
  std::vector<char> buffer(8192, 'x');
  char header[80];
  snprintf(header, sizeof header, "\nTraceback Name[SEQ     ] Tid[%s]\n", hex8(t).c_str());
  std::string id = std::to_string(t->sequence_id);

  vtgettb(id.c_str(), -7, buffer.data(), 0, nullptr);
  std::string by_text = buffer.data();
  EXPECT_EQ(0u, by_text.find(std::string(header) + "%n%n")) << by_text;
  EXPECT_EQ('\n', by_text.back());
  vtgettb(nullptr, static_cast<int32_t>(t->sequence_id), buffer.data(), 0, nullptr);
  EXPECT_EQ(0u, std::string(buffer.data()).find(header));
  if (!GetParam()) {
    EXPECT_NE(std::string::npos, by_text.find("vvtentr")) << by_text;
  }

  for (const char *text : {"abc", "-1", "999999", ""}) {
    memset(buffer.data(), 'x', buffer.size());
    EXPECT_EQ(0, vtgettb(text, static_cast<int32_t>(t->sequence_id), buffer.data(), 0, nullptr));
    EXPECT_STREQ("", buffer.data()) << text;
  }

  vt_trace_back(t, buffer.data(), 0, "<end>", nullptr);
  std::string back = buffer.data();
  EXPECT_EQ(0u, back.find(header));
  EXPECT_EQ("<end>", back.substr(back.size() - 5));
  release_waiters();
  drain();
}

// The dump: the list, every task's traceback with its header, the queues.
TEST_P(TaskLists, StateDumpInOrder) {
  TCB *t = spawn_waiter("DUMPED", 2);
  ASSERT_NE(nullptr, t);
  vt_dump_task_state();
  size_t list = dump.find("\n List of tasks \n|");
  size_t line = dump.find(main_line());
  size_t traces = dump.find("\n Traceback of tasks \n|");
  size_t main_trace = dump.find("\nTraceback Name[" + std::string(main()->short_name, 8) + "] Tid[" + hex8(main()));
  size_t task_trace = dump.find("\nTraceback Name[DUMPED  ] Tid[" + hex8(t) + "]");
  size_t queues = dump.find("\n Task Runqueue \n|");
  size_t queued = dump.find("[Priority 2]\n  " + hex8(t) + "  [DUMPED  ]\n");
  ASSERT_NE(std::string::npos, list) << dump;
  EXPECT_LT(list, line);
  EXPECT_LT(line, traces);
  EXPECT_LT(traces, main_trace);
  EXPECT_LT(main_trace, task_trace);
  EXPECT_LT(task_trace, queues);
  EXPECT_LT(queues, queued);
  EXPECT_NE(std::string::npos, queued) << dump;
  EXPECT_EQ("\n\n|", dump.substr(dump.size() - 3));

  dump.clear();
  vt_trace();
  EXPECT_EQ(0u, dump.find("\nTraceback Name[")) << dump;
  EXPECT_NE(std::string::npos, dump.find("\nTraceback Name[DUMPED  ]"));
  release_waiters();
  drain();
}

INSTANTIATE_TEST_SUITE_P(Modes, TaskLists, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
