// Usage accounting and the task manager's clocks: the usage record, the
// routines that fill and print it (the STIMER and FULLSTIMER notes, the
// stack note), the time-of-day, hundredth-second and millisecond clocks, the
// poll-interval check, the break timestamp and the math error callback.
//
// One usage record type serves three places: a task's running figures and
// its baseline (both in the TCB) and the process's figures (in the
// task-manager block).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct REB;
struct TCB;

// Usage modes (TCB::usage_mode, ht_stimer_value).
constexpr int32_t USAGE_OFF = 0;
constexpr int32_t USAGE_STIMER = 1;
constexpr int32_t USAGE_FULLSTIMER = 2;

// Elapsed milliseconds that mean the clock went back since the start time.
constexpr uint64_t kUsageElapsedUnknown = 1001;

// The seven process counts, in record order.
enum UsageCount : int {
  USAGE_MAJOR_FAULTS = 0,
  USAGE_MINOR_FAULTS = 1,
  USAGE_SWAPS = 2,
  USAGE_INPUT_BLOCKS = 3,
  USAGE_OUTPUT_BLOCKS = 4,
  USAGE_VOLUNTARY_SWITCHES = 5,
  USAGE_INVOLUNTARY_SWITCHES = 6,
};
constexpr int kUsageCounts = 7;
constexpr int kKernelCounters = 5;

// One set of usage figures (144 bytes).
//  - user_cpu and system_cpu count clock ticks while they are accumulated
//    (charging, a baseline, the process totals) and milliseconds once
//    ht_get_times has completed the record for a note; a record is
//    completed once, right before it is printed, and restarted after.
//  - elapsed_ms is 0-999, or kUsageElapsedUnknown with elapsed_seconds 0.
//  - memory_high >= memory_in_use (a decrement lowers only the latter);
//    0 <= stack_used <= stack_size; full is 0 or 1.
//  - baseline, when set, points at the owning task's baseline record: the
//    CPU and the counts of a note are then "now minus the baseline", and the
//    task is not charged at switches.
struct UsageRecord {
  double start_time;          // seconds since 1970 with a microsecond fraction
  uint64_t elapsed_ms;
  uint64_t counts[kUsageCounts];
  int64_t memory_in_use;      // bytes
  int64_t memory_high;        // high-water mark of memory_in_use
  int32_t user_cpu;
  int32_t system_cpu;
  int32_t elapsed_seconds;
  int32_t reserved;
  int64_t stack_size;         // bytes
  int64_t stack_used;
  int64_t stack_warning;      // STACKREM threshold; 0: no stack note
  uint64_t full;              // 1 when the task started under FULLSTIMER
  UsageRecord *baseline;
};
static_assert(sizeof(UsageRecord) == 144);
static_assert(offsetof(UsageRecord, elapsed_ms) == 8 && offsetof(UsageRecord, counts) == 16);
static_assert(offsetof(UsageRecord, memory_in_use) == 72 && offsetof(UsageRecord, user_cpu) == 88);
static_assert(offsetof(UsageRecord, elapsed_seconds) == 96 && offsetof(UsageRecord, stack_size) == 104);
static_assert(offsetof(UsageRecord, full) == 128 && offsetof(UsageRecord, baseline) == 136);

// Checks the invariants in UsageRecord's comment; true when they hold.
bool vt_usage_sane(const UsageRecord *record);

// The math library's exception record as `matherr` receives it.
struct MathException {
  int type;                   // MATH_DOMAIN .. MATH_PARTIAL_LOSS
  char *name;
  double arg1;
  double arg2;
  double retval;
};
constexpr int MATH_DOMAIN = 1;
constexpr int MATH_SINGULARITY = 2;
constexpr int MATH_OVERFLOW = 3;
constexpr int MATH_UNDERFLOW = 4;
constexpr int MATH_TOTAL_LOSS = 5;
constexpr int MATH_PARTIAL_LOSS = 6;

// Room vvzfmttime needs in its output buffer; a longer result is cut.
constexpr size_t kFormattedTimeBytes = 64;

// Portable half.
void vvtuini(void);
void vtustart(TCB *task);
void *vtumeminc(void *task, uint64_t bytes);
void *vtumemdec(void *task, uint64_t bytes);
void vtptime(void *reb, int32_t flag);
double vtutime(void);
void vtuprint(REB *reb, UsageRecord *record, int32_t mode, const char *title, int32_t title_length, TCB *task);
char *vvzfmttime(int64_t seconds, int64_t milliseconds, char *buffer, int32_t decimals);
int32_t vtuckstk(TCB *task, REB *reb);

// Host half.
int64_t vtutim(void);
int64_t vtuths(void);
int32_t vtuhsec(void);
double vtutod(void);
void htuinit(void);
void htupdate(TCB *task);
void htutinit(TCB *task);
void htutotal(UsageRecord *record);
int64_t htalarm(int64_t value);
int64_t vt_clock_units(void);
int32_t ht_get_times(UsageRecord *record);
int32_t htustkrm(TCB *task);
void vt_check_wtpoll_timeout(void);
double ht_timest_brk(double value);
int matherr(MathException *exception);
void htu_fullstimer(REB *reb, UsageRecord *record);

}  // extern "C"
