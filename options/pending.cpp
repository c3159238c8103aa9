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

namespace {

// Built-in texts of message set 14 for the time before message files exist.
const char *builtin_set14(int32_t number) {
  switch (number) {
    case 1: return "UNABLE TO OBTAIN MEMORY";
    case 25: return "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS";
    case MSG_BAD_FREE_FOREIGN: return "ELEMENT BEING FREED DOES NOT BELONG IN POOL";
    case MSG_BAD_FREE_OVERLAP: return "ELEMENT BEING FREED CAUSES MEMORY OVERLAP";
    case MSG_OPTION_NEEDS_VALUE: return "%1zOPTION %s REQUIRES AN ARGUMENT";
    case MSG_OPTION_UNKNOWN: return "%1zUNRECOGNIZED ZYN OPTION NAME, %s";
    case MSG_OPTION_BAD_VALUE: return "%1zINVALID OPTION VALUE, %s FOR ZYN OPTION %s";
    case MSG_OPTION_TOO_LONG: return "%1zOPTION VALUE FOR ZYN OPTION %s MUST CONTAIN FEWER THAN %d CHARACTERS";
    case MSG_OPTION_PARENTHESES: return "%1zOPTION VALUE FOR ZYN OPTION %s MUST BEGIN AND END WITH PARENTHESIS";
    case MSG_OPTION_RANGE: return "%1zOPTION VALUE FOR ZYN OPTION %s MUST BE BETWEEN %d AND %d";
    case MSG_OPTION_QUOTE: return "%1zOPTION VALUE %8s MUST BEGIN AND END WITH A QUOTE";
    case MSG_OPTION_ERROR: return "%1zUNKNOWN OPTION ERROR";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t wkinit(void) { return 0; }
int32_t wkterm(void) { return 0; }

// No message file is open yet: only the built-in texts of set 14 exist.
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *) {
  const char *builtin = set == 14 ? builtin_set14(number) : nullptr;
  if (!builtin || !text || !*text || !length || *length <= 0) return RC_START_MSGFILE;
  size_t n = strlen(builtin);
  if (n > static_cast<size_t>(*length)) n = static_cast<size_t>(*length);
  memcpy(*text, builtin, n);
  *length = static_cast<int32_t>(n);
  return 0;
}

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
int32_t vkmsg(WYR_CALLBACK *) { return 0; }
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
// The message-file service's task end: nothing kept per task yet.
extern "C" {
int32_t wktterm(void *) { return 0; }
}
