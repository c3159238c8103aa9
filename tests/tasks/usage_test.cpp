// Usage accounting: the time format, the lines and arguments of the usage
// notes, charging at task switches, the stack note, the WTPOLL warning, the
// break timestamp, the clocks (a clock that went back, the hundredth-second
// reference, a changed time zone), the memory figures, the math error
// callback, and, natively, the CPU figures against /proc/self/stat.
#include <sys/syscall.h>
#include <sys/times.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "guarded_bytes.h"
#include "kernelhelp.h"
#include "memory_services.h"
#include "qkrn.h"
#include "text_pattern.h"
#include "usage_fixture.h"
#include "usage_internal.h"
#include "util_services.h"

// The process clock as the task manager reads it, with ticks a test adds
// for work it stands in for: the host's times() otherwise.
namespace usagetest {
// Checks usage accounting by filling in records, options and clock readings by hand and comparing
// the recorded log lines with the fixture's short texts. Tests on UsageNotes work with a fixed
// tick rate. Where tasks matter, they are spawned first and run by drain(), and the notes they
// print are then read with take_lines. The times() defined here takes the place of the library's
// in this binary, so a test can add system time without spending it. The last test compares the
// figures with the host's own.
clock_t added_system_ticks = 0;
}  // namespace usagetest

extern "C" clock_t times(struct tms *buffer) {
  // The raw system call is needed because calling times() here would call this function again.
  const auto now = static_cast<clock_t>(syscall(SYS_times, buffer));
  // The added ticks go to the system time alone; the returned elapsed ticks stay the host's. A
  // null buffer is allowed, as with the library's times().
  if (buffer) buffer->tms_stime += usagetest::added_system_ticks;
  return now;
}

