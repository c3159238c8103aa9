// A request whose header and description have arrived: it joins its
// conversation (a new one for a conversation start), its data is read, and
// it is handed to its application or to the requester waiting for it. A
// request that cannot be delivered has its data read and dropped so that
// the link goes on; one whose counts or lengths cannot be right severs it.
#include <cstring>
#include <initializer_list>

#include "access_method.h"
#include "conversation_end.h"
#include "framing.h"
#include "hello_record.h"
#include "link_conversations.h"
#include "options_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr uint8_t kRoleAccepted = 2;
constexpr uint8_t kFlagsAccepted = 1;

void line(const SocketElement *e, const char *text) {
  if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "%s", text);
}

// A fault in a queue of the conversation's application or requester: the
// process cannot go on.
void queue_failure(AMCB *amcb, const char *text) {
  vqtzlog(amcb, "vqtcp: %s", text);
  wynever(RC_RLINK_SESSION_LOST, "VQTCP", text);
}

// The request's data is read and dropped.
void drop_data(SocketElement *e) { drop_stream_bytes(e, get_be32(e->header + 8)); }

void refuse_link(AMCB *amcb, SocketElement *e, const char *why) {
  vqtzlog(amcb, "vqtcp: %s", why);
  e->conversation = nullptr;
  severlink(e->link, kSeverSendFrame);
}

// A conversation start no block can take is rejected to the partner with
// a frame of our own making, and its data dropped.
void reject_without_block(AMCB *amcb, SocketElement *e, const LinkHeader &h) {
  vqtzlog(amcb, "vqtcp: no free ccbs...");
  MessageInfo m{};
  m.length = kRlinkMinfoFixed;
  m.retcode = RC_NOMEM;
  if (e->link && e->link->partner_release == 600) v7tov6rc(&m.retcode);
  uint8_t wire[kFrameHeaderBytes + kWireMinfoMost];
  const int32_t minfo_bytes = out_minfo(&m, wire + kFrameHeaderBytes);
  LinkHeader answer{};
  answer.magic = kFrameMagic;
  answer.minfo_length = static_cast<uint32_t>(minfo_bytes);
  answer.type = kRlinkStartReject;
  memcpy(answer.key, h.key, sizeof answer.key);
  memcpy(answer.target, h.target, sizeof answer.target);
  answer.receiver_index = h.sender_index;
  answer.receiver_sequence = h.sender_sequence;
  write_link_header(answer, wire);
  if (write_bytes(e, wire, kFrameHeaderBytes + minfo_bytes) != 0) {
    severlink(e->link, kSeverSendFrame);
    return;
  }
  drop_data(e);
}

QCCB *take_free_block(AMCB *amcb) {
  TaskQueueElement *taken = nullptr;
  if (wtqrem(&amcb->free_ccbs, &taken) != 0 || !taken) {
    taken = nullptr;
    // A growth that failed part-way may still have queued some.
    convexp(amcb);
    if (wtqrem(&amcb->free_ccbs, &taken) != 0 || !taken) return nullptr;
  }
  return reinterpret_cast<QCCB *>(reinterpret_cast<uint8_t *>(taken) - offsetof(QCCB, element));
}

// A new conversation from the partner.
QCCB *open_block(AMCB *amcb, SocketElement *e, const LinkHeader &h) {
  QCCB *ccb = take_free_block(amcb);
  if (!ccb) return nullptr;
  clear_request_area(ccb);
  const uint32_t index = ccb->index;
  ccb->trace_record = amcb->trace_record;
  ccb->trace_flags = amcb->trace_flags;
  ccb->link = e->link;
  ccb->owner = amcb;
  ccb->flags = kFlagsAccepted;
  ccb->role = kRoleAccepted;
  ccb->posted = 0;
  ccb->event_flags = 0;
  ccb->application = nullptr;
  ccb->request_code = kRlinkStart;
  memset(&ccb->minfo, 0, sizeof ccb->minfo);
  ccb->socket = e;
  ccb->minfo_length = kRlinkMinfoArea;
  memcpy(ccb->request_header, e->header, kFrameHeaderBytes);
  if (++amcb->ccb_sequence == 0) amcb->ccb_sequence = 1;
  ccb->conversation_sequence = amcb->ccb_sequence;
  for (uint8_t *copy : {e->header, ccb->request_header}) {
    put_be32(copy + 40, index);
    put_be32(copy + 44, ccb->conversation_sequence);
  }
  memcpy(ccb->application_key, h.key, sizeof ccb->application_key);
  // On its link, so that the link's loss ends it with its application.
  if (join_link(ccb) != 0) {
    free_ccb(amcb, ccb);
    return nullptr;
  }
  return ccb;
}

