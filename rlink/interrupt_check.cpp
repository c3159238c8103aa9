// The interrupt check at the end of a request: an abort chosen in the break
// menu severs the link the request ran on, an ignore turns success into a
// warning; the state never outlives the request.
#include "rc_comms.h"
#include "script_services.h"
#include "send_receive.h"

using namespace zyn::rlink;

extern "C" int32_t vqtzcbr(AMCB *amcb, QLNK *link, int32_t code) {
  if (!amcb) return code;
  const uint32_t state = amcb->interrupt_state;
  amcb->interrupt_state = kInterruptNone;
  if (state == kInterruptAbort && link && amcb->current_link == link) {
    severlink(link, kSeverSendFrame);
    amcb->current_link = nullptr;
    return RC_RLINK_ABORTED;
  }
  if (state == kInterruptIgnoreAll && code >= 0) return RC_RLINK_INTERRUPTS_IGNORED;
  return code;
}
