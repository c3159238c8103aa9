// The single exit for conditions that must not occur: the code, the module
// and a text go to the host system log hook and the console, then the
// process takes the crash path.
#include <unistd.h>

#include "base_crash.h"
#include "neighbours.h"
#include "options_display.h"
#include "output_state.h"

extern "C" void vy_crash_path(void) {
  zyn::options::dump_queue_to_stderr();
  vu_restore_echo();
  _exit(ZYN_CRASH_EXIT_CODE);
}

extern "C" void wynever(int32_t code, const char *module, const char *text) {
  const uint64_t wrcode = static_cast<uint32_t>(code);
  module = module ? module : "";
  text = text ? text : "";
  if (auto log_error = zyn::options::neighbours().log_error)
    log_error("FATAL ERROR: WRCODE=%08lx, MODULE='%s': %s", wrcode, module, text);
  void **slots = zyn::options::vector_slots();
  if (slots && slots[kMvConsole])
    reinterpret_cast<vy_console_fn>(slots[kMvConsole])("%nFATAL ERROR: WRCODE=%08lx, MODULE='%s': %s%n", wrcode,
                                                       module, text);
  if (auto crash = zyn::options::neighbours().crash) crash();
  vy_crash_path();
}
