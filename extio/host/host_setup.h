// The steps of the host layer's start-up, apart so that tests can run each
// on its own (host_state.cpp).
#pragma once
#include "extio_services.h"

namespace zyn::extio {

// Records which of descriptors 3 to 9 are open now (hxinitbc, step 2).
void probe_inherited_descriptors();
// STDIO on: SYSIN, LOG and PRINT that are still empty become "__STDIN__",
// "__STDERR__" and "__STDOUT__" (hxinit, step 2).
void apply_stdio(void *context);
// Opens "/dev/tty" unless the system runs without a terminal and records the
// terminal's name and descriptor (hxinit, step 3).
void open_host_terminal(hx_state *state);
// The host task block (host) or path scratch block of a program without a
// task manager.
HostTaskBlock **own_block_cell(bool host);

}  // namespace zyn::extio
