// Option, message, display and neighbouring entry points that the start-up
// and the output services already call; listed in include/pending.h until
// those services are built.
#include <cstring>
#include <unistd.h>

#include "gcb.h"
#include "message_vector.h"
#include "neighbours.h"
#include "option_services.h"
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
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t vyrterm(void) { return 0; }
int32_t hyrcfg(int32_t, char **) { return 0; }
int32_t hyr_verbose(void) { return 0; }
void *vyr_create_core_msg(void) { return nullptr; }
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

int32_t wyrcget(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, void *) {
  return RC_OPTION_UNKNOWN;
}
int32_t wyrfree(int32_t, char *) { return 0; }
int32_t wyrnget(const char *, int32_t, int32_t, int32_t, int32_t, double *, void *) {
  return RC_OPTION_UNKNOWN;
}
int32_t vuinit(void) { return 0; }
int32_t vuterm(void) { return 0; }

// Host option post-initialiser: nothing to adjust until host options exist.
int32_t hyinitad(void) { return 0; }

}
