// The crash path in process, each of its cases on hand-made task records:
// the calls it makes of the task manager and the supervisor are wrapped at
// link time and recorded, an exit of the process jumps back into the test.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdarg>
#include <string>
#include <vector>

#include "base_crash.h"
#include "base_gcb.h"
#include "boot_supervisor.h"
#include "options_message_vector.h"
#include "tasks_tcb.h"
#include "tasks_unix_signals.h"

namespace {

std::vector<std::string> g_calls;
std::jmp_buf g_exit_jump;
TCB *g_running = nullptr;

std::string name_of(const void *task) {
  return task ? std::string(static_cast<const TCB *>(task)->short_name, 8) : std::string("null");
}

}  // namespace

extern "C" {
[[noreturn]] void __wrap_haexit(int32_t code) { std::longjmp(g_exit_jump, 1000 + code); }
void __wrap_htsetshutdown_timeout(void) { g_calls.push_back("timer"); }
TCB *__wrap_ht_get_thread_tcb(void) { return g_running; }
int32_t __wrap_wtdelet(void *task, int32_t code, int32_t forced) {
  g_calls.push_back("delete " + name_of(task) + " " + std::to_string(code) + " " + std::to_string(forced));
  return 0;
}
int32_t __wrap_vypsync(void) {
  g_calls.push_back("sync");
  return 0;
}
int32_t __wrap_vttrcbk(void *task, const char *header, int32_t frames, const char *from, int64_t, int64_t) {
  g_calls.push_back("traceback " + name_of(task) + " " + header + " " + std::to_string(frames) + " " +
                    (from ? from : "-"));
  return 0;
}
void __wrap_vtlogerrmsg(const char *format, ...) { g_calls.push_back(std::string("host log ") + format); }
int32_t __wrap_wtgpost(ECB *, int32_t code) {
  g_calls.push_back("post " + std::to_string(code));
  return 0;
}
int32_t __wrap_wtgwait(int32_t *, int32_t, int32_t, ECB **) {
  g_calls.push_back("wait");
  return 0;
}
void __wrap_vt_crash_release(TCB *crashed) { g_calls.push_back("release " + name_of(crashed)); }
}

namespace {

void console(const char *format, ...) {
  va_list a;
  va_start(a, format);
  std::string line = va_arg(a, const char *);
  va_end(a);
  g_calls.push_back("console '" + line + "'");
}
void log_line(const char *, ...) {}

TCB make(const char *name, int32_t priority) {
  TCB t{};
  std::string padded = std::string(name) + "        ";
  memcpy(t.short_name, padded.data(), 8);
  t.priority = priority;
  return t;
}

class CrashPath : public ::testing::Test {
 protected:
  GCB gcb{};
  TaskManagerBlock block{};
  MessageVector vector{};
  VAGC vagc{};
  GCB *saved = nullptr;
  TCB main_task = make("MAIN", 5), event_task = make("EVENTTSK", 1), kernel_task = make("KERNEL", 5);
  TCB idle_task = make("IDLETASK", 9), task = make("WORKER", 5);

  void SetUp() override {
    saved = v_global_gcb_anchor;
    v_global_gcb_anchor = &gcb;
    gcb.task_block = &block;
    gcb.message_vector = &vector;
    gcb.vagc = &vagc;
    vector.slot[kMvLog] = reinterpret_cast<void *>(log_line);
    vector.slot[kMvConsole] = reinterpret_cast<void *>(console);
    block.flags = TM_INITIALISED;
    block.main_task = &main_task;
    block.event_task = &event_task;
    block.kernel_task = &kernel_task;
    g_calls.clear();
  }
  void TearDown() override { v_global_gcb_anchor = saved; }

