// Stand-in for the main image ZYNCORVA: the module the supervisor loads
// into the kernel task and runs as a task. It does what the supervisor
// relies on of a main image: it installs its message and output vector
// with wysxrtn(13) (log and console writers, and the resource-request block
// of slot 25 whose handler task answers attention posts and resource
// requests) and withdraws it with wysxrtn(-13) before it ends.
//
// What it does in between is chosen by its option ZYNCORVA ("-zyncorva
// <actions>") or, without it, the environment variable ZYNCORVA_ACTION
// (action_list.h says how the text is read):
//   (none)       one line through the supervisor's log, end code 0;
//   noconsole, spin: see attention_actions.cpp;
//   keepwork     see work_library.h;
//   end57        end code 57 (the supervisor ends at once with exit 1);
//   exit=<n>     stores <n> as the exit code in the supervisor block, end 0;
//   fault        a program fault (a store through a null pointer);
//   crash        the process aborts;
//   wait         writes "NOTE: ZYNCORVA waits.", waits for the supervisor's
//                shutdown request on the kernel message queue
//                (kernel_queue.h), then ends in order;
//   hold, crashhold, overflow: see signal_actions.cpp;
//   crashsem, crashdelete, crashqueue: see crash_actions.cpp;
//   background, watchquiet, watchtrap: see host_actions.cpp;
//   display, secret, vyb: see display_actions.cpp;
//   session: see session_actions.cpp;
//   names, streams: see name_actions.cpp;
//   transcode, fxfil=<file>, library=<path>: see deliverable_actions.cpp;
//   linkserve=<port>, link=<host>:<port>: see link_actions.cpp;
//   tests        runs the test driver the program exports
//                (zyn_supervisor_tests), as the in-supervisor test
//                harness does: its tests run inside this task.
// First it refuses the options the supervisor handed over that no table
// knows (handed_options.h) and an action text it cannot read; then it
// assigns its work library (work_library.h), which it clears and removes
// at its end unless the action "keepwork" ran. Several actions separated
// by commas run in turn until one ends with a non-zero code, fails or
// stores an exit code ("tests,wait": the tests, then, when they passed,
// the wait). A failure stores the exit code of its action (action_list.h).
#include <dlfcn.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "action_lines.h"
#include "action_list.h"
#include "boot_module_entry.h"
#include "boot_supervisor.h"
#include "kernel_queue.h"
#include "libio_records.h"
#include "main_services.h"
#include "options_message_vector.h"
#include "memory_files.h"
#include "option_tokens.h"
#include "page_cipher.h"
#include "work_library.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "attention_actions.h"
#include "signal_actions.h"
#include "host_actions.h"
#include "resource_requests.h"
#include "display_actions.h"
#include "variables.h"
#include "session_actions.h"
#include "name_actions.h"
#include "crash_actions.h"
#include "deliverable_actions.h"
#include "handed_options.h"
#include "link_actions.h"
#include "task_start.h"
#include "tasks_services.h"

namespace {

constexpr int32_t kHardEndCode = 57;
constexpr int32_t kPostAttention = 0x3032;
constexpr int32_t kPostResourceRequest = RTHF_REQUEST_POST;
constexpr int kRequestSlot = kMvResourceRequest;
constexpr int kForwardedWords = 12;

// The resource-request block the supervisor posts (slot 25 of the vector).
using RequestBlock = ResourceRequestBlock;

void *host_slot[kMessageVectorSlots];  // the supervisor's writers, to forward to
void *vector[kMessageVectorSlots];
RequestBlock requests;
bool handler_stop = false;
TCB *handler = nullptr;

using W = int64_t;

// The words the supervisor's formatter takes for a format of `length`
// bytes: one per '*' and one per conversion that reads a value; the
// prefixes ("%z", "%1z"), line ends ("%n") and "%%" take none. At most
// kForwardedWords. Reading more than the caller passed would read past its
// arguments.
int words_in(const char *text, size_t length) {
  int n = 0;
  for (size_t i = 0; text && i < length; ++i) {
    if (text[i] != '%') continue;
    while (++i < length && strchr("-+ #0123456789.*", text[i]))
      if (text[i] == '*') ++n;
    if (i < length && (text[i] == 'l' || text[i] == 'L')) ++i;
    if (i >= length) break;
    if (strchr("sSbBcCxXdDyY", text[i])) ++n;
  }
  return n < kForwardedWords ? n : kForwardedWords;
}

int words_of(const char *format) { return format ? words_in(format, strlen(format)) : 0; }

// The main image's writers hand every line on to the supervisor's: each
// argument after the format is one 64-bit word.
void main_log(const char *format, ...) {
  va_list a;
  va_start(a, format);
  W w[kForwardedWords] = {};
  for (int i = 0, n = words_of(format); i < n; ++i) w[i] = va_arg(a, W);
  va_end(a);
  reinterpret_cast<vy_log_fn>(host_slot[kMvLog])(format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                                                 w[10], w[11]);
}

void main_reb_log(void *reb, const char *format, ...) {
  va_list a;
  va_start(a, format);
  W w[kForwardedWords] = {};
  for (int i = 0, n = words_of(format); i < n; ++i) w[i] = va_arg(a, W);
  va_end(a);
  reinterpret_cast<vy_reb_log_fn>(host_slot[kMvRebLog])(reb, format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7],
                                                        w[8], w[9], w[10], w[11]);
}

