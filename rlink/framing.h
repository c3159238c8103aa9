// Frames of a greeted link: the 48-byte header and the message
// description written and read field by field (big-endian whatever the
// host), the sending of a request held in a conversation block, the
// reception of a request's data, its delivery to an application or to the
// waiting requester, and the return-code forms of release-600 partners.
#pragma once
#include <cstdint>

#include "libio_datarep.h"
#include "records.h"
#include "rlink_conversations.h"

namespace zyn::rlink {

constexpr uint64_t kTraceFrames = 8;  // trace flag: frames are dumped

// An element address that names a buffer: neither null nor -1 (to be assigned).
inline bool usable_address(const void *address) { return address && address != reinterpret_cast<void *>(-1); }

// The frame header in memory form.
struct LinkHeader {
  uint32_t magic;
  uint32_t minfo_length;        // wire bytes of the description that follows; 0 for pings, severs, secure data
  uint32_t data_length;         // data bytes after it, padding included
  uint16_t type;                // request code 8..15, or kFrameSever, kFramePing, kFrameSecureData
  uint16_t elements;
  uint8_t key[8];               // the sending application's key
  uint8_t target[8];            // the target's name, or its number in the first four bytes
  uint32_t sender_index;
  uint32_t sender_sequence;
  uint32_t receiver_index;
  uint32_t receiver_sequence;
};
void write_link_header(const LinkHeader &header, uint8_t *wire);
LinkHeader read_link_header(const uint8_t *wire);

// The wire length of a description of `count` elements.
constexpr int32_t wire_minfo_length(int32_t count) { return kWireMinfoFixed + 8 * count + kWireMinfoBlock; }

// The alignment padding after `length` bytes on a link whose alignment
// mask is `mask` (0: none).
constexpr int64_t padding_after(int64_t length, uint64_t mask) {
  return mask == 0 ? 0 : static_cast<int64_t>((static_cast<uint64_t>(-length)) & mask);
}

// The return-code forms of release-600 partners, converted in place; 0.
int32_t v7tov6rc(uint32_t *code);
int32_t v6tov7rc(uint32_t *code);

// Writes the wire form of `memory` (its count elements' two lengths);
// the wire length.
int32_t out_minfo(const MessageInfo *memory, uint8_t *wire);
// Reads `length` wire bytes into `memory`: the wire length, or -1 when the
// count is negative or above kMinfoElements, or does not fit `length`, or
// an element length is negative. Addresses and descriptors are not touched.
int32_t in_minfo(const uint8_t *wire, int64_t length, MessageInfo *memory);

// A frame of a request code no request has arrived on the link: the
// owner's log hears of the first of each kind (rlink/unknown_codes.cpp).
void note_unknown_code(AMCB *amcb, QLNK *link, uint16_t code);
// The link goes: how many frames of each unknown kind it carried.
void report_unknown_codes(AMCB *amcb, QLNK *link);

// Takes the data of a request whose header and description the element
// holds: 0 complete, 1 more bytes must arrive (or the link was severed).
int32_t get_message(SocketElement *element, QCCB *ccb, int32_t reply);
// The conversation the element is reading a frame for has ended or gone:
// the rest of that frame is read and dropped (never into the conversation's
// buffers), so the link goes on with the next frame.
void drop_rest_of_frame(SocketElement *element);
// The element's next `count` bytes are read and dropped, for no
// conversation; with none to drop it is between frames at once and its
// access method's task is posted to go on.
void drop_stream_bytes(SocketElement *element, int64_t count);
// The task's step for a request whose description has arrived (receive
// state 4): the request joins its conversation, its data is read and it is
// delivered; a request that cannot be is refused or its bytes consumed.
void deliver_request(AMCB *amcb, SocketElement *element);

// The application a received request is for, recorded in the QCCB; null
// (a start is then rejected to the partner) when none matches.
RlinkApplicationRecord *find_appl(QCCB *ccb, RlinkConnectionBlock *connection);
// Gives the QCCB the application's next sequence number.
void bump_isnum(RlinkApplicationRecord *application, QCCB *ccb);

// Moves a received request's data out of the message buffer: the answer
// halves (answer 1) or the message halves (answer 0). 0, a warning, or the
// first negative code of a conversion.
int32_t cnv_rcv(QCCB *ccb, int32_t answer);
// Whether any element of the used half has a conversion descriptor.
bool cnv_et(const QCCB *ccb, int32_t reply, int32_t count);
// The converted length of the element's used half (its own length without
// a descriptor); negative: the conversion's code.
int64_t cnv_lv(QCCB *ccb, int32_t element, int32_t reply);
// Grows the message buffer to hold the aligned converted lengths; 0 or a code.
int32_t cnv_lb(QCCB *ccb, int32_t reply, int32_t count);

// Secure-data buffers: takes the most recently returned free buffer of the
// AMCB's ENCB queue, grown to `*length` when smaller (else `*length`
// becomes its capacity), or a new one from the AMCB's pool; 0 or
// 0x80000803. `putencrbuf` returns one with its capacity.
int32_t getencrbuf(AMCB *amcb, void **buffer, int64_t *length);
void putencrbuf(AMCB *amcb, void *buffer, int64_t capacity);

}  // namespace zyn::rlink

extern "C" {
// Sends the request held in `ccb`: its message halves (reply 0: start,
// end, send) or its answer halves (reply 1: accept, reject, reply,
// message reject). 0, a warning of a conversion, or a code.
int32_t put_message(zyn::rlink::QCCB *ccb, int32_t reply);
// The cipher's wrapping of a request's `count` data entries into one block
// and its sending: header, description, block (`entries` begins with the
// header and the description, then the data and padding entries).
int32_t encrbuf(zyn::rlink::QCCB *ccb, int32_t count, const WqsPiece *entries);
}

namespace zyn::rlink {
// Grows the QCCB's message buffer to hold `size` bytes from its first
// address aligned by the link's mask; `message_data` is that address. 0 or
// 0x80000803 (the buffer stays as it was).
int32_t grow_message_buffer(QCCB *ccb, int64_t size);
// The AMCB's interrupt check after a request on `link`: an abort severs it
// and gives 0x80005875; the ignore choice turns success into 0x5822.
int32_t vqtzcbr(AMCB *amcb, QLNK *link, int32_t rc);
// The header's target bytes for an 8-byte name: a decimal number (the last
// six characters after two underscores, else all eight, trailing blanks
// allowed) as a big-endian word, else the name.
void encode_target(const char *name, uint8_t *wire);
}  // namespace zyn::rlink

namespace zyn::rlink {
// What a conversion descriptor is executed with (the services of
// destination 2); tests replace it. Null puts back wzxexec.
using ConversionRoutine = int32_t (*)(WzxConvertBlock *block);
void set_conversion_routine(ConversionRoutine routine);
int32_t run_conversion(WzxConvertBlock *block);
}  // namespace zyn::rlink
