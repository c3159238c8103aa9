// Supervisor entry points the start-up already calls; listed in
// include/pending.h until their services are built.
#include <cstring>

#include "boot_supervisor.h"
#include "images_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_image.h"

extern "C" {
// The report of the host statement RTM: nothing to report yet.
int32_t vartm(int32_t, char **, char *, int32_t) { return 0; }
}
