// The display layer: the display block the supervisor keeps for the display
// drivers, the start-up device choice, the helper programs beside the
// supervisor (the batch driver monitor and the emulator) and the reply
// prompts at the terminal. The drivers are outside modules bound at
// destinations 8, 7, 5 and 3; they fill the block's request, sound and end
// routines when they start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "options_services.h"

extern "C" {

// A display driver's routines, put into the display block by the driver.
// The request routine takes vurrqst's six arguments unchanged.
using DisplayRequestFn = int32_t (*)(int32_t kind, const char *text, const char *second, char *reply,
                                     int32_t *result, int32_t size);
using DisplaySoundFn = int32_t (*)(int32_t first, int32_t second);
using DisplayEndFn = int32_t (*)(void);

// One word of FSIMMOPT, in the order given; the text is NUL-terminated.
struct DisplayWord {
  DisplayWord *next;
  char *word;
};

// The display block (global control block word 25), laid out zero-filled
// with the supervisor area. Texts and vectors come from the general pool
// and live until `vuterm` gives them back. Invariants: `device_count` names how
// many entries `devices` holds; `xt_argv` holds `xt_argc` entries, entry 0
// left free (null) and every other one a NUL-terminated text; a descriptor
// field is -1 or 0 only before its helper ran (0 is never a helper's pipe
// end, standard input being open); `reply_kind` is 4 exactly while a reply
// is read with echo off.
struct DisplayBlock {
  char **devices;             // device names, upper case
  DisplayRequestFn request;   // filled by the driver
  int32_t xt_argc;
  int32_t reserved20;
  char **xt_argv;
  char *display;              // the DISPLAY option's value
  char *dbcslang;
  char *dbcstype;             // the DBCSTYPE value, or "none"
  DisplaySoundFn sound;       // filled by the driver
  DisplayEndFn end;           // filled by the driver
  int32_t mimico_command;     // write end of the emulator's command pipe
  int32_t mimico_reply;       // read end of its reply pipe
  int32_t mimico_signal;      // read end of its signal pipe
  int32_t mimico_running;     // 1 once the emulator was started
  char *fsdbtype;
  char *fsimm;
  DisplayWord *fsimmopt;      // FSIMMOPT's words, null when there are none
  char *device;               // the chosen device name
  int32_t vyb_request;        // write end of the batch driver monitor's request pipe
  int32_t vyb_reply;          // read end of its reply pipe
  int32_t reply_kind;         // 4 while a reply is read without echo
  int32_t menu_indent;        // indentation of menu lines after a choice (6)
  char *choice_prompt;        // message 17.110, NUL-terminated
  char *retry_prompt;         // message 17.111
  int32_t device_count;
  int32_t vyb_pid;            // the batch driver monitor's process id, 0 when not running or dead
  int32_t vyb_requests;       // requests whose first line was sent
  int32_t reserved172;
};
static_assert(offsetof(DisplayBlock, request) == 8 && offsetof(DisplayBlock, xt_argv) == 24);
static_assert(offsetof(DisplayBlock, sound) == 56 && offsetof(DisplayBlock, mimico_command) == 72);
static_assert(offsetof(DisplayBlock, fsdbtype) == 88 && offsetof(DisplayBlock, vyb_request) == 120);
static_assert(offsetof(DisplayBlock, reply_kind) == 128 && offsetof(DisplayBlock, choice_prompt) == 136);
static_assert(sizeof(DisplayBlock) == 168);

constexpr int32_t kReplyNoEcho = 4;

// What the display layer needs of the layers above the options (task
// manager, image manager), registered by the supervisor. A null entry
// answers as described beside it.
struct VuNeighbours {
  // The task manager's preset interrupt response character, 0 when none
  // (none without the entry); its trace flag 0x1000000 and four counters
  // (interval, interval count, break, break count) for the trace line.
  int32_t (*preset_response)(void);
  int32_t (*cntlc_trace)(int32_t counters[4]);
  // Around a driver's request routine: the running task's deletion is
  // deferred; the end answers what was asked meanwhile and is done there
  // (deletion or poll).
  void (*defer_begin)(void);
  void (*defer_end)(void);
  // Descriptor waits for vuread: standard input has data (>0), register a
  // read wait for a descriptor on a fresh event and wait for it. Without
  // them vuread reads at once.
  int32_t (*stdin_ready)(void);
  void (*wait_readable)(int32_t descriptor);
  // The image manager: bind a module to a destination (wiinstl; without it
  // nothing is bound and binding counts as done) and find a module along
  // the PATH option (hipath; null when not found).
  int32_t (*install)(int64_t destination, const char *name, int32_t mode);
  char *(*find_module)(const char *name, int32_t *length);
};
void vu_set_neighbours(const VuNeighbours *neighbours);

// The display block of the process (null before the global control block).
DisplayBlock *vu_display_block(void);

// Start-up and shutdown.
int32_t vuinit(void);
int32_t vuterm(void);
int32_t vu_parse_xt(WYR_CALLBACK *record);

// Helper programs.
int32_t vustvyb(void);
int32_t vuwvyb(int32_t flag, const char *data, int32_t length);
int32_t vurvyb(char *buffer, int32_t size);
int32_t vutmvyb(void);
// The child check after SIGCHLD: a vyb that has ended is reaped and its
// pipes closed then (reported once), not left a zombie until the next
// request. 1 when it ended, else 0.
int32_t vuchkvyb(void);
// 1 while vyb runs: its end must reach the child check.
int32_t vuvybrun(void);
int32_t vustmimico(void);
int32_t vutmmimico(void);
// Where the emulator program lives. Tests point it elsewhere.
const char *hu_mimico_path(void);

// Reply prompts and terminal lines.
constexpr int kWtblSlotWurdstr = 214, kWtblSlotVurrqst = 216, kWtblSlotVursnd = 217;
constexpr int kVtblSlotVuwvyb = 38;
int32_t vurrqst(int32_t kind, const char *text, const char *second, char *reply, int32_t *result, int32_t size);
int32_t vurrqst_init(void);
int32_t vt_cntlc_req(int32_t kind, const char *text, const char *second, char *reply, int32_t *result,
                     int32_t size);
int32_t vursnd(int32_t first, int32_t second);
int32_t wurdstr(const char *text);
int32_t vuwrite(const char *data, int32_t length);
int32_t vuread(char *buffer, int32_t size);

// Shutdown signals and the terminal, both async-signal-safe: the notice
// (from the shutdown catcher) makes every terminal prompt answer at once
// from then on, a waiting one included; the echo restore turns the
// terminal's echo back on when a reply is being read without it (every
// way out of the process calls it, an `_exit` of a signal catcher too).
void vu_shutdown_notice(void);
void vu_restore_echo(void);

}  // extern "C"
