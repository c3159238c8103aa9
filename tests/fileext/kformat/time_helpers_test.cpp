// The kernel-side date-time and time of day on an injected host clock: the
// clock-change notice (back 1 s notifies, +5 s does not, +6 s does, counted
// from the last notice), what happens without a kernel, a time record or a
// routine, the time-zone offset, the local time of day, and threads that
// see the same jump.
#include <fileext_kernel_format.h>
#include <qkrn.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <sys/time.h>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_kernel.h"
#include "kformat_clock.h"

namespace {

using zyn::fileext::kformat_clock;
using zyn::fileext::kformat_clock_defaults;

std::atomic<int64_t> g_seconds{0};
std::atomic<int64_t> g_micros{0};
std::atomic<int> g_notices{0};
bool g_local_time_fails = false;

void fake_time_of_day(int64_t *seconds, int64_t *microseconds) {
  *seconds = g_seconds.load();
  *microseconds = g_micros.load();
}

bool fake_local_time(int64_t seconds, int32_t *h, int32_t *m, int32_t *s) {
  if (g_local_time_fails) return false;
  return kformat_clock_defaults().local_time(seconds, h, m, s);
}

void count_notice() { g_notices.fetch_add(1); }

class KformatTime : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_handle_ = Exported_TKHandle;
    saved_last_ = bkz_lasttime;
    bkz_lasttime = 0;
    g_notices = 0;
    g_seconds = 0;
    g_micros = 0;
    g_local_time_fails = false;
    record_.tz_offset = 0;
    record_.clock_change = count_notice;
    kernel_.handle()->host_time = &record_;
    Exported_TKHandle = kernel_.handle();
    kformat_clock().time_of_day = fake_time_of_day;
    kformat_clock().local_time = fake_local_time;
  }
  void TearDown() override {
    kformat_clock() = kformat_clock_defaults();
    Exported_TKHandle = saved_handle_;
    bkz_lasttime = saved_last_;
  }
  double at(int64_t seconds, int64_t micros = 0) {
    g_seconds = seconds;
    g_micros = micros;
    return bkztod();
  }

  zyntest::FakeKernel kernel_;
  TKHostTime record_{};
  TKHandle *saved_handle_ = nullptr;
  int64_t saved_last_ = 0;
};

TEST_F(KformatTime, ClockStepsNotifyTheKernelFromTheLastNotice) {
  struct Step {
    int64_t seconds;
    int notices_after;   // running total
    int64_t last_after;  // bkz_lasttime afterwards
  };
  const Step steps[] = {
      {1000, 1, 1000},  // first call: the stored value starts at 0
      {1000, 1, 1000},
      {999, 2, 999},    // back one second
      {1004, 2, 999},   // +5 from the last notice: the clock running
      {1005, 3, 1005},  // +6
      {1010, 3, 1005},  // +5 again
      {1011, 4, 1011},  // +6, measured from the notice, not the last call
      {1011, 4, 1011},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.seconds);
    at(s.seconds);
    EXPECT_EQ(s.notices_after, g_notices.load());
    EXPECT_EQ(s.last_after, bkz_lasttime);
  }
}

TEST_F(KformatTime, TimeOfDayCarriesTheMicroseconds) {
  EXPECT_EQ(1000.25, at(1000, 250000));
  EXPECT_EQ(0.0, at(0, 0));
  EXPECT_DOUBLE_EQ(1700000000.999999, at(1700000000, 999999));
}

TEST_F(KformatTime, WithoutARoutineTheLastTimeKeepsItsValue) {
  bkz_lasttime = 500;
  struct Setup {
    const char *name;
    bool handle, record, routine;
  };
  const Setup setups[] = {{"no kernel", false, true, true},
                          {"no time record", true, false, true},
                          {"no routine", true, true, false}};
  for (const Setup &s : setups) {
    SCOPED_TRACE(s.name);
    Exported_TKHandle = s.handle ? kernel_.handle() : nullptr;
    kernel_.handle()->host_time = s.record ? &record_ : nullptr;
    record_.clock_change = s.routine ? count_notice : nullptr;
    EXPECT_EQ(2000.5, at(2000, 500000));
    EXPECT_EQ(100.0, at(100));
    EXPECT_EQ(500, bkz_lasttime);
    EXPECT_EQ(0, g_notices.load());
  }
}

