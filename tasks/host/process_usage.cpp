// The host half of usage accounting: the process's clock ticks (times())
// and its seven counts (getrusage, which on Linux gives all seven for the
// whole process, natively and under an emulator alike), charging at task
// switches, baselines, process totals, completing a record for a note and
// measuring a task's stack.
//
// `lastcall` is shared without a lock: every caller runs as the task the
// scheduler let run, one at a time.
#include <sys/resource.h>
#include <sys/times.h>

#include <cstring>

#include "kernelhelp.h"
#include "usage_internal.h"

using namespace zyn::tasks;

namespace {

uint64_t lastcall[kUsageCounts];

int64_t ticks_per_second() {
  int64_t ticks = tmb()->clock_ticks;
  return ticks > 0 ? ticks : vt_clock_units();
}

// Ticks to milliseconds, truncated. Done in 64 bits and held to the
// record's 32-bit range, so that a long run or a baseline taken after the
// figures it is subtracted from never wraps to a figure of the other sign.
int32_t ticks_to_ms(int64_t ticks) {
  int64_t ms = ticks * 1000 / ticks_per_second();
  if (ms > INT32_MAX) return INT32_MAX;
  if (ms < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(ms);
}

}  // namespace

namespace zyn::tasks {

ProcessTicks process_ticks() {
  tms now{};
  if (times(&now) == static_cast<clock_t>(-1)) return {0, 0};
  return {static_cast<int64_t>(now.tms_utime), static_cast<int64_t>(now.tms_stime)};
}

void read_process_counts(uint64_t counts[kUsageCounts]) {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    memset(counts, 0, kUsageCounts * sizeof *counts);
    return;
  }
  counts[USAGE_MAJOR_FAULTS] = static_cast<uint64_t>(ru.ru_majflt);
  counts[USAGE_MINOR_FAULTS] = static_cast<uint64_t>(ru.ru_minflt);
  counts[USAGE_SWAPS] = static_cast<uint64_t>(ru.ru_nswap);
  counts[USAGE_INPUT_BLOCKS] = static_cast<uint64_t>(ru.ru_inblock);
  counts[USAGE_OUTPUT_BLOCKS] = static_cast<uint64_t>(ru.ru_oublock);
  counts[USAGE_VOLUNTARY_SWITCHES] = static_cast<uint64_t>(ru.ru_nvcsw);
  counts[USAGE_INVOLUNTARY_SWITCHES] = static_cast<uint64_t>(ru.ru_nivcsw);
}

}  // namespace zyn::tasks

extern "C" {

void htuinit(void) {
  TaskManagerBlock *b = tmb();
  __atomic_store_n(&b->wakeup, 0, __ATOMIC_SEQ_CST);
  refresh_time_zone();
  b->clock_ticks = vt_clock_units();
  b->process_start = vtutod();
  ProcessTicks now = process_ticks();
  b->start_ticks[0] = b->charged_ticks[0] = now.user;
  b->start_ticks[1] = b->charged_ticks[1] = now.system;
  read_process_counts(lastcall);
  vtuhsec();
}

void htupdate(TCB *task) {
  TaskManagerBlock *b = tmb();
  if (!task) {
    ProcessTicks now = process_ticks();
    b->charged_ticks[0] = now.user;
    b->charged_ticks[1] = now.system;
    read_process_counts(lastcall);
    return;
  }
  if (!charged_at_switch(task)) return;
  ProcessTicks now = process_ticks();
  task->usage.user_cpu += static_cast<int32_t>(now.user - b->charged_ticks[0]);
  task->usage.system_cpu += static_cast<int32_t>(now.system - b->charged_ticks[1]);
  b->charged_ticks[0] = now.user;
  b->charged_ticks[1] = now.system;
  if (task->usage_mode == USAGE_FULLSTIMER) {
    uint64_t counts[kUsageCounts];
    read_process_counts(counts);
    for (int i = 0; i < kUsageCounts; ++i) {
      task->usage.counts[i] += counts[i] - lastcall[i];
      lastcall[i] = counts[i];
    }
  }
}

void htutinit(TCB *task) {
  UsageRecord *base = task ? task->usage.baseline : nullptr;
  if (!base) return;
  ProcessTicks now = process_ticks();
  base->user_cpu = static_cast<int32_t>(now.user);
  base->system_cpu = static_cast<int32_t>(now.system);
  if (task->usage_mode == USAGE_FULLSTIMER) read_process_counts(base->counts);
}

void htutotal(UsageRecord *record) {
  TaskManagerBlock *b = tmb();
  ProcessTicks now = process_ticks();
  record->user_cpu = static_cast<int32_t>(now.user - b->start_ticks[0]);
  record->system_cpu = static_cast<int32_t>(now.system - b->start_ticks[1]);
  record->start_time = b->process_start;
  auto kernel_high = static_cast<int64_t>(skmGetSysHighWaterMark());
  if (kernel_high > 0) record->memory_high += kernel_high;
  skmClearHighWaterMark();
  read_process_counts(lastcall);
  memcpy(record->counts, lastcall, sizeof lastcall);
}

int32_t ht_get_times(UsageRecord *record) {
  double elapsed = vtutod() - record->start_time;
  if (elapsed < 0) {
    record->elapsed_seconds = 0;
    record->elapsed_ms = kUsageElapsedUnknown;
  } else {
    auto whole = static_cast<int64_t>(elapsed);
    record->elapsed_seconds = static_cast<int32_t>(whole);
    record->elapsed_ms = static_cast<uint64_t>((elapsed - static_cast<double>(whole)) * 1000);
  }
  int64_t user = record->user_cpu, system = record->system_cpu;
  if (const UsageRecord *base = record->baseline) {
    ProcessTicks now = process_ticks();
    user = now.user - base->user_cpu;
    system = now.system - base->system_cpu;
    if (record->full) {
      uint64_t counts[kUsageCounts];
      read_process_counts(counts);
      for (int i = 0; i < kUsageCounts; ++i) record->counts[i] = counts[i] - base->counts[i];
    }
  }
  record->user_cpu = ticks_to_ms(user);
  record->system_cpu = ticks_to_ms(system);
  return 0;
}

int32_t htustkrm(TCB *task) {
  if (!task || !task->stack_fill || !task->stack_base || task->stack_size == 0) return 0;
  const uint64_t words = task->stack_size / sizeof(uint64_t);
  const auto *low = reinterpret_cast<const uint64_t *>(task->stack_base);
  uint64_t untouched = 0;
  while (untouched < words && low[untouched] == task->stack_fill) ++untouched;
  task->usage.stack_size = static_cast<int64_t>(task->stack_size);
  task->usage.stack_used = static_cast<int64_t>(task->stack_size - untouched * sizeof(uint64_t));
  return 0;
}

}  // extern "C"
