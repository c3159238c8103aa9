// Descriptor waits: registration rules, one-shot and persistent waits, the
// closed-descriptor sweep, descriptors past 1023, and IDLETASK blocking in
// the wait until another process writes a FIFO or a timer comes due.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "options_services.h"
#include "rc_tasks.h"
#include "task_fixture.h"

extern char **environ;

namespace tasktest {
namespace {

double wait_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

constexpr int32_t kRead = 0x1, kWrite = 0x2, kPersistent = 0x1000, kNoOwner = 0x2000, kUncounted = 0x8000;

// A fixture whose registrations count (the main image has started), with
// IDLETASK running when a test asks for it. Every registration and
// descriptor of a test is gone at its end.
// Processor time of the process in clock ticks (/proc/self/stat).
long process_cpu_ticks() {
  FILE *f = fopen("/proc/self/stat", "r");
  if (!f) return -1;
  char buffer[1024] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = 0;
  const char *p = strrchr(buffer, ')');
  if (!p) return -1;
  long utime = 0, stime = 0;
  // Fields after the name: state is field 3; utime and stime are 14 and 15.
  int field = 2;
  for (const char *q = p + 1; *q; ++q) {
    if (*q != ' ') continue;
    ++field;
    if (field == 14) utime = strtol(q + 1, nullptr, 10);
    if (field == 15) {
      stime = strtol(q + 1, nullptr, 10);
      break;
    }
  }
  return utime + stime;
}


class FdWaits : public BothModes {
 protected:
  void SetUp() override {
    BothModes::SetUp();
    vt_init_io();
    tmb_.fd_wait_default_mode = 0;
  }
  void TearDown() override {
    for (int fd : opened_) {
      vtfdclr(fd);
      close(fd);
    }
    if (idle_) {
      vt_clear_fd_io(idle_);
      // IDLETASK is deleted, so that its thread (thread mode) ends with the
      // test rather than keep the task manager's count of live threads up
      // for every later shutdown in the process to wait on.
      EXPECT_EQ(0, wtdelet(idle_, 0, 0));
      drain();
      if (tmb_.idle_pipe[1] > 0) {
        close(tmb_.idle_pipe[0]);
        close(tmb_.idle_pipe[1]);
      }
    }
    vt_clear_fd_io(main());
    BothModes::TearDown();
  }
  void start_idle() {
    idle_ = spawn("IDLETASK", vvtidle, 9, 0, nullptr, nullptr, nullptr, WTCREAT_SYSTEM);
    ASSERT_NE(nullptr, idle_);
  }
  void make_pipe(int fds[2]) {
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC | O_NONBLOCK));
    opened_.push_back(fds[0]);
    opened_.push_back(fds[1]);
  }
  int32_t wait_on(ECB *e) {
    ECB *v[] = {e};
    int32_t index = -1;
    return wtgwait(&index, 1, 1, v);
  }
  // The main task waits for a byte written to the pipe once IDLETASK
  // blocks; the number of looks at the descriptors meanwhile.
  uint64_t idle_round(const int p[2]) {
    ECB e{};
    EXPECT_EQ(0, vtfdreg(p[0], &e, kRead));
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(__atomic_load_n(&tmb_.flags, __ATOMIC_SEQ_CST) & TM_IDLE_BLOCKED) &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
      wrote = write(p[1], "x", 1) == 1;
    });
    const uint64_t before = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST);
    const int32_t rc = wait_on(&e);
    const uint64_t looks = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST) - before;
    writer.join();
    EXPECT_TRUE(wrote.load());
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, e.posted);
    char byte;
    EXPECT_EQ(1, read(p[0], &byte, 1));
    return looks;
  }
  TCB *idle_ = nullptr;
  std::vector<int> opened_;
};

