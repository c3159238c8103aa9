// Stand-in for the display-driver modules (the X toolkit family ZYNMOTIF,
// the batch display QUBLAR, ZYNTEMBA and ZYNTOL, the KESTREL family ZYNTAM,
// QUBEN, ZYNTIK and QUBENF): one source built once per module, the module
// name and destinations given by the build. The component entry exports a
// vector at the module's destinations whose slots (`ddstart`, called at slot 1) answer 0;
// the module of destination 8 also puts its request, sound and end routines
// into the display block.
//
// The request routine answers from the reply script that ZYN_DISPLAY_REPLIES
// names, one line a request (a choice number for kind 0, else the reply
// text), and answers 0x8000480E when the script is missing or used up.
// Every start, request, bell and end is appended to the file that
// ZYN_DISPLAY_RECORD names (when set), so that a test sees what was asked.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module_standin.h"
#include "options_display.h"
#include "rc_display.h"

#ifndef ZYN_DRIVER_NAME
#error "the build names the module"
#endif

namespace {

constexpr int64_t kDestinations[] = {ZYN_DRIVER_DESTINATIONS};
constexpr int kSlots = 4;
constexpr int64_t kRequestDestination = 8;

void *g_vector[3 + kSlots];
int g_replies_used = 0;

void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...) {
  const char *path = getenv("ZYN_DISPLAY_RECORD");
  if (!path) return;
  FILE *f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

// The next line of the reply script, without its newline; false when there
// is none.
bool next_reply(char *line, size_t size) {
  const char *path = getenv("ZYN_DISPLAY_REPLIES");
  FILE *f = path ? fopen(path, "r") : nullptr;
  if (!f) return false;
  bool found = false;
  for (int k = 0; k <= g_replies_used && fgets(line, static_cast<int>(size), f); ++k) found = k == g_replies_used;
  fclose(f);
  if (!found) return false;
  ++g_replies_used;
  line[strcspn(line, "\n")] = '\0';
  return true;
}

int32_t request(int32_t kind, const char *text, const char *second, char *reply, int32_t *result, int32_t size) {
  record("request %s kind=%d text=%s second=%s size=%d", ZYN_DRIVER_NAME, kind, text ? text : "(null)",
         second ? second : "(null)", size);
  char line[256];
  if (!next_reply(line, sizeof line)) return RC_NO_REPLY;
  if (kind == 0) {
    *result = atoi(line);
    return 0;
  }
  const auto length = static_cast<int32_t>(strlen(line));
  const int32_t copied = length < size ? length : (size > 0 ? size : 0);
  if (reply && copied > 0) memcpy(reply, line, static_cast<size_t>(copied));
  *result = kind == 1 || kind == 2 ? 0 : copied;
  return 0;
}

int32_t sound(int32_t first, int32_t second) {
  record("sound %s %d %d", ZYN_DRIVER_NAME, first, second);
  return 0;
}

int32_t end() {
  record("end %s", ZYN_DRIVER_NAME);
  return 0;
}

int32_t ddstart(void) { return 0; }

int32_t enter(void *, void *) {
  for (int s = 0; s < kSlots; ++s) g_vector[3 + s] = reinterpret_cast<void *>(&ddstart);
  int32_t rc = 0;
  for (int64_t d : kDestinations) {
    record("start %s %d", ZYN_DRIVER_NAME, static_cast<int>(d));
    if (int32_t r = hiexprt(d, g_vector, static_cast<PIDB *>(v_global_pidb_anchor))) rc = r;
    if (d != kRequestDestination) continue;
    if (DisplayBlock *block = v_global_gcb_anchor->display_block) {
      block->request = request;
      block->sound = sound;
      block->end = end;
    }
  }
  return rc;
}

}  // namespace

ZYN_MODULE_EXPORT const ComponentDescriptor ZYN_DRIVER_PCN = zyn_component(ZYN_DRIVER_PADDED, &enter, 1);
ZYN_STANDIN_COMPONENTS(ZYN_DRIVER_PCN);
