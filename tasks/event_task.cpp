// EVENTTSK: everything that happens outside task context (signals, external
// posts, timers, deletions of tasks that never started, requests for
// tracebacks and dumps) becomes task-level work here. Signal catchers and
// other threads only set words and wake it; each pass looks at every kind
// of work in a fixed order and then waits for the event ECB.
#include "memory_services.h"
#include "messages.h"
#include "options_message_vector.h"
#include "rc_common.h"
#include "tasks_kernel_message.h"
#include "tasks_items.h"
#include "util_services.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kWmsnapDue = 0x2;
constexpr int32_t kDangerMessage = 184;
constexpr int32_t kClockMessages[] = {185, 186};

void log_text(const char *format, const char *text) {
  MessageVector *mv = gcb()->message_vector;
  if (mv && mv->slot[kMvLog]) reinterpret_cast<vy_log_fn>(mv->slot[kMvLog])(format, text);
}

// Clears a bit of the wake-up word; true when it was set.
bool take_wakeup(uint64_t bit) { return (__atomic_fetch_and(&tmb()->wakeup, ~bit, __ATOMIC_SEQ_CST) & bit) != 0; }

void delete_queued_tasks(TaskManagerBlock *b) {
  while (TCB *t = b->deletion_queue) {
    b->deletion_queue = t->deletion_link;
    t->deletion_link = nullptr;
    b->task_being_deleted = t;
    wtdelet(t, 0, 1);
    b->task_being_deleted = nullptr;
  }
}

// Attention with a kernel task: a registered server is asked to shut down;
// else the kernel is sent the shutdown message the first time and task
// signal 0 every later time. True when a new pass must start at once.
bool forward_attention(TaskManagerBlock *b, bool *kernel_told) {
  if (b->attention_count == 0 || !b->kernel_task) return false;
  b->attention_count = 0;
  b->flags &= ~TM_MVSDEL;
  if (auto *server = static_cast<ECB *>(b->server_record)) {
    b->server_shutdown_request = 1;
    wtgpost(server, 0);
    return false;
  }
  if (!*kernel_told) {
    *kernel_told = true;
    if (b->shutdown_reason) log_supervisor_message(b->shutdown_reason);
    int32_t message[kKernelMessageBytes / 4] = {kKernelShutdownRequest};
    if (vt_send_kernel_message(b->kernel_reb, message, kKernelMessageBytes) != 0) ++b->attention_count;
    return true;
  }
  // The kernel task posts this when it takes the signal, long after this
  // pass has ended, so it cannot live in the pass's frame. Nobody waits
  // for it; one per process does, as there is one event task.
  static ECB signal_taken;
  signal_taken = ECB{};
  wtsignl(b->kernel_task, 0, nullptr, &signal_taken);
  return false;
}

void deliver_external_posts() {
  take_wakeup(WAKEUP_EVENT);
  ECB *ecb = nullptr;
  int32_t failed = 0;
  while (vt_get_next_external_post(&ecb, &failed)) wtgpost(ecb, failed ? RC_INTERNAL : 0);
}

void take_snapshot_if_asked(TaskManagerBlock *b) {
  if (!(b->wmsnap_state & kWmsnapDue)) return;
  b->wmsnap_state &= ~kWmsnapDue;
  char wmsnap[] = "WMSNAP";
  char dump[] = "DUMP";
  char *words[] = {wmsnap, dump};
  vmsnap2(2, words, nullptr, 0);
}

// Nothing is ready but IDLETASK and nothing outside can make a task ready.
bool deadlocked(const TaskManagerBlock *b) {
  return (b->flags & TM_DEADLOCK_DETECTION) && !vt_are_fds_registered() && b->split_count == 0 &&
         gcb()->attention == 0 && gcb()->ready_count == 1 && b->timer_list == nullptr && b->async_wait_count == 0;
}

}  // namespace

extern "C" {

int32_t vvtevnt(int32_t, void **) {
  TaskManagerBlock *b = tmb();
  TCB *self = running();
  int32_t rc = 0;
  if (b->kernel_reb) vtrcset(self, b->kernel_reb, &rc);
  self->last_poll = 0;
  bool kernel_told = false;
  for (;;) {
    b->flags &= ~TM_EVENT_WORK;
    delete_queued_tasks(b);
    if (forward_attention(b, &kernel_told)) continue;
    deliver_external_posts();
    vtexeccb(reinterpret_cast<CallbackNode **>(&b->event_callbacks[0]));
    vt_check_wqs();
    if (gcb()->attention && b->event_attention_hold == 0) vtbreak();
    vttschd();
    if (b->child_check) {
      b->child_check = 0;
      if (const VtNeighbours &n = neighbours(); n.child_check) n.child_check();
    }
    if (b->traceback_requested) {
      b->traceback_requested = 0;
      request_tracebacks();
    }
    take_snapshot_if_asked(b);
    if (b->danger_flag) {
      log_text("%s", vvthmsg(kDangerMessage));
      b->danger_flag = 0;
    }
    if (b->clock_flag) {
      for (int32_t number : kClockMessages) log_text("%s", vvthmsg(number));
      log_text("%s", " ");
      b->clock_flag = 0;
    }
    if (take_wakeup(WAKEUP_ATTENTION)) vtAttentionRequest();
    if (__atomic_load_n(&b->wakeup, __ATOMIC_SEQ_CST) != 0) continue;
    if (deadlocked(b)) {
      deadlock_reported();
      vvtdeadlock_detected();
    }
    ECB *event[] = {&b->event_ecb};
    int32_t which = -1;
    wtgwait(&which, 1, 1, event);
    wtgclr(&b->event_ecb);
  }
}

}  // extern "C"