namespace usagetest {
namespace {

using tasktest::note;

// Clock ticks in the CPU lines: a fixed rate, so tick counts in records are
// exact milliseconds.
constexpr int64_t kTicks = 100;

class UsageNotes : public Usage {
 protected:
  explicit UsageNotes(bool thread_mode = false) : Usage(thread_mode) {}
  void SetUp() override {
    Usage::SetUp();
    vvtuini();
    // Set last, so this rate holds whatever the set-up stored before. At 100 ticks a second one
    // tick is 10 ms, so 23 ticks must come out as 230 ms.
    tmb_.clock_ticks = kTicks;
  }
  // A record started `ago` seconds before now.
  UsageRecord started(double ago) {
    UsageRecord r{};
    // A negative `ago` puts the start in the future, which to the accounting looks like a clock
    // that was set back.
    r.start_time = vtutod() - ago;
    return r;
  }
};

// ---- The time format ----------------------------------------------------

TEST_F(UsageNotes, TimeFormatTable) {
  // The same 3661.25 seconds read 1:01:01.25 in format 0, 61:01.25 in format 2 and 3661.25 seconds
  // in format 3. Format 0 picks its shape by size, changing at 60 and at 3600 seconds. Hours do
  // not wrap into days: 90061 seconds are 25:01:01. Decimals outside 0 to 3 act as the nearer
  // limit, and the singular unit appears for exactly one second shown without decimals.
  struct Case {
    int32_t format;  // STIMEFMT: 0 normal, 1 hours, 2 minutes, 3 seconds
    int64_t seconds, ms;
    int32_t decimals;
    const char *expected;
  } cases[] = {
      {0, 59, 990, 2, "59.99 seconds"},
      {0, 61, 500, 2, "1:01.50"},
      {0, 3661, 250, 2, "1:01:01.25"},
      {2, 3661, 250, 2, "61:01.25"},
      {1, 5, 0, 2, "0:00:05.00"},
      {0, 1, 234, 2, "1.23 seconds"},
      {0, 1, 239, 2, "1.23 seconds"},  // cut, not rounded
      {0, 0, 2500, 2, "2.50 seconds"},  // milliseconds above a second carry
      {3, 3661, 250, 2, "3661.25 seconds"},
      {2, 5, 0, 2, "0:05.00"},
      {0, 60, 0, 2, "1:00.00"},
      {0, 3600, 0, 0, "1:00:00"},
      {0, 1, 0, 0, "1 second"},
      {3, 1, 0, 0, "1 second"},
      {0, 2, 0, 0, "2 seconds"},
      {0, 1, 200, 1, "1.2 seconds"},
      {0, 1, 5, 3, "1.005 seconds"},
      {0, 1, 5, 9, "1.005 seconds"},   // more decimals than milliseconds have
      {0, 1, 5, -4, "1 second"},
      {1, 90061, 0, 0, "25:01:01"},
  };
  for (const Case &c : cases) {
    tmb_.time_format = c.format;
    char out[kFormattedTimeBytes];
    EXPECT_STREQ(c.expected, vvzfmttime(c.seconds, c.ms, out, c.decimals))
        << "format " << c.format << ", " << c.seconds << " s " << c.ms << " ms, " << c.decimals << " decimals";
  }
}

TEST_F(UsageNotes, NotesAlwaysUseThePluralUnit) {
  char out[kFormattedTimeBytes];
  // The same input, one second without decimals, reads "1 second" from vvzfmttime; the false
  // passed last is what keeps the plural.
  zyn::tasks::format_usage_time(out, sizeof out, 1, 0, 0, false);
  EXPECT_STREQ("1 seconds", out);
}

TEST_F(UsageNotes, FormattedTimeNeverPassesItsBufferAndUnreadableUnitsShowAsMsgerror) {
  zyntest::GuardedBytes guard(kFormattedTimeBytes);
  const char zeros[kFormattedTimeBytes] = {};
  auto *out = const_cast<char *>(guard.place(zeros, sizeof zeros));
  // Sixteen digits of seconds and a 500-character unit cannot fit, so the text must fill the
  // buffer up to its last byte, which holds the terminator.
  doubles().seconds_label = std::string(500, 's');
  tmb_.time_format = 3;
  vvzfmttime(INT64_MAX / 1000, 999, out, 3);
  EXPECT_EQ(kFormattedTimeBytes - 1, strlen(out));

  // Only the unit comes from the message library. The number must still appear when the reader
  // fails, with MSGERROR and its trailing blank in place of the unit.
  doubles().messages_readable = false;
  tmb_.time_format = 0;
  EXPECT_STREQ("7.50 MSGERROR ", vvzfmttime(7, 500, out, 2));
}

// ---- Usage notes --------------------------------------------------------

TEST_F(UsageNotes, ShortNoteHasTitleRealTimeCpuSumAndClosingLine) {
  // The extra 5 ms keep a rounding error in the subtraction from showing 1:01.49. The pattern
  // below accepts 61.50 to 61.59, which leaves about 95 ms for the note to be printed.
  UsageRecord r = started(61.505);
  r.user_cpu = 100;    // ticks: 1000 ms
  r.system_cpu = 23;   // 230 ms
  // The length 8 ends the title after "STEP ONE", although the text goes on.
  vtuprint(&reb_, &r, USAGE_STIMER, "STEP ONE and more", 8, nullptr);
  auto lines = take_lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("#1 STEP ONE", lines[0]);
  EXPECT_TRUE(zyntest::pattern_match(lines[1], "#2 1:01\\.5[0-9]")) << lines[1];
  // The short note adds user and system time: 100 + 23 ticks are 1230 ms, shown as 1.23 seconds.
  EXPECT_EQ("#6 1.23 seconds", lines[2]);
  EXPECT_EQ("#112", lines[3]);
  EXPECT_EQ(1230, r.user_cpu + r.system_cpu);  // completed: milliseconds now
  EXPECT_TRUE(vt_usage_sane(&r));
}

TEST_F(UsageNotes, TitleStopsAtItsLengthAt255BytesOrAtItsEnd) {
  struct Case {
    std::string title;
    int32_t length;
    std::string shown;
  } cases[] = {
      {"STEP", 2, "ST"},
      {"STEP", 0, ""},
      {"STEP", -7, ""},
      {"STEP", 1 << 30, "STEP"},  // a length beyond the text
      {std::string(300, 'x'), 300, std::string(255, 'x')},
  };
  zyntest::GuardedBytes guard(512);
  for (const Case &c : cases) {
    // The copy ends with its terminator, so with a length of 1 << 30 the title must stop there and
    // not read on to the length. A negative length counts as zero and gives an empty title.
    const char *title = guard.place(c.title.c_str(), c.title.size() + 1);
    UsageRecord r = started(0);
    vtuprint(&reb_, &r, USAGE_STIMER, title, c.length, nullptr);
    auto lines = take_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("#1 " + c.shown, lines[0]) << c.length;
  }
}

TEST_F(UsageNotes, ClockThatWentBackIsReportedAndTheCpuLineStays) {
  UsageRecord r = started(-100);
  r.user_cpu = 5;
  ASSERT_EQ(0, ht_get_times(&r));
  EXPECT_TRUE(vt_usage_sane(&r));
  // An elapsed time that would be negative is replaced by the unknown marker in the milliseconds
  // with zero seconds beside it, a pair the sanity check accepts.
  EXPECT_EQ(kUsageElapsedUnknown, r.elapsed_ms);
  EXPECT_EQ(0, r.elapsed_seconds);

  // A fresh record is needed, because completing a record turns its ticks into milliseconds in
  // place. Here 5 ticks become 50 ms, printed as 0.05 seconds.
  UsageRecord again = started(-100);
  again.user_cpu = 5;
  vtuprint(&reb_, &again, USAGE_STIMER, "T", 1, nullptr);
  auto lines = take_lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("#2 Unknown due to possible time adjustment", lines[1]);
  EXPECT_EQ("#6 0.05 seconds", lines[2]);
}

TEST_F(UsageNotes, FullNoteListsEveryFigureInOrder) {
  UsageRecord r = started(2);
  r.user_cpu = 150;
  r.system_cpu = 7;
  // 11263 bytes are one short of 11 KiB and must print as 10.
  r.memory_high = 10 * 1024 + 1023;  // rounded down to KiB
  r.stack_size = 65536;
  r.stack_used = 1500;                // rounded up to KiB
  // Each count holds its index plus one, so a printed value tells which entry it came from.
  // Message 116 shows 6, from counts[5], while 143 shows 4, from counts[3]: the lines do not
  // follow the array's order.
  for (int i = 0; i < kUsageCounts; ++i) r.counts[i] = static_cast<uint64_t>(i + 1);
  // With counting off, the five kernel counter lines stay out of the expected list.
  skDisableGlobalCounters();
  skmClearHighWaterMark();  // the kernel's own mark is added to the memory line
  vtuprint(&reb_, &r, USAGE_FULLSTIMER, "FULL", 4, nullptr);
  auto lines = take_lines();
  // The elapsed line depends on the real clock, so it is copied from the output. What is checked
  // is its place and the exact text of the lines around it.
  std::vector<std::string> expected = {
      "#1 FULL", lines.empty() ? "" : lines[1], "#3 1.50 seconds", "#4 0.07 seconds", "#48 10", "#137 64 2",
      "#113 1", "#114 2", "#115 3", "#116 6", "#117 7", "#143 4", "#144 5", "#112"};
  EXPECT_EQ(expected, lines);
}

TEST_F(UsageNotes, NegativeCpuIsLeftOutAndABaselineChangesTheTitle) {
  UsageRecord base{};
  UsageRecord r = started(1);
  r.baseline = &base;
  // Baseline ticks above the process's own: negative CPU, no CPU lines.
  base.user_cpu = base.system_cpu = INT32_MAX;
  vtuprint(&reb_, &r, USAGE_FULLSTIMER, "B", 1, nullptr);
  auto lines = take_lines();
  ASSERT_GE(lines.size(), 3u);
  // A record with a baseline is titled by message 178 where a plain one uses message 1.
  EXPECT_EQ("#178 B", lines[0]);
  // The memory line directly after the elapsed time shows that both CPU lines, 3 and 4, were
  // dropped.
  EXPECT_EQ(0, lines[2].rfind("#48 ", 0)) << lines[2];

  UsageRecord s = started(1);
  s.baseline = &base;
  vtuprint(&reb_, &s, USAGE_STIMER, "B", 1, nullptr);
  lines = take_lines();
  // The short note drops its CPU line in the same way and keeps only title, elapsed time and
  // closing line.
  EXPECT_EQ((std::vector<std::string>{"#178 B", lines.size() > 1 ? lines[1] : "", "#112"}), lines);
}

TEST_F(UsageNotes, KernelCounterLinesShowTheChangeSinceTheTasksSnapshot) {
  skEnableGlobalCounters();
  uint64_t before[kKernelCounters];
  ASSERT_EQ(0, skGetGlobalCounters(before));
  TCB *t = main();
  // Moving the snapshot back by i + 1 makes every counter show a change of at least that much,
  // even if the kernel counts nothing meanwhile. The subtraction may wrap below zero; the later
  // unsigned difference still comes out right.
  for (int i = 0; i < kKernelCounters; ++i) t->counter_snapshot[i] = before[i] - static_cast<uint64_t>(i + 1);
  UsageRecord r = started(0);
  vtuprint(&reb_, &r, USAGE_FULLSTIMER, "K", 1, t);
  uint64_t after[kKernelCounters];
  ASSERT_EQ(0, skGetGlobalCounters(after));
  skDisableGlobalCounters();
  auto lines = take_lines();
  std::vector<uint64_t> shown;
  for (const auto &line : lines) {
    unsigned number = 0;
    unsigned long value = 0;
    // Lines without a numeric argument, such as the title and the closing line, fail the count of
    // 2, and the range drops the other figures.
    if (sscanf(line.c_str(), "#%u %lu", &number, &value) == 2 && number >= 179 && number <= 183) {
      // The next number expected is 179 plus the values found so far, so a missing, repeated or
      // misplaced line fails here.
      EXPECT_EQ(179 + shown.size(), number);
      shown.push_back(value);
    }
  }
  ASSERT_EQ(static_cast<size_t>(kKernelCounters), shown.size());
  for (int i = 0; i < kKernelCounters; ++i) {
    EXPECT_GE(shown[i], static_cast<uint64_t>(i + 1));
    // The kernel may go on counting while the note is printed, so the value is bounded by a
    // reading taken afterwards and not matched exactly.
    EXPECT_LE(shown[i], after[i] - t->counter_snapshot[i]);
  }
  EXPECT_EQ("#112", lines.back());
}

TEST_F(UsageNotes, UnreadableMessagesPrintAsMsgerror) {
  doubles().messages_readable = false;
  UsageRecord r = started(1);
  vtuprint(&reb_, &r, USAGE_STIMER, "T", 1, nullptr);
  // A text that cannot be read still takes up its line, so the note keeps its four lines.
  EXPECT_EQ((std::vector<std::string>{"MSGERROR ", "MSGERROR ", "MSGERROR ", "MSGERROR "}), take_lines());
}

TEST_F(UsageNotes, ProcessNotesFollowTheOptionsAndLeaveTheProcessFiguresAlone) {
  doubles().stimer = USAGE_OFF;
  vtptime(&reb_, 1);
  EXPECT_TRUE(take_lines().empty());

  doubles().stimer = USAGE_STIMER;
  // A mark set by hand, to show that printing does not write back into the process record. Both
  // notes must leave it at 4096 and the CPU figure at zero.
  tmb_.process_usage.memory_high = 4096;
  vtptime(&reb_, 1);
  auto lines = take_lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("#1 Start", lines[0]);
  // The second argument picks the title: 1 takes the start text, message 9, and 0 the end text,
  // message 10.
  vtptime(&reb_, 0);
  lines = take_lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("#1 End", lines[0]);
  EXPECT_EQ(4096, tmb_.process_usage.memory_high);
  EXPECT_EQ(0, tmb_.process_usage.user_cpu);
}

TEST(UsageRecordSanity, EachBrokenRuleIsCaught) {
  struct Case {
    // Each case gets its own copy of a good record and breaks one rule in it, so a failure names
    // the check that is missing.
    const char *rule;
    void (*spoil)(UsageRecord &);
  } cases[] = {
      {"elapsed milliseconds 1000", [](UsageRecord &r) { r.elapsed_ms = 1000; }},
      {"unknown elapsed with seconds", [](UsageRecord &r) {
         r.elapsed_ms = kUsageElapsedUnknown;
         r.elapsed_seconds = 3;
       }},
      {"high-water mark below use", [](UsageRecord &r) { r.memory_in_use = r.memory_high + 1; }},
      {"stack used beyond its size", [](UsageRecord &r) { r.stack_used = r.stack_size + 8; }},
      {"negative stack used", [](UsageRecord &r) { r.stack_used = -8; }},
      {"full flag 2", [](UsageRecord &r) { r.full = 2; }},
  };
  // The good record sits on the limits: 999 ms is the largest valid fraction, and a stack used to
  // its full size is still allowed.
  UsageRecord good{};
  good.elapsed_ms = 999;
  good.memory_in_use = 10;
  good.memory_high = 20;
  good.stack_size = 4096;
  good.stack_used = 4096;
  good.full = 1;
  ASSERT_TRUE(vt_usage_sane(&good));
  UsageRecord unknown{};
  // The unknown marker is valid as long as the seconds are zero; the second case breaks just that.
  unknown.elapsed_ms = kUsageElapsedUnknown;
  EXPECT_TRUE(vt_usage_sane(&unknown));
  for (const Case &c : cases) {
    UsageRecord r = good;
    c.spoil(r);
    EXPECT_FALSE(vt_usage_sane(&r)) << c.rule;
  }
  EXPECT_FALSE(vt_usage_sane(nullptr));
}

// ---- Task notes through wttstat and charging at switches -----------------

// Burns processor time until the process has used `ticks` more clock ticks.
void burn(int64_t ticks) {
  // The time is that of the whole process, user and system together, so work on other threads
  // counts too. Waiting does not, and the loop therefore runs until real processor time has been
  // used.
  tms start{}, now{};
  times(&start);
  // Volatile keeps the compiler from removing the loop, whose result nobody uses.
  volatile double sink = 0;
  do {
    for (int i = 0; i < 20000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    times(&now);
  } while ((now.tms_utime + now.tms_stime) - (start.tms_utime + start.tms_stime) < ticks);
}

// The host's real rate. Tests that burn time must give the task manager this rate, since ticks
// from the host would be scaled wrongly with another.
int64_t ticks_per_second() { return sysconf(_SC_CLK_TCK); }

// The prefix includes the blank, so message 6 is not confused with a longer number. Without a CPU
// line the result is empty, which seconds_in turns into -1.
std::string cpu_line(const std::vector<std::string> &lines) {
  for (const auto &l : lines)
    if (l.rfind("#6 ", 0) == 0) return l;
  return "";
}
// Skips the three characters of a prefix such as "#6 "; atof then stops at the unit.
double seconds_in(const std::string &line) { return line.size() > 3 ? atof(line.c_str() + 3) : -1; }

int32_t burner(int32_t, void **) {
  // About 0.2 seconds are used before the yield. The note comes after the idler's turn, so it
  // depends on the charges made at the switches in between.
  burn(ticks_per_second() / 5);
  vtdoit();
  wttstat(reinterpret_cast<void *>(1), nullptr, "BURNER", 6);
  return 0;
}
int32_t idler(int32_t, void **) {
  vtdoit();
  wttstat(reinterpret_cast<void *>(1), nullptr, "IDLER", 5);
  return 0;
}

class UsageModes : public UsageNotes, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter is the thread mode, so each UsageModes test runs once with it off and once with
  // it on.
  UsageModes() : UsageNotes(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Modes, UsageModes, ::testing::Bool(), tasktest::mode_name);

TEST_P(UsageModes, TaskSwitchesChargeEachTaskItsOwnProcessorTime) {
  // The burner uses real host ticks, so the fixture's fixed rate is replaced by the host's.
  tmb_.clock_ticks = ticks_per_second();
  tmb_.timer_accounting = 0;  // no baselines: tasks are charged at switches
  doubles().stimer = USAGE_STIMER;
  ASSERT_NE(nullptr, spawn("BURNER", burner));
  ASSERT_NE(nullptr, spawn("IDLER", idler));
  drain();
  auto lines = take_lines();
  // Two short notes of four lines. The burner was spawned first and both tasks yield once, so its
  // note comes first.
  ASSERT_EQ(8u, lines.size());
  EXPECT_EQ("#1 BURNER", lines[0]);
  EXPECT_EQ("#1 IDLER", lines[4]);
  std::vector<std::string> burner_note(lines.begin(), lines.begin() + 4), idler_note(lines.begin() + 4, lines.end());
  // The burner used about 0.2 seconds. The limits 0.15 and 0.1 allow for coarse ticks, yet time
  // charged to the wrong task would break one of them.
  EXPECT_GE(seconds_in(cpu_line(burner_note)), 0.15) << cpu_line(burner_note);
  EXPECT_LT(seconds_in(cpu_line(idler_note)), 0.1) << cpu_line(idler_note);
}

int32_t ender(int32_t, void **) { return 0; }

// The stack pool's own free, while a test stands in for a slow release,
// and the tasks that ran at each free.
TKPoolFreeOp pool_free = nullptr;
std::vector<std::string> freed_while;
TKStatus slow_stack_free(TKPool *pool, void *block, uint64_t length) {
  // 50 ticks at the fixed rate of 100 a second. They appear in every later times() reading, as if
  // the release itself had taken that long.
  added_system_ticks += kTicks / 2;  // half a second of the host's time
  // Records the task running at the moment of the free, so the test can tell that the release fell
  // into the idler's turn.
  freed_while.emplace_back(wtselfo()->name);
  return pool_free(pool, block, length);
}

// The task that frees an ended task's stack and TCB (here the idler, at its
// first yield) did none of that work: half a second spent in the release
// is charged to nobody, not to the idler.
TEST_F(UsageNotes, ReleasingAnEndedTaskIsNotChargedToTheTaskThatRuns) {
  tmb_.timer_accounting = 0;
  doubles().stimer = USAGE_STIMER;
  ASSERT_NE(nullptr, spawn("ENDER", ender));
  ASSERT_NE(nullptr, spawn("IDLER", idler));
  auto *pool = static_cast<TKPool *>(tmb_.stack_pool);
  ASSERT_NE(nullptr, pool);
  pool_free = pool->free;
  // Hooked in after both tasks are created and before they run, so the first free recorded comes
  // from the run itself.
  pool->free = slow_stack_free;
  freed_while.clear();
  drain();
  // Put back before the assertions, because a failing ASSERT leaves the test at once and would
  // skip the clean-up.
  pool->free = pool_free;
  added_system_ticks = 0;
  ASSERT_FALSE(freed_while.empty());
  // If the stack were freed at another time, the CPU check below would pass without testing
  // anything.
  ASSERT_EQ("IDLER", freed_while[0]) << "the ended task's stack was not freed while the idler ran";
  auto lines = take_lines();
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("#1 IDLER", lines[0]);
  // The half second must be missing here: charged to the idler, it would show as at least 0.50,
  // far above the limit.
  EXPECT_LT(seconds_in(cpu_line(lines)), 0.1) << cpu_line(lines);
}

int32_t reporter(int32_t, void **) {
  // The option changes while the task runs. The note must still follow the mode stored at the
  // start, so a task started with the option off prints nothing.
  doubles().stimer = USAGE_FULLSTIMER;
  wttstat(reinterpret_cast<void *>(1), nullptr, "R", 1);
  // Journalled after the note, so the "0" checked below shows that the CPU figure was started
  // again from zero.
  note(std::to_string(wtselfo()->usage.user_cpu));
  return 0;
}

TEST_F(UsageNotes, TaskStartedUnderStimerGetsTheShortNoteWhenFullstimerIsOn) {
  struct Case {
    int32_t at_start;
    size_t lines;  // 0: no note
  } cases[] = {{USAGE_STIMER, 4}, {USAGE_FULLSTIMER, 13}, {USAGE_OFF, 0}};
  skDisableGlobalCounters();
  for (const Case &c : cases) {
    doubles().stimer = c.at_start;
    TCB *t = spawn("R", reporter);
    ASSERT_NE(nullptr, t);
    // The mode is copied into the task when it is created, and the full flag is 1 for FULLSTIMER
    // alone.
    EXPECT_EQ(c.at_start, t->usage_mode);
    EXPECT_EQ(c.at_start == USAGE_FULLSTIMER ? 1u : 0u, t->usage.full);
    drain();
    auto lines = take_lines();
    EXPECT_EQ(c.lines, lines.size()) << "mode at start " << c.at_start;
    // The record restarts after the note.
    if (c.lines) {
      EXPECT_EQ("0", tasktest::joined());
    }
    // The journal gathers the notes of all cases, so it is emptied to let the next comparison see
    // one entry.
    tasktest::journal().clear();
  }
}

TEST_F(UsageNotes, NoteIsLeftOutWhenTheOptionsAreOff) {
  doubles().stimer = USAGE_STIMER;
  TCB *t = nullptr;
  ASSERT_EQ(0, wtcreat(&t, "Q", 1, reinterpret_cast<void *>(1), 0));
  // The task runs this image only in drain(), so the image is kept in the fixture's images_ and
  // not in a temporary.
  images_.push_back(tasktest::TestImage{idler});
  ASSERT_EQ(0, wtmerge(t, &images_.back(), reinterpret_cast<void *>(1), nullptr, nullptr, 0, nullptr, &reb_));
  // Turned off after creation and before the run: a mode stored at the start is not enough, the
  // option must also be on when the note is due.
  doubles().stimer = USAGE_OFF;
  drain();
  EXPECT_TRUE(take_lines().empty());
}

// ---- Stack measurement and the stack note ------------------------------

TEST_F(UsageNotes, StackNoteThresholds) {
  // The note is due when the bytes left are no more than the warning value. 65536 - 64512 leaves
  // 1024 and prints, while one byte less used leaves 1025 and does not. A zero warning or a zero
  // measurement prints nothing.
  struct Case {
    int64_t size, used, warning;
    bool note;
  } cases[] = {
      {65536, 65000, 1024, true},
      {65536, 60000, 1024, false},
      {65536, 64512, 1024, true},   // exactly the threshold left
      {65536, 64511, 1024, false},
      {65536, 65000, 0, false},     // no STACKREM
      {65536, 0, 1024, false},      // not measured
  };
  TCB *t = main();
  for (const Case &c : cases) {
    t->usage.stack_size = c.size;
    t->usage.stack_used = c.used;
    t->usage.stack_warning = c.warning;
    EXPECT_EQ(0, vtuckstk(t, &reb_));
    auto lines = take_lines();
    if (!c.note) {
      EXPECT_TRUE(lines.empty()) << c.used << " of " << c.size;
      continue;
    }
    char first[128];
    snprintf(first, sizeof first, "#138 MAIN %lX %ld", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(t)),
             static_cast<long>(c.warning));
    // Both sizes are rounded up to KiB, so 65000 bytes used print as 64, the same as the full size
    // of 65536.
    const std::string sizes =
        "#139 " + std::to_string((c.size + 1023) / 1024) + " " + std::to_string((c.used + 1023) / 1024);
    // The note ends with an empty line, which the log records as a line of its own.
    EXPECT_EQ((std::vector<std::string>{first, sizes, ""}), lines);
  }
}

TEST_F(UsageNotes, StackMeasureCountsFromTheFirstTouchedWord) {
  constexpr uint64_t kFill = 0x5A5A5A5A5A5A5A5Aull;
  alignas(8) uint64_t stack[64];
  TCB *t = main();
  char *saved_base = t->stack_base;
  uint64_t saved_size = t->stack_size, saved_fill = t->stack_fill;
  // A small array takes the place of the main task's stack, so the number of touched words is
  // known exactly.
  t->stack_base = reinterpret_cast<char *>(stack);
  t->stack_size = sizeof stack;
  struct Case {
    uint64_t fill;
    int touched_words;  // from the top
    int64_t used;
  } cases[] = {{kFill, 0, 0}, {kFill, 3, 24}, {kFill, 64, 512}, {0, 3, -1}};
  for (const Case &c : cases) {
    for (auto &w : stack) w = kFill;
    // Stacks grow downwards, so use starts at the highest word. The measure looks from the low end
    // for the first word that lost the fill: three touched words give 24 bytes, all 64 give 512.
    for (int i = 0; i < c.touched_words; ++i) stack[63 - i] = 7;
    t->stack_fill = c.fill;
    t->usage.stack_used = -1;
    EXPECT_EQ(0, htustkrm(t));
    // Without a fill value nothing can be measured and the -1 stays. The sanity check rejects a
    // negative figure, so it is asked only for filled stacks.
    if (c.fill) {
      EXPECT_TRUE(vt_usage_sane(&t->usage));
    }
    EXPECT_EQ(c.used, t->usage.stack_used) << c.touched_words << " words touched";
  }
  // The array ends with this test, so the main task must get its own stack back before anything
  // else uses these fields.
  t->stack_base = saved_base;
  t->stack_size = saved_size;
  t->stack_fill = saved_fill;
}

int32_t quick(int32_t, void **) { return 0; }

TEST_F(UsageNotes, DeletedTaskOnAFilledStackGetsItsNote) {
  // Turns on the filling of new stacks, without which the use cannot be measured. It must be set
  // before the spawn.
  tmb_.stack_fill = 1;
  tmb_.stack_reserve = INT32_MAX;  // any stack is within the threshold
  TCB *t = spawn("SHORT", quick);
  ASSERT_NE(nullptr, t);
  // The reserve is copied into the task's record at creation as its warning value.
  EXPECT_EQ(INT32_MAX, t->usage.stack_warning);
  drain();
  auto lines = take_lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0, lines[0].rfind("#138 SHORT ", 0)) << lines[0];
  int size_kib = 0, used_kib = 0;
  ASSERT_EQ(2, sscanf(lines[1].c_str(), "#139 %d %d", &size_kib, &used_kib));
  // The used size must lie strictly between zero and the whole stack; either end would mean that
  // the fill was missing or not recognised.
  EXPECT_GT(used_kib, 0);
  EXPECT_LT(used_kib, size_kib);
}

// ---- The WTPOLL warning -------------------------------------------------

TEST_F(UsageNotes, WtpollWarningTable) {
  // Intervals are in hundredths of a second and the limit is 100, so 100 warns and 99 does not.
  // The fraction is padded with a blank and not a zero: 305 prints as "3. 5".
  struct Case {
    int64_t interval;
    bool warning_switch;
    const char *seconds;  // null: no warning
  } cases[] = {{350, true, "3.50"}, {305, true, "3. 5"}, {100, true, "1. 0"},
               {99, true, nullptr}, {350, false, nullptr}};
  TCB *t = main();
  tmb_.wtpoll_limit = 100;
  tmb_.break_hook = vtdoit;
  for (const Case &c : cases) {
    tmb_.flags = c.warning_switch ? (tmb_.flags | TM_WTPOLLV) : (tmb_.flags & ~TM_WTPOLLV);
    // A fixed reading makes the interval exact, since the last poll is set back from the same
    // number.
    doubles().hundredths = 100000;
    t->last_poll = 100000 - c.interval;
    gcb_.break_hook = nullptr;
    vt_check_wtpoll_timeout();
    auto lines = take_lines();
    if (c.seconds) {
      char expected[160];
      snprintf(expected, sizeof expected, "WARNING: Task (%lX)(MAIN) Did not call wtpoll for %s seconds",
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(t)), c.seconds);
      EXPECT_EQ(std::vector<std::string>{expected}, lines);
    } else {
      EXPECT_TRUE(lines.empty()) << c.interval;
    }
    // Whether or not a warning was printed, the poll time moves up to now and the break hook is
    // set again.
    EXPECT_EQ(100000, t->last_poll);
    EXPECT_EQ(tmb_.break_hook, gcb_.break_hook);
  }
  // An unwatched task is left as it is.
  t->last_poll = 0;
  // The hook is cleared first, so finding it still null shows that the check left a task with no
  // poll time alone.
  gcb_.break_hook = nullptr;
  vt_check_wtpoll_timeout();
  EXPECT_EQ(0, t->last_poll);
  EXPECT_EQ(nullptr, gcb_.break_hook);
  EXPECT_TRUE(take_lines().empty());
}

