// The attention path among hand-made tasks: acting on an attention (the
// console's ECB, a server, the running task's task signal 1), the catchers,
// the break check at poll points and the Ctrl-C emulation's schedule.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "attention_fixture.h"
#include "rc_tasks.h"
#include "tasks_services.h"
#include "tasks_signals.h"

namespace {

using attntest::AttentionWorld;
using attntest::calls;

class Attention : public AttentionWorld {
 protected:
  // An idle pipe as IDLETASK has it while it waits.
  void idle_pipe() {
    ASSERT_EQ(0, pipe(pipe_));
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    tmb_->idle_pipe[0] = pipe_[0];
    tmb_->idle_pipe[1] = pipe_[1];
    tmb_->flags |= TM_IDLE_BLOCKED;
  }
  int idle_wakeups() {
    char buffer[16];
    ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    return n < 0 ? 0 : static_cast<int>(n);
  }
  void TearDown() override {
    if (pipe_[0] >= 0) close(pipe_[0]);
    if (pipe_[1] >= 0) close(pipe_[1]);
    AttentionWorld::TearDown();
  }
  int pipe_[2] = {-1, -1};
  ECB console_{};
};

void hook() {}

// What vtbreak does with a pending attention, by what is registered.
struct BreakCase {
  const char *name;
  bool console;             // the main image put an attention ECB in the vector
  bool console_posted;      // ... already posted
  bool server;              // a server is registered
  uint8_t attention_count;  // before the attention
  bool shutdown_pending;
  // Expected:
  bool forwarded;           // left to EVENTTSK: a yield, nothing else
  bool posts_console;
  bool signals_task;
};

const BreakCase kBreakCases[] = {
    {"ConsolePostedAndOrdinaryTasksSuspended", true, false, false, 0, false, false, true, false},
    {"ConsoleAlreadyPostedIsNotPostedAgain", true, true, false, 0, false, false, false, false},
    {"NoConsoleSignalsTheRunningTask", false, false, false, 0, false, false, false, true},
    {"ServerTakesEveryAttention", true, false, true, 0, false, true, false, false},
    {"ServerCountWrapsToZeroAndFallsThrough", false, false, true, 255, false, false, false, true},
    {"CountAlreadyPendingWithoutServerIsForwarded", true, false, false, 1, false, true, false, false},
    {"ShutdownPendingIsForwarded", true, false, false, 0, true, true, false, false},
};

class BreakTable : public Attention, public testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTable, ActsOnThePendingAttention) {
  const BreakCase &c = GetParam();
  TCB *me = run_named("USER");
  me->break_stamp = 12;
  if (c.console) {
    console_.posted = c.console_posted;
    mv_.slot[kMvAttentionEcb] = &console_;
  }
  void *server_words[3] = {nullptr, nullptr, &console_};
  if (c.server) {
    ASSERT_EQ(0, htsvini(server_words));
  }
  tmb_->attention_count = c.attention_count;
  tmb_->shutdown_pending = c.shutdown_pending;
  tmb_->break_hook = hook;
  gcb_->attention = 1;
  gcb_->break_hook = hook;

  vtbreak();

