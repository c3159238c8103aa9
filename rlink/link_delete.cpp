// Deleting a link at the manager's request: a sign-on link is closed
// without the farewell frame, since the terminal session behind it has
// nobody to say it to; every link is then severed.
#include "conversation_ops.h"
#include "pending_routines.h"
#include "send_receive.h"
#include "trace.h"

using namespace zyn::rlink;

extern "C" int32_t linkdel(QLNK *link) {
  if (link->trace_flags & kTraceCalls) vqtdlog(link->trace_record, "TCP-linkdel().");
  if (link->link_flags & kLinkFlagSignOn) {
    link->link_flags &= ~kLinkFlagKept;
    link->link_flags |= kLinkFlagNoFarewell;
  }
  return severlink(link, kSeverSendFrame | kSeverByPartner);
}