TEST_P(FdWaits, RegistrationAnswers) {
  int p[2];
  make_pipe(p);
  ECB a{}, b{}, c{};
  struct Case {
    int32_t fd;
    ECB *ecb;
    int32_t mode;
    int32_t answer;
  } cases[] = {
      {-1, &a, kRead, -1},          {INT32_MIN, &a, kRead, -1},
      {p[0], &a, kRead, 0},         {p[0], &b, kRead, 1},  // overlapping mode
      {p[0], &b, kRead | kPersistent, 1}, {p[0], &b, kWrite, 0},  // extends the same record
      {p[0], &c, kWrite, 1},        {p[1], nullptr, kWrite, -1},
  };
  for (const Case &k : cases) EXPECT_EQ(k.answer, vtfdreg(k.fd, k.ecb, k.mode)) << k.fd << " " << k.mode;
  EXPECT_EQ(1, vt_are_fds_registered());
  vtfdclr(p[0]);
  EXPECT_EQ(0, vt_are_fds_registered());
  // Nothing is left: the descriptor registers afresh.
  EXPECT_EQ(0, vtfdreg(p[0], &a, kRead));
  vtfdclr(p[0]);
  EXPECT_EQ(0, vtchgsl(0));
  EXPECT_EQ(-7, vtchgsl(-7));
}

void log_descriptor_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

// The fatal error's text reaches standard error through the log hook.
void register_fatal(int32_t fd) {
  VyNeighbours n{};
  n.log_error = log_descriptor_line;
  vy_set_neighbours(&n);
  ECB e{};
  vtfdreg(fd, &e, 0x1);
}

TEST_P(FdWaits, ADescriptorPastTheTableStopsTheProcess) {
  for (int32_t fd : {4096, 65536, INT32_MAX})
    EXPECT_DEATH(register_fatal(fd), "MODULE='vt_fd_wait': fd exceeds FD_SETSIZE") << fd;
  ECB e{};
  EXPECT_EQ(0, vtfdreg(4095, &e, kRead));  // the last one the table holds (closed: swept)
  vt_validate_fds();
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_SIGNAL_RANGE), e.code);
}

TEST_P(FdWaits, OneShotReadDisappearsAfterItsPost) {
  int p[2];
  make_pipe(p);
  ECB e{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  vt_get_fd_io(0);
  EXPECT_EQ(0, e.posted);
  ASSERT_EQ(1, write(p[1], "x", 1));
  vt_get_fd_io(0);
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  EXPECT_EQ(0, vt_are_fds_registered());
  // Gone: registering again is a fresh registration.
  EXPECT_EQ(0, vtfdreg(p[0], &e, kRead));
  EXPECT_EQ(0, e.posted);
}

TEST_P(FdWaits, PersistentReadIsArmedAgainOnceItsEcbIsCleared) {
  int p[2];
  make_pipe(p);
  ECB e{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead | kPersistent));
  ASSERT_EQ(1, write(p[1], "x", 1));
  vt_get_fd_io(0);
  EXPECT_EQ(1, e.posted);
  // Still readable, but the ECB is posted: not armed, and counts for nothing.
  EXPECT_EQ(0, vt_are_fds_registered());
  e.code = 42;
  vt_get_fd_io(0);
  EXPECT_EQ(42, e.code);
  ASSERT_EQ(0, wtgclr(&e));
  EXPECT_EQ(1, vt_are_fds_registered());
  vt_get_fd_io(0);
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(1, vtfdreg(p[0], &e, kRead));
}

