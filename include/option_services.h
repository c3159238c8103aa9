// Options, configuration, messages and return codes (subsystem 5): the entry
// points other subsystems call.
#pragma once
#include <cstddef>
#include <cstdint>
#include "rc_common.h"
#include "rc_options.h"

extern "C" {

// What the option, output and return-code services need of the layers
// above them (task manager, library I/O, the supervisor), registered by the
// supervisor at start-up. Until then, and for a null entry, the call does
// nothing and answers 0.
struct VyNeighbours {
  void (*log_error)(const char *format, ...);  // vtlogerrmsg: the host's system log hook
  void (*timing)(void *reb, int32_t flag);     // vtptime: timing notes on or off
  int32_t (*member_edit)(void *routine);       // vcsxrtn: the main image's member-edit routine
  int32_t (*cde)(int32_t count, char **words, char *text, int32_t length);  // vacde: statement CDE
  int32_t (*rtm)(int32_t count, char **words, char *text, int32_t length);  // vartm: statement RTM
};
void vy_set_neighbours(const VyNeighbours *services);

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
struct OptionBlock {
  uint32_t flags;               // OPT_*
  int32_t no_terminal;          // 1 when TERMINAL was off at start-up
  void *saved_writers[10];      // host writers of slots 0, 12, 21, 18, 26, 27, 28, 29, 56, 57
  QueuedLine *queue_head;       // oldest queued log line, null when the queue is empty
  QueuedLine *queue_tail;       // newest; null exactly when queue_head is null
  OptionSubBlock *sub_block;    // the option engine's sub-block, null until it exists
};
static_assert(offsetof(OptionBlock, saved_writers) == 8 && offsetof(OptionBlock, queue_head) == 88);

constexpr uint32_t OPT_MAIN_VECTOR = 0x80000000;     // the main image's log is active
constexpr uint32_t OPT_LOG_HANDED_BACK = 0x40000000; // the log went back to the host
constexpr uint32_t OPT_HOST_WRITERS = 0x20000000;    // host writers installed at boot
constexpr uint32_t OPT_DELEGATED = 0x10000000;       // options delegated to the main image
constexpr uint32_t OPT_LOG_READY = 0x08000000;       // the log exists: nothing more is queued
constexpr uint32_t OPT_CONSOLE_TO_LOG = 0x04000000;  // the console slot writes to the log
constexpr uint32_t OPT_MAIN_LOG = 0x02000000;        // the main image's log took over output

// The option engine's sub-block: the field the output service clears when
// the main image takes the pass-through list over.
struct OptionSubBlock {
  void *pass_through_head;
};

struct DisplayBlock {
  uint32_t flags;
};

int32_t vyinitbc(void);
int32_t vyinit(int32_t from_vzinit);
int32_t vyinitad(void);
int32_t vynoterm(void);
int32_t vypsync(void);
int32_t vyterm(void);
int32_t vyrterm(void);
int32_t hyrcfg(int32_t argc, char **argv);
int32_t hyr_verbose(void);
void *vyr_create_core_msg(void);
int32_t wrinit(void);
int32_t wrterm(void);
int32_t wkinit(void);
int32_t wkterm(void);
// The message and output service: start-up, shutdown and the main image's
// hand-over (`wtbl` slot 276).
constexpr int kWtblSlotWynever = 263;
constexpr int kWtblSlotWystmt = 275;
constexpr int kWtblSlotWysxrtn = 276;
int32_t wysxrtn(int32_t mode, void **vector);
constexpr int32_t kWysxrtnDelegate = 9;
constexpr int32_t kWysxrtnMainLog = 13;

// Host debug statements (`wtbl` slot 275): RC_UNKNOWN_STATEMENT for an unknown one.
int32_t wystmt(void *handle);
int32_t vy_whine(void *ignored, const char **name, const char *text, int32_t length);

// Return codes and substitution values.
constexpr int kWtblSlotWrgtsub = 139;
constexpr int kWtblSlotWrholds = 140;
constexpr int kWtblSlotWrmksub = 144;
int32_t wrmksub(int32_t count, ...);
int32_t wrgtsub(void *view, int32_t index, const char **address, int32_t *length);
int32_t wrholds(int32_t action);
// Per-task hooks, run by the task manager when a task starts and is deleted.
// The handle 1 stands for the main task.
int32_t wrtinit(void *task);
void wrtterm(void *task);
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb);
int32_t wurdstr(const char *text);
[[noreturn]] void wynever(int32_t code, const char *module, const char *text);
// The crash path as far as the message path takes it until the supervisor's
// own exists: the lines queued for a log that never came are written to
// standard error, then the process ends with the crash path's exit code.
// `wynever` ends here, and the supervisor hands it to the memory manager for
// its fatal errors.
[[noreturn]] void vy_crash_path(void);
int32_t wyrcget(const char *name, int32_t namelen, int32_t number, int32_t flags, int32_t capacity, char **value,
                int32_t *valuelen, void *reb);
int32_t wyrfree(int32_t zero, char *value);
int32_t wyrnget(const char *name, int32_t namelen, int32_t a3, int32_t a4, int32_t a5, double *value, void *context);
int32_t vuinit(void);
int32_t vuterm(void);

// wyrcget capacity value that asks for the option's value in fresh memory.
constexpr int32_t kOptionFreshMemory = 256;

}  // extern "C"
