// Sending the request a conversation block holds: the header, the message
// description and the data of the half in use, each element followed by
// its alignment padding, in one gather write; elements with a conversion
// descriptor are converted into the block's message buffer first.
#include <cstring>
#include <optional>

#include "attention.h"
#include "framing.h"
#include "hello_record.h"
#include "libio_datarep.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "send_receive.h"
#include "socket_layer.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kLongestPadding = sizeof(AMCB::padding_source);
// The header carries the data length in 32 bits, so a larger total cannot be described to the
// partner.
constexpr uint32_t kLargestData = 0xFFFFFFFFu;
// Header, description, and per element its data and at most two padding
// pieces.
constexpr int32_t kMostWritePieces = 2 + kMinfoElements * 3;

bool start_code(int16_t code) { return code >= kRlinkStart && code <= kRlinkStartReject; }

void *half_address(const MinfoElement &e, int32_t reply) { return reply ? e.answer : e.message; }
int64_t half_length(const MinfoElement &e, int32_t reply) { return reply ? e.answer_length : e.message_length; }
void *half_descriptor(const MinfoElement &e, int32_t reply) { return reply ? e.answer_conversion : e.message_conversion; }


// A start request sends at most its first element, and only when that has data at a usable
// address; other requests send the count the description gives, which put_message checks against
// the range.
int32_t element_count(const QCCB *ccb, int32_t reply) {
  if (!start_code(ccb->request_code)) return ccb->minfo.count;
  const MinfoElement &first = ccb->minfo.element[0];
  return half_length(first, reply) >= 1 && usable_address(half_address(first, reply)) ? 1 : 0;
}

MemoryPool *message_pool(const AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

// Points the descriptor at one source and target and runs it. The fields stay set afterwards,
// which is what lets cnv_lv recognise a length it has already measured.
int32_t convert_into(WzxConvertBlock *d, const void *from, int64_t length, void *into, int64_t room) {
  d->source = from;
  d->source_length = length;
  d->target = into;
  d->target_length = room;
  return run_conversion(d);
}

}  // namespace

// Turns a target name into its eight wire bytes. Digits padded with blanks travel as a binary
// number in the first four bytes with zeros after it: "12" and six blanks, or "__12" and four
// blanks, both become 12. Other names are copied unchanged, underscores included.
void encode_target(const char *name, uint8_t *wire) {
  const bool underscored = name[0] == '_' && name[1] == '_';
  const char *digits = underscored ? name + 2 : name;
  const int32_t width = underscored ? 6 : 8;
  uint64_t value = 0;
  int32_t i = 0, seen = 0;
  for (; i < width && digits[i] >= '0' && digits[i] <= '9'; i++, seen++) value = value * 10 + (digits[i] - '0');
  while (i < width && digits[i] == ' ') i++;
  // At least one digit is required, so a blank name is not taken for 0, and i must reach width, so
  // "12AB" remains a name.
  if (seen > 0 && i == width && value <= 0xFFFFFFFFu) {
    memset(wire, 0, 8);
    put_be32(wire, static_cast<uint32_t>(value));
  } else {
    memcpy(wire, name, 8);
  }
}

// Makes room for size bytes from an aligned start and sets message_data to it. The buffer may
// move, so pointers into it taken earlier are stale after a successful call. On failure the old
// buffer and its size stay in place.
int32_t grow_message_buffer(QCCB *ccb, int64_t size) {
  AMCB *amcb = ccb->owner;
  const uint64_t mask = ccb->link ? ccb->link->alignment_mask : 0;
  if (size < 0 || static_cast<uint64_t>(size) > (uint64_t{1} << 40)) return RC_NOMEM;
  // The mask's worth of extra bytes pays for rounding the start up: with mask 7 and size 20, 27
  // bytes are held, and a buffer at an address ending in 3 starts 5 bytes in and uses 25.
  const int64_t needed = size + static_cast<int64_t>(mask);
  if (needed > ccb->message_size || !ccb->message_buffer) {
    void *grown = nullptr;
    if (!ccb->message_buffer) {
      grown = vmalloc_handler(message_pool(amcb), static_cast<uint64_t>(needed > 0 ? needed : 1), WM_NOWAIT);
      if (!grown) return RC_NOMEM;
    } else if (int32_t rc = wmrealc(message_pool(amcb), ccb->message_buffer, static_cast<uint64_t>(ccb->message_size),
                                    &grown, static_cast<uint64_t>(needed), WM_NOWAIT);
               rc < 0 || !grown) {
      return RC_NOMEM;
    }
    ccb->message_buffer = grown;
    ccb->message_size = needed > 0 ? needed : 1;
  }
  const auto at = reinterpret_cast<uintptr_t>(ccb->message_buffer);
  ccb->message_data = reinterpret_cast<uint8_t *>((at + mask) & ~static_cast<uintptr_t>(mask));
  return 0;
}

