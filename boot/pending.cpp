// Supervisor entry points the start-up already calls; listed in
// include/pending.h until their services are built.
#include <cstring>

#include "boot_supervisor.h"
#include "images_internal.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_image.h"

extern "C" {
int32_t vqinit(void) { return 0; }
int32_t vqterm(void) { return 0; }
int32_t wobinit(void) { return 0; }
int32_t httpStop(void) { return 0; }
// The report of the host statement RTM: nothing to report yet.
int32_t vartm(int32_t, char **, char *, int32_t) { return 0; }
}

// The communications layer keeps nothing per task yet.
extern "C" int32_t vqtterm(void *) { return 0; }
// REB end of the communications dispatcher.
extern "C" int32_t vqrterm(void *) { return 0; }