// Two tasks that hand the processor back and forth never let the process
// go idle: a descriptor that becomes ready meanwhile is still seen at one
// of their switches, within a round or two.
int relay_writer = -1;
TEST_P(FdWaits, ADescriptorReadyWhileTwoTasksHandOverIsPosted) {
  int p[2];
  make_pipe(p);
  ECB e{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  relay_writer = p[1];
  Relay relay;
  relay.until = &e;
  relay.max_rounds = 100000;
  relay.each_round = [](Relay &r) {
    if (r.rounds == 100) {
      EXPECT_EQ(1, write(relay_writer, "x", 1));
    }
  };
  ASSERT_TRUE(start_relay(relay));
  EXPECT_EQ(0, wait_on(&e));
  ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
  EXPECT_EQ(1, e.posted);
  EXPECT_LE(100, relay.rounds);
  EXPECT_GT(110, relay.rounds) << "the descriptor waited for the relay to give up";
}

// The dispatcher leaves its look at the descriptors out for a hand-over
// to a task just posted, but never twice in a row: a descriptor that
// becomes ready while two tasks hand the processor back and forth is
// posted by their second switch at the latest, whichever switch (one that
// looks or one that leaves the look out) comes first after it. Its
// waiter, of their priority, runs before their next round but one.
struct HandOverWrite {
  int writer;
  long round;
};
HandOverWrite hand_over_write;
TEST_P(FdWaits, ADescriptorReadyDuringHandOversIsPostedByTheSecondSwitch) {
  for (const long write_round : {100L, 101L}) {
    SCOPED_TRACE(write_round);
    int p[2];
    make_pipe(p);
    ECB e{}, never{};
    ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
    hand_over_write = {p[1], write_round};
    Relay relay;
    relay.until = &never;
    relay.max_rounds = 100000;
    relay.each_round = [](Relay &r) {
      if (r.rounds == hand_over_write.round) {
        EXPECT_EQ(1, write(hand_over_write.writer, "x", 1));
      }
    };
    ASSERT_TRUE(start_relay(relay));
    EXPECT_EQ(0, wait_on(&e));
    const long rounds_at_wake = relay.rounds;
    relay.max_rounds = 0;  // the relay ends at its next round
    ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
    int32_t index = -1;
    ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
    EXPECT_EQ(1, e.posted);
    // The write comes in round write_round, after which the count is one
    // more; each round is a switch to each relay task.
    EXPECT_LE(rounds_at_wake, write_round + 2) << "the descriptor waited for the relay to give up";
  }
}

// What the rule saves: two tasks handing the processor back and forth look
// at the descriptors at every other switch, not at every switch.
TEST_P(FdWaits, HandOversLeaveEveryOtherLookAtTheDescriptorsOut) {
  int p[2];
  make_pipe(p);
  ECB e{}, never{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  Relay relay;
  relay.until = &never;
  relay.max_rounds = 1000;
  const uint64_t before = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST);
  ASSERT_TRUE(start_relay(relay));
  ECB *ends[] = {&relay.ends[0], &relay.ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, ends));
  const uint64_t looks = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST) - before;
  EXPECT_EQ(0, e.posted);
  // 2,000 switches between the relay tasks, and a few to start and end them.
  EXPECT_GE(looks, 1000u);
  EXPECT_LE(looks, 1010u);
}

// The remote link's exchange: IDLETASK's wait finds a descriptor ready, the
// task it posts reads and hands the work over to the task that waits for
// it, then waits itself. The wait's look is the only one: the hand-over
// comes straight after it.
int handing_fd = -1;
ECB handed{}, hander_release{};
int32_t hand_over_when_readable(int32_t, void **) {
  ECB readable{};
  if (vtfdreg(handing_fd, &readable, kRead) != 0) return 1;
  ECB *v[] = {&readable};
  int32_t index = -1;
  if (wtgwait(&index, 1, 1, v) != 0) return 1;
  char byte;
  if (read(handing_fd, &byte, 1) != 1) return 1;
  wtgpost(&handed, 0);
  v[0] = &hander_release;
  return wtgwait(&index, 1, 1, v);
}

TEST_P(FdWaits, AHandOverAfterTheIdleWaitMakesNoSecondLook) {
  start_idle();
  int p[2];
  make_pipe(p);
  idle_round(p);  // IDLETASK's first run
  handing_fd = p[0];
  wtgclr(&handed);
  wtgclr(&hander_release);
  ECB end{};
  ASSERT_NE(nullptr, spawn("HANDER", hand_over_when_readable, kDefaultPriority, 0, nullptr, &end));
  vtdoit();  // it registers and waits
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(__atomic_load_n(&tmb_.flags, __ATOMIC_SEQ_CST) & TM_IDLE_BLOCKED) &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    wrote = write(p[1], "x", 1) == 1;
  });
  const uint64_t before = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST);
  const int32_t rc = wait_on(&handed);
  const uint64_t looks = __atomic_load_n(&tmb_.fd_passes, __ATOMIC_SEQ_CST) - before;
  writer.join();
  EXPECT_TRUE(wrote.load());
  EXPECT_EQ(0, rc);
  EXPECT_EQ(1u, looks);
  wtgpost(&hander_release, 0);
  EXPECT_EQ(0, wait_on(&end));
  EXPECT_EQ(0, end.code);
}

