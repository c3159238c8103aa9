// The supervisor block "VAGC" (global control block word 37): the start-up
// and shutdown sequence's own state, one per process. The supervisor fills
// and owns it; the record is declared here, at the bottom, because every
// layer reads a few of its words: the background flag (host commands, reply
// prompts, option callbacks), the start-up arguments (the debugger start,
// the host options), the exit code the utility services set, and the
// thief's switch the memory manager reads.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct ECB;

struct VAGC {
  char eye[4];              // "VAGC"
  char main_image[8];       // module name of the main image, blank-padded
  uint8_t reserved[4];
  void *core_msg;           // option hand-over record given to the main image
  const char *exit_message; // written by the main image; null when none
  int32_t exit_code;        // used when vaterm is called with 0
  int32_t pad36;
  ECB *main_end_event;      // while the main image runs
  int32_t argc;
  int32_t pad52;
  char **argv;
  uint32_t flags_a;         // VAGC_A_*
  uint32_t flags_b;         // VAGC_B_*
  uint32_t rtrace_state;    // 0x80000000 at start
  uint32_t pad76;
  void *rtrace_file;
  void *rtrace_head;
  void *rtrace_tail;
  void *rtrace_texts;
  int32_t stealing_disabled;
  int32_t pad116;
};
static_assert(offsetof(VAGC, main_image) == 4 && offsetof(VAGC, core_msg) == 16);
static_assert(offsetof(VAGC, exit_code) == 32 && offsetof(VAGC, main_end_event) == 40);
static_assert(offsetof(VAGC, flags_a) == 64 && offsetof(VAGC, rtrace_file) == 80);

constexpr uint32_t VAGC_A_BACKGROUND = 0x40000000;     // process runs in the background
constexpr uint32_t VAGC_A_UNLOAD_ON_ABORT = 0x80000000;
constexpr uint32_t VAGC_B_STARTED = 0x80000000;        // start-up complete
constexpr uint32_t VAGC_B_TRACE_CLASSES = 0x10000000;  // developer-trace classes given

}  // extern "C"
