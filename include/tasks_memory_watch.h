// The memory watch, a debugging aid for catching stray writes: up to 32
// regions are registered with a checksum each, and a check point compares
// them with their recorded checksums. The list and the two switch words are
// exported under these names (the program exports them to its modules), so
// that a debugger or a module can drive them; the supervisor itself never
// calls them.
#pragma once
#include <cstddef>
#include <cstdint>

// Visible outside the program although the build hides symbols by default.
#define ZYN_WATCH_EXPORT __attribute__((visibility("default")))

extern "C" {

constexpr int kWatchEntries = 32;
constexpr uint16_t kWatchStateMask = 0x7;       // the low three bits of the state
constexpr uint16_t kWatchWatched = 0x4;         // ... with this value: the entry is watched
constexpr uint16_t kWatchNotChecksummed = 0x20; // reference 1 stands for "unchanged"
constexpr uint64_t kWatchUnchangedReference = 1;

// A watched region. The reference is the sum, modulo 2^64, of the region's
// 32-bit big-endian words: a partial word at either end counts with its
// region bytes at the top and zeros below, whatever the host's byte order.
struct WatchEntry {
  uint64_t address;
  uint64_t length;     // bytes
  uint64_t reference;  // checksum when last recorded
  uint16_t state;      // kWatch*
  uint16_t pad[3];
};
static_assert(offsetof(WatchEntry, length) == 8 && offsetof(WatchEntry, reference) == 16 &&
              offsetof(WatchEntry, state) == 24 && sizeof(WatchEntry) == 32);

ZYN_WATCH_EXPORT extern WatchEntry _wb_list[kWatchEntries];
// 1 while watching is on (1 at start). Cleared while references are being
// recorded; set again once a watched entry has its reference.
ZYN_WATCH_EXPORT extern int32_t fastwb_monitor_flag;
// Non-zero: a change found by the check point stops the process with a
// program fault in the running task (0 at start).
ZYN_WATCH_EXPORT extern int32_t fastwb_trap_flag;

// fastwb(count, address, length, address, length, ...): forgets every
// region, watches up to 32 of the `count` pairs (address a pointer, length
// a 64-bit byte count) and records their checksums. Answers the number of
// pairs that did not fit.
ZYN_WATCH_EXPORT int32_t fastwb(int32_t count, ...);
// Records the checksums of the watched regions again; watching goes on.
ZYN_WATCH_EXPORT void fastwb_enable(void);
// Switches watching off; the regions are kept.
ZYN_WATCH_EXPORT void fastwb_disable(void);
// The check point: at the first watched region whose checksum changed, all
// references are recorded again and, when trapping is on, the running task
// gets a segmentation-violation fault.
ZYN_WATCH_EXPORT void fastwb_watch_hook(void);
// Records the references again, then faults when trapping is on.
ZYN_WATCH_EXPORT void fastwb_trap(void);

}  // extern "C"