// ---- The break timestamp ------------------------------------------------

TEST_F(UsageNotes, BreakTimestampTable) {
  TCB *t = main();
  const uint64_t saved_class = t->class_flags;
  t->class_flags &= ~TASK_CLASS_SYSTEM;
  // The wait is five seconds: a stamp 10 seconds old breaks, one 2 seconds old does not.
  t->cntlc_wait = 5;
  struct Case {
    const char *what;
    bool system;
    int32_t poll_hold;
    double stamp_offset;  // from now; NAN: no stamp
    bool returns_stamp, breaks, stamped_now;
  } cases[] = {
      {"first attention stamps", false, 0, NAN, false, false, true},
      {"system task ignored", true, 0, NAN, false, false, false},
      {"poll hold ignored", false, 1, NAN, false, false, false},
      {"clock went back", false, 0, 1000, true, false, true},
      {"wait passed breaks", false, 0, -10, false, true, false},
      {"wait not passed", false, 0, -2, false, false, false},
  };
  for (const Case &c : cases) {
    doubles().breaks = 0;
    t->class_flags = c.system ? (t->class_flags | TASK_CLASS_SYSTEM) : (t->class_flags & ~TASK_CLASS_SYSTEM);
    t->poll_hold = c.poll_hold;
    const auto now = static_cast<double>(vtutim());
    // Zero means that no attention has been stamped yet. NAN marks this in the table because an
    // offset of 0 would mean "stamped now".
    const double stamp = std::isnan(c.stamp_offset) ? 0 : now + c.stamp_offset;
    t->break_stamp = stamp;
    double answer = ht_timest_brk(42);
    // The argument comes back unchanged except when the stamp lies in the future. Then the old
    // stamp is returned and a new one is taken from the current time.
    EXPECT_EQ(c.returns_stamp ? stamp : 42, answer) << c.what;
    EXPECT_EQ(c.breaks ? 1 : 0, doubles().breaks) << c.what;
    if (c.stamped_now) {
      // Two seconds of room, since the seconds may advance between the test's reading and the
      // routine's.
      EXPECT_NEAR(now, t->break_stamp, 2) << c.what;
    } else {
      EXPECT_EQ(stamp, t->break_stamp) << c.what;
    }
  }
  t->poll_hold = 0;
  t->break_stamp = 0;
  // The other cases changed the class flags of the main task, so they are put back as they were
  // found.
  t->class_flags = saved_class;
}

