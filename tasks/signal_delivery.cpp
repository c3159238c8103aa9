// Delivery of a task signal to the running task now: its handler stack
// runs newest first (0x300E passes the signal on to the next older
// handler), then the index's default result applies; a handler may ask to
// resume the task at a point it set with wtresum, which is reached here by
// a long jump.
#include <csetjmp>
#include <cstring>

#include "options_services.h"
#include "rc_tasks.h"
#include "tasks_signals.h"
#include "tasks_unix_signals.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr int32_t kAttentionBit = 4;  // task-signal word: an attention is being delivered
constexpr int32_t kFaultRecorded = 3;
constexpr int32_t kFaultRecordCleared = -1;

bool ends_task_by_default(int32_t index) {
  return index == 1 || index == 3 || index == 14 || (index >= 16 && index <= 19);
}

int32_t run_handlers(TCB *me, int32_t index, TaskSignalRecord *r) {
  int32_t result = RC_SIGNAL_PASS_ON;
  SignalHandlerStack *s = &me->handler_stacks[index - 1];
  for (int32_t i = 0; i < s->count && result == RC_SIGNAL_PASS_ON; ++i)
    result = reinterpret_cast<TaskSignalHandler>(*(s->newest - i))(r);
  if (result == RC_SIGNAL_PASS_ON) result = ends_task_by_default(index) ? RC_TASK_SIGNAL_END : 0;
  return result;
}

// With fault recording on, a program exception of a task that runs no
// generated code is kept once in the task-manager block instead of being
// delivered; true when it was taken that way. A host trap (a record with
// the interrupted context) is not: returning from its handler would run
// the trapping instruction again, and the task would trap for ever.
bool record_fault(TaskSignalRecord *r) {
  TaskManagerBlock *b = tmb();
  if (!(b->flags & TM_FAULT_RECORDING) || r->context) return false;
  if (b->recorded_fault_state == kFaultRecordCleared) {
    b->recorded_fault_state = 0;
    return false;
  }
  if (b->recorded_fault_state == 0) {
    static_assert(sizeof(TaskSignalRecord) <= sizeof b->recorded_fault);
    memcpy(b->recorded_fault, r, sizeof(TaskSignalRecord));
    b->recorded_fault_state = kFaultRecorded;
  }
  return true;
}

}  // namespace

namespace zyn::tasks {

int32_t deliver_task_signal(int32_t index, int32_t host_signal, void *record, ECB *ecb, bool crash_before_delete) {
  TCB *me = v_global_gcb_anchor && v_global_gcb_anchor->task_block ? ht_get_thread_tcb() : nullptr;
  TaskSignalRecord fallback{index, 24, 1, 0, 0, nullptr};
  auto *r = record ? static_cast<TaskSignalRecord *>(record) : &fallback;
  if (!me || index < 1 || index > kTaskSignalLast) {
    if (ecb) wtgpost(ecb, r->code);
    return RC_TASK_SIGNAL_RANGE;
  }
  me->resume_code = 0;
  int32_t result = RC_SIGNAL_PASS_ON;
  if (index == TASK_SIGNAL_EXCEPTION) {
    // Generated code has the first say on its own exceptions; an answer
    // other than 0x300E is final.
    if (me->codegen_state) {
      if (auto hgexcept = neighbours().hgexcept) result = hgexcept(r);
    } else if (record_fault(r)) {
      if (host_signal) htumask_unmask_signal(host_signal);
      if (ecb) wtgpost(ecb, r->code);
      return kResumeTargetSet;
    }
  }
  if (host_signal) htumask_unmask_signal(host_signal);
  if (result == RC_SIGNAL_PASS_ON) result = run_handlers(me, index, r);
  if (ecb) wtgpost(ecb, r->code);
  if (index == TASK_SIGNAL_ATTENTION)
    __atomic_fetch_and(&tmb()->task_signal_words[0], ~static_cast<uint64_t>(kAttentionBit), __ATOMIC_SEQ_CST);

  if (result == RC_TASK_STOP_ASKING) {
    if (const VtNeighbours &n = neighbours(); n.crash) n.crash();
  } else if (result == RC_TASK_SIGNAL_END) {
    if (me->poll_hold) {
      me->task_flags |= TASK_DELETE_DEFERRED;
      me->pending_end_code = r->code;
      return 0;
    }
    int32_t code = r->code;
    if (index == TASK_SIGNAL_EXCEPTION) code = code == 0 ? RC_TASK_WARNING : code == RC_TASK_EXCEPTION_QUIET ? 0 : code;
    if (crash_before_delete) {
      if (const VtNeighbours &n = neighbours(); n.crash_begin) n.crash_begin();
    }
    wtdelet(me, code, 0);
    wynever(RC_TASK_WARNING, "vvtdosg", "Unexpected return from vtdelet()");
  }

  if (me->resume_code == kResumeTargetSet) {
    me->resume_code = 0;
    return kResumeTargetSet;
  }
  if (me->resume_code != 0 && me->poll_hold == 0 && me->resume_point) {
    int32_t code = me->resume_code;
    me->resume_code = 0;
    me->class_flags &= ~TASK_CLASS_SIGNAL;
    if (me->delivered_signals) me->delivered_signals = vtfresig(me->delivered_signals);
    if (me->saved_priority != 0) {
      int32_t saved = me->saved_priority;
      me->saved_priority = 0;
      wtstpri(me, saved);
    }
    me->fault_words[kFaultCountWord] = 0;
    if (!eligible(me)) yield_task(me);
    longjmp(*static_cast<jmp_buf *>(me->resume_point), code);
  }
  return result;
}

}  // namespace zyn::tasks

extern "C" int32_t vvtdosg(int32_t index, int32_t host_signal, void *record, ECB *ecb) {
  return deliver_task_signal(index, host_signal, record, ecb, false);
}
