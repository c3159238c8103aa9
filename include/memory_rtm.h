// The memory parts of the rtm report: the pool summaries with their puddle
// and chunk lines, the lakes and kernel areas, and the detailed list of
// every kernel block and debug allocation. The supervisor's report
// (boot/rtm_report.cpp) puts them between its image and stack sections.
#pragma once
#include <cstddef>
#include <cstdint>

#include "memory_line_buffer.h"

extern "C" {

// One pool of the report, kept from its summary line to its detailed part.
// `pool` is a MemoryPool or, on the kernel-only list, a TKPool.
constexpr int kRtmKeyLength = 13;
struct RtmPoolSummary {
  RtmPoolSummary *next;
  void *pool;
  char key[kRtmKeyLength + 1];  // owner kind, a blank, the 8-character name; NUL
  int32_t puddles;
  char flags[6];                // five letters or blanks and a NUL
  char pad30[2];
  int32_t isa_kib;
  int32_t osa_kib;
  uint64_t free;
  uint64_t allocated;
  uint64_t total;
};
static_assert(offsetof(RtmPoolSummary, key) == 16 && offsetof(RtmPoolSummary, puddles) == 32 &&
              offsetof(RtmPoolSummary, flags) == 36 && offsetof(RtmPoolSummary, isa_kib) == 44 &&
              offsetof(RtmPoolSummary, free) == 56 && sizeof(RtmPoolSummary) == 80);

// Both summary lists, each in ascending key order (equal keys newest met first).
struct RtmSummaries {
  RtmPoolSummary *supervisor;
  RtmPoolSummary *kernel;  // pools on the kernel's own list
};

// Detail level 0 reads every kernel pool and area under its own lock; any
// other level reads without locking.
RtmSummaries rtmpools(VmLineBuffer *buffer, int32_t level);
void rtmlake(VmLineBuffer *buffer, int32_t level);
// Section 6: writes the detailed part of every summary and frees the lists.
void rtmdetail(VmLineBuffer *buffer, int32_t level, RtmSummaries summaries);

// Where summaries come from (malloc unless set; null restores it); free()
// releases them. A summary that cannot be had skips its pool with a note in
// the report.
using rtm_summary_alloc_fn = void *(*)(size_t bytes);
void rtm_set_summary_allocator(rtm_summary_alloc_fn allocate);

}  // extern "C"