TEST_P(FdWaits, ReadAndWriteShareOneRecordAndOneDirectionIsPostedPerPass) {
  int p[2];
  make_pipe(p);
  ECB r{}, w{};
  ASSERT_EQ(0, vtfdreg(p[1], &w, kWrite | kPersistent));
  vt_get_fd_io(0);
  EXPECT_EQ(1, w.posted);  // an empty pipe is writable
  ECB both{};
  ASSERT_EQ(0, vtfdreg(p[0], &both, kRead | kWrite));
  ASSERT_EQ(1, write(p[1], "x", 1));
  vt_get_fd_io(0);
  EXPECT_EQ(1, both.posted);
  EXPECT_EQ(0, r.posted);
}

TEST_P(FdWaits, AClosedRegisteredDescriptorPostsItsWaitersAndIsForgotten) {
  int p[2];
  ASSERT_EQ(0, pipe2(p, O_CLOEXEC | O_NONBLOCK));
  int q[2];
  make_pipe(q);
  ECB closed_read{}, closed_write{}, other{};
  ASSERT_EQ(0, vtfdreg(p[0], &closed_read, kRead));
  ASSERT_EQ(0, vtfdreg(p[1], &closed_write, kWrite | kPersistent));
  ASSERT_EQ(0, vtfdreg(q[0], &other, kRead));
  // Posted and cleared: the persistent write is armed again below.
  vt_get_fd_io(0);
  ASSERT_EQ(1, closed_write.posted);
  wtgclr(&closed_write);
  close(p[0]);
  close(p[1]);
  ASSERT_EQ(1, write(q[1], "x", 1));
  vt_get_fd_io(0);
  EXPECT_EQ(1, closed_read.posted);
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_SIGNAL_RANGE), closed_read.code);
  EXPECT_EQ(1, closed_write.posted);
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_SIGNAL_RANGE), closed_write.code);
  EXPECT_EQ(1, other.posted);  // the pass ran again without the closed ones
  EXPECT_EQ(0, other.code);
  EXPECT_EQ(0, vt_are_fds_registered());
}

TEST_P(FdWaits, ClosedDescriptorsAreSweptByTheQueryAndOnTheirOwn) {
  int p[2];
  ASSERT_EQ(0, pipe2(p, O_CLOEXEC | O_NONBLOCK));
  ECB e{}, f{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  close(p[0]);
  EXPECT_EQ(0, vt_are_fds_registered());
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_SIGNAL_RANGE), e.code);
  ASSERT_EQ(0, vtfdreg(p[1], &f, kWrite));
  close(p[1]);
  vt_validate_fds();
  EXPECT_EQ(1, f.posted);
  EXPECT_EQ(static_cast<int32_t>(RC_TASK_SIGNAL_RANGE), f.code);
}

TEST_P(FdWaits, RegistrationsBeforeTheMainImageNeverCount) {
  int p[2];
  make_pipe(p);
  ECB e{}, f{};
  tmb_.fd_wait_default_mode = kUncounted;
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  EXPECT_EQ(0, vt_are_fds_registered());
  tmb_.fd_wait_default_mode = 0;
  ASSERT_EQ(0, vtfdreg(p[1], &f, kWrite | kNoOwner));
  EXPECT_EQ(1, vt_are_fds_registered());
  // The owner-less registration outlives the clearing of MAIN's.
  vt_clear_fd_io(main());
  EXPECT_EQ(1, vt_are_fds_registered());
  vtfdclr(p[1]);
  EXPECT_EQ(0, vt_are_fds_registered());
}

