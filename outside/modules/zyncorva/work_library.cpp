// ZYNCORVA's work library and its library-name lookup.
#include "work_library.h"

#include <cstring>
#include <string>

#include "action_lines.h"
#include "libio_libraries.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tasks_services.h"

namespace zyn::zyncorva {

namespace {

LibraryNameEntry g_work{};
bool g_keep_work = false;  // the action "keepwork"

int32_t lookup_library_name(void *query) {
  auto *q = static_cast<MemberRef *>(query);
  if (!q || !g_work.pdi || q->entry.pdi != g_work.pdi || q->entry.owner != g_work.owner) return 1;
  memcpy(q->entry.lib_name, g_work.lib_name, 8);
  return 0;
}

}  // namespace

bool assign_work_library(ActionLog log) {
  char *value = nullptr;
  int32_t length = 0;
  uint32_t source = 0;
  const char *location = "/tmp";
  int32_t location_length = 4;
  if (wyrcgef("WORK", 4, 0, 0, WYR_GET_MEMORY, &value, &length, &source, nullptr) == 0 && value && length > 0) {
    location = value;
    location_length = length;
  }
  memcpy(g_work.lib_name, "WORK    ", 8);
  g_work.owner = wtselfo();
  uint32_t flags = LASGN_WORK;
  const char *path = location;
  int32_t path_length = location_length;
  const std::string shown(location, static_cast<size_t>(location_length));
  const int32_t rc = wclasgn(&g_work, "ZYNE7   ", &path, &path_length, nullptr, &flags);
  if (value) wyrfree(nullptr, value);
  if (rc >= 0) return true;
  action_failed(log, "could not assign its work library in " + shown, rc);
  g_work.pdi = nullptr;
  return false;
}

void release_work_library() {
  if (!g_work.pdi) return;
  // WORKTERM is the main image's option: on unless the action "keepwork"
  // turned it off. Kept, WORK stays assigned to the end, where library I/O
  // stamps its directory for the sweeper and lets its lock file go.
  double term = 1;
  if (wyrnget("WORKTERM", 8, 0, 0, 0, &term, nullptr) < 0) term = 1;
  if (g_keep_work || term == 0) return;
  wclrset(&g_work, 4);
  wcldasn(&g_work);
  g_work = LibraryNameEntry{};
}

bool run_work_action(const char *what) {
  if (strcmp(what, "keepwork") != 0) return false;
  g_keep_work = true;
  return true;
}

void library_lookup_slot(void **slots) { slots[kMvLibraryNameLookup] = reinterpret_cast<void *>(&lookup_library_name); }

}  // namespace zyn::zyncorva
