// Option, message and return-code entry points the start-up already calls;
// listed in include/pending.h until those services are built. The message
// vector gets the least it needs: log lines go straight to standard error.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "gcb.h"
#include "message_vector.h"
#include "option_services.h"

namespace {

// Formats one log line: "%n" is a new line, everything else is printf's.
// The text is cut at 511 characters, as the real log writer does.
void write_line(const char *format, va_list args) {
  char pattern[512];
  size_t o = 0;
  for (const char *p = format; *p && o + 2 < sizeof pattern; ++p) {
    if (p[0] == '%' && p[1] == 'n') {
      pattern[o++] = '\n';
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      pattern[o++] = '%';
      pattern[o++] = '%';
      ++p;
    } else {
      pattern[o++] = *p;
    }
  }
  pattern[o] = '\0';
  char line[512];
  int n = vsnprintf(line, sizeof line, pattern, args);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  if (len > 0 && write(2, line, len) < 0) return;
}

void log_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_line(format, args);
  va_end(args);
}

void reb_log_line(void *, const char *format, ...) {
  va_list args;
  va_start(args, format);
  write_line(format, args);
  va_end(args);
}

// Built-in texts of message set 14 for the time before message files exist.
const char *builtin_set14(int32_t number) {
  switch (number) {
    case 1: return "UNABLE TO OBTAIN MEMORY";
    case 25: return "UNABLE TO OPEN/READ MESSAGE FILE USING THE -MSG PATHS";
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t vyinitbc(void) {
  GCB *gcb = v_global_gcb_anchor;
  if (!gcb || !gcb->message_vector) return 0;
  void **slot = gcb->message_vector->slot;
  if (!slot[kMvLog]) slot[kMvLog] = reinterpret_cast<void *>(&log_line);
  if (!slot[kMvRebLog]) slot[kMvRebLog] = reinterpret_cast<void *>(&reb_log_line);
  if (!slot[kMvConsole]) slot[kMvConsole] = reinterpret_cast<void *>(&log_line);
  return 0;
}
int32_t vyinit(int32_t) { return 0; }
int32_t vyinitad(void) { return 0; }
int32_t vynoterm(void) { return 0; }
int32_t vypsync(void) { return 0; }
int32_t vyterm(void) { return 0; }
int32_t vyrterm(void) { return 0; }
int32_t hyrcfg(int32_t, char **) { return 0; }
int32_t hyr_verbose(void) { return 0; }
void *vyr_create_core_msg(void) { return nullptr; }
int32_t wrinit(void) { return 0; }
int32_t wrterm(void) { return 0; }
int32_t wkinit(void) { return 0; }
int32_t wkterm(void) { return 0; }

// No message file is open yet: only the built-in texts of set 14 exist.
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *) {
  const char *builtin = set == 14 ? builtin_set14(number) : nullptr;
  if (!builtin || !text || !*text || !length || *length <= 0) return static_cast<int32_t>(0x80007019u);
  size_t n = strlen(builtin);
  if (n > static_cast<size_t>(*length)) n = static_cast<size_t>(*length);
  memcpy(*text, builtin, n);
  *length = static_cast<int32_t>(n);
  return 0;
}

// A line on the terminal (standard error until the display exists).
int32_t wurdstr(const char *text) {
  char line[512];
  int n = snprintf(line, sizeof line, "\n%s\n", text ? text : "");
  if (n < 0) return 1;
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  return write(2, line, len) == static_cast<ssize_t>(len) ? 0 : 1;
}

// Until the crash path exists, a fatal error ends the process with the
// crash exit code.
void wynever(int32_t code, const char *module, const char *text) {
  fprintf(stderr, "FATAL ERROR: WRCODE=%08lx, MODULE='%s': %s\n", static_cast<unsigned long>(static_cast<uint32_t>(code)),
          module ? module : "", text ? text : "");
  fflush(stderr);
  _exit(5);
}

int32_t wyrcget(const char *, int32_t, int32_t, int32_t, int32_t, char **, int32_t *, void *) {
  return static_cast<int32_t>(0x80006002u);
}
int32_t wyrfree(int32_t, char *) { return 0; }
int32_t wyrnget(const char *, int32_t, int32_t, int32_t, int32_t, double *, void *) {
  return static_cast<int32_t>(0x80006002u);
}
int32_t vuinit(void) { return 0; }
int32_t vuterm(void) { return 0; }
}
