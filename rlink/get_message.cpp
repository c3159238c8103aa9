// Receiving a request's data. A new request, and a reply whose answers are
// converted, is read whole into the conversation's message buffer, where
// each element lies at the aligned end of the one before as the sender's
// padding put it; a reply without conversion is read piece by piece
// straight into the requester's answer buffers, what does not fit them
// read and dropped. On a link with a cipher the one block is read first and
// its plain bytes are laid out by the same rules.
#include <cstring>

#include "cipher.h"
#include "conversation_end.h"
#include "framing.h"
#include "hello_record.h"
#include "libio_datarep.h"
#include "rc_common.h"
#include "send_receive.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kWarningCut = 0x5808;      // a message longer than its buffer was cut
constexpr int64_t kDiscardRoom = 512;        // bytes read at a time where they are dropped
constexpr uint8_t kEventPending = 0x80;
constexpr int32_t kMostReadPieces = 2 * kMinfoElements + 1;

// One stretch of the data: where it goes, or null when it is dropped.
struct Piece {
  uint8_t *into;
  int64_t length;
};


uint64_t mask_of(const QCCB *ccb) { return ccb->link ? ccb->link->alignment_mask : 0; }

int64_t partner_length(const QCCB *ccb, int32_t i, int32_t reply) {
  const MinfoElement &p = ccb->inbound.element[i];
  return reply ? p.answer_length : p.message_length;
}

// Whether the data goes whole into the message buffer.
bool whole_block(const QCCB *ccb, int32_t reply) { return !reply || ccb->conversion; }

// The stretches of a reply read without conversion.
int32_t reply_pieces(const QCCB *ccb, int64_t data_length, Piece *pieces) {
  const uint64_t mask = mask_of(ccb);
  int32_t n = 0;
  int64_t used = 0;
  for (uint32_t i = 0; i < ccb->segment_count; i++) {
    const int64_t partner = partner_length(ccb, static_cast<int32_t>(i), 1);
    if (partner < 1) continue;
    const MinfoElement &e = ccb->minfo.element[i];
    const int64_t take = usable_address(e.answer) && e.answer_length > 0 ? e.answer_length : 0;
    pieces[n++] = Piece{static_cast<uint8_t *>(e.answer), take};
    pieces[n++] = Piece{nullptr, partner - take + padding_after(partner, mask)};
    used += partner + padding_after(partner, mask);
  }
  pieces[n++] = Piece{nullptr, data_length - used};
  return n;
}

// The lengths of the request into the block's elements; false when they do
// not fit the data that comes with it.
bool take_lengths(SocketElement *e, QCCB *ccb, int32_t reply, int64_t data_length) {
  memcpy(ccb->request_header + 16, e->header + 16, 16);
  // A reply fills no more elements than the request offered answer
  // buffers in, whatever count the partner sends.
  int32_t count = reply ? ccb->minfo.count : (e->header[14] << 8 | e->header[15]);
  if (reply && count > ccb->answer_elements) count = ccb->answer_elements;
  if (count < 0 || count > kMinfoElements || (!reply && count > ccb->inbound.count)) return false;
  const uint64_t mask = mask_of(ccb);
  int64_t needed = 0;
  for (int32_t i = 0; i < count; i++) {
    const int64_t partner = partner_length(ccb, i, reply);
    if (partner >= 1) needed += partner + padding_after(partner, mask);
  }
  if (needed > data_length) return false;
  for (int32_t i = 0; i < count; i++) {
    MinfoElement &local = ccb->minfo.element[i];
    const MinfoElement &partner = ccb->inbound.element[i];
    if (!reply) {
      local.message_length = partner.message_length;
      local.answer_length = partner.answer_length;
      local.message = partner.message_length > 0 ? reinterpret_cast<void *>(-1) : nullptr;
      local.answer = partner.answer_length > 0 ? reinterpret_cast<void *>(-1) : nullptr;
    } else {
      if (partner.answer_length < local.answer_length) local.answer_length = partner.answer_length;
      local.message_length = partner.message_length;
    }
  }
  ccb->segment_count = static_cast<uint32_t>(count);
  return true;
}