// The words message (set, number) takes; 0 when its text cannot be read.
int message_words(void *reb, int32_t set, int32_t number) {
  char *text = nullptr;
  int32_t length = 0;
  if (wkrread(set, number, &text, &length, reb) != 0 || !text || length <= 0) return 0;
  return words_in(text, static_cast<size_t>(length));
}

void main_reb_message(void *reb, int32_t set, int32_t number, ...) {
  va_list a;
  va_start(a, number);
  // The caller passes as many words as the message text takes: only those
  // are read (reading more would read past the caller's arguments).
  W w[kForwardedWords] = {};
  for (int i = 0, n = message_words(reb, set, number); i < n; ++i) w[i] = va_arg(a, W);
  va_end(a);
  reinterpret_cast<vy_reb_msg_log_fn>(host_slot[kMvRebMessageLog])(reb, set, number, w[0], w[1], w[2], w[3], w[4],
                                                                   w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
}

void main_console(const char *format, ...) {
  va_list a;
  va_start(a, format);
  W w[kForwardedWords] = {};
  for (int i = 0, n = words_of(format); i < n; ++i) w[i] = va_arg(a, W);
  va_end(a);
  reinterpret_cast<vy_console_fn>(host_slot[kMvConsole])(format, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8],
                                                         w[9], w[10], w[11]);
}

// The handler task: attention posts are taken as they come, resource
// requests answered as resource_requests.cpp says; either way the
// suspension of ordinary tasks ends.
int32_t handle_requests(int32_t, void **) {
  for (;;) {
    ECB *wait[1] = {&requests.ecb};
    int32_t which = 0;
    wtgwait(&which, 1, 1, wait);
    if (handler_stop) return 0;
    int32_t code = requests.ecb.code;
    wtgclr(&requests.ecb);
    if (code == kPostResourceRequest) {
      zyn::zyncorva::answer_resource_request(&requests);
    } else if (code != 0 && code != kPostAttention) {
      continue;
    } else {
      main_log("NOTE: ZYNCORVA took an attention.%n");
      zyn::zyncorva::pass_attention_on();
    }
    wtdsupr();
  }
}

ComponentDescriptor handler_component = zyn_component("zyncorvh", nullptr, 1);

void start_handler() {
  // A system task: it runs while an attention keeps ordinary tasks suspended.
  handler = zyn::zyncorva::start_module_task(
      "ZYNCORVH", "zyncorvh", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&handle_requests)),
      &handler_component, WTCREAT_SYSTEM);
}

void stop_handler() {
  if (!handler) return;
  handler_stop = true;
  wtgpost(&requests.ecb, 0);
  wtdelet(handler, 0, 0);
  handler = nullptr;
}

// The action text: the main image's option ZYNCORVA (-zyncorva on the
// command line, in ZYNV9_OPTIONS or a configuration file), else the
// environment variable ZYNCORVA_ACTION.
std::string action_text() {
  char *value = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  const int32_t rc = wyrcgef("ZYNCORVA", 8, 0, 0, WYR_GET_MEMORY, &value, &length, &source, nullptr);
  std::string text = rc == 0 && value ? zyn::zyncorva::unquoted_option(std::string_view(value, static_cast<size_t>(length))) : "";
  if (value) wyrfree(nullptr, value);
  if (rc == 0) return text;
  const char *env = getenv("ZYNCORVA_ACTION");
  return env ? env : "";
}

// The exit code the process ends with, unless an action stored one first.
void store_exit_code(int32_t code) {
  if (v_global_gcb_anchor->vagc->exit_code == 0) v_global_gcb_anchor->vagc->exit_code = code;
}

// A routine of its own, so that the fault's label names it. The store is
// meant: the checker of undefined behaviour must let it reach the hardware.
__attribute__((noinline, no_sanitize("undefined"))) void store_through_null() {
  // Both volatile: the compiler may neither see the null nor drop the store.
  volatile int *volatile nothing = nullptr;
  *nothing = 1;
}