// ---- Clocks -------------------------------------------------------------

TEST_F(UsageNotes, HundredthsStartAtTheReferenceInstant) {
  ASSERT_EQ(0, vtuhsec());
  // The hundredths come from the real clock here, because the fixture leaves the double at -1.
  // Right after vtuhsec the count must be 0, or 1 if a boundary was crossed.
  int64_t right_after = vtuths();
  EXPECT_GE(right_after, 0);
  EXPECT_LE(right_after, 1);  // at most one tick boundary passed
  EXPECT_NEAR(static_cast<double>(vtutim()), vtutod(), 1.0);
}

TEST_F(UsageNotes, TimerClockCountsMillisecondsForward) {
  double a = vtutime();
  // One tick of real work lies between the readings, so they cannot fall on the same instant and
  // the second must be larger.
  burn(1);
  double b = vtutime();
  EXPECT_GT(b, a);
  EXPECT_EQ(7, htalarm(7));
  EXPECT_GT(vt_clock_units(), 0);
}

// A jump of the clock (here: the first reading) takes the zone again and
// reports a change; a reading right after does not look.
TEST_F(UsageNotes, ChangedTimeZoneIsNoticedWhenTheClockJumps) {
  VZ_GCB vz{};
  gcb_.vz_gcb = &vz;
  int64_t real = 0;
  hztz(&real);
  // The stored offset is wrong by an hour, as if the zone had changed since it was taken.
  vz.tz_offset = real + 3600;
  tmb_.clock_flag = 0;
  __atomic_store_n(&tmb_.wakeup, 0, __ATOMIC_SEQ_CST);
  // Forgets the last check, so the next reading counts as a jump and looks at the zone again.
  zyn::tasks::forget_clock_check();
  vtutod();
  EXPECT_EQ(real, vz.tz_offset);
  EXPECT_EQ(1, tmb_.clock_flag);
  EXPECT_TRUE(tmb_.wakeup & WAKEUP_EVENT);

  tmb_.clock_flag = 0;
  // The offset is wrong again, but this reading follows directly on the last. It must leave the
  // wrong value in place and raise no flag.
  vz.tz_offset = real + 3600;
  vtutod();
  EXPECT_EQ(real + 3600, vz.tz_offset);
  EXPECT_EQ(0, tmb_.clock_flag);

  // The same zone again: no report.
  zyn::tasks::forget_clock_check();
  vz.tz_offset = real;
  vtutod();
  EXPECT_EQ(0, tmb_.clock_flag);
  // The zone block is local to this test, so the GCB must not keep its address.
  gcb_.vz_gcb = nullptr;
}

