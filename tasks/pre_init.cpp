// The task manager's pre-initialiser, run before any task exists: the static
// TCB becomes the running MAIN task with the block's defaults, the debug
// monitor is started, MAIN gets the REB "HOST" built in the block's own
// storage, and the message cache is laid out empty.
#include "base_gcb.h"
#include "messages.h"
#include "options_services.h"
#include "tasks_attention.h"
#include "tasks_packets.h"
#include "tasks_services.h"
#include "vt_internal.h"

namespace {

constexpr int32_t kWorktaskStack = 0x20000;
constexpr int32_t kFdWaitBeforeMainImage = 0x8000;
constexpr int32_t kErrorReportLevel = 3;
constexpr int32_t kPreinitFlags = 0x100300;  // error report and traceback, ABORT TRACEBACK
constexpr int32_t kAbortRecover = 1;
constexpr int32_t kLinesPerPage = 25;

}  // namespace

extern "C" {

int32_t vtinitbc(void) {
  GCB *g = v_global_gcb_anchor;
  TaskManagerBlock *b = g->task_block;
  b->tcb_pool = nullptr;
  b->reb_pool = nullptr;
  b->work_pool = nullptr;
  b->run_flag = 1;
  zyn::tasks::scheduler_lock = nullptr;
  TCB *main = nullptr;
  int32_t rc = wtcreat(&main, "MAIN", 4, b->main_tcb, WTCREAT_GROUP_LEADER | WTCREAT_SYSTEM);
  if (rc != 0) wynever(rc, "vtinitbc", "Cannot Create Main task");
  main->state = TASK_RUNNING;
  main->task_pool = static_cast<MemoryPool *>(g->current_pool);
  b->main_task = b->current_task = b->previous_task = main;
  b->initialised = 1;
  b->worktask_stack = kWorktaskStack;
  b->fd_wait_default_mode = kFdWaitBeforeMainImage;
  b->error_report_level = kErrorReportLevel;
  b->flags |= kPreinitFlags;
  b->abort_action = kAbortRecover;
  b->cntlc_words[kCntlcEnd] = kCntlcEndAtStart;
  b->cntlc_bytes[kCntlcInitialResponse] = 'c';
  b->cntlc_bytes[kCntlcEndResponse] = 't';
  b->lines_per_page = kLinesPerPage;
  b->item_registry[0] = b->item_registry[1] = &b->item_registry[0];
  b->timer_accounting = 1;
  b->dispatch_mask = DISPATCH_NORMAL;
  g->running_tcb = main;
  g->use_array = main->use_array;
  g->current_task_cell = &main->current_task_cell;
  ht_add_serv_task_callback();
  htserv();
  // The REB "HOST" for MAIN, built in the block's storage for it under a
  // parent record made for the purpose, sharing that record's pool: MAIN's.
  if (b->host_reb_storage) {
    REB parent{};
    parent.pool = main->task_pool;
    parent.first_child = static_cast<REB *>(b->host_reb_storage);
    REB *host = nullptr;
    rc = wtrcrt(main, &parent, "HOST", 4, REB_SHARE_PARENT_POOL | REB_SUPPLIED_BLOCK, 0, 0, &host);
    if (rc != 0) wynever(rc, "vtinitbc", "Cannot Create Host reb");
    host->parent = host->tree_parent = host->first_child = host->next_sibling = nullptr;
    vtrcset(main, host, &rc);
  }
  b->flags |= TM_PREINIT;
  zyn::tasks::reset_message_cache(b->message_cache);
  return 0;
}

}  // extern "C"