// The block a request for an existing conversation names; null when the
// index is outside the table, the entry empty or its sequence changed.
QCCB *named_block(AMCB *amcb, const LinkHeader &h) {
  if (!amcb->ccbs || h.receiver_index >= amcb->ccb_count) return nullptr;
  QCCB *ccb = amcb->ccbs[h.receiver_index];
  if (!ccb || ccb->conversation_sequence != h.receiver_sequence || ccb->conversation_sequence == 0) return nullptr;
  return ccb;
}

// State 4: the request and its conversation are joined.
void join(SocketElement *e, QCCB *ccb, const LinkHeader &h, const MessageInfo &received) {
  e->conversation = ccb;
  ccb->socket = e;
  ccb->request_code = static_cast<int16_t>(h.type);
  ccb->partner_index = h.sender_index;
  ccb->partner_sequence = h.sender_sequence;
  ccb->inbound = received;
  if (e->link && e->link->partner_release == 600 && ccb->inbound.retcode != 0) v6tov7rc(&ccb->inbound.retcode);
  if (e->trace_flags & kTraceFrames)
    vqtdump(e->trace_record, "inb minfo", nullptr, e->message_information, static_cast<int64_t>(h.minfo_length));
  memcpy(&ccb->minfo, &ccb->inbound, kRlinkMinfoFixed);
  ccb->return_code = ccb->minfo.retcode;
}

void reject_start(QCCB *ccb) {
  ccb->request_code = kRlinkStartReject;
  ccb->minfo.retcode = RC_RLINK_START_REFUSED;
  ccb->return_code = RC_RLINK_START_REFUSED;
  memset(ccb->minfo.element, 0, sizeof ccb->minfo.element);
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, "TCP-convrjct().");
  put_message(ccb, 1);
  free_ccb(ccb->owner, ccb);
}

void hand_start(AMCB *amcb, SocketElement *e, QCCB *ccb) {
  auto *connection = static_cast<RlinkConnectionBlock *>(amcb->connection);
  RlinkApplicationRecord *app = find_appl(ccb, connection);
  if (!app) {
    free_ccb(amcb, ccb);
    return;
  }
  if (app->param1_limit < ccb->minfo.param1 || app->count_limit < ccb->minfo.count) {
    reject_start(ccb);
    return;
  }
  ccb->minfo.length = kRlinkMinfoFixed;
  ccb->minfo_length = static_cast<uint32_t>(kRlinkMinfoFixed + 48 * ccb->minfo.count);
  if (e->trace_flags & kTraceFrames) vqtdump(e->trace_record, "inb minfo (WQCINIT)", nullptr, &ccb->minfo, ccb->minfo_length);
  if (ccb->queued) {
    line(e, "vqtcp: WQCINIT ccb was queued.");
    return;
  }
  ccb->queued = 1;
  bump_isnum(app, ccb);
  if (wtqadd(&app->starts, &ccb->element) != 0) return queue_failure(amcb, "WQCINIT, wtqadd fails.");
  if (wtgpost(&app->gate, 0) != 0) return queue_failure(amcb, "WQCINIT, wtgpost fails.");
  line(e, "TCP-WQCINIT appl->agate posted.");
}

