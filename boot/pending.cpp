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
// Reports of the host statements CDE and RTM: nothing to report yet.
int32_t vacde(int32_t, char **, char *, int32_t) { return 0; }
int32_t vartm(int32_t, char **, char *, int32_t) { return 0; }
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t vacdeo(WYR_CALLBACK *) { return 0; }
}

// The communications layer keeps nothing per task yet.
extern "C" int32_t vqtterm(void *) { return 0; }
// REB end of the communications dispatcher.
extern "C" int32_t vqrterm(void *) { return 0; }
