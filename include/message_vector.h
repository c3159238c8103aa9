// The message and output vector: 59 routine slots through which every
// service writes to the log and the console. The start-up fills it with the
// host's routines; the main image may replace it slot by slot.
#pragma once
#include <cstdint>

#include "gcb.h"

extern "C" {

struct MessageVector {
  void *slot[kMessageVectorSlots];
};
static_assert(sizeof(MessageVector) == 59 * 8);

// Slot 0: (format, ...) formats a line and writes it to the log.
using vy_log_fn = void (*)(const char *format, ...);
// Slot 26: (REB, format, ...) formats a line and writes it to that REB's log.
using vy_reb_log_fn = void (*)(void *reb, const char *format, ...);
// Slot 58: (format, ...) writes to the log and, per display settings, the console.
using vy_console_fn = void (*)(const char *format, ...);

constexpr int kMvLog = 0;
constexpr int kMvRebLog = 26;
constexpr int kMvConsole = 58;

}  // extern "C"
