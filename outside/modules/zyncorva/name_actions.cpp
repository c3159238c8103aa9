// ZYNCORVA's action "names": the logical names it sees, as a module walks
// them with wxnext and wxnextr through the supervisor's vector. The device
// and the bag's buffering flags are read from the entry in the list of the
// REB wxnext names, as the records of extio_names.h lay them out.
#include <cstdio>
#include <cstring>

#include "action_lines.h"
#include "extio_hostbag.h"
#include "extio_names.h"
#include "name_actions.h"
#include "options_services.h"
#include "rc_extio.h"
#include "tasks_services.h"

namespace zyn::zyncorva {
namespace {

const LogicalName *entry_of(REB *reb, const char *name) {
  const auto *a = reb ? static_cast<const XioAnchor *>(reb->builtin_slots[kRebSlotExternal]) : nullptr;
  for (const LogicalName *e = a ? a->names : nullptr; e; e = e->next)
    if (memcmp(e->name, name, 8) == 0) return e;
  return nullptr;
}

}  // namespace

bool run_name_action(const char *what, void (*log)(const char *format, ...)) {
  if (strcmp(what, "streams") == 0) {
    static const char *const kStreams[] = {"SYSIN", "LOG", "PRINT"};
    for (const char *option : kStreams) {
      char value[1024];
      char *text = value;
      int32_t length = sizeof value;
      if (wyrcget(option, static_cast<int32_t>(strlen(option)), 0, 0, 0, &text, &length, nullptr) < 0) length = 0;
      char line[1100];
      snprintf(line, sizeof line, "NOTE: ZYNCORVA option=%s value=%.*s.", option, static_cast<int>(length), text);
      log("%s%n", line);
    }
    return true;
  }
  if (strcmp(what, "names") != 0) return false;
  void *cursor = nullptr;
  REB *reb = wtrcgov(reinterpret_cast<void *>(1));
  for (int lines = 0; lines < 1000; ++lines) {
    char name[9] = {};
    char *path = nullptr;
    int32_t length = 0;
    const int32_t rc = wxnext(&cursor, name, &reb, &path, &length);
    if (rc == RC_XIO_END_OF_LIST) break;
    if (rc != 0 && rc != RC_XIO_GENERATED_NAME) {
      action_failed(log, "could not walk the logical names with wxnext", rc);
      wxnextr(cursor);
      return true;
    }
    const LogicalName *e = entry_of(reb, name);
    const auto *bag = e ? static_cast<const HostBag *>(e->hostbag) : nullptr;
    char line[1200];
    snprintf(line, sizeof line, "NOTE: ZYNCORVA name=%s rc=%d device=%d bflags=%x path=%.*s.", name, rc,
             e ? e->device : -1, bag ? bag->bflags : 0u, static_cast<int>(length), path ? path : "");
    log("%s%n", line);
  }
  return true;
}

}  // namespace zyn::zyncorva
