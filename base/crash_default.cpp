// The fatal stop that lower layers use until the message path has filled
// their hooks: one line on standard error, then the process ends with the
// crash path's exit code. It needs nothing above this library, so a fatal
// error before start-up never calls through a null hook.
#include "base_crash.h"

#include <unistd.h>

#include <cstdio>

extern "C" [[noreturn]] void zyn_crash_before_startup(int32_t code, const char *module, const char *text) {
  char line[512];
  int n = snprintf(line, sizeof line, "FATAL ERROR: WRCODE=%08x, MODULE='%s': %s\n", static_cast<uint32_t>(code),
                   module ? module : "", text ? text : "");
  if (n > 0) {
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    ssize_t ignored = write(2, line, len);
    (void)ignored;
  }
  _exit(ZYN_CRASH_EXIT_CODE);
}
