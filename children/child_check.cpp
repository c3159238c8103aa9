// Following children to their end: the list of child notify records
// (`asyncNotifies`), the SIGCHLD routine the kernel's signal thread runs, and
// the child check the event task runs when that routine has raised the flag.
#include <pthread.h>

#include <csignal>

#include "base_gcb.h"
#include "children_internal.h"
#include "kernelhelp.h"
#include "memory_pool.h"
#include "options_display.h"
#include "rc_common.h"
#include "tasks_services.h"

namespace zyn::children {

namespace {

// Newest first. Touched only by supervisor tasks, one at a time.
ChildNotify *asyncNotifies = nullptr;
// Set by the first start that names a handler, never cleared.
ChildHandler sigChldHandler = nullptr;

}  // namespace

ChildHandler child_handler() { return sigChldHandler; }

namespace {
bool routine_installed = false;
}  // namespace

void ensure_sigchld_routine() {
  if (!routine_installed) setChldHandler(nullptr);
}

bool sigchld_routine_installed() { return routine_installed; }

void free_notify(ChildNotify *record) {
  if (record) vmfree_handler(static_cast<MemoryPool *>(record->pool), record, sizeof *record, 0);
}

}  // namespace zyn::children

using namespace zyn::children;

extern "C" {

int32_t setChldHandler(ChildHandler handler) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  tktConfigureSignals(htsigcld, TK_SIGNALS_SIGCHLD_ROUTINE);
  routine_installed = true;
  if (handler) sigChldHandler = handler;
  return 0;
}

void htsigcld(void) {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block) return;
  __atomic_store_n(&g->task_block->child_check, 1, __ATOMIC_SEQ_CST);
  htwidle();
}

int32_t hzcompgt(ECB **event, ChildNotify **record) {
  MemoryPool *pool = lasting_pool();
  auto *r = pool ? static_cast<ChildNotify *>(vmalloc_handler(pool, sizeof(ChildNotify), WM_ZERO)) : nullptr;
  if (!r) return RC_NOMEM;
  r->pool = pool;
  wtgclr(&r->event);
  *record = r;
  if (event) *event = &r->event;
  return 0;
}

int32_t hzaddcgt(ChildNotify *record, int32_t *pid) {
  record->pid = *pid;
  record->next = asyncNotifies;
  asyncNotifies = record;
  return 0;
}

int32_t hzfrcgt(void *block, ECB *event) {
  free_block(block);
  if (!event) return 0;
  for (ChildNotify **at = &asyncNotifies; *at; at = &(*at)->next) {
    if (&(*at)->event != event) continue;
    ChildNotify *r = *at;
    *at = r->next;
    free_notify(r);
    break;
  }
  return 0;
}

int32_t wzfrcgt(ECB *event) { return hzfrcgt(nullptr, event); }

void hzchkcld(void) {
  // A post is a dispatch point: the task it wakes may free records of the
  // list, so no record is held across it and the search starts again.
  for (bool posted = true; posted;) {
    posted = false;
    for (ChildNotify *r = asyncNotifies; r; r = r->next) {
      // Posted once: a later answer about the same id would be another child's.
      if (r->event.posted || r->pid == 0 || r->pid == -1) continue;
      int32_t status = 0;
      if (BKT_pid_status(r->pid, &status) != TK_PID_ENDED) continue;
      // The kernel forgets a child once told; a task waiting for the same
      // child takes its status on the waitTable pass below and tells it then.
      if (!waits_for(r->pid)) BKT_cancel_pid(r->pid);
      wtgpost(&r->event, end_code(status));
      posted = true;
      break;
    }
  }
  post_ended_waits();
  reap_abandoned();
  vuchkvyb();
  if (sigChldHandler) sigChldHandler();
}

}  // extern "C"