TEST_P(FdWaits, MoreRegistrationsThanTheStaticRecords) {
  std::vector<int> fds;
  std::vector<ECB> ecbs(40);
  for (int i = 0; i < 20; ++i) {
    int p[2];
    make_pipe(p);
    ASSERT_EQ(0, vtfdreg(p[0], &ecbs[static_cast<size_t>(2 * i)], kRead));
    ASSERT_EQ(0, vtfdreg(p[1], &ecbs[static_cast<size_t>(2 * i + 1)], kWrite));
    if (i % 2 == 0) {
      ASSERT_EQ(1, write(p[1], "x", 1));
    }
  }
  vt_get_fd_io(0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(i % 2 == 0 ? 1 : 0, ecbs[static_cast<size_t>(2 * i)].posted) << i;
    EXPECT_EQ(1, ecbs[static_cast<size_t>(2 * i + 1)].posted) << i;
  }
  EXPECT_EQ(1, vt_are_fds_registered());
  vt_clear_fd_io(main());
  EXPECT_EQ(0, vt_are_fds_registered());
}

// Records are found by descriptor number: clearing one of many must leave
// its neighbours armed, and the number, closed and handed out again by the
// system, must be registrable and posted afresh.
TEST_P(FdWaits, ClearingOneOfManyLeavesTheOthersAndItsNumberComesBack) {
  constexpr int kPipes = 150;
  std::vector<std::array<int, 2>> pipes(kPipes);
  std::vector<ECB> ecbs(kPipes);
  for (int i = 0; i < kPipes; ++i) {
    make_pipe(pipes[static_cast<size_t>(i)].data());
    ASSERT_EQ(0, vtfdreg(pipes[static_cast<size_t>(i)][0], &ecbs[static_cast<size_t>(i)], kRead));
    ASSERT_EQ(1, write(pipes[static_cast<size_t>(i)][1], "x", 1));
  }
  const int middle = kPipes / 2;
  const int cleared = pipes[middle][0];
  vtfdclr(cleared);
  vtfdclr(cleared);  // a second clear of a forgotten descriptor does nothing
  vt_get_fd_io(0);
  for (int i = 0; i < kPipes; ++i) EXPECT_EQ(i == middle ? 0 : 1, ecbs[static_cast<size_t>(i)].posted) << i;
  EXPECT_EQ(0, vt_are_fds_registered());

  // The lowest free number is the cleared one once both its ends are closed.
  ASSERT_EQ(0, close(pipes[middle][1]));
  ASSERT_EQ(0, close(cleared));
  std::erase(opened_, cleared);
  std::erase(opened_, pipes[middle][1]);
  int again[2];
  make_pipe(again);
  ASSERT_TRUE(again[0] == cleared || again[1] == cleared);
  const int read_end = again[0];
  ECB fresh{};
  ASSERT_EQ(0, vtfdreg(read_end, &fresh, kRead));
  vt_get_fd_io(0);
  EXPECT_EQ(0, fresh.posted);
  ASSERT_EQ(1, write(again[1], "y", 1));
  vt_get_fd_io(0);
  EXPECT_EQ(1, fresh.posted);
}

TEST_P(FdWaits, ADescriptorAbove1023Works) {
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 3001) GTEST_SKIP() << "descriptor limit too low";
  rlimit raised = saved;
  raised.rlim_cur = 3001;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
  int p[2];
  make_pipe(p);
  int high = fcntl(p[0], F_DUPFD_CLOEXEC, 3000);
  ASSERT_GE(high, 3000);
  opened_.push_back(high);
  ECB e{};
  ASSERT_EQ(0, vtfdreg(high, &e, kRead));
  vt_get_fd_io(0);
  EXPECT_EQ(0, e.posted);
  ASSERT_EQ(1, write(p[1], "x", 1));
  EXPECT_EQ(1, vtselect(high));
  vt_get_fd_io(0);
  EXPECT_EQ(1, e.posted);
  EXPECT_EQ(0, e.code);
  vtfdclr(high);
  close(high);
  opened_.pop_back();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
}

TEST_P(FdWaits, ABlockingWaitWithNothingDueRequestsAChildCheck) {
  if (emulated()) GTEST_SKIP() << "a five-second wait";
  int p[2];
  make_pipe(p);
  ECB e{};
  ASSERT_EQ(0, vtfdreg(p[0], &e, kRead));
  const double start = wait_now_ms();
  vt_get_fd_io(1);
  const double waited = wait_now_ms() - start;
  EXPECT_GE(waited, 4900.0);
  EXPECT_EQ(1, tmb_.child_check);
  EXPECT_EQ(1, tmb_.event_ecb.posted);
  EXPECT_EQ(0, e.posted);
}

