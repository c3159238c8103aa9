// The conversation requests of the operation vector: starting, rejecting
// and ending a conversation, sending a message and replying to one. Each
// prepares the conversation and hands it to the framing layer.
#include <cstring>

#include "conversation_end.h"
#include "conversation_ops.h"
#include "framing.h"
#include "link_conversations.h"
#include "memory_pool.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "send_receive.h"
#include "socket_services.h"
#include "tasks_queues.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kRequest = 0;
constexpr int32_t kAnswer = 1;

void request_trace(const QCCB *ccb, const char *line) {
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, line);
}

AMCB *owner_of(const QCCB *ccb) { return ccb->owner ? ccb->owner : ccb->link ? ccb->link->owner : nullptr; }

bool no_conversations(QLNK *link) {
  TaskQueueElement *cursor = nullptr;
  return wtqfwd(&link->conversations, &cursor) != 0 || !cursor;
}

// A sign-on link takes no new conversation once its last one ended; its
// terminal connection stops being read until a new one starts.
void close_to_new_conversations(QLNK *link) {
  if (SocketElement *terminal = link->script_element) {
    if (!no_conversations(link)) return;
    if (terminal->open && terminal->registered) {
      wqsureg_DEST_443_29(terminal->socket);
      terminal->registered = 0;
    }
    terminal->state = kReceiveTerminalIdle;
  }
  if (link->link_flags & kLinkFlagSignOn) link->link_flags |= kLinkFlagKept;
}

// A severed link was kept off the free queue while it had conversations:
// once the last one ended here, it goes back.
void release_if_abandoned(QCCB *ccb, QLNK *link) {
  if (!link || !(link->flag_word & kLinkSevered)) return;
  if (release_severed_link(link)) ccb->link = nullptr;
}

// The steps of ending a conversation off its link; the code of the end
// frame, if one went out.
int32_t end_conversation(QCCB *ccb, QLNK *link) {
  if (ccb->flags & kCcbEnded) return 0;
  if (link && ccb->partner_sequence == 0 && (link->flag_byte & kLinkByteExpectedToGo)) {
    ccb->ended = 1;
    return 0;
  }
  int32_t result = 0;
  if (ccb->socket && ccb->socket->open) result = put_message(ccb, kRequest);
  ccb->conversation_sequence = 0;
  ccb->ended = 1;
  // A frame of it still arriving is dropped, not read into the buffer that
  // goes now.
  if (SocketElement *e = ccb->socket; e && e->conversation == ccb) drop_rest_of_frame(e);
  if (ccb->message_buffer) {
    if (AMCB *amcb = owner_of(ccb); amcb && amcb->pool)
      vmfree_handler(static_cast<MemoryPool *>(amcb->pool), ccb->message_buffer,
                     static_cast<uint64_t>(ccb->message_size), 0);
  }
  ccb->message_buffer = nullptr;
  ccb->message_size = 0;
  ccb->message_data = nullptr;
  ccb->received_length = 0;
  return result;
}

}  // namespace

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" {

int32_t convinit(QCCB *ccb) {
  AMCB *amcb = owner_of(ccb);
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, "TCP-convinit().");
  QLNK *link = ccb->link;
  if (!amcb || !link || !link->element || (link->link_flags & kLinkFlagKept)) return RC_RLINK_LINK_CLOSING;
  clear_request_area(ccb);
  ccb->trace_record = amcb->trace_record;
  ccb->trace_flags = amcb->trace_flags;
  ccb->socket = link->element;
  // 0 marks a conversation that has none: the counter skips it on wrapping.
  if (++amcb->ccb_sequence == 0) amcb->ccb_sequence = 1;
  ccb->conversation_sequence = amcb->ccb_sequence;
  const int32_t rc = put_message(ccb, kRequest);
  // A start that went out is the link's until it ends: its loss wakes the
  // requester. One that did not go is the application's alone.
  if (rc >= 0 && link->element && !(link->flag_word & kLinkSevered)) join_link(ccb);
  return rc;
}

int32_t convrjct(QCCB *ccb) {
  request_trace(ccb, "TCP-convrjct().");
  return put_message(ccb, kAnswer);
}

int32_t msgsend(QCCB *ccb) {
  request_trace(ccb, "TCP-msgsend().");
  return put_message(ccb, kRequest);
}

int32_t msgrepl(QCCB *ccb) {
  request_trace(ccb, "TCP-msgrepl().");
  ccb->queued = 0;
  return put_message(ccb, kAnswer);
}

int32_t convterm(QCCB *ccb) {
  request_trace(ccb, "TCP-convterm().");
  QLNK *link = ccb->link;
  // Off its link first: the link closes to new conversations when no other
  // remains on it.
  leave_link(ccb);
  if (link) close_to_new_conversations(link);
  const int32_t result = end_conversation(ccb, link);
  release_if_abandoned(ccb, link);
  // A conversation the partner started lives in a block the access method
  // took for it: its application ending it is the last use, and the block
  // goes back to the free queue.
  if (ccb->role == kCcbRoleAccepted)
    if (AMCB *amcb = owner_of(ccb)) free_ccb(amcb, ccb);
  return result;
}

}  // extern "C"
