// The asynchronous host-task block (`WZHTGCB`, word 7 of the extension
// block): its making, the lookup and discarding of host task and
// transaction records, the end of a host task as the child check reports it
// (childExit), and the clean-up of a deleted task's records (wzclnwt).
#include <unistd.h>

#include <cstring>

#include "base_gcb.h"
#include "children_internal.h"
#include "tasks_services.h"
#include "util_strings.h"

namespace zyn::children {

namespace {

constexpr int kHostTaskWord = 7;

void **block_word() {
  GCB *g = v_global_gcb_anchor;
  return g && g->extension_block ? &g->extension_block->word[kHostTaskWord] : nullptr;
}

bool same_name(const char *a, int32_t alen, const char *b, int32_t blen, bool caseless) {
  if (caseless) return alen == blen && wzbcup(a, b, alen) == 0;
  return wzbcomp(a, alen, b, blen, ' ') == 0;
}

constexpr int32_t kCopiedName = 256;

bool on_list(WZHTGCB *b, const HostTask *t) {
  for (HostTask *u = b->tasks; u; u = u->next)
    if (u == t) return true;
  return false;
}

// True while `reb` is still one of the REBs its making task holds.
bool reb_alive(TCB *maker, REB *reb) {
  TaskInfo info{};
  if (!maker || !reb || wtinfo(maker, &info) != 0) return false;
  for (REB *r = vtrnext(maker, nullptr); r; r = vtrnext(maker, r))
    if (r == reb) return true;
  return false;
}

}  // namespace

WZHTGCB *existing_host_block() {
  void **word = block_word();
  return word ? static_cast<WZHTGCB *>(*word) : nullptr;
}

WZHTGCB *host_block() {
  void **word = block_word();
  if (!word) return nullptr;
  if (!*word) {
    // Process-wide: it comes from the process's pool, never from the pool
    // of the REB that happened to use it first.
    MemoryPool *pool = lasting_pool();
    auto *b = pool ? static_cast<WZHTGCB *>(vmalloc_handler(pool, sizeof(WZHTGCB), WM_ZERO)) : nullptr;
    if (!b) return nullptr;
    wtsini(&b->semaphore);
    *word = b;
  }
  return static_cast<WZHTGCB *>(*word);
}

void block_get(WZHTGCB *b, bool exclusive) { vtsgt(&b->semaphore, exclusive ? SEM_EXCLUSIVE : SEM_SHARED); }
void block_free(WZHTGCB *b) { vtsfr(&b->semaphore); }

void discard_task(WZHTGCB *b, HostTask *t) {
  for (HostTask **at = &b->tasks; *at; at = &(*at)->next)
    if (*at == t) {
      *at = t->next;
      break;
    }
  if (t->output >= 0) close(t->output);
  release_spool(t->spool);
  // A child whose end has not been seen is still to be reaped: with its
  // notify record gone, only the child check's abandoned list remembers it.
  if (end_unseen(t)) abandon_child(t->pid);
  if (t->completion) wzfrcgt(t->completion);
  free_block(t->name);
  free_block(t->variable);
  free_block(t);
}

void discard_transaction(WZHTGCB *b, Transaction *x) {
  for (Transaction **at = &b->transactions; *at; at = &(*at)->next)
    if (*at == x) {
      *at = x->next;
      break;
    }
  free_block(x->name);
  free_block(x->kind);
  free_block(x->second);
  free_block(x);
}

HostTask *find_task(WZHTGCB *b, const char *name, int32_t length, bool caseless) {
  for (HostTask *t = b->tasks; t; t = t->next)
    if (same_name(t->name, t->name_length, name, length, caseless)) return t;
  return nullptr;
}

Transaction *find_transaction(WZHTGCB *b, const char *name, int32_t length, bool caseless) {
  for (Transaction *x = b->transactions; x; x = x->next)
    if (same_name(x->name, x->name_length, name, length, caseless)) return x;
  return nullptr;
}

void settle_remote_transactions(WZHTGCB *b) {
  for (Transaction *x = b->transactions; x; x = x->next)
    if ((x->state == kTransRemoteBoth || x->state == kTransRemoteNoSecond) && x->completion.posted)
      x->state = kTransEnded;
}

void childExit(void) {
  WZHTGCB *b = existing_host_block();
  if (!b) return;
  // Writing the log, setting a variable or taking the semaphore may let other
  // tasks run, and they may unlink records: each ended task is looked for
  // from the head again, and it is no longer "running" once handled.
  for (;;) {
    HostTask *t = b->tasks;
    while (t && !(t->state == kTaskRunning && t->completion && t->completion->posted)) t = t->next;
    if (!t) return;
    t->state = kTaskEnded;
    TaskInfo info{};
    if (t->owner_task && wtinfo(t->owner_task, &info) == 0) {
      if (t->variable && have_message_vector()) {
        char text[24];
        const int32_t n = decimal_text(t->completion->code, text, sizeof text);
        set_variable(t->scope, t->variable, t->variable_length, text, n);
      }
      // The output is copied in the caller's REB only while that REB lives.
      if ((t->spool || t->output >= 0) && reb_alive(t->reb_owner, t->reb)) {
        // The record may be discarded while the lines are written: the copy
        // works on its own name and on the spool or descriptor it takes.
        char name[kCopiedName];
        const int32_t n = t->name_length < kCopiedName - 1 ? t->name_length : kCopiedName - 1;
        memcpy(name, t->name, static_cast<size_t>(n));
        name[n] = '\0';
        if (OutputSpool *spool = t->spool) {
          t->spool = nullptr;
          copy_spool(t->reb, name, spool);
        } else {
          int32_t fd = t->output;
          t->output = -1;
          hzcwlog(t->reb, name, n, &fd, 0);
        }
      }
    }
    // Output nobody will copy is not kept for the record's remaining life.
    if (on_list(b, t) && t->spool) {
      OutputSpool *spool = t->spool;
      t->spool = nullptr;
      release_spool(spool);
    }
    if (on_list(b, t) && t->free_when_done == 1) {
      block_get(b, true);
      if (on_list(b, t)) discard_task(b, t);
      block_free(b);
    }
  }
}

}  // namespace zyn::children

using namespace zyn::children;

extern "C" {

int32_t wzfrabgt(void *block) {
  free_block(block);
  return 0;
}

int32_t wzclnwt(int64_t owner) {
  if (WZHTGCB *b = existing_host_block()) {
    block_get(b, true);
    for (HostTask *t = b->tasks, *next; t; t = next) {
      next = t->next;
      if (t->owner_key != owner) continue;
      // Its owner is gone and nobody will wait for it or read its output:
      // the child is ended here and reaped by the child check.
      if (end_unseen(t)) kill_task_group(t->pid, 1.0);
      discard_task(b, t);
    }
    for (Transaction *x = b->transactions, *next; x; x = next) {
      next = x->next;
      if (x->owner_key == owner) discard_transaction(b, x);
    }
    block_free(b);
  }
  hzclnwt(owner);
  return 0;
}

}  // extern "C"
