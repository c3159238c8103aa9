// The floating-point mode of threads that run kernel or generated code:
// traps on invalid operation, overflow and division by zero, subnormals
// flushed to zero. Under emulation (ZYN_EMULATED=1) traps stay off, because
// the sparc64 emulator stops instead of delivering the trap as a signal.
#include <cstdlib>

#include "host/fp_state.h"
#include "kernelhelp.h"

extern "C" void bkzfloat(void) {
  const char *emulated = std::getenv("ZYN_EMULATED");
  bool traps = !(emulated && emulated[0] == '1' && emulated[1] == '\0');
  zyn::kernelhelp::host_set_kernel_fp_mode(traps);
}