TEST_P(FdWaits, IdleTaskWakesTheTaskWhenAnotherProcessWritesTheFifo) {
  start_idle();
  char dir[] = "/tmp/zyn-fdwait-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  std::string fifo = std::string(dir) + "/f";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  opened_.push_back(fd);
  std::string script = "sleep 0.3; echo woken > " + fifo;
  const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(0, posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ));
  ECB e{};
  ASSERT_EQ(0, vtfdreg(fd, &e, kRead));
  const double start = wait_now_ms();
  ASSERT_EQ(0, wait_on(&e));
  EXPECT_GE(wait_now_ms() - start, 250.0);
  EXPECT_EQ(0, e.code);
  char text[16] = {};
  EXPECT_GT(read(fd, text, sizeof text - 1), 0);
  EXPECT_STREQ("woken\n", text);
  int status = 0;
  EXPECT_EQ(child, waitpid(child, &status, 0));
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST_P(FdWaits, IdleTaskWaitsOutATimerWhenNothingElseRuns) {
  start_idle();
  const double start = wait_now_ms();
  ASSERT_EQ(0, wttimer(300, 0, nullptr));
  const double waited = wait_now_ms() - start;
  EXPECT_GE(waited, 300.0);
  EXPECT_LT(waited, 4900.0);  // the timer bounded the idle wait
}

TEST_P(FdWaits, TheIdleWaitCostsNoProcessorTime) {
  if (emulated()) GTEST_SKIP() << "the emulator's own processor time";
  start_idle();
  vtdoit();  // IDLETASK opens its pipe
  const long before = process_cpu_ticks();
  ASSERT_GE(before, 0);
  ASSERT_EQ(0, wttimer(2000, 0, nullptr));
  const long grown = process_cpu_ticks() - before;
  EXPECT_LE(grown, sysconf(_SC_CLK_TCK) / 10) << "ticks spent over a 2-second idle wait";
}

// IDLETASK started while the process had no descriptor to spare makes its
// wake-up pipe once one is free again: without it, a child's end or a
// request raised by the signal thread would wait for the periodic check for
// the rest of the process.
TEST_P(FdWaits, TheIdlePipeIsMadeOnceADescriptorIsFreeAgain) {
  start_idle();  // made, not yet run
  // Nothing of the fixture is used while no descriptor is free: the
  // sanitizers' checks of a member call may need one themselves.
  TaskManagerBlock &b = tmb_;
  TCB *const idle = idle_;
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> filler;
  filler.reserve(low.rlim_cur);
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
  const int32_t waited = wttimer(20, 0, nullptr);  // IDLETASK's first run, with no descriptor free
  const bool idle_ran = b.idle_task == idle;
  const int32_t at_start = b.idle_pipe[1];
  for (int fd : filler) close(fd);
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  ASSERT_FALSE(filler.empty());
  ASSERT_EQ(0, waited);
  ASSERT_TRUE(idle_ran);
  EXPECT_LE(at_start, 0) << "the pipe was made although no descriptor was free";
  ASSERT_EQ(0, wttimer(50, 0, nullptr));  // IDLETASK's later passes
  EXPECT_GT(tmb_.idle_pipe[1], 0);
}

// A watch whose routine counts its hand-overs and keeps the last code.
struct CountingWatch {
  FdWatch watch{};
  int calls = 0;
  int32_t code = -1;
  CountingWatch() {
    watch.ecb.flags = ECB_FD_ROUTINE;
    watch.ready = [](FdWatch *w, int32_t code) {
      auto *self = reinterpret_cast<CountingWatch *>(w);
      self->calls++;
      self->code = code;
    };
  }
};

