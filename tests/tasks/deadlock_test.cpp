// The deadlock reaction and the task picker among hand-made tasks, with the
// display's reply prompt replaced by a double that answers from a script.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "attention_fixture.h"
#include "tasks_services.h"
#include "tasks_unix_signals.h"

namespace {

// One call to the reply prompt as the code under test made it. Null text or title is stored as an
// empty string, so tests can compare both without a null check.
struct Request {
  int32_t kind;
  std::string text, title;
  int32_t size;
};
// One scripted answer, used up by one request. A nonzero rc makes the request fail before result
// or line is looked at.
struct Reply {
  int32_t rc = 0;
  int32_t result = 0;      // the choice (kind 0)
  std::string line;        // the answer (kind 3)
};

std::vector<Request> g_requests;
std::deque<Reply> g_replies;
int g_debugger = 0;
int g_traces = 0;
std::vector<TCB *> g_traced;

}  // namespace

extern "C" {

int32_t __wrap_vurrqst(int32_t kind, const char *text, const char *title, char *reply, int32_t *result,
                       int32_t size) {
  // The request is recorded before the script is consulted, so an empty g_requests proves that no
  // prompt was attempted, even in tests that queue no reply. With the script used up, the request
  // fails with 1.
  g_requests.push_back({kind, text ? text : "", title ? title : "", size});
  if (g_replies.empty()) return 1;
  Reply r = g_replies.front();
  g_replies.pop_front();
  if (r.rc != 0) return r.rc;
  if (kind == 3) {
    // The answer is cut to the caller's size and gets no terminating zero; its length goes back
    // through result.
    size_t n = std::min(r.line.size(), static_cast<size_t>(size));
    memcpy(reply, r.line.data(), n);
    *result = static_cast<int32_t>(n);
  } else if (result) {
    *result = r.result;
  }
  return 0;
}

void __wrap_ht_invoke_debugger(void) { ++g_debugger; }
void __wrap_vt_trace(void) { ++g_traces; }

// A traceback far longer than the dialog shows.
int32_t __wrap_vt_trace_back(void *task, char *buffer, int32_t, const char *trailer, const char *) {
  g_traced.push_back(static_cast<TCB *>(task));
  // The length argument is ignored: the caller's buffer must take the 26-character heading, 3000
  // filler characters, the trailer and the terminating zero.
  std::string text = "\nTraceback Name[" + std::string(static_cast<TCB *>(task)->short_name, 8) + "]\n" +
                     std::string(3000, 'x') + (trailer ? trailer : "");
  memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // extern "C"

namespace {

using attntest::AttentionWorld;
using attntest::calls;

class Deadlock : public AttentionWorld {
 protected:
  void SetUp() override {
    AttentionWorld::SetUp();
    // The doubles keep their state in globals that outlive a test, so replies left over from one
    // test would otherwise answer the next one's prompts.
    g_requests.clear();
    g_replies.clear();
    g_debugger = g_traces = 0;
    g_traced.clear();
    me_ = run_named("EVENTTSK");
    me_->current_reb = &reb_;
    // The leading @ is the marker without which no dialog appears, so the dialog tests depend on
    // this text.
    attntest::set_message_text(17, 129, "@Continue");
  }
  // A ring of `count` tasks with MAIN first.
  std::vector<TCB *> ring(int count) {
    std::vector<TCB *> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(make_task(("T" + std::to_string(i)).c_str()));
    for (int i = 0; i < count; ++i) {
      tasks[i]->ring_next = tasks[(i + 1) % count];
      // Adding count before the modulus keeps the index from going negative: with three tasks,
      // task 0 gets (0 + 3 - 1) % 3 = 2 as its predecessor. The count must be at least 1, since
      // tasks[0] becomes the main task.
      tasks[i]->ring_prev = tasks[(i + count - 1) % count];
    }
    tmb_->main_task = tasks[0];
    return tasks;
  }
  bool crashed_after_141() {
    // Only the first log line is compared, because abort actions may log more after it. The
    // emptiness check must come before the index.
    return calls().crashes == 1 && !calls().log.empty() && calls().log[0] == "M17.141\n";
  }
  TCB *me_ = nullptr;
  REB reb_{};
};

TEST_F(Deadlock, UnderAbortDeadlockTheAbortActionsApplyAndTheSystemCrashes) {
  tmb_->flags |= TM_ABORT_DEADLOCK;
  vvtdeadlock_detected();
  EXPECT_TRUE(crashed_after_141());
  EXPECT_TRUE(g_requests.empty());

  // With ABEND the process ends after message 55, before the crash.
  calls() = attntest::Calls{};
  // TM_ABORT_DEADLOCK is still set from the first half; the recorded calls were reset so that the
  // earlier crash is not counted here.
  tmb_->abort_action = ABORT_ABEND;
  EXPECT_TRUE(exits([] { vvtdeadlock_detected(); }));
  EXPECT_EQ(calls().exit_code, 1);
  ASSERT_EQ(calls().log.size(), 3u);
  EXPECT_EQ(calls().log[0], "M17.141\n");
  EXPECT_EQ(calls().log[1], "M14.55\n");
  EXPECT_EQ(calls().crashes, 0);
}

TEST_F(Deadlock, WhileACrashIsUnderWayNoDialogIsShown) {
  tmb_->flags |= TM_CRASH_IN_PROGRESS;
  tmb_->flags |= TM_ABORT_SYSLOG;
  vvtdeadlock_detected();
  EXPECT_TRUE(crashed_after_141());
  EXPECT_EQ(calls().syslog.size(), 1u);
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(Deadlock, DialogIsTheSevenMessagesAsAChoice) {
  g_replies.push_back({0, 0, ""});
  vvtdeadlock_detected();
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0].kind, 0);
  EXPECT_EQ(g_requests[0].title, "System Deadlocked");
  EXPECT_EQ(g_requests[0].text, "@Continue\nM17.130\nM17.131\nM17.132\nM17.133\nM17.134\nM17.135\n");
}

// Each answer of the dialog.
struct AnswerCase {
  const char *name;
  Reply choice;
  bool crash, attention;
  int debugger, traces;
};

// Answer 3 is left out because it needs a ring of tasks and further replies; it has tests of its
// own below.
const AnswerCase kAnswers[] = {
    {"ZeroContinuesAsAfterAnInterrupt", {0, 0, ""}, false, true, 0, 0},
    {"OneStartsTheDebugger", {0, 1, ""}, false, false, 1, 0},
    {"TwoTracesAllTasks", {0, 2, ""}, false, false, 0, 1},
    {"FourIsNoAnswer", {0, 4, ""}, true, false, 0, 0},
    {"MinusOneIsNoAnswer", {0, -1, ""}, true, false, 0, 0},
    {"RequestThatFailsCrashes", {5, 0, ""}, true, false, 0, 0},
};

class Answers : public Deadlock, public testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, AreFollowed) {
  const AnswerCase &c = GetParam();
  g_replies.push_back(c.choice);
  vvtdeadlock_detected();
  EXPECT_EQ(c.crash, crashed_after_141());
  // A false crashed_after_141 could also mean a crash with a different message, so the cases
  // without a crash check the count and the log separately.
  if (!c.crash) {
    EXPECT_EQ(calls().crashes, 0);
    EXPECT_TRUE(calls().log.empty());
  }
  EXPECT_EQ(gcb_->attention, c.attention ? 1u : 0u);
  EXPECT_EQ(g_debugger, c.debugger);
  EXPECT_EQ(g_traces, c.traces);
}

INSTANTIATE_TEST_SUITE_P(Cases, Answers, testing::ValuesIn(kAnswers),
                         [](const testing::TestParamInfo<AnswerCase> &i) { return std::string(i.param.name); });

TEST_F(Deadlock, WithoutTheMarkerNoDialogIsShown) {
  attntest::set_message_text(17, 129, "Continue");
  // Were the dialog shown after all, this reply would choose to continue and no crash would
  // follow, so the crash expected below confirms the other path.
  g_replies.push_back({0, 0, ""});
  vvtdeadlock_detected();
  EXPECT_TRUE(g_requests.empty());
  EXPECT_TRUE(crashed_after_141());
}

TEST_F(Deadlock, AnswerThreeShowsThePickedTasksTracebackCut) {
  std::vector<TCB *> tasks = ring(3);
  g_replies.push_back({0, 3, ""});
  // The picker counts from the main task, so "2" selects tasks[2], named T2.
  g_replies.push_back({0, 0, "2"});
  g_replies.push_back({0, 0, ""});  // the key after the traceback
  vvtdeadlock_detected();
  ASSERT_EQ(g_requests.size(), 3u);
  EXPECT_EQ(g_requests[1].title, "Request Taskid");
  ASSERT_EQ(g_traced.size(), 1u);
  EXPECT_EQ(g_traced[0], tasks[2]);
  EXPECT_EQ(g_requests[2].kind, 1);
  EXPECT_EQ(g_requests[2].title, "Traceback");
  const std::string &shown = g_requests[2].text;
  // The double produces over 3000 characters. The cut must fall in the filler, since both the
  // heading and the trailer are expected whole.
  EXPECT_LT(shown.size(), 1000u);
  EXPECT_EQ(shown.rfind("\nTraceback Name[T2      ]\n", 0), 0u);
  const std::string trailer = "\n\nHit Enter to Continue:";
  ASSERT_GE(shown.size(), trailer.size());
  EXPECT_EQ(shown.substr(shown.size() - trailer.size()), trailer);
  EXPECT_EQ(calls().crashes, 0);
}

TEST_F(Deadlock, AnswerThreeWithNoTaskPickedShowsNothing) {
  ring(2);
  g_replies.push_back({0, 3, ""});
  g_replies.push_back({0, 0, "x"});
  vvtdeadlock_detected();
  // A third request would be the traceback display. An unusable pick ends the reaction quietly,
  // without the crash that an invalid first choice brings.
  EXPECT_EQ(g_requests.size(), 2u);
  EXPECT_TRUE(g_traced.empty());
  EXPECT_EQ(calls().crashes, 0);
}

// The picker's answers against a list of 70 tasks, of which 64 are listed.
struct PickCase {
  const char *answer;
  int index;  // -1: none
};

TEST_F(Deadlock, PickerTakesOnlyAListedIndex) {
  std::vector<TCB *> tasks = ring(70);
  // Surrounding blanks and a plus sign are accepted, trailing letters are not. Tasks 64 and 69
  // exist in the ring but are refused because only 0 to 63 are listed. The 20-digit answer exceeds
  // a 64-bit integer and must yield no task rather than a wrapped index.
  const PickCase cases[] = {{"0", 0},   {"5", 5},   {" 17 ", 17}, {"63", 63}, {"64", -1}, {"69", -1},
                            {"-1", -1}, {"", -1},   {"abc", -1},  {"3x", -1}, {"+2", 2},  {"99999999999999999999", -1}};
  for (const PickCase &c : cases) {
    g_requests.clear();
    g_replies.push_back({0, 0, c.answer});
    TCB *picked = vvtrqtid();
    EXPECT_EQ(picked, c.index < 0 ? nullptr : tasks[static_cast<size_t>(c.index)]) << "answer '" << c.answer << "'";
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].kind, 3);
    EXPECT_EQ(g_requests[0].size, 32);
  }
  // The list is cleared in each round, so this is the prompt of the last case.
  const std::string &text = g_requests[0].text;
  EXPECT_EQ(text.rfind("M17.136\n[  0] ", 0), 0u) << text.substr(0, 40);
  EXPECT_NE(text.find("[ 63] "), std::string::npos);
  EXPECT_EQ(text.find("[ 64] "), std::string::npos);
  // The trailer's "%n" is shown as the line end it stands for.
  EXPECT_EQ(text.substr(text.size() - 8), "\nIndex? ");
  EXPECT_EQ(text.find("%n"), std::string::npos);
}

TEST_F(Deadlock, PickerWithoutARequestorSaysSo) {
  ring(2);
  // A failing request gives no task, like an unusable answer, but also logs a line.
  g_replies.push_back({7, 0, ""});
  EXPECT_EQ(vvtrqtid(), nullptr);
  ASSERT_EQ(calls().log.size(), 1u);
  EXPECT_EQ(calls().log[0], "The system cannot put up requestor\n");
}

TEST_F(Deadlock, PickerWithALongMessageStaysInItsBuffer) {
  ring(70);
  attntest::set_message_text(17, 136, std::string(400, 'm'));
  g_replies.push_back({0, 0, "1"});
  // The pick must still work when the heading alone takes 400 characters ahead of the task list.
  EXPECT_NE(vvtrqtid(), nullptr);
  EXPECT_LT(g_requests[0].text.size(), 1024u + 4000u + 2u);
}

}  // namespace
