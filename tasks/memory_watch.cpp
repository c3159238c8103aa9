// The memory watch: regions registered by fastwb, their checksums, and the
// check point that finds a changed one and, when asked, stops the running
// task with a program fault so that whoever wrote there is still on the
// stack. No lock: it serves single-threaded debugging, and reading regions
// that other code is changing is what it is for.
#include <csignal>
#include <cstdarg>

#include "tasks_memory_watch.h"

extern "C" {
WatchEntry _wb_list[kWatchEntries];
int32_t fastwb_monitor_flag = 1;
int32_t fastwb_trap_flag = 0;
}

namespace zyn::tasks {
namespace {

// `count` (1 to 4) bytes as the top bytes of a big-endian word.
uint32_t top_bytes(const uint8_t *p, uint64_t count) {
  uint32_t word = 0;
  for (uint64_t i = 0; i < count; ++i) word |= static_cast<uint32_t>(p[i]) << (24 - 8 * i);
  return word;
}

uint64_t region_checksum(uint64_t address, uint64_t length) {
  const auto *p = reinterpret_cast<const uint8_t *>(address);
  uint64_t sum = 0;
  // The bytes up to the first word boundary, then whole words, then what is left.
  uint64_t lead = (4 - (address & 3)) & 3;
  if (lead > length) lead = length;
  if (lead) sum += top_bytes(p, lead);
  p += lead;
  length -= lead;
  for (; length >= 4; p += 4, length -= 4) sum += top_bytes(p, 4);
  if (length) sum += top_bytes(p, length);
  return sum;
}

bool watched(const WatchEntry &e) { return (e.state & kWatchStateMask) == kWatchWatched; }

uint64_t reference_of(const WatchEntry &e) {
  return (e.state & kWatchNotChecksummed) ? kWatchUnchangedReference : region_checksum(e.address, e.length);
}

void record_references() {
  fastwb_monitor_flag = 0;
  for (WatchEntry &e : _wb_list) {
    if (!watched(e)) continue;
    e.reference = reference_of(e);
    fastwb_monitor_flag = 1;
  }
}

// The fault goes to the running thread, as a stray store of its own would:
// the program-fault handling logs it and ends the task.
void trap_when_asked() {
  if (fastwb_trap_flag) raise(SIGSEGV);
}

}  // namespace
}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

int32_t fastwb(int32_t count, ...) {
  for (WatchEntry &e : _wb_list) e.state = 0;
  va_list pairs;
  va_start(pairs, count);
  int32_t taken = 0;
  for (; taken < count && taken < kWatchEntries; ++taken) {
    WatchEntry &e = _wb_list[taken];
    e.address = reinterpret_cast<uint64_t>(va_arg(pairs, void *));
    e.length = va_arg(pairs, uint64_t);
    e.state = kWatchWatched;
  }
  va_end(pairs);
  record_references();
  return count > taken ? count - taken : 0;
}

void fastwb_enable(void) { record_references(); }

void fastwb_disable(void) { fastwb_monitor_flag = 0; }

void fastwb_watch_hook(void) {
  if (!fastwb_monitor_flag) return;
  for (const WatchEntry &e : _wb_list) {
    if (!watched(e) || e.reference == reference_of(e)) continue;
    record_references();
    trap_when_asked();
    return;
  }
}

void fastwb_trap(void) {
  record_references();
  trap_when_asked();
}

}  // extern "C"