  // Runs the crash path as `running`: the exit code it ended the process
  // with, or -1 when it returned.
  template <typename Path>
  int run(TCB *running, Path path) {
    g_running = running;
    if (int code = setjmp(g_exit_jump)) return code - 1000;
    path();
    return -1;
  }
  std::vector<std::string> after_timer() {
    EXPECT_FALSE(g_calls.empty());
    if (!g_calls.empty()) { EXPECT_EQ("timer", g_calls[0]); }
    return std::vector<std::string>(g_calls.begin() + (g_calls.empty() ? 0 : 1), g_calls.end());
  }
};

// A first crash in an ordinary task: the mark, the release of waits on it,
// the traceback from the crash's frame, an empty line, the host log, the
// event task woken, and the wait that only the shutdown ends (a wait that
// ends anyway returns to the caller).
TEST_F(CrashPath, AFirstCrashHandsTheShutdownToTheEventTask) {
  EXPECT_EQ(-1, run(&task, [] { vacrash(); }));
  EXPECT_NE(0u, block.flags & TM_CRASH_IN_PROGRESS);
  EXPECT_EQ(1, block.crash_count);
  EXPECT_EQ(1, block.attention_count);
  EXPECT_EQ(ZYN_CRASH_EXIT_CODE, vagc.exit_code);
  EXPECT_EQ((std::vector<std::string>{"release WORKER  ", "sync", "traceback WORKER   Traceback 50 vacrash",
                                      "console ''", "host log ZYN is aborting through vacrash() ", "post 0", "wait"}),
            after_timer());
}

TEST_F(CrashPath, CasesByTheCrashingTaskAndTheStateFound) {
  struct Case {
    const char *what;
    TCB *running;
    bool in_progress;
    bool with_traceback;
    int32_t count_before;
    uint8_t attention_before;
    int exit;                            // -1: returns
    std::vector<std::string> calls;      // after the timer
  };
  const Case cases[] = {
      {"the fifth crash", &task, false, true, 4, 0, ZYN_CRASH_EXIT_CODE, {}},
      {"the event task again", &event_task, true, true, 1, 0, -1, {}},
      {"the idle task again", &idle_task, true, true, 1, 0, ZYN_CRASH_EXIT_CODE, {}},
      {"an ordinary task again", &task, true, true, 1, 0, ZYN_CRASH_EXIT_CODE, {"delete WORKER   0 1"}},
      {"the event task again, no traceback", &event_task, true, false, 1, 0, ZYN_CRASH_EXIT_CODE,
       {"delete EVENTTSK 0 1"}},
      {"the idle task again, no traceback", &idle_task, true, false, 1, 0, ZYN_CRASH_EXIT_CODE,
       {"delete IDLETASK 0 1"}},
      {"MAIN", &main_task, false, true, 0, 0, ZYN_CRASH_EXIT_CODE,
       {"release MAIN    ", "sync", "traceback MAIN     Traceback 50 vacrash", "console ''",
        "host log ZYN is aborting through vacrash() "}},
      {"the event task", &event_task, false, true, 0, 0, -1,
       {"release EVENTTSK", "sync", "traceback EVENTTSK Traceback 50 vacrash", "console ''",
        "host log ZYN is aborting through vacrash() ", "delete KERNEL   0 1", "post 0", "wait"}},
      {"an attention already counted", &task, false, true, 0, 1, -1,
       {"release WORKER  ", "sync", "traceback WORKER   Traceback 50 vacrash", "console ''",
        "host log ZYN is aborting through vacrash() ", "delete WORKER   0 1", "post 0", "wait"}},
      {"no traceback", &task, false, false, 0, 0, ZYN_CRASH_EXIT_CODE,
       {"release WORKER  ", "sync", "console ''", "post 0", "wait"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    block.flags = TM_INITIALISED | (c.in_progress ? TM_CRASH_IN_PROGRESS : 0);
    block.crash_count = c.count_before;
    block.attention_count = c.attention_before;
    vagc.exit_code = 0;
    int exit = c.with_traceback ? run(c.running, [] { vacrash(); }) : run(c.running, [] { vacrash_no_tb(); });
    EXPECT_EQ(c.exit, exit);
    EXPECT_EQ(c.count_before + 1, block.crash_count);
    EXPECT_EQ(c.calls, after_timer());
  }
}

// Before the task manager runs there is no task to end: the fatal stop.
TEST_F(CrashPath, BeforeTheTaskManagerTheProcessEndsAtOnce) {
  block.flags = 0;
  EXPECT_EXIT(vacrash(), ::testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE), "");
}

}  // namespace
