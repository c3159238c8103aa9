// The task manager's own tasks as the supervisor runs them: IDLETASK and
// EVENTTSK made at start, the event task's deletions of tasks that never
// started (also when the event task itself is deleted in the middle of
// one), WORKTASK's requests, and the terminator, which leaves no task
// thread behind.
#include <glob.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "rc_tasks.h"
#include "tasks_monitor.h"
#include "task_fixture.h"

namespace tasktest {
namespace {

// Runs the task manager from MAIN by creating and deleting tasks and sending work requests, then
// reads the outcome from the control blocks and from lists that exits and routines fill while they
// run on other tasks. Those lists and the ECB gate live at file level and outlast a test, so a
// test that uses them resets them first. To build up a queue, a routine holds WORKTASK on gate,
// MAIN yields until queued() reaches the wanted number, and posting gate then lets the work go on.
// Task identity is compared by sequence id, since a task made again has the same name.
int32_t wait_for_system_event(ECB *e) {
  ECB *v[] = {e};
  int32_t index = -1;
  return wtgwait(&index, 1, 1, v);
}

std::string running_name() { return wtselfo()->name; }

TEST_P(SystemTasks, StartMakesIdleAndEventTasksUnderMain) {
  TCB *idle = task_named("IDLETASK");
  TCB *event = task_named("EVENTTSK");
  ASSERT_NE(nullptr, idle);
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(event, tmb_.event_task);
  EXPECT_EQ(9, idle->priority);
  EXPECT_EQ(0, event->priority);
  for (TCB *t : {idle, event}) {
    EXPECT_EQ(main(), t->parent) << t->name;
    EXPECT_NE(0u, t->class_flags & TASK_CLASS_SYSTEM) << t->name;
    // The fixture's load_image copies the first word of the control record into stack_request, so
    // this is the stack size the record held when the task's image was loaded. The cast holds only
    // because the fixture's hooks supply the images.
    EXPECT_EQ(16384, static_cast<TestImage *>(t->image)->stack_request) << t->name;
  }
  // One yield is enough: the event task at priority 0 goes ahead of MAIN at 5 and runs to its
  // wait, while IDLETASK at 9 stays behind MAIN and is still ready.
  vtdoit();
  // The event task has made its first pass and waits for work under the
  // kernel REB; IDLETASK is always ready.
  EXPECT_EQ(TASK_WAITING, event->state);
  EXPECT_EQ(tmb_.kernel_reb, event->current_reb);
  EXPECT_EQ(TASK_READY, idle->state);
}

// Holds copies of the names rather than TCB pointers, because the deleted task is gone by the time
// MAIN compares the entries.
std::vector<std::string> system_exits;
int64_t first_event_task = -1;

TEST_P(SystemTasks, TheEventTaskDeletesATaskThatNeverStarted) {
  system_exits.clear();
  TCB *t = nullptr;
  // Only wtcreat is called, without the wtmerge that spawn adds, so the task has no image or entry
  // and can't run its own end exit. The name's length is passed separately: 5 for "NEVER".
  ASSERT_EQ(0, wtcreat(&t, "NEVER", 5, kSelf, 0));
  wtetxr(t, [](int32_t, TCB *task) { system_exits.push_back(std::string(task->name) + " by " + running_name()); });
  // No yield or wait follows, so the checks below also require the deletion to be complete, exits
  // included, when wtdelet returns.
  ASSERT_EQ(0, wtdelet(t, 0, 0));
  EXPECT_EQ(nullptr, task_named("NEVER"));
  EXPECT_EQ(std::vector<std::string>{"NEVER by EVENTTSK"}, system_exits);
  EXPECT_EQ(nullptr, tmb_.deletion_queue);
}

TEST_P(SystemTasks, ADeletedEventTaskIsMadeAgainAndFinishesTheDeletionItWasDoing) {
  system_exits.clear();
  // Must be read before the deletion, as the exits compare against it. They capture nothing and so
  // reach it as a file-level variable.
  first_event_task = tmb_.event_task->sequence_id;
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "VICTIM", 6, kSelf, 0));
  // The first end exit runs in the event task and deletes it; the second
  // must still run, in the new event task.
  wtetxr(t, [](int32_t, TCB *) {
    system_exits.push_back("first");
    wtdelet(kSelf, 0, 0);
    // Would add an entry if the self-deletion returned, and the exact comparison below would then
    // fail.
    system_exits.push_back("not reached");
  });
  wtecxr(t, [](int32_t, TCB *task) {
    TCB *self = wtselfo();
    system_exits.push_back(std::string("second ") + task->name + " by " + self->name +
                    (self->sequence_id == first_event_task ? " (old)" : " (new)"));
  });
  ASSERT_EQ(0, wtdelet(t, 0, 0));
  // Comparing the whole list also shows that the new event task doesn't run the first exit again:
  // it goes on after the exit that was cut short.
  EXPECT_EQ((std::vector<std::string>{"first", "second VICTIM by EVENTTSK (new)"}), system_exits);
  EXPECT_EQ(nullptr, task_named("VICTIM"));
  ASSERT_NE(nullptr, tmb_.event_task);
  EXPECT_NE(first_event_task, tmb_.event_task->sequence_id);
  // task_named returns the first match from MAIN onwards, so an old EVENTTSK left on the ring
  // ahead of the new one would show up here.
  EXPECT_EQ(tmb_.event_task, task_named("EVENTTSK"));
  EXPECT_EQ(nullptr, tmb_.task_being_deleted);
  // The new event task serves the next deletion too.
  ASSERT_EQ(0, wtcreat(&t, "LATER", 5, kSelf, 0));
  system_exits.clear();
  wtetxr(t, [](int32_t, TCB *task) { system_exits.push_back(std::string(task->name) + " by " + running_name()); });
  ASSERT_EQ(0, wtdelet(t, 0, 0));
  EXPECT_EQ(std::vector<std::string>{"LATER by EVENTTSK"}, system_exits);
}

