// Ending one conversation when its link goes or its partner ends it: a
// conversation the partner started is handed to its application's queue of
// ended conversations (or only marked, or freed when the application has
// already let it go); one started here wakes the task waiting on it, and
// later frames for it are dropped.
#include <cstring>

#include "conversation_end.h"
#include "framing.h"
#include "link_conversations.h"
#include "send_receive.h"
#include "session_services.h"
#include "socket_layer.h"
#include "socket_services.h"
#include "tasks_queues.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kRoleAccepted = 2;
constexpr int16_t kRequestEnded = 11;

void end_trace(const AMCB *amcb, const char *line) {
  if (amcb && (amcb->trace_flags & kTraceCalls)) vqtdlog(amcb->trace_record, line);
}

void mark_ended(QCCB *ccb) {
  ccb->queued = 1;
  ccb->ended = 1;
  ccb->request_code = kRequestEnded;
  ccb->flags |= kCcbEnded;
}

int32_t conversations_on(QLNK *link) {
  int32_t n = 0;
  TaskQueueElement *cursor = nullptr;
  if (link->conversations.owner != &link->conversations) return 0;
  while (wtqfwd(&link->conversations, &cursor) == 0 && cursor) n++;
  return n;
}

}  // namespace

void clear_request_area(QCCB *ccb) {
  // The table index and the message buffer stay: the block keeps them for
  // its next conversation.
  const uint32_t index = ccb->index;
  void *buffer = ccb->message_buffer;
  const int64_t size = ccb->message_size;
  // Its place on the link's queue is not the request's: it stays.
  const size_t from = offsetof(QCCB, request_header);
  memset(reinterpret_cast<uint8_t *>(ccb) + from, 0, offsetof(QCCB, link_element) - from);
  ccb->index = index;
  ccb->message_buffer = buffer;
  ccb->message_size = size;
}

void free_ccb(AMCB *amcb, QCCB *ccb) {
  // An element still receiving for it drops the rest of that frame, counted
  // before the block is cleared.
  if (amcb->elements)
    for (int64_t i = 0; i < amcb->element_slots; i++)
      if (SocketElement *e = amcb->elements[i]; e && e->conversation == ccb) drop_rest_of_frame(e);
  QLNK *link = ccb->link;
  if (ccb->element.owner) {
    TaskQueueElement *self = &ccb->element;
    wtqrem(static_cast<TaskQueue *>(ccb->element.owner), &self);
  }
  leave_link(ccb);
  if (link) release_severed_link(link);
  clear_request_area(ccb);
  ccb->flags = 0;
  ccb->role = 0;
  ccb->posted = 0;
  ccb->event_flags = 0;
  ccb->link = nullptr;
  ccb->application = nullptr;
  ccb->request_code = 0;
  ccb->sequence = 0;
  wtqadd(&amcb->free_ccbs, &ccb->element);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" void do_cterm(AMCB *amcb, QCCB *ccb, void *connection) {
  end_trace(amcb, "TCP-do_cterm().");
  if (ccb->role == kRoleAccepted) {
    if (ccb->flags & kCcbApplicationEnded) {
      free_ccb(amcb, ccb);
      return;
    }
    const bool only_mark = ccb->queued || ccb->ended;
    if (ccb->queued) end_trace(amcb, "vqtcp: do_cterm ccb was queued.");
    mark_ended(ccb);
    if (only_mark) return;
    // The end goes to the application's queue of ended conversations, when
    // the application is still one of the connection's.
    RlinkApplicationRecord *app = find_appl(ccb, static_cast<RlinkConnectionBlock *>(connection));
    if (!app) return;
    if (wtqadd(&app->ends, &ccb->element) != 0 || wtgpost(&app->gate, 0) != 0)
      vqtzlog(amcb, "vqtcp: WQCTERM, wtqadd/wtgpost fails.");
    else
      end_trace(amcb, "TCP-do_cterm() appl->agate posted.");
    return;
  }
  QLNK *link = ccb->link;
  SocketElement *terminal = link ? link->script_element : nullptr;
  const SocketElement *own = link ? link->element : nullptr;
  if (terminal && terminal->open && (!own || terminal->socket != own->socket) && conversations_on(link) <= 1) {
    if (terminal->registered) wqsureg_DEST_443_29(terminal->socket);
    terminal->registered = 0;
    terminal->state = kReceiveTerminalIdle;
  }
  ccb->request_code = kRequestEnded;
  ccb->posted = 1;
  ccb->flags |= kCcbEnded;
  if (wtgpost(&ccb->gate, 0) != 0) {
    vqtzlog(amcb, "vqtcp: WQCTERM-source, wtgpost fails.");
  } else {
    end_trace(amcb, "TCP-do_cterm() ccb->com.cgate posted.");
  }
  ccb->sequence = 0;
}
