// The attention bracket of the sign-on terminal and the break trap. The
// trap is the running task's handler of task signal 1; nesting is kept in
// the control block's use count, so the trap stays while any bracket is
// open.
#include "attention.h"

#include "rc_comms.h"
#include "resolution.h"
#include "tasks_signals.h"

namespace zyn::rlink {
namespace {

void *const kRunningTask = reinterpret_cast<void *>(1);

// The attention signal during a request: the access method's break routine
// asks the user what to do and leaves its answer in the interrupt state.
int32_t break_signal(TaskSignalRecord *) {
  AMCB *amcb = vqtzamp("TCP", 3);
  if (amcb && amcb->break_routine) amcb->break_routine(amcb);
  return 0;
}

}  // namespace

void take_break_trap(AMCB *amcb) {
  if (amcb->break_trap_uses++ == 0)
    amcb->saved_break_trap = reinterpret_cast<void *>(wtstrap(kRunningTask, TASK_SIGNAL_ATTENTION, break_signal));
}

void release_break_trap(AMCB *amcb) {
  if (amcb->break_trap_uses == 0) return;
  if (--amcb->break_trap_uses > 0) return;
  auto *saved = reinterpret_cast<TaskSignalHandler>(amcb->saved_break_trap);
  amcb->saved_break_trap = nullptr;
  // Only the task whose trap it is gets its handler back (a link severed
  // by the send/receive task leaves the requester's trap to the routine,
  // which finds no access method once it has gone).
  if (wtgtrap(kRunningTask, TASK_SIGNAL_ATTENTION) != break_signal) return;
  if (saved)
    wtstrap(kRunningTask, TASK_SIGNAL_ATTENTION, saved);
  else
    wtspop(kRunningTask, TASK_SIGNAL_ATTENTION);
}

Attention::Attention(AMCB *amcb) : amcb_(amcb) {
  const auto *link = static_cast<const QLNK *>(amcb->current_link);
  if (link && link->break_enabled && amcb->break_routine) {
    take_break_trap(amcb);
    counted_ = true;
  }
}

Attention::~Attention() {
  if (counted_) release_break_trap(amcb_);
}

int32_t Attention::result(int32_t rc) {
  const uint32_t state = amcb_->interrupt_state;
  amcb_->interrupt_state = 0;
  if (state == kInterruptIgnore && rc == 0) return RC_RLINK_INTERRUPTS_IGNORED;
  return rc;
}

}  // namespace zyn::rlink
