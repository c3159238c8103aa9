// The frame header and the message description in their wire forms,
// written and read field by field so that the bytes are the same on every
// host.
#include <cstring>

#include "framing.h"
#include "hello_record.h"

namespace zyn::rlink {
namespace {

// Turns the frame header and the message description into big-endian wire bytes and back. Each
// writer has a reader that uses the same offsets, so a change to one side needs the same change to
// the other. A description is a fixed part, a pair of lengths for each element and a closing block
// whose byte order treatment follows blocktype. The reader of a description checks the received
// count and lengths before it changes the caller's structure.
void put_be16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get_be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Block encodings of the description.
constexpr uint8_t kBlockRaw = 0;
constexpr uint8_t kBlockWords = 1;
constexpr uint8_t kBlockSignedHalves = 2;
// Values 1 and 4 share one conversion, as 2 and 5 do. The value itself travels in byte 11 of the
// description, so the receiver undoes the conversion the sender applied.
constexpr uint8_t kBlockWordsToo = 4;
constexpr uint8_t kBlockUnsignedHalves = 5;

void out_block(const MessageInfo *m, uint8_t *wire) {
  switch (m->blocktype) {
    case kBlockRaw:
      memcpy(wire, m->block, kWireMinfoBlock);
      break;
    case kBlockWords:
    case kBlockWordsToo:
      for (int i = 0; i < 8; i++) {
        uint32_t v;
        memcpy(&v, m->block + 4 * i, 4);
        put_be32(wire + 4 * i, v);
      }
      break;
    case kBlockSignedHalves:
    case kBlockUnsignedHalves:
      for (int i = 0; i < 16; i++) {
        uint16_t v;
        memcpy(&v, m->block + 2 * i, 2);
        put_be16(wire + 2 * i, v);
      }
      break;
    default:  // not carried
      // Zeroed rather than skipped, so that bytes left in the buffer do not go out in the block's
      // place.
      memset(wire, 0, kWireMinfoBlock);
      break;
  }
}

// Picks the conversion from m->blocktype, so in_minfo has to store the received type before it
// calls this. An unknown type leaves m->block as it was.
void in_block(const uint8_t *wire, MessageInfo *m) {
  switch (m->blocktype) {
    case kBlockRaw:
      memcpy(m->block, wire, kWireMinfoBlock);
      break;
    case kBlockWords:
    case kBlockWordsToo:
      for (int i = 0; i < 8; i++) {
        const uint32_t v = get_be32(wire + 4 * i);
        memcpy(m->block + 4 * i, &v, 4);
      }
      break;
    case kBlockSignedHalves:
    case kBlockUnsignedHalves:
      for (int i = 0; i < 16; i++) {
        const uint16_t v = get_be16(wire + 2 * i);
        memcpy(m->block + 2 * i, &v, 2);
      }
      break;
    default:  // ignored
      break;
  }
}

}  // namespace

void write_link_header(const LinkHeader &h, uint8_t *wire) {
  put_be32(wire, h.magic);
  put_be32(wire + 4, h.minfo_length);
  put_be32(wire + 8, h.data_length);
  put_be16(wire + 12, h.type);
  put_be16(wire + 14, h.elements);
  memcpy(wire + 16, h.key, 8);
  memcpy(wire + 24, h.target, 8);
  put_be32(wire + 32, h.sender_index);
  put_be32(wire + 36, h.sender_sequence);
  put_be32(wire + 40, h.receiver_index);
  put_be32(wire + 44, h.receiver_sequence);
}

// The magic and the lengths come back as received; judging them is left to the caller.
LinkHeader read_link_header(const uint8_t *wire) {
  LinkHeader h{};
  h.magic = get_be32(wire);
  h.minfo_length = get_be32(wire + 4);
  h.data_length = get_be32(wire + 8);
  h.type = get_be16(wire + 12);
  h.elements = get_be16(wire + 14);
  memcpy(h.key, wire + 16, 8);
  memcpy(h.target, wire + 24, 8);
  h.sender_index = get_be32(wire + 32);
  h.sender_sequence = get_be32(wire + 36);
  h.receiver_index = get_be32(wire + 40);
  h.receiver_sequence = get_be32(wire + 44);
  return h;
}

int32_t out_minfo(const MessageInfo *m, uint8_t *wire) {
  // The clamped count is the one written, looped over and used for the returned length, so the
  // wire does not announce more pairs than follow. With a count of 2 the block starts 16 bytes
  // after the fixed part.
  int32_t count = m->count;
  if (count < 0) count = 0;
  if (count > kMinfoElements) count = kMinfoElements;
  put_be16(wire, static_cast<uint16_t>(count));
  put_be16(wire + 2, static_cast<uint16_t>(m->param1));
  put_be16(wire + 4, static_cast<uint16_t>(m->param2));
  wire[6] = wire[7] = 0;
  wire[8] = m->flag8;
  wire[9] = m->flag9;
  wire[10] = m->flag10;
  wire[11] = m->blocktype;
  put_be32(wire + 12, m->retcode);
  uint8_t *p = wire + kWireMinfoFixed;
  for (int32_t i = 0; i < count; i++, p += 8) {
    put_be32(p, static_cast<uint32_t>(m->element[i].message_length));
    put_be32(p + 4, static_cast<uint32_t>(m->element[i].answer_length));
  }
  out_block(m, p);
  return wire_minfo_length(count);
}

int32_t in_minfo(const uint8_t *wire, int64_t length, MessageInfo *m) {
  if (length < wire_minfo_length(0)) return -1;
  const auto count = static_cast<int16_t>(get_be16(wire));
  // A count or a length is checked before it sizes or fills anything: a
  // conversation holds three elements, and lengths travel unsigned but
  // are kept signed.
  if (count < 0 || count > kMinfoElements || length < wire_minfo_length(count)) return -1;
  const uint8_t *p = wire + kWireMinfoFixed;
  // A pass of its own before anything is stored, so a refused description leaves m untouched. A
  // length of 0xFFFFFFFF reads as -1 and is refused.
  for (int32_t i = 0; i < count; i++)
    if (static_cast<int32_t>(get_be32(p + 8 * i)) < 0 || static_cast<int32_t>(get_be32(p + 8 * i + 4)) < 0) return -1;
  m->count = count;
  if (m->length == 0) m->length = kRlinkMinfoFixed;
  m->param1 = static_cast<int16_t>(get_be16(wire + 2));
  m->param2 = static_cast<int16_t>(get_be16(wire + 4));
  m->flag8 = wire[8];
  m->flag9 = wire[9];
  m->flag10 = wire[10];
  m->blocktype = wire[11];
  m->retcode = get_be32(wire + 12);
  for (int32_t i = 0; i < count; i++, p += 8) {
    m->element[i].message_length = get_be32(p);
    m->element[i].answer_length = get_be32(p + 4);
  }
  in_block(p, m);
  return wire_minfo_length(count);
}

}  // namespace zyn::rlink