// ---- WORKTASK -----------------------------------------------------------

WorkControl *work() { return static_cast<WorkControl *>(v_global_gcb_anchor->task_block->work_request_queue); }

// A scratch folder of files for glob.
class Scratch {
 public:
  Scratch() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zyn-glob-XXXXXX";
    if (mkdtemp(dir)) path_ = dir;
    // The subfolder must exist before the loop, because ofstream creates files but no folders.
    mkdir((path_ + "/sub").c_str(), 0700);
    for (const char *name : {"a1c.txt", "abc.dat", "b.txt", ".hidden.txt", "zeta", "sub/x1", "sub/y", "[lit]"})
      std::ofstream(path_ + "/" + name) << name;
  }
  ~Scratch() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// What the shell makes of the same pattern: its words in order.
std::vector<std::string> shell_words(const std::string &pattern) {
  // The pattern stands unquoted in the inner script so that the shell expands it; the single
  // quotes only carry the script through popen's own shell. A pattern must therefore contain no
  // single quote or blank. LC_ALL=C makes the shell sort by byte value, which puts "[lit]" before
  // "a1c.txt".
  std::string cmd = "LC_ALL=C /bin/sh -c 'for f in " + pattern + "; do printf \"%s\\n\" \"$f\"; done'";
  std::vector<std::string> words;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      words.push_back(s);
    }
    pclose(p);
  }
  return words;
}