// Whether any element of the half in use has a conversion descriptor; a start request is judged by
// its first element alone.
bool cnv_et(const QCCB *ccb, int32_t reply, int32_t count) {
  const int32_t examined = start_code(ccb->request_code) ? (count > 0 ? 1 : 0) : count;
  for (int32_t i = 0; i < examined; i++)
    if (half_descriptor(ccb->minfo.element[i], reply)) return true;
  return false;
}

// The length the element will have on the wire, or the conversion's negative code. Without a
// descriptor that is its own length.
int64_t cnv_lv(QCCB *ccb, int32_t element, int32_t reply) {
  const MinfoElement &e = ccb->minfo.element[element];
  auto *d = static_cast<WzxConvertBlock *>(half_descriptor(e, reply));
  const int64_t length = half_length(e, reply);
  if (!d) return length;
  // A descriptor last run on the same length still holds its answer.
  if (d->source_length == length && d->converted_length > 0) return d->converted_length;
  // The length-only mode is set just for this run and cleared even when it fails, since
  // put_message later runs the same descriptor to produce data.
  d->mode |= kConvertLengthOnly;
  const int32_t rc = convert_into(d, half_address(e, reply), length, nullptr, 0);
  d->mode &= ~kConvertLengthOnly;
  if (rc < 0) return rc;
  return d->converted_length;
}

// Measures each element, keeps the results in converted_lengths for put_message, and grows the
// buffer once for all of them with their padding, so no later conversion has to move it.
int32_t cnv_lb(QCCB *ccb, int32_t reply, int32_t count) {
  const uint64_t mask = ccb->link ? ccb->link->alignment_mask : 0;
  int64_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    const int64_t n = cnv_lv(ccb, i, reply);
    if (n < 0) return static_cast<int32_t>(n);
    ccb->converted_lengths[i] = n;
    total += n + padding_after(n, mask);
  }
  return grow_message_buffer(ccb, total);
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

