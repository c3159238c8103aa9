// wzkill: one named host task or transaction, or all of them, ended and
// discarded.
#include "children_internal.h"
#include "rc_common.h"
#include "tasks_services.h"

namespace {

constexpr int32_t kKillNoBlock = 147, kKillNothingThere = 162, kKillNameNotFound = 163, kCannotEnd = 175,
                  kNotRunning = 176;

int64_t kill_word(const void *p) { return reinterpret_cast<int64_t>(p); }

using namespace zyn::children;

bool on_list(WZHTGCB *b, Transaction *x) {
  for (Transaction *y = b->transactions; y; y = y->next)
    if (y == x) return true;
  return false;
}

// A remote-link transaction in state 3: its owner is told through the second
// event and answers by posting the completion event. The block's semaphore
// (held exclusively on entry and on return) is let go during the wait, so
// that the owner may use the services that take it.
void end_remote(WZHTGCB *b, Transaction *x) {
  x->waited_for = 1;
  wtgpost(x->second, 0);
  block_free(b);
  ECB *events[1] = {&x->completion};
  int32_t index = 0;
  wtgwait(&index, 1, 1, events);
  block_get(b, true);
  if (on_list(b, x)) discard_transaction(b, x);
}

}  // namespace

extern "C" int32_t wzkill(const char *name, int32_t name_length, double selector) {
  if (!have_message_vector()) return 0;
  WZHTGCB *b = host_block();
  if (!b) {
    log_message(kKillNoBlock);
    return RC_NOMEM;
  }
  if (!b->tasks && !b->transactions) {
    log_message(kKillNothingThere);
    return kKillNothingThere;
  }
  const int32_t n = name_length > 0 ? name_length : 0;
  int32_t result = 0;
  block_get(b, true);
  if (name) {
    if (HostTask *t = find_task(b, name, n, true)) {
      if (t->state == kTaskRunning) kill_task_group(t->pid, selector);
      discard_task(b, t);
    } else {
      settle_remote_transactions(b);
      if (Transaction *x = find_transaction(b, name, n, true)) {
        if (x->state == kTransRemoteBoth) {
          end_remote(b, x);
        } else {
          log_message(kCannotEnd, x->name_length, kill_word(x->name));
          result = kCannotEnd;
        }
      } else {
        log_message(kKillNameNotFound, n, kill_word(name));
      }
    }
  } else {
    while (HostTask *t = b->tasks) {
      if (t->state == kTaskRunning)
        kill_task_group(t->pid, selector);
      else
        log_message(kNotRunning, t->name_length, kill_word(t->name));
      discard_task(b, t);
    }
    // Each wait lets the semaphore go, so the list is searched afresh after it.
    for (;;) {
      Transaction *x = b->transactions;
      while (x && x->state != kTransRemoteBoth) x = x->next;
      if (!x) break;
      end_remote(b, x);
    }
    for (Transaction *x = b->transactions; x; x = x->next) log_message(kCannotEnd, x->name_length, kill_word(x->name));
  }
  block_free(b);
  return result;
}
