// Start and stop of HTTP publishing, the module zynwebp at destination 20.
// The destination is bound by name on every start and stop (the module
// file must exist); the module is loaded by the first call through its
// stubs and keeps its run state in word 17 of the extension block.
#include "boot_communications.h"
#include "base_gcb.h"
#include "boot_images.h"
#include "options_message_vector.h"
#include "tasks_tcb.h"

extern "C" {
int32_t wqhstrt_DEST_20_2(void *argument);
int32_t wqhstop_DEST_20_3(void);
}

namespace {

constexpr char kHttpModule[] = "zynwebp ";

// A line in the log of the main task's REB (message-vector slot 26).
void http_log_line(const char *text) {
  GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g->message_vector;
  if (!mv || !mv->slot[kMvRebLog]) return;
  TaskManagerBlock *tb = g->task_block;
  void *reb = tb && tb->main_task ? tb->main_task->current_reb : nullptr;
  reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(reb, "%s", text);
}

bool http_running() {
  ExtensionBlock *x = v_global_gcb_anchor->extension_block;
  return x && x->word[kHttpRunStateWord];
}

}  // namespace

extern "C" {

int32_t httpStart(void *argument) {
  int32_t rc = wiinstl(kHttpDestination, kHttpModule, 1);
  if (rc != 0) {
    http_log_line("Could not export HTTP publishing services.");
    return rc;
  }
  rc = wqhstrt_DEST_20_2(argument);
  if (rc != 0) {
    http_log_line("Could not start HTTP services.");
    return rc;
  }
  return 0;
}

int32_t vtihttp(void) {
  TaskManagerBlock *tb = v_global_gcb_anchor->task_block;
  return httpStart(tb ? tb->kernel_task : nullptr);
}

int32_t httpStop(void) {
  if (!http_running()) return 0;
  int32_t rc = wiinstl(kHttpDestination, kHttpModule, 1);
  if (rc != 0) return rc;
  wqhstop_DEST_20_3();
  return 0;
}

}  // extern "C"
