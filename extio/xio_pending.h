// The printer assignment the logical names call; it is defined with the
// host printers (host/printers.cpp).
#pragma once
#include <cstdint>

extern "C" {

struct HostBag;
struct REB;

// Printer and plotter assignment (host/printers.cpp): the spooler command
// as a path list of one entry and the effective device PIPE.
int32_t hx_printer_asgn(const char *phys, int32_t length, HostBag *bag, int32_t *count, char ***paths,
                        int32_t **lengths, char **command, int32_t *command_length, REB *reb, int32_t *device);


}  // extern "C"
