// Where the emulator helper is installed on the host. Kept in a file of its
// own so that tests can put another program in its place at link time.
#include "display_state.h"

extern "C" const char *hu_mimico_path(void) { return "/usr/local/bin/mimico"; }