// ---- Memory figures -----------------------------------------------------

TEST_F(UsageNotes, MemoryFiguresOfTheTaskAndTheProcess) {
  TCB *t = main();
  t->usage.memory_in_use = t->usage.memory_high = 0;
  tmb_.process_usage.memory_in_use = tmb_.process_usage.memory_high = 0;
  // The value 1 stands for the running task, as the returned pointer shows. The figures go 1000,
  // 1500, 300, 400, so the use ends at 400 and the mark at 1500, for the task and the process
  // alike.
  EXPECT_EQ(t, vtumeminc(reinterpret_cast<void *>(1), 1000));
  EXPECT_EQ(t, vtumeminc(t, 500));
  EXPECT_EQ(t, vtumemdec(reinterpret_cast<void *>(1), 1200));
  EXPECT_EQ(t, vtumeminc(t, 100));
  // No task means no charge: the 100 bytes must not show up in the process figures either.
  EXPECT_EQ(nullptr, vtumeminc(nullptr, 100));
  for (const UsageRecord *r : {&t->usage, &tmb_.process_usage}) {
    EXPECT_EQ(400, r->memory_in_use);
    EXPECT_TRUE(vt_usage_sane(r));
    EXPECT_EQ(1500, r->memory_high);
  }
  // With the run flag off, neither call may change a figure. The amount is 1 MiB, so a charge that
  // slipped through would lift the mark far above 1500.
  tmb_.run_flag = 0;
  EXPECT_EQ(nullptr, vtumeminc(t, 1 << 20));
  EXPECT_EQ(nullptr, vtumemdec(t, 1 << 20));
  tmb_.run_flag = 1;
  EXPECT_EQ(400, t->usage.memory_in_use);
  EXPECT_EQ(1500, tmb_.process_usage.memory_high);
}

