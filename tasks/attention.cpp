// The attention key: the catcher of SIGINT and SIGUSR2, the break check at
// poll points, the emulation of repeated Ctrl-C keystrokes for testing, the
// kernel's attention notice and the registration of a server that wants
// attentions as shutdown requests.
//
// The catcher and the kernel's notice run in signal context: they write
// single words and the atomic wake-up word and wake IDLETASK. Acting on
// the attention (vtbreak) happens in task context at the next poll point,
// where the console's ECB may be posted or the running task signalled.
#include "options_message_vector.h"
#include "rc_tasks.h"
#include "tasks_attention.h"
#include "tasks_signals.h"
#include "tasks_usage.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

// The attention reaches the task as a task signal only: no host signal is
// to be unblocked on the task's thread for it.
constexpr int32_t kNoHostSignal = 0;

TaskManagerBlock *attention_block() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->task_block : nullptr;
}

// The console's attention ECB, when the main image put one in the vector.
ECB *attention_ecb() {
  MessageVector *mv = gcb()->message_vector;
  return mv ? static_cast<ECB *>(mv->slot[kMvAttentionEcb]) : nullptr;
}

bool emulation_may_run(const TaskManagerBlock *b) {
  return b->cntlc_words[kCntlcActive] != 0 && !(b->dispatch_mask & TASK_CLASS_SYSTEM);
}

// interval + 1 without overflow: a huge interval simply never comes round.
int32_t interval_restart(const TaskManagerBlock *b) {
  int64_t next = static_cast<int64_t>(b->cntlc_words[kCntlcInterval]) + 1;
  return next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

}  // namespace

namespace zyn::tasks {

void raise_attention() {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  g->attention = 1;
  g->break_hook = b->break_hook;
  htwidle();
  ht_timest_brk(0);
}

}  // namespace zyn::tasks

extern "C" {

void htctbrk(int32_t, siginfo_t *, void *) {
  if (!attention_block()) return;
  raise_attention();
}

void vtbreak(void) {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  if (TCB *me = running()) me->break_stamp = 0;
  if (!g->attention) return;
  g->attention = 0;
  g->break_hook = nullptr;
  bool forward;
  if (b->server_record)
    forward = __atomic_add_fetch(&b->attention_count, 1, __ATOMIC_SEQ_CST) != 0;
  else
    forward = __atomic_load_n(&b->attention_count, __ATOMIC_SEQ_CST) != 0;
  if (forward || b->shutdown_pending) {
    // EVENTTSK forwards it to the server or the kernel task.
    b->shutdown_pending = 0;
    g->attention = 0;
    g->break_hook = nullptr;
    vtdoit();
    return;
  }
  if (ECB *console = attention_ecb()) {
    if (!console->posted) wtgpost(console, 0);
    wtesupr();
    vtdoit();
    if (b->wtpoll_limit) g->break_hook = b->break_hook;
    return;
  }
  TCB *me = running();
  if (me && (me->class_flags & TASK_CLASS_SYSTEM) && me != b->kernel_task) {
    // The system's own tasks (IDLETASK, EVENTTSK, ...) are never the one the
    // user interrupts, and ending one would leave nothing to run: the main
    // image's task takes the attention at its next poll point. Nobody waits
    // for the delivery, so its ECB outlives this call.
    static ECB taken;
    taken = ECB{};
    if (b->kernel_task) wtsignl(b->kernel_task, TASK_SIGNAL_ATTENTION, nullptr, &taken);
    return;
  }
  vvtdosg(TASK_SIGNAL_ATTENTION, kNoHostSignal, nullptr, nullptr);
}

void htbreak(const void *) {
  TaskManagerBlock *b = tmb();
  GCB *g = gcb();
  if (g->attention) {
    vtbreak();
    return;
  }
  g->break_hook = nullptr;
  if (b->flags & TM_TIME_SLICE_DUE)
    vtdoit();
  else if (emulation_may_run(b))
    vt_emulate_cntlc();
}

int64_t htbrgint(int64_t value) { return value; }

int32_t vt_emulate_cntlc(void) {
  TaskManagerBlock *b = tmb();
  int32_t *w = b->cntlc_words;
  uint8_t *response = b->cntlc_bytes;
  gcb()->break_hook = b->break_hook;
  if (w[kCntlcBeginCountdown] != 0) {
    if (--w[kCntlcBeginCountdown] == 0) {
      int64_t remaining = static_cast<int64_t>(w[kCntlcEnd]) - w[kCntlcBegin];
      w[kCntlcRemaining] = remaining < 0 ? 0 : remaining > INT32_MAX ? INT32_MAX : static_cast<int32_t>(remaining);
      w[kCntlcIntervalCountdown] = interval_restart(b);
      response[kCntlcCurrentResponse] = response[kCntlcInitialResponse];
      raise_attention();
    }
    return 0;
  }
  if (w[kCntlcRemaining] != 0 && --w[kCntlcRemaining] == 0) {
    w[kCntlcIntervalCountdown] = 0;
    response[kCntlcCurrentResponse] = response[kCntlcEndResponse];
    w[kCntlcActive] = 0;
    raise_attention();
  }
  if (w[kCntlcIntervalCountdown] > 1) {
    --w[kCntlcIntervalCountdown];
  } else if (w[kCntlcIntervalCountdown] == 1) {
    w[kCntlcIntervalCountdown] = interval_restart(b);
    response[kCntlcCurrentResponse] = response[kCntlcInitialResponse];
    raise_attention();
  }
  return 0;
}

void vtAttentionNotify(void) {
  TaskManagerBlock *b = attention_block();
  if (!b) return;
  __atomic_fetch_or(&b->wakeup, WAKEUP_EVENT | WAKEUP_ATTENTION, __ATOMIC_SEQ_CST);
  htwidle();
}

void vtAttentionRequest(void) {
  ECB *console = attention_ecb();
  if (!console) return;
  if (!console->posted) wtgpost(console, RC_WAIT_INTERRUPTED);
  wtesupr();
}

int32_t htsvini(void **record) {
  tmb()->server_record = record ? record[2] : nullptr;
  return 0;
}

int32_t htsvrun(void *, int32_t *request_word) {
  if (request_word) *request_word = tmb()->server_shutdown_request;
  return 0;
}

int32_t htsvtrm(void) {
  TaskManagerBlock *b = tmb();
  b->server_record = nullptr;
  b->server_shutdown_request = 0;
  return 0;
}

}  // extern "C"
