// Supervisor entry points the start-up already calls; listed in
// include/pending.h until their services are built. Without the image
// manager no module can be loaded, so wiloadv reports the module as missing.
#include "rc_image.h"
#include "boot_supervisor.h"

extern "C" {
int32_t hainitbc(void) { return 0; }
void vatrhlt(void) {}
void vatrres(void) {}
int32_t vartrcs(void) { return 0; }
int32_t vartrcf(void) { return 0; }
int32_t vqinit(void) { return 0; }
int32_t vqterm(void) { return 0; }
int32_t wobinit(void) { return 0; }
int32_t httpStop(void) { return 0; }
int32_t viinbc(void) { return 0; }
int32_t viinit(void) { return 0; }
int32_t viterm(void) { return 0; }
int32_t hiterm(void) { return 0; }
int32_t wiinstl(int32_t, const char *, int32_t) { return 0; }
// Reports of the host statements CDE and RTM: nothing to report yet.
int32_t vacde(int32_t, char **, char *, int32_t) { return 0; }
int32_t vartm(int32_t, char **, char *, int32_t) { return 0; }
int32_t wiloadv(void **, const char *, int64_t, int32_t, int64_t, void *) { return RC_IMAGE_NOT_FOUND; }
}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t hiopt_purge(WYR_CALLBACK *) { return 0; }
int32_t hiopt_widebug(WYR_CALLBACK *) { return 0; }
int32_t vartrce(WYR_CALLBACK *) { return 0; }
int32_t vartrcl(WYR_CALLBACK *) { return 0; }
int32_t haignbg(WYR_CALLBACK *) { return 0; }
int32_t vacdeo(WYR_CALLBACK *) { return 0; }
int32_t vio_loadmemsize(WYR_CALLBACK *) { return 0; }
int32_t vatrcls(WYR_CALLBACK *) { return 0; }
int32_t vatrloc(WYR_CALLBACK *) { return 0; }
int32_t vatrtxt(WYR_CALLBACK *) { return 0; }
int32_t vatrsuf(WYR_CALLBACK *) { return 0; }
}
