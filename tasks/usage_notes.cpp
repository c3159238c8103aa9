// The usage notes: a task's note (through wttstat), the process notes when
// the main image starts and ends, the FULLSTIMER counter lines and the
// stack note of a deleted task whose untouched stack fell to its warning
// threshold. Every line is a message of the task manager's set used as the
// format, written to a REB's log through slot 26 of the message vector.
#include <cstdio>
#include <cstring>

#include "kernelhelp.h"
#include "usage_internal.h"

using namespace zyn::tasks;

namespace {

// Messages of the task manager's set.
constexpr int32_t kTitle = 1;
constexpr int32_t kTitleWithBaseline = 178;
constexpr int32_t kRealTime = 2;
constexpr int32_t kUserCpu = 3;
constexpr int32_t kSystemCpu = 4;
constexpr int32_t kCpuTime = 6;
constexpr int32_t kProcessStart = 9;
constexpr int32_t kProcessEnd = 10;
constexpr int32_t kMemory = 48;
constexpr int32_t kClosing = 112;
constexpr int32_t kMajorFaults = 113;
constexpr int32_t kMinorFaults = 114;
constexpr int32_t kSwaps = 115;
constexpr int32_t kVoluntarySwitches = 116;
constexpr int32_t kInvoluntarySwitches = 117;
constexpr int32_t kStackUsage = 137;
constexpr int32_t kStackWarning = 138;
constexpr int32_t kStackSizes = 139;
constexpr int32_t kInputBlocks = 143;
constexpr int32_t kOutputBlocks = 144;
constexpr int32_t kKernelCounterLines[kKernelCounters] = {179, 180, 181, 182, 183};

constexpr size_t kTitleBytes = 255;
constexpr const char *kTimeAdjusted = "Unknown due to possible time adjustment";

// A time of milliseconds with two decimals, as the notes print it.
void format_ms(char *out, size_t room, int64_t milliseconds) {
  format_usage_time(out, room, milliseconds / 1000, milliseconds % 1000, 2, false);
}

int64_t kib_rounded_up(int64_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

extern "C" {

void vtuprint(REB *reb, UsageRecord *record, int32_t mode, const char *title, int32_t title_length, TCB *task) {
  // The title ends at its length, at 255 bytes or at a terminator,
  // whichever comes first: a caller's length never leads past its text.
  char heading[kTitleBytes + 1] = "";
  if (title && title_length > 0) {
    size_t n = static_cast<size_t>(title_length) < kTitleBytes ? static_cast<size_t>(title_length) : kTitleBytes;
    n = strnlen(title, n);
    memcpy(heading, title, n);
    heading[n] = 0;
  }
  ht_get_times(record);
  reb_log_line(reb, vvthmsg(record->baseline ? kTitleWithBaseline : kTitle), heading);

  char text[kFormattedTimeBytes + 64];
  if (record->elapsed_ms > 1000)
    snprintf(text, sizeof text, "%s", kTimeAdjusted);
  else
    format_usage_time(text, sizeof text, record->elapsed_seconds, static_cast<int64_t>(record->elapsed_ms), 2, false);
  reb_log_line(reb, vvthmsg(kRealTime), text);

  if (mode == USAGE_FULLSTIMER) {
    if (record->user_cpu >= 0) {
      format_ms(text, sizeof text, record->user_cpu);
      reb_log_line(reb, vvthmsg(kUserCpu), text);
    }
    if (record->system_cpu >= 0) {
      format_ms(text, sizeof text, record->system_cpu);
      reb_log_line(reb, vvthmsg(kSystemCpu), text);
    }
    auto kernel_high = static_cast<int64_t>(skmGetHighWaterMark());
    if (kernel_high < 0) kernel_high = 0;
    reb_log_line(reb, vvthmsg(kMemory), (record->memory_high + kernel_high) / 1024);
    if (record->stack_used != 0)
      reb_log_line(reb, vvthmsg(kStackUsage), kib_rounded_up(record->stack_size),
                      kib_rounded_up(record->stack_used));
    htu_fullstimer(reb, record);
    uint64_t counters[kKernelCounters] = {};
    if (skGetGlobalCounters(counters) == 0) {
      for (int i = 0; i < kKernelCounters; ++i) {
        uint64_t since = task ? counters[i] - task->counter_snapshot[i] : counters[i];
        reb_log_line(reb, vvthmsg(kKernelCounterLines[i]), since);
      }
    }
    reb_log_line(reb, vvthmsg(kClosing));
  } else if (mode == USAGE_STIMER) {
    if (record->user_cpu >= 0 && record->system_cpu >= 0) {
      format_ms(text, sizeof text, static_cast<int64_t>(record->user_cpu) + record->system_cpu);
      reb_log_line(reb, vvthmsg(kCpuTime), text);
    }
    reb_log_line(reb, vvthmsg(kClosing));
  }
}

void htu_fullstimer(REB *reb, UsageRecord *record) {
  static constexpr struct {
    int32_t message;
    UsageCount count;
  } kLines[] = {
      {kMajorFaults, USAGE_MAJOR_FAULTS},          {kMinorFaults, USAGE_MINOR_FAULTS},
      {kSwaps, USAGE_SWAPS},                       {kVoluntarySwitches, USAGE_VOLUNTARY_SWITCHES},
      {kInvoluntarySwitches, USAGE_INVOLUNTARY_SWITCHES}, {kInputBlocks, USAGE_INPUT_BLOCKS},
      {kOutputBlocks, USAGE_OUTPUT_BLOCKS},
  };
  for (const auto &line : kLines)
    reb_log_line(reb, vvthmsg(line.message), record->counts[line.count]);
}

void vtptime(void *reb, int32_t flag) {
  int32_t mode = ht_stimer_value(reb);
  if (mode == USAGE_OFF) return;
  // The note is printed from a copy: completing a record turns its CPU
  // ticks into milliseconds and the totals add the kernel's high-water
  // mark, neither of which may stay in the process figures that go on
  // accumulating.
  UsageRecord totals = tmb()->process_usage;
  htutotal(&totals);
  const char *title = vvthmsg(flag ? kProcessStart : kProcessEnd);
  vtuprint(static_cast<REB *>(reb), &totals, mode, title, static_cast<int32_t>(strlen(title)), nullptr);
}

int32_t vtuckstk(TCB *task, REB *reb) {
  if (!task) return 0;
  const UsageRecord &r = task->usage;
  if (r.stack_warning == 0 || r.stack_used == 0 || r.stack_size - r.stack_used > r.stack_warning) return 0;
  reb_log_line(reb, vvthmsg(kStackWarning), task->name ? task->name : "", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(task->handle)),
                  r.stack_warning);
  reb_log_line(reb, vvthmsg(kStackSizes), kib_rounded_up(r.stack_size),
                  kib_rounded_up(r.stack_used));
  reb_log_line(reb, "%s", "");
  return 0;
}

}  // extern "C"
