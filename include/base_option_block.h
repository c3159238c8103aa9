// The option block (global control block word 32): the output service's
// and the option engine's state, which the option layer fills and owns.
// The record is here, at the bottom, because the memory manager reads its
// flags (whether the main image's log is in) at every task end.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct OptionSubBlock;  // completed by the option engine

// A log line kept until the main image's log exists. Node and text come
// from the supervisor's general pool; `text` holds `length` bytes and a NUL.
struct QueuedLine {
  QueuedLine *next;  // toward the tail: lines are written in queueing order
  char *text;
  int32_t length;
  int32_t reserved;
};

// Option block (global control block word 32), laid out zero-filled with the
// supervisor area. The output service owns the fields below; the option
// engine completes the block.
struct OptionRow;
struct OptionCallbackBlock;
struct OptionBlock {
  uint32_t flags;               // OPT_*
  int32_t no_terminal;          // 1 when TERMINAL was off at start-up
  void *saved_writers[10];      // host writers of slots 0, 12, 21, 18, 26, 27, 28, 29, 56, 57
  QueuedLine *queue_head;       // oldest queued log line, null when the queue is empty
  QueuedLine *queue_tail;       // newest; null exactly when queue_head is null
  OptionSubBlock *sub_block;    // the option engine's sub-block, null until it exists
  // The option engine's fields, filled by vyrinit.
  const OptionRow *host_table;
  int32_t host_count;
  int32_t portable_count;       // 53
  const OptionRow *portable_table;
  OptionCallbackBlock **host_callbacks;      // one per host row, null without routines
  OptionCallbackBlock **portable_callbacks;  // one per portable row
  char prefix;                  // '-', or '+' while a plus-sign option is handled
  uint8_t reserved_prefix[3];
  int32_t no_autoexec;          // 1 after NOAUTOEXEC
  void *security_provider;      // object with its release as third operation
  int32_t no_log;               // 1 after NOLOG
  int32_t no_print;             // 1 after NOPRINT
  const char *fsimmopt_words[512];
  int32_t fsimmopt_count;
  int32_t reserved_end;
  // The start-up configuration's path collection: the PATH value each
  // option source set, in the order read.
  char *path_texts[8];
  int32_t path_lengths[8];
  int32_t path_count;
  int32_t reserved_path;
};
static_assert(offsetof(OptionBlock, saved_writers) == 8 && offsetof(OptionBlock, queue_head) == 88);

constexpr uint32_t OPT_MAIN_VECTOR = 0x80000000;     // the main image's log is active
constexpr uint32_t OPT_LOG_HANDED_BACK = 0x40000000; // the log went back to the host
constexpr uint32_t OPT_HOST_WRITERS = 0x20000000;    // host writers installed at boot
constexpr uint32_t OPT_DELEGATED = 0x10000000;       // options delegated to the main image
constexpr uint32_t OPT_LOG_READY = 0x08000000;       // the log exists: nothing more is queued
constexpr uint32_t OPT_CONSOLE_TO_LOG = 0x04000000;  // the console slot writes to the log
constexpr uint32_t OPT_MAIN_LOG = 0x02000000;        // the main image's log took over output

}  // extern "C"