// The message addresses of a new request, at their places in the buffer.
void place_messages(QCCB *ccb) {
  const uint64_t mask = mask_of(ccb);
  uint8_t *at = ccb->message_data;
  for (uint32_t i = 0; i < ccb->segment_count; i++) {
    MinfoElement &local = ccb->minfo.element[i];
    const int64_t partner = partner_length(ccb, static_cast<int32_t>(i), 0);
    if (partner < 1) continue;
    local.message = at;
    at += partner + padding_after(partner, mask);
  }
}

bool sever_malformed(SocketElement *e, QCCB *ccb, const char *why) {
  if (e->owner) vqtzlog(e->owner, "vqtcp: %s", why);
  // A conversation opened for this start goes back; nobody has seen it.
  e->conversation = nullptr;
  if (ccb->request_code == kRlinkStart && !ccb->queued && !ccb->application && ccb->owner) free_ccb(ccb->owner, ccb);
  severlink(e->link, kSeverSendFrame);
  return false;
}

// Readies the receipt of `data_length` bytes; false when the link was severed.
bool prepare(SocketElement *e, QCCB *ccb, int32_t reply, int64_t data_length) {
  if (!take_lengths(e, ccb, reply, data_length)) return sever_malformed(e, ccb, "inb msg elements do not fit its data.");
  if (reply) ccb->conversion = cnv_et(ccb, 1, static_cast<int32_t>(ccb->segment_count)) ? 1 : 0;
  const bool whole = whole_block(ccb, reply);
  if (grow_message_buffer(ccb, whole ? data_length : kDiscardRoom) != 0)
    return sever_malformed(e, ccb, "no storage for an inb msg.");
  if (!reply) place_messages(ccb);
  ccb->received_length = whole ? data_length : 0;
  ccb->data_remaining = data_length;
  ccb->receive_element = 0;
  return true;
}

// Arms the element for the next stretch with bytes still to come; false
// when none is left.
bool arm_next(SocketElement *e, QCCB *ccb, int32_t reply) {
  if (whole_block(ccb, reply)) {
    if (ccb->receive_element > 0 || ccb->data_remaining == 0) return false;
    e->receive_pointer = ccb->message_data;
    e->receive_count = ccb->data_remaining;
    e->discard_count = 0;
    return true;
  }
  Piece pieces[kMostReadPieces];
  const int32_t n = reply_pieces(ccb, static_cast<int64_t>(get_be32(e->header + 8)), pieces);
  // A stretch being dropped goes through the buffer in parts.
  if (e->discard_count > 0) {
    e->receive_pointer = ccb->message_data;
    e->receive_count = e->discard_count < kDiscardRoom ? e->discard_count : kDiscardRoom;
    return true;
  }
  while (ccb->receive_element < n && pieces[ccb->receive_element].length <= 0) ccb->receive_element++;
  if (ccb->receive_element >= n) return false;
  const Piece &p = pieces[ccb->receive_element++];
  if (p.into) {
    e->receive_pointer = p.into;
    e->receive_count = p.length;
  } else {
    e->discard_count = p.length;
    e->receive_pointer = ccb->message_data;
    e->receive_count = p.length < kDiscardRoom ? p.length : kDiscardRoom;
  }
  return true;
}

// The plain bytes of a decrypted block, laid out as if read.
void lay_out(QCCB *ccb, int32_t reply, const uint8_t *bytes, int64_t length) {
  if (whole_block(ccb, reply)) {
    if (length > 0) memcpy(ccb->message_data, bytes, static_cast<size_t>(length));
    return;
  }
  Piece pieces[kMostReadPieces];
  const int32_t n = reply_pieces(ccb, length, pieces);
  int64_t at = 0;
  for (int32_t i = 0; i < n && at < length; i++) {
    const int64_t take = pieces[i].length < length - at ? pieces[i].length : length - at;
    if (pieces[i].into && take > 0) memcpy(pieces[i].into, bytes + at, static_cast<size_t>(take));
    at += take > 0 ? take : 0;
  }
}

