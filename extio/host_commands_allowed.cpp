// Whether host commands may run (option XCMD): the one check behind the
// shell escape, PIPE names and the move of a file to another file system.
#include "extio_services.h"
#include "options_services.h"

extern "C" bool vx_host_commands_allowed(void) {
  double on = 0;
  // A non-negative answer is the value (a note included); a negative one
  // is an option that cannot be read, which allows nothing.
  return wyrnget("XCMD", 4, 0, 0, 0, &on, nullptr) >= 0 && on != 0;
}