TEST_P(SystemTasks, GlobOnWorktaskGivesTheShellsWords) {
  Scratch dir;
  ASSERT_FALSE(dir.path().empty());
  // Unlike the idle and event tasks, WORKTASK isn't made at start: its control block first appears
  // with the first request.
  EXPECT_EQ(nullptr, work());
  for (const char *tail : {"*.txt", "a?c*", "[ab]*", "[!a]*", "sub/*", "*/x*", "none*", "*", ".*.txt", "\\[lit]"}) {
    const std::string pattern = dir.path() + "/" + tail;
    glob_t found{};
    // GLOB_NOCHECK returns an unmatched pattern as its own single word, as the shell does, so
    // "none*" can be compared like the others.
    ASSERT_EQ(0, ht_work_glob(pattern.c_str(), GLOB_NOCHECK, nullptr, &found)) << tail;
    // The words are copied here because globfree releases gl_pathv.
    std::vector<std::string> words(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    globfree(&found);
    EXPECT_EQ(shell_words(pattern), words) << tail;
  }
  // One WORKTASK served them all and waits for more.
  ASSERT_NE(nullptr, work());
  TCB *worktask = task_named("WORKTASK");
  ASSERT_NE(nullptr, worktask);
  EXPECT_EQ(worktask, work()->owner);
  EXPECT_EQ(3, worktask->priority);
  EXPECT_NE(0u, worktask->request_flags & TASK_REQ_WORKTASK);
  EXPECT_EQ(0x20000, static_cast<TestImage *>(worktask->image)->stack_request);
  EXPECT_EQ(5, main()->priority);  // back from 2 after each wait
  // Without GLOB_NOCHECK a pattern that matches nothing answers as glob does.
  glob_t none{};
  EXPECT_EQ(GLOB_NOMATCH, ht_work_glob((dir.path() + "/none*").c_str(), 0, nullptr, &none));
  globfree(&none);
}

std::vector<std::string> served;
ECB gate;

// Pointers travel as 64-bit integers in the argument slots, so the name must stay valid until the
// routine has run. A nonzero hold blocks WORKTASK itself, which keeps later requests in the queue.
int32_t serve_named(int64_t name, int64_t hold, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) {
  served.push_back(std::string(reinterpret_cast<const char *>(name)) + " on " + running_name());
  if (hold) wait_for_system_event(&gate);
  return 0;
}

int32_t ask_worktask(int32_t, void **argv) {
  // The request lives on the requester's stack and is itself linked into the queue. That works
  // because ht_work_request comes back only when the request has been dealt with.
  WorkRequest r{};
  r.kind = WORK_CALL_INT;
  r.routine = serve_named;
  r.arguments[0] = reinterpret_cast<int64_t>(wtselfo()->name);
  r.arguments[1] = argv ? reinterpret_cast<int64_t>(argv[0]) : 0;
  return ht_work_request(&r);
}

// With all arguments zero the answer is -100, and with 1 to 8 it is 36 - 100 = -64. A negative
// result shows whether the sign survives in each result field.
int32_t sum_less_100(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, int64_t g, int64_t h) {
  return static_cast<int32_t>(a + b + c + d + e + f + g + h - 100);
}

// A first request makes WORKTASK, so that the next ones queue in the order
// their requesters run.
void start_worktask() {
  WorkRequest r{};
  r.kind = WORK_CALL_INT;
  r.routine = sum_less_100;
  ASSERT_EQ(0, ht_work_request(&r));
  ASSERT_NE(nullptr, work());
}

// Counts waiting requests only, as the one being served is already off the list: with FIRST held
// and two more sent, the result is 2. Without a control block it is 0.
int queued() {
  int n = 0;
  for (WorkRequest *r = work() ? work()->head : nullptr; r; r = r->next) ++n;
  return n;
}

TEST_P(SystemTasks, RequestsAreServedInTheOrderTheyArrive) {
  served.clear();
  gate = ECB{};
  start_worktask();
  // The value 1 is never dereferenced: ask_worktask passes it on as the hold flag, and only its
  // being nonzero matters.
  void *hold[] = {reinterpret_cast<void *>(1)};
  ECB ends[3] = {};
  ASSERT_NE(nullptr, spawn("FIRST", ask_worktask, 5, 1, hold, &ends[0]));
  ASSERT_NE(nullptr, spawn("SECOND", ask_worktask, 5, 0, nullptr, &ends[1]));
  ASSERT_NE(nullptr, spawn("THIRD", ask_worktask, 5, 0, nullptr, &ends[2]));
  // FIRST's routine holds WORKTASK while the other two queue up.
  for (int i = 0; i < 100 && queued() < 2; ++i) vtdoit();
  // The loop above stops after 100 yields, so a queue that never fills fails here instead of
  // hanging the test.
  ASSERT_EQ(2, queued());
  EXPECT_EQ(std::vector<std::string>{"FIRST on WORKTASK"}, served);
  wtgpost(&gate, 0);
  ECB *v[] = {&ends[0], &ends[1], &ends[2]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 3, 3, v));
  EXPECT_EQ((std::vector<std::string>{"FIRST on WORKTASK", "SECOND on WORKTASK", "THIRD on WORKTASK"}), served);
  for (ECB &e : ends) EXPECT_EQ(0, e.code);
}

TEST_P(SystemTasks, EachKindStoresTheRoutinesResultItsOwnWay) {
  struct Case {
    int32_t kind;
    double double_result;
    int32_t int_result;
    int64_t long_result;
  };
  // The arguments 1..8 sum to 36: the routine answers -64.
  const Case cases[] = {{WORK_CALL_DOUBLE, -64.0, 0, 0},
                        {WORK_CALL_INT, 0, -64, 0},
                        {WORK_CALL_LONG, 0, 0, -64},
                        {9, 0, 0, 0},
                        {-1, 0, 0, 0}};
  // Kinds 9 and -1 store no result, yet still complete normally, posted with code 0. All three
  // result fields are checked for each kind, so a value stored in the wrong one is caught.
  for (const Case &c : cases) {
    WorkRequest r{};
    r.kind = c.kind;
    r.routine = sum_less_100;
    for (int i = 0; i < 8; ++i) r.arguments[i] = i + 1;
    ASSERT_EQ(0, ht_work_request(&r)) << c.kind;
    EXPECT_EQ(c.double_result, r.double_result) << c.kind;
    EXPECT_EQ(c.int_result, r.int_result) << c.kind;
    // The 32-bit -64 has to be sign-extended: filled up with zeros it would read 4294967232.
    EXPECT_EQ(c.long_result, r.long_result) << c.kind;
    EXPECT_EQ(1, r.ecb.posted) << c.kind;
    EXPECT_EQ(0, r.ecb.code) << c.kind;
    EXPECT_EQ(main(), r.requester) << c.kind;
  }
  EXPECT_EQ(-1, ht_work_request(nullptr));
}

