// hgexcept: a fault while the task runs a code stream goes to the stream's
// exception callback, whose answer resumes the interrupted code, continues
// at a label, ends the run with a code or declares the fault fatal.
#include "exceptions.h"

#include "glue.h"
#include "rc_codegen.h"
#include "rc_tasks.h"
#include "stream_return.h"
#include "tasks_services.h"
#include "tasks_signals.h"
#include "tasks_tcb.h"
#include "tasks_unix_signals.h"

namespace {

constexpr int32_t kRecordWithContext = 48;
constexpr int32_t kFatal = -1;
// The floating-point exception code follows the two words of the stop code.
constexpr int64_t kStopCodeBytes = 8;

int64_t kind_of(int32_t sub_code) {
  switch (sub_code) {
    case 12: return WG_FAULT_OVERFLOW;
    case 7: case 13: return WG_FAULT_DIVIDE;
    default: return WG_FAULT_OTHER;
  }
}

const WgCodeBuffer *buffer_of(const WgContext *c, uintptr_t pc) {
  for (const WgCodeBuffer *b = &c->buffer; b; b = b->next)
    if (reinterpret_cast<uintptr_t>(b->start) <= pc && pc <= reinterpret_cast<uintptr_t>(b->end)) return b;
  return nullptr;
}

// The callback's answer; -1 (fatal) sets the record's status. Otherwise
// the fault address is forgotten.
int32_t ask(WgContext *c, TaskSignalRecord *r, int64_t kind, void **target, uint64_t statement) {
  const int32_t answer =
      static_cast<int32_t>(c->callback(kind, &c->info, jmp, target, static_cast<int64_t>(statement), c->user_data));
  if (answer == kFatal)
    r->code = RC_CG_FAULT_FATAL;
  else
    c->fault_address = nullptr;
  return answer;
}

// A positive answer: the interrupted context goes on at vvgretrc, which
// ends the run with the answer.
int32_t end_run(void *context, int32_t answer) {
  gl_ret_rc = answer;
  zyn::tasks::htsetpc(context, reinterpret_cast<uintptr_t>(&vvgretrc));
  return kResumeTargetSet;
}

}  // namespace

using namespace zyn::tasks;

extern "C" {

alignas(16) unsigned char jmp[kWgResumeRecordBytes];

int32_t hgexcept(void *raw) {
  auto *r = static_cast<TaskSignalRecord *>(raw);
  TCB *me = ht_get_thread_tcb();
  auto *c = me ? static_cast<WgContext *>(me->codegen_state) : nullptr;
  if (!c) {
    r->code = RC_TASK_WARNING;
    return RC_SIGNAL_PASS_ON;
  }
  void *target = nullptr;
  if (r->size != kRecordWithContext || !r->context) {
    const int32_t answer = ask(c, r, WG_FAULT_OUTSIDE, &target, 0);
    if (answer == kFatal) return RC_TASK_SIGNAL_END;
    if (answer > 0) hghstop(c, answer);
    if (answer < 0) hghgoto(c, target);
    wtresum(jmp, 1);
    return 0;
  }
  void *context = r->context;
  const uintptr_t pc = context_pc(context);
  if (const WgCodeBuffer *b = buffer_of(c, pc)) {
    c->fault_address = reinterpret_cast<uint8_t *>(pc);
    uint64_t statement = 0;
    // The statement map knows the addresses strictly inside a buffer.
    if (reinterpret_cast<uintptr_t>(b->start) < pc && pc < reinterpret_cast<uintptr_t>(b->end))
      vgstmt(nullptr, &statement);
    const int32_t answer = ask(c, r, kind_of(r->sub_code), &target, statement);
    if (answer == kFatal) return RC_TASK_SIGNAL_END;
    if (answer > 0) return end_run(context, answer);
    if (answer < 0) {
      htsetpc(context, reinterpret_cast<uintptr_t>(target));
    } else {
      // The replacement value goes to %d0. Running the faulting instruction
      // again would fault again: a stream with a resume code continues
      // there (it reloads the value and goes on at the operation's resume
      // address); one without goes on after the faulting instruction.
      if (double *d0 = context_d0(context)) *d0 = c->info;
      if (c->open_flags & (WGEXCP | WGMISS))
        htsetpc(context, reinterpret_cast<uintptr_t>(c->stop_address + kStopCodeBytes));
      else
        htsetpc(context, pc + 4);
    }
    return kResumeTargetSet;
  }
  const int32_t answer = ask(c, r, WG_FAULT_OUTSIDE, &target, 0);
  if (answer == kFatal) return RC_TASK_SIGNAL_END;
  if (answer > 0) return end_run(context, answer);
  if (answer < 0) {
    resume_at = target;
    htsetpc(context, reinterpret_cast<uintptr_t>(&vvgresume));
    return kResumeTargetSet;
  }
  wtresum(jmp, 1);
  return 0;
}

}  // extern "C"