// A registration whose ECB heads a watch is handed to the watch's routine,
// once, with the code a post would carry; the ECB itself is never posted,
// and the one-shot registration is gone.
TEST_P(FdWaits, AWatchHandsItsReadinessToItsRoutineOnce) {
  struct Case {
    const char *name;
    bool close_it;
    int32_t code;
  };
  for (const Case c : {Case{"readable", false, 0}, Case{"closed", true, static_cast<int32_t>(RC_TASK_SIGNAL_RANGE)}}) {
    SCOPED_TRACE(c.name);
    int p[2];
    ASSERT_EQ(0, pipe2(p, O_CLOEXEC | O_NONBLOCK));
    CountingWatch w;
    ASSERT_EQ(0, vtfdreg(p[0], &w.watch.ecb, kRead | kNoOwner));
    vt_get_fd_io(0);
    EXPECT_EQ(0, w.calls) << "nothing to read yet";
    ASSERT_EQ(1, write(p[1], "x", 1));
    if (c.close_it) close(p[0]);
    vt_get_fd_io(0);
    EXPECT_EQ(1, w.calls);
    EXPECT_EQ(c.code, w.code);
    EXPECT_EQ(0, w.watch.ecb.posted);
    EXPECT_EQ(0, vt_are_fds_registered());
    vt_get_fd_io(0);
    EXPECT_EQ(1, w.calls) << "one-shot: still readable, but not handed over again";
    if (!c.close_it) close(p[0]);
    close(p[1]);
  }
}

// A post made from IDLETASK's blocking wait needs no wake through its
// pipe: the process is awake already. A byte there would cost a poll and a
// read later, for every readiness that ends an idle wait.
TEST_P(FdWaits, APostFromTheIdleWaitWritesNothingToTheIdlePipe) {
  start_idle();
  int p[2];
  make_pipe(p);
  idle_round(p);  // written once IDLETASK blocks, so that its wait is what sees the byte
  EXPECT_EQ(0, vtselect(tmb_.idle_pipe[0])) << "a byte waits in the idle pipe";
}

// A task that waits for a descriptor while nothing else can run is woken
// by one look at the descriptors, IDLETASK's wait: the switch to IDLETASK
// leaves the look to it, and its dispatch after the wait does not look
// again.
TEST_P(FdWaits, AWakeFromTheIdleWaitLooksAtTheDescriptorsOnce) {
  start_idle();
  int p[2];
  make_pipe(p);
  idle_round(p);  // IDLETASK's first run
  EXPECT_EQ(1u, idle_round(p));
}

// The look is left to IDLETASK only when IDLETASK is the choice: a task
// readied by a descriptor still runs before a ready task of a later queue.
std::vector<char> run_order;
int reader_fd = -1;
int32_t read_when_ready(int32_t, void **) {
  ECB readable{};
  if (vtfdreg(reader_fd, &readable, kRead) != 0) return 1;
  ECB *v[] = {&readable};
  int32_t index = -1;
  wtgwait(&index, 1, 1, v);
  run_order.push_back('r');
  return 0;
}
int32_t note_run(int32_t, void **) {
  run_order.push_back('o');
  return 0;
}

TEST_P(FdWaits, ADescriptorWaiterOfAnEarlierQueueRunsBeforeAReadyTask) {
  start_idle();
  int p[2];
  make_pipe(p);
  idle_round(p);  // IDLETASK has run: it could take the look
  run_order.clear();
  reader_fd = p[0];
  ECB ends[2] = {};
  ASSERT_NE(nullptr, spawn("READER", read_when_ready, 2, 0, nullptr, &ends[0]));
  vtdoit();  // the reader registers and waits
  ASSERT_TRUE(run_order.empty());
  ASSERT_EQ(1, write(p[1], "x", 1));
  ASSERT_NE(nullptr, spawn("OTHER", note_run, 6, 0, nullptr, &ends[1]));
  ECB *v[] = {&ends[0], &ends[1]};
  int32_t index = -1;
  ASSERT_EQ(0, wtgwait(&index, 2, 2, v));
  EXPECT_EQ((std::vector<char>{'r', 'o'}), run_order);
}

INSTANTIATE_TEST_SUITE_P(Modes, FdWaits, ::testing::Bool(), mode_name);

}  // namespace
}  // namespace tasktest
