// The single exit for conditions that must not occur: the code, the module
// and a text go to the host system log hook and the console, then the
// process takes the crash path.
#include <unistd.h>

#include "output_state.h"
#include "task_services.h"

namespace {

constexpr int32_t kCrashExitCode = 5;

// Stands in for the supervisor's crash path until it exists: the log lines
// that never reached a log are written out, then the process ends with the
// crash exit code.
[[noreturn]] void take_crash_path() {
  zyn::options::dump_queue_to_stderr();
  _exit(kCrashExitCode);
}

}  // namespace

extern "C" void wynever(int32_t code, const char *module, const char *text) {
  const uint64_t wrcode = static_cast<uint32_t>(code);
  module = module ? module : "";
  text = text ? text : "";
  vtlogerrmsg("FATAL ERROR: WRCODE=%08lx, MODULE='%s': %s", wrcode, module, text);
  void **slots = zyn::options::vector_slots();
  if (slots && slots[kMvConsole])
    reinterpret_cast<vy_console_fn>(slots[kMvConsole])("%nFATAL ERROR: WRCODE=%08lx, MODULE='%s': %s%n", wrcode,
                                                       module, text);
  take_crash_path();
}