void dump_elements(const QCCB *ccb, int32_t reply) {
  for (uint32_t i = 0; i < ccb->segment_count; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    const void *at = reply ? e.answer : e.message;
    const int64_t n = reply ? e.answer_length : e.message_length;
    if (usable_address(at) && n > 0) vqtdump(ccb->trace_record, reply ? "inb answer" : "inb message", nullptr, at, n);
  }
}

// The buffer an encrypted block was read into goes back to the queue.
void give_back_secure_block(SocketElement *e) {
  if (!e->secure_buffer || !e->owner) return;
  putencrbuf(e->owner, e->secure_buffer, e->secure_capacity);
  e->secure_buffer = nullptr;
  e->secure_capacity = 0;
}

int32_t complete(SocketElement *e, QCCB *ccb, int32_t reply) {
  if (reply && ccb->conversion) {
    ccb->pending_event = 1;
    ccb->event_flags |= kEventPending;
  }
  if (e->trace_flags & kTraceFrames) dump_elements(ccb, reply);
  give_back_secure_block(e);
  e->state = kReceiveBetween;
  e->discard_count = 0;
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  if (e->owner && (e->owner->trace_flags & kTraceStatistics)) prntcnt();
  return 0;
}

// The encrypted block has arrived: its plain bytes take the place of the
// data. 1 when the link was severed.
int32_t decrypt(SocketElement *e, QCCB *ccb, int32_t reply) {
  auto *cipher = static_cast<LinkCipher *>(e->link->cipher);
  CipherBytes data, token;
  const int32_t status = cipher->ops->unwrap(cipher, static_cast<uint8_t *>(e->secure_buffer),
                                             static_cast<int64_t>(get_be32(e->header + 8)), &data, &token);
  auto release = [&] {
    if (data.bytes) {
      memset(data.bytes, 0, static_cast<size_t>(data.length));
      cipher->ops->release(cipher, &data);
    }
    if (token.bytes) cipher->ops->release(cipher, &token);
  };
  if (status != 0) {
    if (e->owner) vqtzlog(e->owner, "vqtcp: inb msg cannot be decrypted (0x%x).", status);
    release();
    severlink(e->link, kSeverSendFrame);
    return 1;
  }
  if (token.length > 0 && send_framed(e, cipher, token.bytes, token.length) != 0) {
    release();
    severlink(e->link, kSeverSendFrame);
    return 1;
  }
  if (!prepare(e, ccb, reply, data.length)) {
    release();
    return 1;
  }
  lay_out(ccb, reply, data.bytes, data.length);
  release();
  return complete(e, ccb, reply);
}

}  // namespace

void drop_rest_of_frame(SocketElement *e) {
  QCCB *ccb = e->conversation;
  e->conversation = nullptr;
  if (!ccb) return;
  int64_t rest = 0;
  switch (e->state) {
    case kReceiveMinfoDone:
      rest = get_be32(e->header + 8);
      break;
    case kReceiveMessage:
    case kReceiveAnswer:
      rest = ccb->data_remaining;
      break;
    case kReceiveSecureBlock:
      rest = e->receive_count;
      break;
    case kReceiveSecureDone:
      break;
    default:  // between frames: nothing of the conversation's is on the way
      return;
  }
  give_back_secure_block(e);
  e->receive_pointer = nullptr;
  e->receive_count = 0;
  drop_stream_bytes(e, rest);
  // Called from any task: the send/receive task goes on with the link,
  // whether the rest is in the socket or already held.
  if (rest > 0 && e->owner) wtgpost(&e->owner->gate, 0);
}

