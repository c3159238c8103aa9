// The demand loader: what a call into an unserved destination runs. hidmand
// (boot/stubs/hidmand_<processor>.S) keeps the caller's arguments and hands
// the call tag here; vvidlod loads and starts the module bound to the
// destination, or ends the calling task when it cannot.
#include <cstring>

#include "images_internal.h"
#include "options_services.h"
#include "rc_tasks.h"
#include "tasks_services.h"

using namespace zyn::boot;

namespace {

constexpr int32_t kLoadFailureSignal = 16;

// The record that task signal 16 carries (40 bytes).
struct LoadFailureRecord {
  int32_t signal;
  int32_t length;
  void *task;
  int32_t code;
  int32_t code_again;
  int32_t destination;
  int32_t reserved;
  char module[8];
};
static_assert(sizeof(LoadFailureRecord) == 40);

// Ends the task the call was made for; the caller never gets control back.
[[noreturn]] void end_task(void *task, int32_t code, int32_t d) {
  LoadFailureRecord record{kLoadFailureSignal, sizeof(LoadFailureRecord), task, code, code, d, 0, {}};
  memcpy(record.module, gcb()->dest_names[d], 8);
  wtsignl(task, kLoadFailureSignal, &record, nullptr);
  wtdelet(task, code, 0);
  // A task that cannot be ended must not return into the demand loader,
  // which would call again into the same unserved destination.
  wynever(code, "VVIDLOD", "TASK NOT ENDED");
}

}  // namespace

extern "C" {

int32_t vvidlod(int32_t d, const char *caller) {
  void *task = current_task();
  const char *name = gcb()->dest_names[d];
  if (name[0] == 0) {
    console_line("ERROR:  BRIDGE FAILURE CALLING %s.", caller ? caller : "UNKNOWN");
    console_line("ERROR:  SUBSYSTEM %d NOT INSTALLED.", d);
    end_task(task, RC_TASK_SUBSYSTEM_MISSING, d);
  }
  void *use_out = nullptr;
  int32_t rc = wiloadv(&use_out, name, 256, 1, d, task);
  if (rc != 0) {
    console_line("ERROR:  BRIDGE FAILURE CALLING %s.", caller ? caller : "UNKNOWN");
    console_line("ERROR:  UNABLE TO LOAD %8.8s FOR SUBSYSTEM %d.", name, d);
    end_task(task, rc, d);
  }
  auto *use = static_cast<ImageUse *>(use_out);
  use->destination = d;
  PIDB *image = use->image;
  image->flags |= PIDB_ENTERED;
  if (image->entry) image->entry(nullptr, nullptr);
  return 0;
}

void *vi_demand_load(uint32_t tag) {
  uint32_t d = vi_tag_destination(tag);
  uint32_t s = vi_tag_slot(tag);
  // A tag no stub makes: nothing to load, and no slot to continue into.
  if (d >= static_cast<uint32_t>(kDestinations)) end_task(current_task(), RC_TASK_SUBSYSTEM_MISSING, 0);
  vvidlod(static_cast<int32_t>(d), nullptr);
  void **slot0 = static_cast<void **>(gcb()->dest_table[d]);
  // The entry ran but left the destination unserved, or the slot lies past
  // what the demand-load vector covers: the call cannot be completed.
  if (destination_unserved(static_cast<int32_t>(d)) || !slot0[s]) {
    console_line("ERROR:  BRIDGE FAILURE CALLING %s.", "UNKNOWN");
    console_line("ERROR:  SUBSYSTEM %d NOT INSTALLED.", static_cast<int32_t>(d));
    end_task(current_task(), RC_TASK_SUBSYSTEM_MISSING, static_cast<int32_t>(d));
  }
  return slot0[s];
}

}  // extern "C"
