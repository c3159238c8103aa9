// The asynchronous catchers among hand-made tasks, called as the kernel's
// signal thread would call them: the counting and escalation of shutdown
// signals, the shutdown timer and its expiries, timer ticks and the
// inquiry signal. Exits are checked in children; every test stops the
// shutdown timer it armed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "fake_tasks.h"
#include "options_display.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

namespace {

void break_hook() {}

class HostCatchers : public tasktest::TaskWorld {
 protected:
  void SetUp() override {
    TaskWorld::SetUp();
    zyn::tasks::reset_shutdown_counts();
    tmb_->break_hook = break_hook;
    task_ = make_task("USER");
    task_->state = TASK_RUNNING;
    run_as(task_);
  }
  void TearDown() override {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    zyn::tasks::reset_shutdown_counts();
    TaskWorld::TearDown();
  }
  static long timer_seconds() {
    itimerval t{};
    getitimer(ITIMER_REAL, &t);
    return t.it_value.tv_sec + (t.it_value.tv_usec > 0 ? 1 : 0);
  }
  TCB *task_ = nullptr;
};

// The first SIGTERM or SIGHUP asks for an orderly end through the
// attention word; every shutdown signal names its reason and arms the
// 10-second timer.
TEST_F(HostCatchers, TheFirstHangupOrTerminationAsksForAnOrderlyEnd) {
  struct Case {
    int signal;
    int32_t reason;
    bool orderly;
  } cases[] = {{SIGTERM, 60, true}, {SIGHUP, 56, true}, {SIGQUIT, 57, false}, {SIGXCPU, 58, false},
               {SIGXFSZ, 59, false}, {SIGUSR1, 0, false}};
  for (const Case &c : cases) {
    SetUp();
    catchshut(c.signal, nullptr, nullptr);
    EXPECT_EQ(c.reason, tmb_->shutdown_reason) << c.signal;
    EXPECT_EQ(1, tmb_->shutdown_pending) << c.signal;
    EXPECT_EQ(1, tmb_->attention_count) << c.signal;
    EXPECT_EQ(c.orderly ? 1 : 0, gcb_->attention) << c.signal;
    EXPECT_EQ(c.orderly ? reinterpret_cast<void *>(break_hook) : nullptr,
              reinterpret_cast<void *>(gcb_->break_hook))
        << c.signal;
    EXPECT_GT(timer_seconds(), 8) << c.signal;
    EXPECT_LE(timer_seconds(), 10) << c.signal;
    // Only a repeated signal marks the running task for deletion.
    EXPECT_FALSE(zyn::tasks::take_shutdown_escalation(task_)) << c.signal;
    TearDown();
  }
}

// From the second signal on, the running ordinary task is to be deleted
// at its next poll point; a system task is left alone, and a task under
// the poll hold gets a deferred deletion instead.
TEST_F(HostCatchers, ARepeatedSignalEscalatesOnTheRunningOrdinaryTask) {
  catchshut(SIGTERM, nullptr, nullptr);
  gcb_->attention = 1;
  catchshut(SIGTERM, nullptr, nullptr);
  EXPECT_EQ(0, gcb_->attention);
  EXPECT_EQ(nullptr, reinterpret_cast<void *>(gcb_->break_hook));
  EXPECT_EQ(2, tmb_->attention_count);
  EXPECT_EQ(2, zyn::tasks::shutdown_signal_count());
  EXPECT_FALSE(zyn::tasks::take_shutdown_escalation(make_task("OTHER")));
  EXPECT_TRUE(zyn::tasks::take_shutdown_escalation(task_));
  EXPECT_FALSE(zyn::tasks::take_shutdown_escalation(task_));  // taken once

  TCB *system = make_task("EVENTTSK");
  system->class_flags |= TASK_CLASS_SYSTEM;
  run_as(system);
  catchshut(SIGQUIT, nullptr, nullptr);
  EXPECT_FALSE(zyn::tasks::take_shutdown_escalation(system));

  zyn::tasks::reset_shutdown_counts();
  TCB *held = make_task("HELD");
  held->poll_hold = 1;
  run_as(held);
  catchshut(SIGQUIT, nullptr, nullptr);
  catchshut(SIGQUIT, nullptr, nullptr);
  EXPECT_NE(0u, held->task_flags & TASK_DELETE_DEFERRED);
  EXPECT_FALSE(zyn::tasks::take_shutdown_escalation(held));
}

TEST_F(HostCatchers, TheFourthShutdownSignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) catchshut(SIGTERM, nullptr, nullptr);
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        fprintf(stderr, "three signals survived\n");
        catchshut(SIGTERM, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(kShutdownSignalExit), "three signals survived");
}