int32_t run_one(const char *what) {
  if (strcmp(what, "end57") == 0) return kHardEndCode;
  if (strncmp(what, "exit=", 5) == 0) {
    v_global_gcb_anchor->vagc->exit_code = atoi(what + 5);
    return 0;
  }
  if (strcmp(what, "fault") == 0) {
    store_through_null();
    return 0;
  }
  if (strcmp(what, "crash") == 0) abort();
  if (zyn::zyncorva::run_signal_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_crash_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_host_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_display_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_session_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_name_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_deliverable_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_link_action(what, main_log)) return 0;
  if (zyn::zyncorva::run_work_action(what)) return 0;
  if (zyn::zyncorva::run_attention_action(what, vector, main_log)) return 0;
  if (strcmp(what, "wait") == 0) {
    main_log("NOTE: ZYNCORVA waits.%n");
    if (zyn::zyncorva::wait_for_shutdown_request() == 0) return 0;
    ECB never{};
    ECB *wait[1] = {&never};
    int32_t which = 0;
    for (;;) wtgwait(&which, 1, 1, wait);
  }
  if (strcmp(what, "tests") == 0) {
    auto driver = reinterpret_cast<int32_t (*)(void)>(dlsym(RTLD_DEFAULT, "zyn_supervisor_tests"));
    if (!driver) {
      zyn::zyncorva::action_failed(main_log, "found no test driver in the program");
      return 0;
    }
    // The code the tests end with becomes the process's exit code.
    v_global_gcb_anchor->vagc->exit_code = driver();
    return 0;
  }
  return 0;
}

// Runs the actions in turn; an action that failed, or one that stored an
// exit code (failed tests), ends the sequence.
int32_t run(const std::vector<zyn::zyncorva::Action> &actions) {
  if (actions.empty()) main_log("NOTE: ZYNCORVA ran as the kernel task.%n");
  for (const zyn::zyncorva::Action &action : actions) {
    if (int32_t code = run_one(action.text().c_str())) return code;
    if (zyn::zyncorva::take_action_failure()) {
      store_exit_code(action.word->exit_code);
      return 0;
    }
    if (v_global_gcb_anchor->vagc->exit_code != 0) return 0;
  }
  return 0;
}

// What the image does before its actions, and the actions: an unknown
// option or an action text it cannot read refuses the run, a work library
// that cannot be assigned ends it; each with its own exit code.
int32_t run_session() {
  if (zyn::zyncorva::refuse_unknown_options(main_log)) {
    store_exit_code(zyn::zyncorva::kExitUnknownOption);
    return 0;
  }
  std::vector<zyn::zyncorva::Action> actions;
  std::string fault;
  if (!zyn::zyncorva::parse_actions(action_text(), &actions, &fault)) {
    zyn::zyncorva::action_line(main_log, "ERROR: ZYNCORVA " + fault + ".");
    zyn::zyncorva::action_line(main_log, "NOTE: ZYNCORVA's actions are " + zyn::zyncorva::action_word_list() + ".");
    store_exit_code(zyn::zyncorva::kExitRefusedAction);
    return 0;
  }
  if (!zyn::zyncorva::assign_work_library(main_log)) {
    zyn::zyncorva::take_action_failure();
    store_exit_code(zyn::zyncorva::kExitWorkLibrary);
    return 0;
  }
  return run(actions);
}

// The main image's entry: a task with one argument, the core message record.
int32_t zyncorva(void *, void *) {
  GCB *g = v_global_gcb_anchor;
  memcpy(host_slot, g->message_vector->slot, sizeof host_slot);
  vector[kMvLog] = reinterpret_cast<void *>(&main_log);
  vector[kMvRebLog] = reinterpret_cast<void *>(&main_reb_log);
  vector[kMvRebMessageLog] = reinterpret_cast<void *>(&main_reb_message);
  vector[kMvConsole] = reinterpret_cast<void *>(&main_console);
  vector[kRequestSlot] = &requests;
  zyn::zyncorva::install_main_services(vector);
  zyn::zyncorva::install_task_entries(vector);
  zyn::zyncorva::install_variable_routines(vector);
  zyn::zyncorva::option_tokenizer_slots(vector);
  // Every member specification may be used for library I/O.
  vector[kMvMemberCheck] = reinterpret_cast<void *>(+[](void *, MemberRef *) -> int32_t { return 0; });
  vector[kMvFindObject] = reinterpret_cast<void *>(&zyn::zyncorva::find_object);
  vector[kMvPageCipher] = reinterpret_cast<void *>(&zyncorva_page_cipher);
  // Member references in messages show their member name in upper case, so
  // that what passed through this routine can be seen.
  vector[kMvMemberEdit] = reinterpret_cast<void *>(+[](void *, const MemberRef *in, MemberRef *out) {
    *out = *in;
    for (char &c : out->name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  });
  zyn::zyncorva::library_lookup_slot(vector);
  zyn::zyncorva::open_kernel_queue();
  wysxrtn(kWysxrtnMainLog, vector);
  start_handler();

  int32_t code = run_session();

  zyn::zyncorva::release_work_library();
  stop_handler();
  wysxrtn(-kWysxrtnMainLog, nullptr);
  zyn::zyncorva::close_kernel_queue();
  // The end code travels in the task's end event: the task ends itself
  // with it (returning from the entry would end it with 0).
  if (code != 0) wtdelet(reinterpret_cast<void *>(1), code, 0);
  return code;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor pcn_ZYNCORVA =
    zyn_component("zyncorva", reinterpret_cast<ComponentEntry>(reinterpret_cast<void *>(&zyncorva)), 1);
extern "C" void *const mcn_pcns[] = {const_cast<ComponentDescriptor *>(&pcn_ZYNCORVA), nullptr};