// The memory manager reports puddles as they come and go: a pool that grows
// past its first puddle raises the owner's figures, and deleting it takes
// them back down while the high-water marks stay.
TEST_F(UsageNotes, PoolsReportTheirPuddlesToTheOwnersFigures) {
  VmNeighbours vm{};
  // Connects the memory manager to the task manager by plain function pointers, which is why none
  // of these lambdas captures anything.
  vm.running_task = [] { return static_cast<void *>(ht_get_thread_tcb()); };
  vm.task_pools = [](void *task) { return &static_cast<TCB *>(task)->memory_block; };
  vm.meminc = [](void *task, uint64_t bytes) { vtumeminc(task, bytes); };
  vm.memdec = [](void *task, uint64_t bytes) { vtumemdec(task, bytes); };
  vm_set_neighbours(&vm);
  TCB *t = main();
  const int64_t before = t->usage.memory_in_use;
  const int64_t process_before = tmb_.process_usage.memory_in_use;
  MemoryPool *pool = nullptr;
  ASSERT_EQ(0, wmtpc(&pool, 64 * 1024, 64 * 1024, 0, reinterpret_cast<void *>(1)));
  const int64_t first = t->usage.memory_in_use - before;
  EXPECT_GE(first, 64 * 1024);
  // 64 blocks of 16 KiB make 1 MiB, far more than the first 64 KiB puddle holds, so the pool must
  // fetch more.
  for (int i = 0; i < 64; ++i) ASSERT_NE(nullptr, vmalloc_handler(pool, 16 * 1024, 0));
  const int64_t grown = t->usage.memory_in_use - before;
  EXPECT_GE(grown, 1024 * 1024);
  EXPECT_GT(grown, first);
  // Each puddle is charged to the task and to the process, so both must have grown by the same
  // number of bytes.
  EXPECT_EQ(grown, tmb_.process_usage.memory_in_use - process_before);
  const int64_t high = t->usage.memory_high;
  ASSERT_EQ(0, wmpoold(pool));
  // Deleting the pool must give back exactly what was charged. Any difference would stay in the
  // figures for as long as the task lives.
  EXPECT_EQ(before, t->usage.memory_in_use);
  EXPECT_EQ(process_before, tmb_.process_usage.memory_in_use);
  EXPECT_EQ(high, t->usage.memory_high);
  EXPECT_TRUE(vt_usage_sane(&t->usage));
  EXPECT_GE(high, before + grown);
}