void drop_stream_bytes(SocketElement *e, int64_t count) {
  e->conversation = nullptr;
  e->discard_count = count > 0 ? count : 0;
  e->state = e->discard_count > 0 ? kReceiveDiscard : kReceiveBetween;
  if (e->discard_count == 0 && e->owner) wtgpost(&e->owner->gate, 0);
}

int32_t get_message(SocketElement *e, QCCB *ccb, int32_t reply) {
  if (e->trace_flags & kTraceCalls) vqtdlog(e->trace_record, "TCP-get_message().");
  if (ccb->ended || (ccb->flags & kCcbEnded)) {
    if (e->conversation == ccb) drop_rest_of_frame(e);
    return 1;
  }
  const int64_t data_length = get_be32(e->header + 8);
  if (e->state == kReceiveMinfoDone) {
    if (e->link->cipher && data_length > 0) {
      void *buffer = nullptr;
      int64_t capacity = data_length;
      if (getencrbuf(e->owner, &buffer, &capacity) != 0) {
        severlink(e->link, kSeverSendFrame);
        return 1;
      }
      e->secure_buffer = buffer;
      e->secure_capacity = capacity;
      e->state = kReceiveSecureBlock;
      e->receive_pointer = static_cast<uint8_t *>(buffer);
      e->receive_count = data_length;
      return 1;
    }
    if (!prepare(e, ccb, reply, data_length)) return 1;
    e->state = whole_block(ccb, reply) ? kReceiveMessage : kReceiveAnswer;
    e->receive_count = 0;
    e->discard_count = 0;
  }
  if (e->state == kReceiveSecureDone) return decrypt(e, ccb, reply);
  for (;;) {
    if (e->receive_count <= 0) {
      if (!arm_next(e, ccb, reply)) return complete(e, ccb, reply);
      if (whole_block(ccb, reply)) ccb->receive_element = 1;
    }
    const int64_t asked = e->receive_count;
    const int32_t r = readcon(e);
    if (r == 0) return 1;
    const int64_t got = asked - e->receive_count;
    ccb->data_remaining -= got;
    if (e->discard_count > 0) {
      e->discard_count -= got;
      if (e->discard_count < 0) e->discard_count = 0;
    }
    if (r == 1) return 1;
  }
}

int32_t cnv_rcv(QCCB *ccb, int32_t answer) {
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, "TCP-cnv_rcv().");
  const uint64_t mask = mask_of(ccb);
  const uint8_t *source = ccb->message_data;
  int64_t offset = 0;
  int32_t latest = 0, last_run = 0;
  for (uint32_t i = 0; i < ccb->segment_count && i < static_cast<uint32_t>(kMinfoElements); i++) {
    offset += padding_after(offset, mask);
    MinfoElement &e = ccb->minfo.element[i];
    const int64_t partner = partner_length(ccb, static_cast<int32_t>(i), answer);
    // Never past the bytes received.
    int64_t available = ccb->received_length - offset;
    if (available < 0) available = 0;
    const int64_t from_length = partner < available ? partner : available;
    void *into = answer ? e.answer : e.message;
    int64_t &local = answer ? e.answer_length : e.message_length;
    const int64_t room = answer ? ccb->receive_sizes[i] : local;
    auto *d = static_cast<WzxConvertBlock *>(answer ? e.answer_conversion : e.message_conversion);
    if (d && usable_address(into) && from_length > 0) {
      d->source = source + offset;
      d->source_length = from_length;
      d->target = into;
      d->target_length = room;
      const int32_t rc = run_conversion(d);
      if (rc < 0) return rc;
      local = d->converted_length;
      last_run = rc;
      if (rc > 0) latest = rc;
    } else {
      int64_t n = local < from_length ? local : from_length;
      if (answer && n > room) n = room;
      if (usable_address(into) && n > 0) memcpy(into, source + offset, static_cast<size_t>(n));
      if (!answer && partner > local) latest = kWarningCut;
    }
    offset += partner > 0 ? partner : 0;
  }
  return last_run > 0 ? last_run : latest;
}

}  // namespace zyn::rlink
