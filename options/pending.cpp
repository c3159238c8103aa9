// Option, message, display and neighbouring entry points that the start-up
// and the output services already call; listed in include/pending.h until
// those services are built.
#include <cstring>
#include <unistd.h>

#include "boot_gcb.h"
#include "options_message_vector.h"
#include "neighbours.h"
#include "options_services.h"
#include "rc_options.h"
#include "rc_supervisor.h"


extern "C" {


// National-language steps of the start-up: until the national-language
// options exist there is no DBCSTYPE default and nothing to establish.
int32_t hyr_get_dbcstype_default(char *, int32_t *length) {
  if (length) *length = 0;
  return 0;
}
int32_t wyrnel(void) { return 0; }

}

// Option routines of this subsystem named by the option tables: until the
// options they serve are built they accept every value and change nothing.
#include "options_services.h"

extern "C" {
int32_t hyr_dbcstype(WYR_CALLBACK *) { return 0; }
int32_t hx_sslcalistloc(WYR_CALLBACK *) { return 0; }
int32_t hx_sslcertloc(WYR_CALLBACK *) { return 0; }
int32_t hx_sslcrlloc(WYR_CALLBACK *) { return 0; }
int32_t hx_sslpvtkeyloc(WYR_CALLBACK *) { return 0; }
int32_t hx_sslpvtkeypass(WYR_CALLBACK *) { return 0; }
int32_t authprov_v(WYR_CALLBACK *) { return 0; }
int32_t wyrencodingvalidate(WYR_CALLBACK *) { return 0; }
int32_t wyrlocalevalidate(WYR_CALLBACK *) { return 0; }
int32_t wyrlocalenotify(WYR_CALLBACK *) { return 0; }
int32_t wyrnlscomnotify(WYR_CALLBACK *) { return 0; }
}
