// ZYNCORVA's actions for the tests of the supervisor's host services:
//
//   background  writes "NOTE: ZYNCORVA background=<b>." with the supervisor
//               block's background bit (1 or 0);
//   watchquiet  watches a buffer of its own with the memory watch that the
//               program exports, trapping on, and checks it unchanged:
//               writes "NOTE: ZYNCORVA watch quiet.";
//   watchtrap   the same, then changes one byte of the buffer and checks
//               again: the check point's fault ends the task, so the line
//               "NOTE: ZYNCORVA survived the watch." is never written.
//
// The memory watch is reached by name, as a debugger or module would.
#include "host_actions.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstring>

#include "action_lines.h"
#include "boot_supervisor.h"

namespace zyn::zyncorva {
namespace {

template <typename T>
T *program_symbol(const char *name) {
  return reinterpret_cast<T *>(dlsym(RTLD_DEFAULT, name));
}

bool watch(bool change, void (*log)(const char *format, ...)) {
  auto fastwb = reinterpret_cast<int32_t (*)(int32_t, ...)>(dlsym(RTLD_DEFAULT, "fastwb"));
  auto hook = reinterpret_cast<void (*)(void)>(dlsym(RTLD_DEFAULT, "fastwb_watch_hook"));
  int32_t *trap = program_symbol<int32_t>("fastwb_trap_flag");
  if (!fastwb || !hook || !trap) {
    action_failed(log, "found no memory watch in the program");
    return true;
  }
  static char buffer[48] = "a region somebody writes over by mistake";
  // An odd start and length: partial words at both ends.
  fastwb(1, static_cast<void *>(buffer + 1), uint64_t{33});
  *trap = 1;
  hook();
  log("NOTE: ZYNCORVA watch quiet.%n");
  if (!change) return true;
  buffer[33] ^= 0x20;
  hook();
  log("NOTE: ZYNCORVA survived the watch.%n");
  return true;
}

}  // namespace

bool run_host_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "background") == 0) {
    const VAGC *v = v_global_gcb_anchor->vagc;
    log((v->flags_a & VAGC_A_BACKGROUND) ? "NOTE: ZYNCORVA background=1.%n" : "NOTE: ZYNCORVA background=0.%n");
    return true;
  }
  if (strcmp(what, "watchquiet") == 0) return watch(false, log);
  if (strcmp(what, "watchtrap") == 0) return watch(true, log);
  return false;
}

}  // namespace zyn::zyncorva