TEST_P(SystemTasks, AStoppedWorktaskEndsAndTheNextRequestMakesANewOne) {
  WorkRequest first{};
  first.kind = WORK_CALL_INT;
  first.routine = sum_less_100;
  ASSERT_EQ(0, ht_work_request(&first));
  const int64_t old_id = task_named("WORKTASK")->sequence_id;
  WorkRequest stop{};
  stop.kind = WORK_STOP;
  // Set to a value other than 0 to show that a stop request really writes its result.
  stop.int_result = 99;
  ASSERT_EQ(0, ht_work_request(&stop));
  EXPECT_EQ(0, stop.int_result);
  // The stop can be answered while WORKTASK is still on the ring, so it gets up to ten yields to
  // end.
  for (int i = 0; i < 10 && task_named("WORKTASK"); ++i) vtdoit();
  EXPECT_EQ(nullptr, task_named("WORKTASK"));
  EXPECT_EQ(nullptr, work());
  WorkRequest again{};
  again.kind = WORK_CALL_INT;
  again.routine = sum_less_100;
  ASSERT_EQ(0, ht_work_request(&again));
  EXPECT_EQ(-100, again.int_result);
  ASSERT_NE(nullptr, task_named("WORKTASK"));
  EXPECT_NE(old_id, task_named("WORKTASK")->sequence_id);
}

int32_t ask_for_own_deletion(int32_t, void **) {
  WorkRequest r{};
  r.kind = WORK_DELETE_TASK;
  ht_work_request(&r);
  note("not reached");
  return 0;
}

TEST_P(SystemTasks, WorktaskDeletesTheRequester) {
  ECB end{};
  ASSERT_NE(nullptr, spawn("DOOMED", ask_for_own_deletion, 5, 0, nullptr, &end));
  ASSERT_EQ(0, wait_for_system_event(&end));
  EXPECT_EQ(0, end.code);
  // An empty journal shows that ht_work_request never returned to the doomed task.
  EXPECT_EQ("", joined());
  EXPECT_EQ(nullptr, task_named("DOOMED"));
  // WORKTASK goes on serving.
  WorkRequest r{};
  r.kind = WORK_CALL_INT;
  r.routine = sum_less_100;
  ASSERT_EQ(0, ht_work_request(&r));
  EXPECT_EQ(-100, r.int_result);
}

int64_t given_up_by = -1;

int32_t give_up(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t) {
  // Saved before giving up, so that the test can tell this WORKTASK from the one that takes over
  // the queue.
  given_up_by = wtselfo()->sequence_id;
  ht_worktask_error(0);  // no code: nothing happens
  ht_worktask_error(0x1234);
  return 5;
}

int32_t plain_request(int32_t, void **argv) {
  auto *r = static_cast<WorkRequest *>(argv[0]);
  return ht_work_request(r);
}

TEST_P(SystemTasks, AGivenUpRequestIsPostedWithTheCodeAndTheRestGoToANewWorktask) {
  served.clear();
  gate = ECB{};
  start_worktask();
  // The requests belong to MAIN's frame rather than to the requesting tasks, so their ECB codes
  // can still be read after those tasks have ended.
  WorkRequest holding{}, failing{}, later{};
  holding.kind = later.kind = WORK_CALL_INT;
  holding.routine = later.routine = serve_named;
  holding.arguments[0] = reinterpret_cast<int64_t>("HOLDING");
  holding.arguments[1] = 1;
  later.arguments[0] = reinterpret_cast<int64_t>("LATER");
  failing.kind = WORK_CALL_INT;
  failing.routine = give_up;
  void *args[3] = {&holding, &failing, &later};
  ECB ends[3] = {};
  for (int i = 0; i < 3; ++i)
    ASSERT_NE(nullptr, spawn(("R" + std::to_string(i)).c_str(), plain_request, 5, 1, &args[i], &ends[i]));
  for (int i = 0; i < 100 && queued() < 2; ++i) vtdoit();
  ASSERT_EQ(2, queued());
  wtgpost(&gate, 0);
  ECB *v[] = {&ends[0], &ends[1], &ends[2]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 3, 3, v));
  EXPECT_EQ(0x1234, failing.ecb.code);
  EXPECT_EQ(0, holding.ecb.code);
  EXPECT_EQ(0, later.ecb.code);
  // give_up adds nothing to the list, so two entries are complete: LATER was still served although
  // the request ahead of it failed.
  EXPECT_EQ((std::vector<std::string>{"HOLDING on WORKTASK", "LATER on WORKTASK"}), served);
  ASSERT_NE(nullptr, work());
  EXPECT_NE(given_up_by, work()->owner->sequence_id);
}

