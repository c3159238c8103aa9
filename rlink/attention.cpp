// The attention bracket of the sign-on terminal. The break trap itself is
// installed by the break routine's owner; nesting is kept in the control
// block's use count, so the trap stays while any bracket is open.
#include "attention.h"

#include "rc_comms.h"

namespace zyn::rlink {

Attention::Attention(AMCB *amcb) : amcb_(amcb) {
  const auto *link = static_cast<const QLNK *>(amcb->current_link);
  if (link && link->break_enabled && amcb->break_routine) {
    amcb->break_trap_uses++;
    counted_ = true;
  }
}

Attention::~Attention() {
  if (counted_ && amcb_->break_trap_uses > 0) amcb_->break_trap_uses--;
}

int32_t Attention::result(int32_t rc) {
  const uint32_t state = amcb_->interrupt_state;
  amcb_->interrupt_state = 0;
  if (state == kInterruptIgnore && rc == 0) return RC_RLINK_INTERRUPTS_IGNORED;
  return rc;
}

}  // namespace zyn::rlink
