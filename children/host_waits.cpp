// wzwtfor: a task waits for some or all of the named host tasks and
// transactions, with an optional time limit, and the ended ones it named are
// reaped afterwards.
#include <cstring>

#include "base_gcb.h"
#include "children_internal.h"
#include "rc_common.h"
#include "rc_util.h"
#include "tasks_services.h"

namespace {

// Only kWaitAny is tested for, so any other mode waits for all.
constexpr int32_t kWaitAll = 0, kWaitAny = 1;
constexpr int32_t kTimerNotStarted = 1;
constexpr int32_t kTimerMode = 2;

int64_t wait_word(const void *p) { return reinterpret_cast<int64_t>(p); }

TaskManagerBlock *task_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->task_block : nullptr;
}

// The running task's timer, stopped when it is still pending.
void stop_timer() {
  // The timer's event lives in wzwtfor's stack frame, so a timer left pending could post into a
  // frame that is gone.
  if (TaskManagerBlock *b = task_block(); b && b->current_task && b->current_task->timer_armed)
    vttunlk(b->current_task);
}

}  // namespace

using namespace zyn::children;

// Collects the completion events of the named work still under way, waits on them, then searches
// the names again to discard what has ended. An unknown name is logged and sets the result, but
// the other names are still waited for; a time limit or timer failure replaces that result.
extern "C" int32_t wzwtfor(void *context, int32_t mode, int32_t count, WaitItem *items, double seconds) {
  WZHTGCB *b = host_block();
  if (!b) return RC_NOMEM;
  if (!b->tasks && !b->transactions) {
    log_line(context, "NOTE: There are no active tasks/transactions.");
    return WZ_NOTHING_TO_WAIT_FOR;
  }
  // Only the low 16 bits count: 65537 gives 1, while 40000 turns negative and gives 0.
  const int32_t items_count = static_cast<int16_t>(count) > 0 ? static_cast<int16_t>(count) : 0;
  // The extra entry is for the timer, which follows the last event even when every item adds one.
  auto **events = static_cast<ECB **>(alloc_block(pool_of(nullptr), (static_cast<uint64_t>(items_count) + 1) * sizeof(ECB *)));
  if (!events) return RC_NOMEM;

  int32_t result = 0;
  int32_t n = 0;
  for (int32_t i = 0; i < items_count; ++i) {
    WaitItem &item = items[i];
    if (item.length == -1) item.length = item.name ? static_cast<int32_t>(strlen(item.name)) : 0;
    // Tasks are searched first, so a name that fits both a task and a transaction means the task.
    // An ended task adds no event.
    if (HostTask *t = find_task(b, item.name, item.length, true)) {
      if (t->state == kTaskRunning && t->completion) events[n++] = t->completion;
      continue;
    }
    if (Transaction *x = find_transaction(b, item.name, item.length, true)) {
      const bool done = x->state == kTransRemoteSame || x->state == kTransEnded || x->completion.posted;
      if (done && mode == kWaitAny) {
        n = 0;  // the wait is already satisfied
        break;
      }
      if (!done) {
        events[n++] = &x->completion;
        x->waited_for = 1;
      }
      continue;
    }
    log_line(context, "NOTE: The task \"%.*s\" is not an active task.", item.length, wait_word(item.name));
    result = WZ_NOTHING_TO_WAIT_FOR;
  }

  if (n > 0) {
    TaskManagerBlock *tm = task_block();
    // Raised only around the wait; the timer failure path also reaches the matching decrement.
    if (tm) ++tm->async_wait_count;
    int32_t index = 0;
    // Zero or a negative limit means no limit: one wait for n events, or for one in kWaitAny mode.
    if (seconds <= 0) {
      wtgwait(&index, mode == kWaitAny ? 1 : n, n, events);
    } else {
      ECB timer{};
      wtgclr(&timer);
      // The limit is passed in thousandths, so 1.5 becomes 1500 and any further fraction is cut
      // off.
      if (wttimer(static_cast<int64_t>(seconds * 1000.0), kTimerMode, &timer) != 0) {
        log_line(context, "ERROR: Could not start a timer.");
        result = kTimerNotStarted;
      } else {
        // The timer sits last, so an index equal to n means that it ended the wait.
        events[n] = &timer;
        if (mode == kWaitAny) {
          wtgwait(&index, 1, n + 1, events);
          if (index == n)
            result = WZ_WAIT_TIME_LIMIT;
          else
            stop_timer();
        } else {
          // Each round waits for any one event, then moves the unposted ones to the front. With A,
          // B, C and the timer, a post of B leaves A, C, and the timer moves to index 2.
          int32_t left = n;
          for (;;) {
            events[left] = &timer;
            wtgwait(&index, 1, left + 1, events);
            int32_t kept = 0;
            for (int32_t i = 0; i < left; ++i)
              if (!events[i]->posted) events[kept++] = events[i];
            left = kept;
            if (timer.posted) {
              // Every event may have come with the timer: then the wait is complete.
              result = left == 0 ? result : WZ_WAIT_TIME_LIMIT;
              break;
            }
            if (left == 0) {
              stop_timer();
              break;
            }
          }
        }
      }
    }
    if (tm) --tm->async_wait_count;
  }

  // Clears the mark on every transaction, named here or not.
  for (Transaction *x = b->transactions; x; x = x->next) x->waited_for = 0;
  settle_remote_transactions(b);
  for (int32_t i = 0; i < items_count; ++i) {
    // Records may have been discarded during the wait, so each is found by name again rather than
    // through a kept pointer. Tasks still running after a time limit stay on the list.
    block_get(b, true);
    HostTask *t = find_task(b, items[i].name, items[i].length, true);
    if (t && t->state == kTaskEnded) {
      discard_task(b, t);
    } else if (!t) {
      Transaction *x = find_transaction(b, items[i].name, items[i].length, true);
      if (x && x->state == kTransCompleted) discard_transaction(b, x);
    }
    block_free(b);
  }
  free_block(events);
  return result;
}
