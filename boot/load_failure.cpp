// What an operator reads when the main image cannot be loaded: after
// "Unable to load ... <name>", where the supervisor looked for it (the
// folders PATH names, in order) or which file it found and could not load.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "images_internal.h"
#include "options_message_vector.h"
#include "rc_image.h"

using namespace zyn::boot;

namespace {

constexpr size_t kLineRoom = 2048;  // a longer list of folders is cut with "..."

void log_reb(void *reb, const char *line) {
  MessageVector *mv = gcb()->message_vector;
  if (mv && mv->slot[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(reb, "%s%n", line);
}

// The name as the search looks for it: lower case, blanks dropped.
void searched_name(const char *name8, char (&out)[9]) {
  size_t n = 0;
  for (; n < 8 && name8[n] != '\0' && name8[n] != ' '; ++n)
    out[n] = static_cast<char>(tolower(static_cast<unsigned char>(name8[n])));
  out[n] = '\0';
}

}  // namespace

extern "C" void vaexplain_load_failure(void *reb, const char *name8, int32_t code) {
  char name[9];
  searched_name(name8, name);
  char line[kLineRoom];
  int32_t found_length = 0;
  int32_t search_code = 0;
  const char *found = hipath(name, &found_length, nullptr, LOAD_ANY_COMPONENT, &search_code);
  if (found) {
    snprintf(line, sizeof line,
             "  \"%.*s\" was found but could not be loaded as a module (code %X); the lines above say why.",
             static_cast<int>(found_length), found, static_cast<unsigned>(code));
    log_reb(reb, line);
    return;
  }
  size_t o = static_cast<size_t>(
      snprintf(line, sizeof line, "  No file \"%s\" in the module folders that PATH names:", name));
  bool any = false;
  for (const ModulePath *p = images() ? images()->paths : nullptr; p && o < sizeof line; p = p->next) {
    any = true;
    const int n = snprintf(line + o, sizeof line - o, " \"%.*s\"", static_cast<int>(p->length), p->text);
    if (n < 0 || o + static_cast<size_t>(n) >= sizeof line - 4) {
      memcpy(line + (sizeof line - 5), " ...", 5);
      o = sizeof line;
      break;
    }
    o += static_cast<size_t>(n);
  }
  if (!any) snprintf(line + o, sizeof line - o, " none (PATH is empty).");
  log_reb(reb, line);
}
