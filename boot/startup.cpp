// The start-up and shutdown sequence: `vainit` starts every service in one
// fixed order, `vamain` loads and runs the main image, `vaterm` stops the
// services in the reverse discipline and ends the supervisor thread.
//
// Every service is reached by its entry point; a service whose subsystem is
// not built yet answers through its pending entry point (include/pending.h).
#include <cstring>

#include "children_services.h"
#include "codegen_services.h"
#include "extio_services.h"
#include "libio_services.h"
#include "memory_services.h"
#include "options_display.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_supervisor.h"
#include "boot_supervisor.h"
#include "images_internal.h"
#include "tasks_services.h"
#include "tasks_unix_signals.h"
#include "util_services.h"

using namespace zyn;

// The object subsystem's terminator, slot 25 of destination 326.
extern "C" int32_t wobterm_DEST_326_25(void);

namespace {

constexpr int kMessageBuffer = 200;
constexpr int32_t kSocketDestination = 443;
constexpr int32_t kStartupStringDestination = 4;
constexpr int32_t kStartupFailureExit = 13;
constexpr int32_t kMainNotLoadableExit = 12;
constexpr int32_t kKernelTaskExit = 14;

GCB *gcb() { return v_global_gcb_anchor; }
VAGC *vagc() { return gcb()->vagc; }
TaskManagerBlock *task_block() { return gcb()->task_block; }

// The task that the GCB's current-task cell names; none before the task
// manager has started.
void *running_task() {
  void **cell = gcb()->current_task_cell;
  return cell ? *cell : nullptr;
}

// The REB of the running task and of MAIN. Neither exists before the task
// manager has started; the log routines accept a null REB.
void *running_reb() { return nullptr; }
void *main_task_reb() { return nullptr; }

// Writes a line through message-vector slot 26 when the slot is filled.
// The formatter takes every argument as one 64-bit word: pass integers as
// int64_t and texts as pointers.
template <typename... Args>
void log_to_reb(void *reb, const char *format, Args... args) {
  MessageVector *mv = gcb()->message_vector;
  if (mv && mv->slot[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(reb, format, args...);
}

// Writes the message of a code's set and number through slot 28; a code of
// no message set has none.
void log_code_message(void *reb, rc_t code) {
  MessageVector *mv = gcb()->message_vector;
  if (rc_set(code) == 0 || !mv || !mv->slot[kMvRebMessageLog]) return;
  reinterpret_cast<vy_reb_msg_log_fn>(mv->slot[kMvRebMessageLog])(reb, static_cast<int32_t>(rc_set(code)),
                                                                    static_cast<int32_t>(rc_number(code)));
}

// One guarded step of the start-up: the first non-zero code ends it.
struct GuardedStep {
  rc_t (*run)(int32_t argc, char **argv);
  const char *fixed_text;  // shown when the code's message cannot be read; null: not guarded
  void (*explain)() = nullptr;  // says why, after the message; null: the message says all
};

rc_t any_failure_is_nomem(rc_t code) { return code != 0 ? RC_START_NOMEM : 0; }

const GuardedStep kGuardedSteps[] = {
    {[](int32_t, char **) { return viinbc(); }, "IMAGE MANAGEMENT SUBSYSTEM NOT PRE-INITIALIZED"},
    {[](int32_t, char **) { return vxinitbc(); }, "EXTERNAL I/O SUBSYSTEM NOT PRE-INITIALIZED"},
    {[](int32_t, char **) { return vcinitbc(); }, "INTERNAL I/O SUBSYSTEM NOT PRE-INITIALIZED"},
    {[](int32_t, char **) { return any_failure_is_nomem(hxinitbc()); }, "LOW-LEVEL I/O SUBSYSTEM NOT PRE-INITIALIZED"},
    {[](int32_t, char **) { return hxtinit(running_task()); }, "LOW-LEVEL I/O SUBSYSTEM NOT TASK INITIALIZED"},
    {[](int32_t argc, char **argv) {
       // The configuration step: nothing here is examined.
       gcb()->codegen_block->flags = 0;
       hyrcfg(argc, argv);
       vtfixir();
       vynoterm();
       vatrres();
       vtusethr();
       return rc_t{0};
     },
     nullptr},
    {[](int32_t, char **) { return any_failure_is_nomem(hxinit()); }, "LOW-LEVEL I/O SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) {
       vminit();
       return wrinit();
     },
     "RETURN CODE SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) { return viinit(); }, "IMAGE MANAGEMENT SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) {
       vyinit(vzinit());
       vyinitad();
       return wiinstl(0x20000 | kSocketDestination, "ZYNPOR  ", 2);
     },
     "SOCKET SUBSYSTEM NOT INSTALLED"},
    {[](int32_t, char **) {
       vtinit();
       return vxinit();
     },
     "EXTERNAL I/O SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) {
       rc_t code = wkinit();
       if (code == 0) return rc_t{0};
       return code == RC_NOMEM ? RC_START_NOMEM : RC_START_MSGFILE;
     },
     "MESSAGE SUBSYSTEM NOT INITIALIZED", wk_explain_start_failure},
    {[](int32_t, char **) {
       TranscodingBlock *tb = gcb()->transcoding_block;
       const char *module = tb && tb->session_encoding == kEncodingUtf8 ? "ZYNPIRU " : "ZYNPIRD ";
       return wiinstl(kStartupStringDestination, module, 2);
     },
     "ZYNPIRS SUBSYSTEM NOT INSTALLED"},
    {[](int32_t, char **) { return vartrcs(); }, "INVALID RTRACELOC"},
    {[](int32_t, char **) { return hxinit2(); }, "HX LOW LEVEL I/O SUBSYSTEM NOT POST INITIALIZED"},
    {[](int32_t, char **) {
       const int32_t rc = vuinit();
       // The batch driver monitor's end is seen by the child check, which
       // reaps it then.
       if (rc == 0 && vuvybrun()) setChldHandler(nullptr);
       return rc;
     },
     "DISPLAY SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) { return vcinit(); }, "INTERNAL I/O SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) { return vqinit(); }, "COMMUNICATIONS SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) { return vginit(); }, "CODE GENERATOR SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) { return whinit(); }, "MESSAGING SUBSYSTEM NOT INITIALIZED"},
    {[](int32_t, char **) {
       vminitad();
       return wobinit();
     },
     "OBJECT SUBSYSTEM NOT INITIALIZED"},
};