TEST_F(KformatTime, AnyStoredLastTimeIsCompared) {
  // Clients may write the exported value: differences past 64 bits are
  // jumps, not overflows.
  const struct {
    int64_t last, now;
    bool notice;
  } cases[] = {
      {INT64_MIN, 1000, true},     {INT64_MAX, 1000, true},
      {INT64_MAX, INT64_MAX, false}, {INT64_MIN, INT64_MIN + 5, false},
      {INT64_MIN, INT64_MIN + 6, true}, {-10, INT64_MAX, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.last);
    SCOPED_TRACE(c.now);
    bkz_lasttime = c.last;
    g_notices = 0;
    at(c.now);
    EXPECT_EQ(c.notice ? 1 : 0, g_notices.load());
    EXPECT_EQ(c.notice ? c.now : c.last, bkz_lasttime);
  }
}

TEST_F(KformatTime, DateTimeIsSince1960WithTheOffsetEastOfGmt) {
  const struct {
    int32_t west;
    double east;
  } cases[] = {{18000, -18000.0}, {-3600, 3600.0}, {0, 0.0}, {INT32_MIN, 2147483648.0}, {INT32_MAX, -2147483647.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.west);
    record_.tz_offset = c.west;
    g_seconds = 1000;
    g_micros = 500000;
    double offset = 12345.0;
    EXPECT_EQ(1000.5 + 315619200.0, tkzdtgmt(&offset));
    EXPECT_EQ(c.east, offset);
  }
  EXPECT_EQ(1000.5 + 315619200.0, tkzdtgmt(nullptr));
  // Without the kernel's record the offset is GMT's.
  kernel_.handle()->host_time = nullptr;
  double offset = 12345.0;
  tkzdtgmt(&offset);
  EXPECT_EQ(0.0, offset);
  Exported_TKHandle = nullptr;
  offset = 12345.0;
  EXPECT_EQ(1000.5 + 315619200.0, tkzdtgmt(&offset));
  EXPECT_EQ(0.0, offset);
}

TEST_F(KformatTime, LocalTimeOfDayIsTheHostsBreakdown) {
  for (int64_t t : {int64_t{0}, int64_t{86399}, int64_t{1700000000}, int64_t{951782400} /* 2000-02-29 */}) {
    SCOPED_TRACE(t);
    g_seconds = t;
    g_micros = 125000;
    time_t tt = static_cast<time_t>(t);
    struct tm want{};
    ASSERT_NE(nullptr, localtime_r(&tt, &want));
    int32_t hour = -1, minute = -1;
    double seconds = -1;
    EXPECT_EQ(0, tkztime(&hour, &minute, &seconds));
    EXPECT_EQ(want.tm_hour, hour);
    EXPECT_EQ(want.tm_min, minute);
    EXPECT_EQ(want.tm_sec + 0.125, seconds);
  }
  // Any output may be left out.
  EXPECT_EQ(0, tkztime(nullptr, nullptr, nullptr));
  // A time the host cannot break down reads as midnight.
  g_local_time_fails = true;
  int32_t hour = -1, minute = -1;
  double seconds = -1;
  EXPECT_EQ(0, tkztime(&hour, &minute, &seconds));
  EXPECT_EQ(0, hour);
  EXPECT_EQ(0, minute);
  EXPECT_EQ(0.125, seconds);
}

TEST_F(KformatTime, HostClockIsRead) {
  kformat_clock() = kformat_clock_defaults();
  // Bracketed by the clock bkztod reads: time() is the coarse clock, which
  // can still show the old second after the fine one has moved on.
  auto wall = [] {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
  };
  double before = wall();
  double now = bkztod();
  double after = wall();
  EXPECT_GE(now, before - 1e-6);
  EXPECT_LE(now, after + 1e-6);
  EXPECT_EQ(1, g_notices.load());  // the first call notifies
}

TEST_F(KformatTime, ThreadsSeeingOneJumpNotifyAtMostOnceEach) {
  at(1000);
  ASSERT_EQ(1, g_notices.load());
  g_seconds = 5000;
  constexpr int kThreads = 8;
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return go; });
      }
      for (int n = 0; n < 200; ++n) EXPECT_EQ(5000.0, bkztod());
    });
  }
  {
    std::lock_guard<std::mutex> lock(m);
    go = true;
  }
  cv.notify_all();
  for (auto &t : threads) t.join();
  int notices = g_notices.load() - 1;
  EXPECT_GE(notices, 1);
  EXPECT_LE(notices, kThreads);
  EXPECT_EQ(5000, bkz_lasttime);
}

}  // namespace
