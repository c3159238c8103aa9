// The access method's interrupt check after a request on a link: what the
// user chose at the break prompt decides the request's result.
#include "framing.h"
#include "rc_comms.h"
#include "send_receive.h"

namespace zyn::rlink {

int32_t vqtzcbr(AMCB *amcb, QLNK *link, int32_t rc) {
  if (amcb->interrupt_state == kInterruptAbort && amcb->current_link == link) {
    severlink(link, kSeverSendFrame);
    amcb->current_link = nullptr;
    rc = RC_RLINK_ABORTED;
  } else if (amcb->interrupt_state == kInterruptIgnore && rc == 0) {
    rc = RC_RLINK_INTERRUPTS_IGNORED;
  }
  amcb->interrupt_state = 0;
  return rc;
}

}  // namespace zyn::rlink