// Steps 1 to 8 of the shutdown; answers the code haexit gets.
int32_t shutdown_services(int32_t code) {
  TaskManagerBlock *tb = task_block();
  tb->run_flag = 0;
  tb->wmsnap_state &= 0xB;

  vypsync();
  if (code != 0)
    vtlogerrmsg("ZYN is exiting through vaterm() with this exit code: %x ", static_cast<int64_t>(code));
  else
    code = vagc()->exit_code;
  // A quit is no success: a run it ended in order says so in its status.
  if (code == 0 && zyn::tasks::quit_received()) code = kQuitExit;

  if (vagc()->exit_message) log_to_reb(running_reb(), "%n%s %d%n", vagc()->exit_message, static_cast<int64_t>(vagc()->exit_code));

  // The debug monitor reads tasks, pools, images and the message vector
  // from threads of its own: it stops, and its SIGPOLL handler goes, before
  // any service below gives anything back (vtterm finds it stopped).
  htservt();

  // An object subsystem that never installed its vector has nothing to end:
  // calling through the stub into the demand-load vector would load it only
  // to end it. The destination table points at slot 0 of a vector, past its
  // three header words; a vector without slot 25 is not called either.
  if ((vagc()->flags_b & VAGC_B_STARTED) && !zyn::boot::destination_unserved(kObjectDestination)) {
    void **slots = static_cast<void **>(gcb()->dest_table[kObjectDestination]);
    if (slots && slots[kObjectTermSlot]) wobterm_DEST_326_25();
  }

  httpStop();
  wqskidle();
  vtterm();
  whterm();
  vgterm();
  wrterm();
  vqterm();
  vuterm();
  vcterm();
  wkterm();
  vartrcf();
  vyrterm();
  vxterm();
  wztxfree();
  viterm();

  bool main_log_took_over = gcb()->option_block->flags & OPT_MAIN_LOG;
  bool trace_classes_given = vagc()->flags_b & VAGC_B_TRACE_CLASSES;
  if (!main_log_took_over || trace_classes_given) vyterm();

  vzterm();
  vmterm();
  return code;
}

// True when every conversion of a message format is "%z", "%<digits>z",
// "%n" or "%%": the format then reads no values.
bool takes_no_values(const char *format) {
  for (const char *p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p != 'z' && *p != 'n' && *p != '%') return false;
  }
  return true;
}