// The escalations end the process with _exit, past the display layer's
// shutdown: a reply read without echo at that moment still leaves the
// terminal with echo on. Checked on a pseudo-terminal whose far end the
// ending child had as its standard input.
TEST_F(HostCatchers, EndingByEscalationTurnsEchoBackOn) {
  for (bool timer : {false, true}) {
    SCOPED_TRACE(timer ? "fourth timer expiry" : "fourth signal");
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    DisplayBlock display{};
    gcb_->display_block = &display;
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      dup2(slave, 0);
      termios modes{};
      tcgetattr(0, &modes);
      modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(0, TCSANOW, &modes);
      display.reply_kind = kReplyNoEcho;  // a reply is being read without echo
      if (timer) {
        tmb_->server_record = nullptr;
        for (int i = 0; i < 4; ++i) shutdown_timeout(SIGALRM, nullptr, nullptr);
      } else {
        for (int i = 0; i < 4; ++i) catchshut(SIGTERM, nullptr, nullptr);
      }
      _exit(77);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    gcb_->display_block = nullptr;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), timer ? kShutdownTimerExit : kShutdownSignalExit);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(0u, after.c_lflag & ECHO) << "the terminal was left without echo";
    close(slave);
    close(master);
  }
}

// Each of the first three expiries of the shutdown timer acts as a further
// SIGQUIT and arms it again; the fourth ends the process with 100. With a
// server registered and no crash yet the timer runs 60 seconds.
TEST_F(HostCatchers, TheShutdownTimerEscalatesAndEndsWith100) {
  tmb_->server_record = task_;
  htsetshutdown_timeout();
  EXPECT_GT(timer_seconds(), 58);
  tmb_->crash_count = 1;
  htsetshutdown_timeout();
  EXPECT_LE(timer_seconds(), 10);
  tmb_->server_record = nullptr;
  EXPECT_EQ(reinterpret_cast<void *>(shutdown_timeout), zyn_handler_array[SIGALRM]);
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) shutdown_timeout(SIGALRM, nullptr, nullptr);
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        fprintf(stderr, "reason %d after %d\n", tmb_->shutdown_reason, zyn::tasks::shutdown_signal_count());
        shutdown_timeout(SIGALRM, nullptr, nullptr);
      },
      ::testing::ExitedWithCode(kShutdownTimerExit), "reason 57 after 3");
}

// Timer ticks matter only with a time slice set; the inquiry signal only
// with the report keyword of WTDEBUG.
TEST_F(HostCatchers, TicksAndInquiriesNeedTheirSettings) {
  catchtimer(SIGALRM, nullptr, nullptr);
  EXPECT_EQ(0, tmb_->flags & TM_TIME_SLICE_DUE);
  EXPECT_EQ(nullptr, reinterpret_cast<void *>(gcb_->break_hook));
  tmb_->time_slice = 5;
  catchtimer(SIGVTALRM, nullptr, nullptr);
  EXPECT_NE(0, tmb_->flags & TM_TIME_SLICE_DUE);
  EXPECT_EQ(reinterpret_cast<void *>(break_hook), reinterpret_cast<void *>(gcb_->break_hook));

  catchinquery(SIGUSR1, nullptr, nullptr);
  EXPECT_EQ(0, tmb_->traceback_requested);
  tmb_->wmsnap_state = 0x10000;
  catchinquery(SIGUSR1, nullptr, nullptr);
  EXPECT_EQ(1, tmb_->traceback_requested);

  catchdanger(0, nullptr, nullptr);
  EXPECT_EQ(1, tmb_->danger_flag);
  EXPECT_EQ(0, ht_unknown_pid());
  EXPECT_EQ(1, tmb_->child_check);
}

}  // namespace
