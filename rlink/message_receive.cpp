// Moving received data into the application's buffers: a message or the
// answer halves of a completed conversation, segment by segment from the
// conversation's message buffer, converted where a descriptor asks for it.
//
// The partner's lengths come from the wire: every copy is bounded by the
// bytes the buffer holds, and no segment is read before the buffer or past
// its end, whatever the lengths say.
#include <algorithm>
#include <cstring>

#include "conversation_end.h"
#include "conversation_ops.h"
#include "options_services.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int16_t kLastSingleElementCode = 10;

ConversionRoutine g_conversion = nullptr;

void receive_trace(const QCCB *ccb, const char *line) {
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, line);
}

// The received data of a conversation, read segment by segment.
class Segments {
 public:
  Segments(const QCCB *ccb, uint64_t alignment)
      : data_(static_cast<const uint8_t *>(ccb->message_buffer)),
        size_(ccb->message_buffer && ccb->message_size > 0 ? ccb->message_size : 0),
        alignment_(alignment) {}
  // Moves to the next segment's start (the partner pads each to the link's
  // alignment); what is left of the buffer from there.
  int64_t align() {
    if (alignment_ != 0 && position_ < size_) {
      const uint64_t up = (static_cast<uint64_t>(position_) + alignment_) & ~alignment_;
      position_ = up < static_cast<uint64_t>(size_) ? static_cast<int64_t>(up) : size_;
    }
    return size_ - position_;
  }
  const uint8_t *here() const { return data_ ? data_ + position_ : nullptr; }
  // Copies at most `wanted` bytes of the `length` the partner sent here.
  void copy_to(void *to, int64_t wanted, int64_t length) const {
    const int64_t n = std::min({wanted, length, size_ - position_});
    if (n > 0 && to) memcpy(to, data_ + position_, static_cast<size_t>(n));
  }
  // The partner's length as far as the buffer holds it.
  int64_t held(int64_t length) const { return std::clamp<int64_t>(length, 0, size_ - position_); }
  void skip(int64_t length) { position_ += held(length); }

 private:
  const uint8_t *data_;
  int64_t size_;
  uint64_t alignment_;
  int64_t position_ = 0;
};

uint64_t alignment_of(const QCCB *ccb) { return ccb->link ? ccb->link->alignment_mask : 0; }

uint32_t segments_of(const QCCB *ccb) { return std::min<uint32_t>(ccb->segment_count, kMinfoElements); }

// The answer halves of a completed conversation.
int32_t convert_answers(QCCB *ccb) {
  receive_trace(ccb, "TCP-cnv_rcv().");
  const uint32_t count = segments_of(ccb);
  if (count == 0) return 0;
  Segments in(ccb, alignment_of(ccb));
  int32_t warning = 0;
  for (uint32_t i = 0; i < count; i++) {
    MinfoElement &e = ccb->minfo.element[i];
    const int64_t partner = ccb->inbound.element[i].receive_length;
    in.align();
    if (e.receive_length != 0) {
      if (!e.receive_descriptor) {
        in.copy_to(e.receive_address, e.receive_length, partner);
      } else {
        int64_t converted = 0;
        const int32_t rc = run_conversion(e.receive_descriptor, in.here(), in.held(partner), e.receive_address,
                                          ccb->receive_sizes[i], &converted);
        if (rc < 0) return rc;
        e.receive_length = converted;
        if (rc > 0) warning = rc;
      }
    }
    in.skip(partner);
  }
  return warning;
}

// Whether the message halves ask for conversion: the first element of a
// single-element request, else every element the minfo counts.
bool wants_conversion(const QCCB *ccb) {
  const int32_t count = std::clamp(ccb->minfo.count, 0, kMinfoElements);
  if (count == 0) return false;
  const int32_t examined = ccb->request_code <= kLastSingleElementCode ? 1 : count;
  const bool accepted = ccb->role & kCcbRoleAccepted;
  for (int32_t i = 0; i < examined; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    if (accepted ? e.send_length != 0 && e.send_descriptor : e.receive_length != 0 && e.receive_descriptor)
      return true;
  }
  return false;
}

int32_t copy_messages(QCCB *ccb) {
  Segments in(ccb, alignment_of(ccb));
  int32_t result = 0;
  for (uint32_t i = 0, count = segments_of(ccb); i < count; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    const int64_t partner = ccb->inbound.element[i].send_length;
    in.align();
    if (e.send_length < partner) result = RC_RLINK_MESSAGE_CUT;
    if (e.send_length > 0) in.copy_to(e.send_address, e.send_length, partner);
    in.skip(partner);
  }
  return result;
}

int32_t convert_messages(QCCB *ccb) {
  receive_trace(ccb, "TCP-cnv_rcv().");
  const uint32_t count = segments_of(ccb);
  if (count == 0) return 0;
  Segments in(ccb, alignment_of(ccb));
  int32_t latest = 0, last_run = 0;
  for (uint32_t i = 0; i < count; i++) {
    MinfoElement &e = ccb->minfo.element[i];
    const int64_t partner = ccb->inbound.element[i].send_length;
    in.align();
    if (e.send_length == 0 || !e.send_descriptor) {
      in.copy_to(e.send_address, e.send_length, partner);
      if (partner > e.send_length) latest = RC_RLINK_SEGMENT_CUT;
    } else {
      int64_t converted = 0;
      const int32_t rc =
          run_conversion(e.send_descriptor, in.here(), in.held(partner), e.send_address, e.send_length, &converted);
      if (rc < 0) return rc;
      e.send_length = converted;
      last_run = rc;
      if (rc > 0) latest = rc;
    }
    in.skip(partner);
  }
  return last_run > 0 ? last_run : latest;
}

}  // namespace

void set_conversion_routine(ConversionRoutine routine) { g_conversion = routine; }

int64_t &converted_length(WzxConvertBlock *descriptor) {
  return *reinterpret_cast<int64_t *>(&descriptor->reserved13[0]);
}

int32_t run_conversion(void *descriptor, const void *source, int64_t source_length, void *destination,
                       int64_t destination_size, int64_t *converted) {
  auto *block = static_cast<WzxConvertBlock *>(descriptor);
  block->source = source;
  block->source_length = source_length;
  block->target = destination;
  block->target_length = destination_size;
  const int32_t rc = g_conversion ? g_conversion(block) : wzxexec_DEST_2_4(block);
  *converted = converted_length(block);
  return rc;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

extern "C" {

int32_t convdesc(QCCB *ccb) {
  receive_trace(ccb, "TCP-convdesc().");
  int32_t result = 0;
  if (ccb->pending_event == kEventWarning) {
    result = RC_RLINK_COMPLETED_WITH_WARNING;
  } else if (ccb->pending_event == kEventConvert) {
    result = convert_answers(ccb);
  } else {
    wynever(RC_RLINK_SESSION_LOST, "VQTCP", "undefined callback entry");
  }
  ccb->pending_event = kEventNone;
  ccb->event_flags &= static_cast<uint8_t>(~kCcbEventPending);
  return result;
}

int32_t msgrecv(QCCB *ccb) {
  receive_trace(ccb, "TCP-msgrecv().");
  return wants_conversion(ccb) ? convert_messages(ccb) : copy_messages(ccb);
}

}  // extern "C"