// ---- Math errors --------------------------------------------------------

TEST_F(UsageNotes, MathErrorsBecomeArithmeticSignals) {
  // Types outside the known ones, here 0, 7 and -1, are accepted without a signal, and so is an
  // underflow. Domain and singularity errors share code 14.
  struct Case {
    int type;
    int32_t code;  // 0: no signal
  } cases[] = {{0, 0}, {7, 0}, {-1, 0}, {MATH_UNDERFLOW, 0}, {MATH_DOMAIN, 14}, {MATH_SINGULARITY, 14},
               {MATH_OVERFLOW, 12}, {MATH_TOTAL_LOSS, 5}, {MATH_PARTIAL_LOSS, 6}};
  for (const Case &c : cases) {
    doubles().signals.clear();
    // The return value starts at 99, so the zero expected for an underflow must have been stored
    // by matherr.
    MathException e{c.type, nullptr, 1, 2, 99};
    EXPECT_EQ(1, matherr(&e));
    if (c.type == MATH_UNDERFLOW) {
      EXPECT_EQ(0, e.retval);
    }
    if (c.code == 0) {
      EXPECT_TRUE(doubles().signals.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(1u, doubles().signals.size()) << c.type;
    const auto &s = doubles().signals[0];
    // to, signal, class, length, task, 0, code
    EXPECT_EQ((std::vector<int64_t>{1, 3, 3, 32, reinterpret_cast<int64_t>(main()), 0, c.code}), s) << c.type;
  }
  EXPECT_EQ(1, matherr(nullptr));
}

// ---- Against the host's own accounting ----------------------------------

// User and system ticks of this process in /proc/self/stat.
bool stat_ticks(int64_t *user, int64_t *system) {
  std::ifstream in("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the program's name in parentheses and may itself hold blanks or
  // parentheses, so counting starts after the last closing one.
  size_t close = all.rfind(')');
  if (close == std::string::npos) return false;
  // Skips the parenthesis and the blank, so the first field read is the state. The loop drops 11
  // fields, the 3rd to the 13th, and leaves the 14th next.
  std::istringstream fields(all.substr(close + 2));
  std::string f;
  // Fields from the state (3rd) on: utime and stime are the 14th and 15th.
  for (int i = 3; i <= 13 && fields >> f; ++i) {
  }
  return static_cast<bool>(fields >> *user >> *system);
}

TEST_F(UsageNotes, ProcessNoteCpuAgreesWithProcSelfStat) {
  if (tasktest::emulated()) GTEST_SKIP() << "the emulator's /proc/self/stat has no CPU times";
  const int64_t hz = ticks_per_second();
  int64_t user0 = 0, system0 = 0, user1 = 0, system1 = 0;
  ASSERT_TRUE(stat_ticks(&user0, &system0));
  // Starts the process accounting again right after the host's first reading, so both measure the
  // same stretch of work.
  vvtuini();
  burn(hz / 4);
  doubles().stimer = USAGE_FULLSTIMER;
  skDisableGlobalCounters();
  vtptime(&reb_, 0);
  ASSERT_TRUE(stat_ticks(&user1, &system1));
  auto lines = take_lines();
  double user_s = -1, system_s = -1;
  for (const auto &l : lines) {
    if (l.rfind("#3 ", 0) == 0) user_s = seconds_in(l);
    if (l.rfind("#4 ", 0) == 0) system_s = seconds_in(l);
  }
  const double tick = 1.0 / static_cast<double>(hz);
  // The two sides are read at slightly different moments and in whole ticks, so three ticks of
  // difference are allowed.
  EXPECT_NEAR(static_cast<double>(user1 - user0) * tick, user_s, 3 * tick);
  EXPECT_NEAR(static_cast<double>(system1 - system0) * tick, system_s, 3 * tick);
  // A quarter of a second was burnt. This lower limit keeps the test from passing with both sides
  // near zero.
  EXPECT_GE(user_s + system_s, 0.2);

  int64_t timing[kTimingWords] = {};
  wttinfo(timing);
  // The first timing word is the CPU time in milliseconds. It is read after the note and may only
  // have grown, apart from 30 ms allowed for coarse ticks.
  EXPECT_GE(timing[0], static_cast<int64_t>((user_s + system_s) * 1000) - 30);
  EXPECT_GE(timing[1], 0);
}

}  // namespace
}  // namespace usagetest