// Checks the link, measures conversions, builds the wire description, gathers the data pieces and
// writes the header last, when the totals are known. Returns 0, a positive conversion warning
// after a successful send, or an error.
extern "C" int32_t put_message(QCCB *ccb, int32_t reply) {
  QLNK *link = ccb->link;
  AMCB *amcb = ccb->owner ? ccb->owner : (link ? link->owner : nullptr);
  if (ccb->trace_flags & kTraceCalls) vqtdlog(ccb->trace_record, "TCP-put_message().");
  if (!link || !amcb || !link->element || !link->element->open) return RC_RLINK_WRITE_NOT_OPEN;
  SocketElement *socket = link->element;
  ccb->owner = amcb;

  // A request counts the break routine's use while it runs; the count goes
  // before the interrupt check reads what the user chose.
  std::optional<Attention> attention;
  if (!reply) {
    amcb->current_link = link;
    attention.emplace(amcb);
  }
  // Every return from here on goes through this, so the attention ends before vqtzcbr runs and can
  // replace the code.
  auto finish = [&](int32_t rc) {
    attention.reset();
    return vqtzcbr(amcb, link, rc);
  };

  LinkHeader h{};
  memcpy(h.key, ccb->application_key, sizeof h.key);
  encode_target(ccb->target, h.target);

  const int32_t count = element_count(ccb, reply);
  if (count < 0 || count > kMinfoElements) return finish(RC_INVALID_VALUE);
  // The description's length must match the count just chosen, at 48 bytes for each element.
  if (start_code(ccb->request_code)) ccb->minfo_length = kRlinkMinfoFixed + 48 * count;

  const uint64_t mask = link->alignment_mask;
  int32_t warning = 0;
  const bool converting = cnv_et(ccb, reply, count);
  ccb->conversion = converting ? 1 : 0;
  if (converting)
    if (int32_t rc = cnv_lb(ccb, reply, count); rc != 0) return finish(rc);

  if (!reply) {
    // The answer lengths are noted per element when the request goes out, with the number of
    // elements noted.
    ccb->answer_elements = 0;
    for (int32_t i = 0; i < ccb->minfo.count && i < kMinfoElements; i++, ccb->answer_elements++)
      ccb->receive_sizes[i] = ccb->minfo.element[i].answer_length;
  }

  // Edited as a copy: the block's own description keeps the unconverted lengths, which the gather
  // loop below still reads.
  MessageInfo wire_form = ccb->minfo;
  wire_form.count = static_cast<int16_t>(count);
  // The partner lays the data out by the lengths that travel: those of
  // the converted data.
  for (int32_t i = 0; converting && i < count; i++) {
    MinfoElement &w = wire_form.element[i];
    if (half_descriptor(w, reply) && half_length(w, reply) >= 1) (reply ? w.answer_length : w.message_length) = ccb->converted_lengths[i];
  }
  // The code is translated for a partner of release 600 in the copy only, so the block keeps its
  // own.
  if (link->partner_release == 600 && wire_form.retcode != 0) v7tov6rc(&wire_form.retcode);
  const int32_t minfo_bytes = out_minfo(&wire_form, ccb->outbound_minfo);

  WqsPiece pieces[kMostWritePieces];
  // The first two places are held for the header and the description, filled in after the data has
  // been added up.
  int32_t n = 2;
  uint64_t data_length = 0;
  // Read only after cnv_lb, which may have moved the buffer.
  uint8_t *place = ccb->message_data;
  for (int32_t i = 0; i < count; i++) {
    const MinfoElement &e = ccb->minfo.element[i];
    const int64_t own = half_length(e, reply);
    if (own < 0) return finish(RC_INVALID_VALUE);
    auto *d = static_cast<WzxConvertBlock *>(half_descriptor(e, reply));
    int64_t length = own;
    const void *from = half_address(e, reply);
    if (converting && d && own >= 1) {
      length = ccb->converted_lengths[i];
      // The room offered is exactly the length measured before, the same one already written into
      // the wire description.
      const int32_t rc = convert_into(d, from, own, place, length);
      if (rc < 0) return finish(rc);
      // A positive code does not stop the send; the last one is kept and reported at the end.
      if (rc > 0) warning = rc;
      from = place;
      // Advances by data and padding, the same sum cnv_lb used to size the buffer, so each element
      // starts aligned.
      place += length + padding_after(length, mask);
    }
    // An empty element adds neither data nor padding, though the header's element count still
    // includes it.
    if (length < 1) continue;
    if (!usable_address(from)) return finish(RC_INVALID_VALUE);
    pieces[n++] = WqsPiece{from, length};
    data_length += static_cast<uint64_t>(length);
    int64_t pad = padding_after(length, mask);
    if (pad > 0 && (ccb->trace_flags & kTraceVerbose))
      vqtdlog(ccb->trace_record, "TCP-put_message():adding padding.");
    // Padding longer than the source array is sent as several pieces of that same array, and
    // counts towards the data length.
    while (pad > 0) {
      const int64_t piece = pad < kLongestPadding ? pad : kLongestPadding;
      pieces[n++] = WqsPiece{amcb->padding_source, piece};
      data_length += static_cast<uint64_t>(piece);
      pad -= piece;
    }
  }
  // What the partner cannot take is refused here, before a byte goes.
  if (data_length > kLargestData || (link->max_message != 0 && data_length > link->max_message))
    return finish(RC_INVALID_VALUE);

  h.magic = kFrameMagic;
  h.type = static_cast<uint16_t>(ccb->request_code);
  h.data_length = static_cast<uint32_t>(data_length);
  h.elements = static_cast<uint16_t>(count);
  h.minfo_length = static_cast<uint32_t>(minfo_bytes);
  h.sender_index = ccb->index;
  h.sender_sequence = ccb->conversation_sequence;
  h.receiver_index = ccb->partner_index;
  h.receiver_sequence = ccb->partner_sequence;
  uint8_t header[kFrameHeaderBytes];
  write_link_header(h, header);
  pieces[0] = WqsPiece{header, kFrameHeaderBytes};
  pieces[1] = WqsPiece{ccb->outbound_minfo, minfo_bytes};

  if (ccb->trace_flags & kTraceFrames) {
    vqtdump(ccb->trace_record, "outb header", nullptr, header, kFrameHeaderBytes);
    vqtdump(ccb->trace_record, "outb minfo", nullptr, ccb->outbound_minfo, minfo_bytes);
    for (int32_t i = 2; i < n; i++)
      if (pieces[i].address != amcb->padding_source)
        vqtdump(ccb->trace_record, reply ? "outb answer" : "outb message", nullptr, pieces[i].address,
                pieces[i].length);
  }

  int32_t rc;
  // Without data pieces n is still 2, and the header and description go out through the plain
  // write even on a link with a cipher.
  if (link->cipher && n > 2)
    rc = encrbuf(ccb, n, pieces);
  else
    rc = vqtzwrv(socket, n, pieces);
  // After a failed write the partner may hold part of a frame, so the link is severed rather than
  // used for another one.
  if (rc != 0) severlink(link, kSeverSendFrame);
  rc = finish(rc);
  // The warning shows only when finish returned 0; an error takes precedence.
  return rc == 0 && warning > 0 ? warning : rc;
}

