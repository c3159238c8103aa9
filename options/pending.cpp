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

// A line on the terminal (standard error until the display exists): the
// text between two line ends, with every "%n" as a line end.
int32_t wurdstr(const char *text) {
  char line[1024];
  size_t o = 0;
  line[o++] = '\n';
  for (const char *p = text ? text : ""; *p && o + 2 < sizeof line; ++p) {
    if (p[0] == '%' && p[1] == 'n') {
      line[o++] = '\n';
      ++p;
    } else {
      line[o++] = *p;
    }
  }
  line[o++] = '\n';
  return write(2, line, o) == static_cast<ssize_t>(o) ? 0 : 1;
}

int32_t vuinit(void) { return 0; }
int32_t vuterm(void) { return 0; }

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
int32_t vu_parse_xt(WYR_CALLBACK *) { return 0; }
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