  EXPECT_EQ(me->break_stamp, 0);
  EXPECT_EQ(gcb_->attention, 0u);
  EXPECT_EQ(gcb_->break_hook, nullptr);
  EXPECT_EQ(tmb_->shutdown_pending, 0);
  if (c.server) {
    EXPECT_EQ(tmb_->attention_count, static_cast<uint8_t>(c.attention_count + 1));
  }
  if (c.forwarded) {
    EXPECT_EQ(calls().yields, 1);
    EXPECT_TRUE(calls().posts.empty());
    EXPECT_TRUE(calls().signals.empty());
    EXPECT_EQ(tmb_->dispatch_mask, DISPATCH_NORMAL);
  }
  if (c.posts_console) {
    ASSERT_EQ(calls().posts.size(), 1u);
    EXPECT_EQ(calls().posts[0].first, &console_);
    EXPECT_EQ(calls().posts[0].second, 0);
  }
  if (c.console && !c.forwarded) {
    EXPECT_EQ(tmb_->dispatch_mask, DISPATCH_SUSPENDED);
    EXPECT_EQ(calls().yields, 1);
    if (c.console_posted) {
      EXPECT_TRUE(calls().posts.empty());
    }
  }
  if (c.signals_task) {
    ASSERT_EQ(calls().signals.size(), 1u);
    EXPECT_EQ(calls().signals[0].first, TASK_SIGNAL_ATTENTION);
    EXPECT_EQ(calls().signals[0].second, 0);  // no host signal unblocked for it
    EXPECT_EQ(calls().yields, 0);
  } else {
    EXPECT_TRUE(calls().signals.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakTable, testing::ValuesIn(kBreakCases),
                         [](const testing::TestParamInfo<BreakCase> &i) { return std::string(i.param.name); });

TEST_F(Attention, WithoutAPendingAttentionOnlyTheStampIsCleared) {
  TCB *me = run_named("USER");
  me->break_stamp = 7;
  mv_.slot[kMvAttentionEcb] = &console_;
  vtbreak();
  EXPECT_EQ(me->break_stamp, 0);
  EXPECT_EQ(calls().yields, 0);
  EXPECT_TRUE(calls().posts.empty());
  EXPECT_TRUE(calls().signals.empty());
}

// Without a console the attention is task signal 1; a system task that
// happens to poll hands it to the main image's task instead of ending.
TEST_F(Attention, SystemTasksPassTheAttentionToTheMainImagesTask) {
  TCB *kernel = make_task("zyncorva");
  kernel->class_flags |= TASK_CLASS_SYSTEM;
  tmb_->kernel_task = kernel;
  TCB *idle = run_named("IDLETASK");
  idle->class_flags |= TASK_CLASS_SYSTEM;
  gcb_->attention = 1;
  vtbreak();
  EXPECT_TRUE(calls().signals.empty());
  ASSERT_EQ(calls().sent.size(), 1u);
  EXPECT_EQ(calls().sent[0], std::make_pair(kernel, TASK_SIGNAL_ATTENTION));
  // The main image's task itself takes it at once.
  run_as(kernel);
  gcb_->attention = 1;
  vtbreak();
  ASSERT_EQ(calls().signals.size(), 1u);
  EXPECT_EQ(calls().sent.size(), 1u);
  // Before there is one the attention is dropped.
  tmb_->kernel_task = nullptr;
  run_as(idle);
  gcb_->attention = 1;
  vtbreak();
  EXPECT_EQ(calls().signals.size(), 1u);
  EXPECT_EQ(calls().sent.size(), 1u);
  EXPECT_EQ(gcb_->attention, 0u);
}

TEST_F(Attention, ConsolePathRestoresTheBreakHookWhenAPollLimitIsSet) {
  run_named("USER");
  mv_.slot[kMvAttentionEcb] = &console_;
  tmb_->break_hook = hook;
  tmb_->wtpoll_limit = 350;
  gcb_->attention = 1;
  vtbreak();
  EXPECT_EQ(gcb_->break_hook, hook);
  tmb_->wtpoll_limit = 0;
  console_.posted = 0;
  gcb_->attention = 1;
  vtbreak();
  EXPECT_EQ(gcb_->break_hook, nullptr);
}

TEST_F(Attention, ServerRegistrationAndItsRequestWord) {
  ECB server{};
  void *record[3] = {nullptr, nullptr, &server};
  EXPECT_EQ(0, htsvini(record));
  EXPECT_EQ(tmb_->server_record, &server);
  tmb_->server_shutdown_request = 1;
  int32_t word = -5;
  EXPECT_EQ(0, htsvrun(nullptr, &word));
  EXPECT_EQ(word, 1);
  EXPECT_EQ(0, htsvtrm());
  EXPECT_EQ(tmb_->server_record, nullptr);
  EXPECT_EQ(0, htsvrun(nullptr, &word));
  EXPECT_EQ(word, 0);
}

TEST_F(Attention, CatcherSetsTheWordCopiesTheHookAndWakesIdle) {
  idle_pipe();
  tmb_->break_hook = hook;
  htctbrk(SIGINT, nullptr, nullptr);
  EXPECT_EQ(gcb_->attention, 1u);
  EXPECT_EQ(gcb_->break_hook, hook);
  EXPECT_EQ(idle_wakeups(), 1);
  // The catcher does nothing in task context itself.
  EXPECT_EQ(calls().yields, 0);
  EXPECT_TRUE(calls().signals.empty());
}

TEST_F(Attention, CatcherBeforeTheTaskManagerExistsDoesNothing) {
  gcb_->task_block = nullptr;
  htctbrk(SIGUSR2, nullptr, nullptr);
  vtAttentionNotify();
  gcb_->task_block = tmb_;
  EXPECT_EQ(gcb_->attention, 0u);
  EXPECT_EQ(tmb_->wakeup, 0u);
}

TEST_F(Attention, NotifySetsBothWakeupBitsFromManyThreads) {
  idle_pipe();
  tmb_->wakeup = 0x10;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 200; ++j) vtAttentionNotify();
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(tmb_->wakeup, 0x13u);
  EXPECT_GT(idle_wakeups(), 0);
}

TEST_F(Attention, RequestPostsTheConsoleWithInterruptedAndSuspends) {
  vtAttentionRequest();  // no console: nothing
  EXPECT_TRUE(calls().posts.empty());
  EXPECT_EQ(tmb_->dispatch_mask, DISPATCH_NORMAL);

  mv_.slot[kMvAttentionEcb] = &console_;
  vtAttentionRequest();
  ASSERT_EQ(calls().posts.size(), 1u);
  EXPECT_EQ(calls().posts[0].second, RC_WAIT_INTERRUPTED);
  EXPECT_EQ(tmb_->dispatch_mask, DISPATCH_SUSPENDED);
  vtAttentionRequest();  // already posted: not again
  EXPECT_EQ(calls().posts.size(), 1u);
}

TEST_F(Attention, BreakCheckAtAPollPoint) {
  run_named("USER");
  // An attention pending: acted on.
  gcb_->attention = 1;
  htbreak(reinterpret_cast<const void *>(&hook));
  EXPECT_EQ(calls().signals.size(), 1u);
  // A time slice due: a yield, the hook cleared.
  gcb_->break_hook = hook;
  tmb_->flags |= TM_TIME_SLICE_DUE;
  htbreak(nullptr);
  EXPECT_EQ(calls().yields, 1);
  EXPECT_EQ(gcb_->break_hook, nullptr);
  tmb_->flags &= ~TM_TIME_SLICE_DUE;
  // Emulation on but ordinary tasks suspended: no step.
  tmb_->cntlc_words[kCntlcActive] = 1;
  tmb_->cntlc_words[kCntlcIntervalCountdown] = 2;
  tmb_->dispatch_mask = DISPATCH_SUSPENDED;
  htbreak(nullptr);
  EXPECT_EQ(tmb_->cntlc_words[kCntlcIntervalCountdown], 2);
  tmb_->dispatch_mask = DISPATCH_NORMAL;
  htbreak(nullptr);
  EXPECT_EQ(tmb_->cntlc_words[kCntlcIntervalCountdown], 1);
}

TEST(BreakHook, BrgintReturnsItsArgument) {
  EXPECT_EQ(htbrgint(0), 0);
  EXPECT_EQ(htbrgint(-7), -7);
  EXPECT_EQ(htbrgint(INT64_MAX), INT64_MAX);
}

// The emulation's schedule: at which calls an attention is raised and with
// which response, for begin, interval and end as WTDEBUG sets them.
struct ScheduleCase {
  const char *name;
  int32_t begin, interval, end;
  char initial, final;
  int calls;
  std::string expected;  // one character per call: '.' none, else the response
};

const ScheduleCase kSchedules[] = {
    {"Begin0Interval2End5", 0, 2, 5, 'c', 't', 8, ".c..t..."},
    {"Begin3Interval2End8", 3, 2, 8, 'c', 't', 10, "..c..c.t.."},
    {"NoIntervalOnlyTheLast", 0, 0, 3, 'c', 't', 5, "..t.."},
    {"OwnResponses", 1, 1, 4, 'x', 'q', 6, "x.xq.."},
    {"EndBeforeBeginNeverEnds", 2, 3, 1, 'c', 't', 6, ".c...c"},
    {"HugeIntervalNeverComesRound", 0, INT32_MAX, 3, 'c', 't', 4, "..t."},
};

class Schedule : public Attention, public testing::WithParamInterface<ScheduleCase> {};

TEST_P(Schedule, AttentionsAtTheExpectedCalls) {
  const ScheduleCase &c = GetParam();
  tmb_->cntlc_bytes[kCntlcInitialResponse] = static_cast<uint8_t>(c.initial);
  tmb_->cntlc_bytes[kCntlcEndResponse] = static_cast<uint8_t>(c.final);
  tmb_->cntlc_words[kCntlcBegin] = c.begin;
  tmb_->cntlc_words[kCntlcInterval] = c.interval;
  tmb_->cntlc_words[kCntlcEnd] = c.end;
  // Switching CNTLC on, as the option does.
  tmb_->cntlc_words[kCntlcActive] = 1;
  tmb_->cntlc_words[kCntlcBeginCountdown] = c.begin;
  if (c.begin == 0) {
    tmb_->cntlc_words[kCntlcIntervalCountdown] = c.interval;
    tmb_->cntlc_words[kCntlcRemaining] = c.end;
  }
  tmb_->break_hook = hook;
  std::string seen;
  for (int i = 0; i < c.calls; ++i) {
    gcb_->attention = 0;
    gcb_->break_hook = nullptr;
    EXPECT_EQ(0, vt_emulate_cntlc());
    EXPECT_EQ(gcb_->break_hook, hook);
    seen += gcb_->attention ? static_cast<char>(tmb_->cntlc_bytes[kCntlcCurrentResponse]) : '.';
  }
  EXPECT_EQ(seen, c.expected);
  if (c.expected.find(c.final) != std::string::npos) {
    EXPECT_EQ(tmb_->cntlc_words[kCntlcActive], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Schedule, testing::ValuesIn(kSchedules),
                         [](const testing::TestParamInfo<ScheduleCase> &i) { return std::string(i.param.name); });

}  // namespace