void hand_message(AMCB *amcb, SocketElement *e, QCCB *ccb) {
  RlinkApplicationRecord *app = find_appl(ccb, static_cast<RlinkConnectionBlock *>(amcb->connection));
  if (!app || ccb->ended || (ccb->flags & kCcbEnded)) return;
  if (ccb->queued) {
    line(e, "vqtcp: WQSEND ccb was queued.");
    return;
  }
  ccb->queued = 1;
  bump_isnum(app, ccb);
  if (wtqadd(&app->messages, &ccb->element) != 0) return queue_failure(amcb, "WQSEND, wtqadd fails.");
  if (wtgpost(&app->gate, 0) != 0) return queue_failure(amcb, "WQSEND, wtgpost fails.");
  line(e, "TCP-WQSEND appl->agate posted.");
}

void hand_answer(AMCB *amcb, SocketElement *e, QCCB *ccb, uint16_t code) {
  const bool start = code == kRlinkAccept || code == kRlinkStartReject;
  ccb->posted = 1;
  if (wtgpost(&ccb->gate, 0) != 0)
    return queue_failure(amcb, start ? "WQCACPT/WQRJCI, wtgpost fails." : "WQREPL/WQRJCM, wtgpost fails.");
  line(e, start ? "TCP-CACPT/RJCI ccb->com.cgate posted." : "TCP-REPL/RJCM ccb->com.cgate posted.");
}

void delivered(AMCB *amcb, SocketElement *e, QCCB *ccb) {
  const auto code = static_cast<uint16_t>(ccb->request_code);
  e->conversation = nullptr;
  switch (code) {
    case kRlinkStart:
      hand_start(amcb, e, ccb);
      break;
    case kRlinkSend:
      hand_message(amcb, e, ccb);
      break;
    default:
      hand_answer(amcb, e, ccb, code);
      break;
  }
}

bool carries_data(uint16_t code) {
  return code == kRlinkStart || code == kRlinkAccept || code == kRlinkStartReject || code == kRlinkSend ||
         code == kRlinkReply || code == kRlinkMessageReject;
}

bool is_reply(uint16_t code) {
  return code == kRlinkAccept || code == kRlinkStartReject || code == kRlinkReply || code == kRlinkMessageReject;
}

// The link's owner hears of a request code it cannot carry (the first of
// each kind), and the frame's data is dropped.
void unknown_code(AMCB *amcb, SocketElement *e, uint16_t code) {
  note_unknown_code(amcb, e->link, code);
  drop_data(e);
}

}  // namespace

void deliver_request(AMCB *amcb, SocketElement *e) {
  const LinkHeader h = read_link_header(e->header);
  QCCB *ccb = e->conversation;
  if (e->state == kReceiveMinfoDone) {
    // Every count and length is checked before it sizes or fills anything.
    MessageInfo received{};
    const uint32_t most = e->link && e->link->max_message ? e->link->max_message : amcb->max_message;
    if (most != 0 && h.data_length > most) return refuse_link(amcb, e, "inb msg longer than agreed.");
    if (h.elements > kMinfoElements) return refuse_link(amcb, e, "inb msg hdr invalid.");
    if (!carries_data(h.type) && h.type != kRlinkEnd) return unknown_code(amcb, e, h.type);
    if (in_minfo(e->message_information, h.minfo_length, &received) < 0 ||
        static_cast<int64_t>(h.minfo_length) != wire_minfo_length(received.count))
      return refuse_link(amcb, e, "inb minfo invalid.");
    if (h.type == kRlinkStart) {
      ccb = open_block(amcb, e, h);
      if (!ccb) return reject_without_block(amcb, e, h);
    } else {
      ccb = named_block(amcb, h);
      if (!ccb) return drop_data(e);
    }
    if (h.type == kRlinkEnd) {
      if (amcb->trace_flags & kTraceStatistics) prntcnt();
      ccb->partner_index = h.sender_index;
      ccb->partner_sequence = h.sender_sequence;
      // Its data, which an end never has, is dropped all the same.
      drop_data(e);
      do_cterm(amcb, ccb, amcb->connection);
      return;
    }
    if (ccb->ended || (ccb->flags & kCcbEnded)) return drop_data(e);
    join(e, ccb, h, received);
  }
  if (!ccb) {
    drop_data(e);
    return;
  }
  if (get_message(e, ccb, is_reply(h.type) ? 1 : 0) != 0) return;
  delivered(amcb, e, ccb);
}

}  // namespace zyn::rlink