// A guarded step failed: show the code's message (or the step's fixed
// text) on the terminal and, where the step can tell, why; stop every
// service and end with exit code 13.
[[noreturn]] void startup_failed(rc_t code, const char *fixed_text, void (*explain)()) {
  if (code == RC_NOMEM) code = RC_START_NOMEM;

  char buffer[kMessageBuffer];
  char *text = buffer;
  int32_t length = kMessageBuffer;
  const char *shown = fixed_text;
  // A code outside every message set (a bare warning such as 4) has no
  // message to read: the step's own text says what failed.
  if (rc_set(code) != 0 &&
      wkrread(static_cast<int32_t>(rc_set(code)), static_cast<int32_t>(rc_number(code)), &text, &length,
              running_reb()) == 0 &&
      text) {
    if (text != buffer) {
      int32_t n = length < kMessageBuffer - 1 ? length : kMessageBuffer - 1;
      memmove(buffer, text, n < 0 ? 0 : static_cast<size_t>(n));
      length = n;
    }
    if (length < 0) length = 0;
    if (length > kMessageBuffer - 1) length = kMessageBuffer - 1;
    buffer[length] = '\0';
    shown = buffer;
    // The text is a format: one that takes no values ("%1z" and the like
    // only) is shown as the formatter gives it; one that would take values
    // it is not given is shown as it is.
    MessageVector *mv = gcb()->message_vector;
    if (mv && mv->slot[kMvString] && takes_no_values(buffer)) {
      static char formatted[kMessageBuffer];
      if (reinterpret_cast<vy_str_fn>(mv->slot[kMvString])(formatted, kMessageBuffer, buffer) > 0) shown = formatted;
    }
  }
  if (wurdstr(shown) != 0) wynever(code, "VA", fixed_text);
  if (explain && code != RC_START_NOMEM) explain();

  haexit(shutdown_services(kStartupFailureExit));
}

void set_main_image_name(const char *name, size_t length) {
  char *field = vagc()->main_image;
  memset(field, ' ', 8);
  memcpy(field, name, length < 8 ? length : 8);
}

}  // namespace

extern "C" {

int32_t vainitbc(int32_t argc, char **argv) {
  VAGC *v = vagc();
  memcpy(v->eye, "VAGC", 4);
  memset(v->main_image, ' ', sizeof v->main_image);
  v->exit_message = nullptr;
  v->exit_code = 0;
  v->argc = argc;
  v->argv = argv;
  v->rtrace_head = nullptr;
  v->rtrace_tail = nullptr;
  v->rtrace_state = 0x80000000u;
  hainitbc();
  vatrhlt();
  return 0;
}

int32_t vainit(int32_t argc, char **argv, const char *default_name) {
  vainitbc(argc, argv);

  vzinitbc();
  vyinitbc();
  vtinitbc();
  vminitbc();

  for (const GuardedStep &step : kGuardedSteps) {
    rc_t code = step.run(argc, argv);
    if (step.fixed_text && code != 0) startup_failed(code, step.fixed_text, step.explain);
  }
  vagc()->flags_b |= VAGC_B_STARTED;

  char *value = nullptr;
  int32_t value_len = 0;
  if (wyrcget("LOAD", 4, 0, 0, kOptionFreshMemory, &value, &value_len, nullptr) == 0 && value && value_len > 0)
    set_main_image_name(value, static_cast<size_t>(value_len));
  else
    set_main_image_name(default_name, strlen(default_name));
  if (value) wyrfree(0, value);

  vagc()->core_msg = vyr_create_core_msg();

  double verbose = 0;
  if (wyrnget("VERBOSE", 7, 0, 0, 0, &verbose, nullptr) == 0 && verbose != 0) hyr_verbose();
  return 0;
}

void vamain(void) {
  TaskManagerBlock *tb = task_block();
  void *use = nullptr;
  if (const int32_t rc = wiloadv(&use, vagc()->main_image, kOptionFreshMemory, 1, 0, tb->kernel_task)) {
    log_to_reb(main_task_reb(), "ERROR: Unable to load ... %.8s%n", vagc()->main_image);
    vaexplain_load_failure(main_task_reb(), vagc()->main_image, rc);
    vaterm(kMainNotLoadableExit);
  }

  ECB start_event{};
  ECB end_event{};
  vagc()->main_end_event = &end_event;

  void *running_pool = vtheap(reinterpret_cast<void *>(1));
  if (auto *core_msg = static_cast<void **>(vagc()->core_msg)) core_msg[1] = running_pool;
  gcb()->kernel_reb_pool = tb->kernel_reb ? tb->kernel_reb->pool : nullptr;

  void *start_argv[1] = {vagc()->core_msg};
  if (const int32_t rc = wtmerge(tb->kernel_task, use, reinterpret_cast<void *>(1), &start_event, &end_event, 1,
                                 start_argv, tb->kernel_reb)) {
    // Most often its stack could not be had: the line and the code's own
    // message say what failed.
    log_to_reb(main_task_reb(), "ERROR: The main image %.8s cannot be started as the kernel task (code %x).%n",
               vagc()->main_image, static_cast<uint64_t>(static_cast<uint32_t>(rc)));
    log_code_message(main_task_reb(), rc);
    vaterm(kKernelTaskExit);
  }

  wtgpost(&start_event, 0);
  tb->fd_wait_default_mode = 0;
  ECB *wait_list[1] = {&end_event};
  int32_t which = 0;
  wtgwait(&which, 1, 1, wait_list);
  vagc()->main_end_event = nullptr;

  if (end_event.posted && end_event.code == kMainImageHardExit) haexit(1);
}

void vaterm(int32_t code) { haexit(shutdown_services(code)); }
}