TEST_P(SystemTasks, ADeletedWorktaskReleasesItsRequestersAndIsMadeAgain) {
  served.clear();
  gate = ECB{};
  start_worktask();
  WorkRequest holding{}, waiting{};
  holding.kind = waiting.kind = WORK_CALL_INT;
  holding.routine = waiting.routine = serve_named;
  holding.arguments[0] = reinterpret_cast<int64_t>("HOLDING");
  holding.arguments[1] = 1;
  waiting.arguments[0] = reinterpret_cast<int64_t>("WAITING");
  void *args[2] = {&holding, &waiting};
  ECB ends[2] = {};
  for (int i = 0; i < 2; ++i)
    ASSERT_NE(nullptr, spawn(("R" + std::to_string(i)).c_str(), plain_request, 5, 1, &args[i], &ends[i]));
  for (int i = 0; i < 100 && queued() < 1; ++i) vtdoit();
  ASSERT_EQ(1, queued());
  TCB *worktask = task_named("WORKTASK");
  ASSERT_NE(nullptr, worktask);
  const int64_t old_id = worktask->sequence_id;
  // gate is never posted here: the deletion alone must free both the requester whose routine is
  // running and the one still queued.
  ASSERT_EQ(0, wtdelet(worktask, 0, 0));
  ECB *v[] = {&ends[0], &ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, v));
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_GONE), holding.ecb.code);
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_GONE), waiting.ecb.code);
  // WAITING is missing because a deletion drops the queue, whereas after a given-up request the
  // rest is still served.
  EXPECT_EQ(std::vector<std::string>{"HOLDING on WORKTASK"}, served);
  EXPECT_EQ(nullptr, work());
  glob_t found{};
  // "/" matches exactly one path without a scratch folder, which makes it a simple first request
  // for the new WORKTASK.
  EXPECT_EQ(0, ht_work_glob("/", 0, nullptr, &found));
  ASSERT_EQ(1u, found.gl_pathc);
  EXPECT_STREQ("/", found.gl_pathv[0]);
  globfree(&found);
  ASSERT_NE(nullptr, task_named("WORKTASK"));
  EXPECT_NE(old_id, task_named("WORKTASK")->sequence_id);
}

// ---- Termination -------------------------------------------------------

int32_t quiet_entry(int32_t, void **) { return 0; }

TEST_P(SystemTasks, TheTerminatorDeletesEveryTaskAndLeavesNoTaskThread) {
  vtdoit();  // the system tasks are under way
  // Counted after the yield and before the LATE tasks exist, so their threads aren't included and
  // none of them may remain at the end.
  const int before = count_threads();
  const int monitor = zyn::tasks::monitor_thread_running() ? 1 : 0;
  for (int i = 0; i < 8; ++i) ASSERT_NE(nullptr, spawn(("LATE" + std::to_string(i)).c_str(), quiet_entry));
  // No yield: in thread mode the new tasks' threads are still starting.
  ASSERT_EQ(0, vtterm());
  EXPECT_EQ(std::vector<TCB *>{main()}, ring());
  EXPECT_EQ(nullptr, tmb_.event_task);  // not made again
  EXPECT_EQ(0, tmb_.run_flag);
  EXPECT_NE(0, main()->poll_bypass);
  // In context mode tasks have no threads of their own, so the thread count would show nothing.
  if (!GetParam()) return;
  // Every task thread is gone: IDLETASK's, EVENTTSK's and the new ones;
  // the debug monitor's thread ends with its ports.
  const int expected = before - 2 - monitor;
  timespec pause{0, 1000000};
  // A finished thread can stay listed in /proc/self/task for a moment, so the count is polled up
  // to 5,000 times at 1 ms, about five seconds.
  for (int i = 0; i < 5000 && count_threads() != expected; ++i) nanosleep(&pause, nullptr);
  EXPECT_EQ(expected, count_threads());
}

INSTANTIATE_TEST_SUITE_P(Modes, SystemTasks, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
