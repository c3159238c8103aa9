// Moving received data into the application's buffers: a message, or the
// answer halves of a completed conversation, segment by segment from the
// conversation's message buffer, converted where a descriptor asks for it
// (the framing layer's cnv_rcv).
//
// The partner's lengths come from the wire: a copy never reads past the
// bytes received nor before them, whatever the lengths say.
#include <algorithm>
#include <cstring>

#include "conversation_ops.h"
#include "framing.h"
#include "options_services.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int16_t kLastSingleElementCode = 10;
constexpr int32_t kMessageHalves = 0;
constexpr int32_t kAnswerHalves = 1;

void receive_trace(const QCCB *ccb, const char *line) {
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, line);
}

// Whether the message halves ask for conversion: the first element of a
// single-element request, else every element the description counts.
bool wants_conversion(const QCCB *ccb) {
  const int32_t count = std::clamp<int32_t>(ccb->minfo.count, 0, kMinfoElements);
  if (count == 0) return false;
  const int32_t examined = ccb->request_code <= kLastSingleElementCode ? 1 : count;
  const bool accepted = ccb->role & kCcbRoleAccepted;
  for (int32_t i = 0; i < examined; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    if (accepted ? e.message_length != 0 && e.message_conversion : e.answer_length != 0 && e.answer_conversion)
      return true;
  }
  return false;
}

// Each segment up to its element's length, and never more than the
// partner's bytes of it; a longer segment is cut.
int32_t copy_messages(QCCB *ccb) {
  const uint64_t mask = ccb->link ? ccb->link->alignment_mask : 0;
  const uint8_t *data = ccb->message_data;
  const int64_t received = data ? std::max<int64_t>(ccb->received_length, 0) : 0;
  int64_t offset = 0;
  int32_t result = 0;
  for (uint32_t i = 0, count = std::min<uint32_t>(ccb->segment_count, kMinfoElements); i < count; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    const int64_t partner = std::max<int64_t>(ccb->inbound.element[i].message_length, 0);
    offset = std::min(offset + padding_after(offset, mask), received);
    if (e.message_length < partner) result = RC_RLINK_MESSAGE_CUT;
    const int64_t n = std::min({e.message_length, partner, received - offset});
    if (n > 0 && usable_address(e.message)) memcpy(e.message, data + offset, static_cast<size_t>(n));
    offset = std::min(offset + partner, received);
  }
  return result;
}

}  // namespace
}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" {

int32_t convdesc(QCCB *ccb) {
  receive_trace(ccb, "TCP-convdesc().");
  int32_t result = 0;
  if (ccb->pending_event == kEventWarning) {
    result = RC_RLINK_COMPLETED_WITH_WARNING;
  } else if (ccb->pending_event == kEventConvert) {
    result = cnv_rcv(ccb, kAnswerHalves);
  } else {
    wynever(RC_RLINK_SESSION_LOST, "VQTCP", "undefined callback entry");
  }
  ccb->pending_event = kEventNone;
  ccb->event_flags &= static_cast<uint8_t>(~kCcbEventPending);
  return result;
}

int32_t msgrecv(QCCB *ccb) {
  receive_trace(ccb, "TCP-msgrecv().");
  return wants_conversion(ccb) ? cnv_rcv(ccb, kMessageHalves) : copy_messages(ccb);
}

}  // extern "C"
