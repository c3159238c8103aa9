// Reading and writing version-7 member headers in the representation of the
// host that wrote them. In memory a header is always native; the stored
// bytes of its creation time are kept in `create_time_raw`.
#include <cstring>

#include "libio_datarep.h"
#include "libio_headers.h"
#include "libio_services.h"
#include "rc_libio.h"

namespace {

constexpr char kMagicAscii[8] = {'Z', 'Y', 'N', ' ', 'F', 'I', 'L', 'E'};
// The same eight characters in EBCDIC 1047.
constexpr uint8_t kMagicEbcdic[8] = {0xE9, 0xE8, 0xD5, 0x40, 0xC6, 0xC9, 0xD3, 0xC5};
constexpr int kCreateTimeFrom = 164;  // the aligned creation time lies at or after this offset

const uint8_t *native_form() {
  static const DataRep native = native_data_rep();
  const VC_GCB *g = vc_gcb();
  return g ? g->native_rep : native.bytes;
}

bool is_magic(const wcuhb *h) {
  return memcmp(h->magic, kMagicAscii, 8) == 0 || memcmp(h->magic, kMagicEbcdic, 8) == 0;
}

// Where the creation time lies in a header stored in `rep`, and how many of
// its bytes are kept; false when the representation would put it outside
// the header.
bool stored_create_time(const uint8_t *rep, int32_t *offset, int32_t *bytes) {
  int32_t length = 0, alignment = 0;
  if (wzxinqt_DEST_2_6(rep, kTypeCodeFloat8, &length, &alignment) != 0) return false;
  if (length < 0 || alignment < 1 || alignment > kWcuhbBytes) return false;
  *bytes = length < 8 ? length : 8;
  *offset = (kCreateTimeFrom + alignment - 1) / alignment * alignment;
  return *offset + *bytes <= kWcuhbBytes;
}

bool converted_ok(int32_t rc) { return rc_same(rc, 0); }

// Converts 512 bytes along the header map into `target`; false on failure.
bool convert_header(const void *source, void *target, const uint8_t *from, const uint8_t *to) {
  WzxConvertBlock block{};
  block.map = WC_UHB_map;
  block.from_rep = from;
  block.to_rep = to;
  block.mode = kConvertMode;
  block.source = source;
  block.source_length = kWcuhbBytes;
  block.target = target;
  block.target_length = kWcuhbBytes;
  bool ok = converted_ok(wzxopen_DEST_2_3(&block));
  if (ok) ok = converted_ok(wzxexec_DEST_2_4(&block));
  wzxclos_DEST_2_5(&block);
  return ok;
}

// Whether a float is 0 or of a magnitude from 1 to below 2^(largest + 1),
// told from its bits: the process may flush denormals to zero, and a
// denormal is just what a whole number read in the wrong byte order gives.
bool possible_magnitude(double v, int largest) {
  uint64_t bits = 0;
  memcpy(&bits, &v, sizeof bits);
  bits &= ~(uint64_t{1} << 63);
  if (bits == 0) return true;
  const int exponent = static_cast<int>(bits >> 52) - 1023;
  return exponent >= 0 && exponent <= largest;
}

// Whether a header's numbers read as a member's do: a page size and header
// length a member can have, a page count neither negative nor beyond 2^40,
// a creation time (below 2^40 seconds) and an offset (below 2^18) of a
// possible size. Read in the other byte order, small lengths and counts
// become multiples of 2^16 or far more, and whole datetimes denormals.
bool numbers_fit(const wcuhb *h) {
  return h->page_size >= 1024 && h->page_size <= 0x7FFFE000 && h->header_length >= kWcuhbBytes &&
         h->page_count >= 0 && h->page_count < (int64_t{1} << 40) && possible_magnitude(h->create_time, 39) &&
         possible_magnitude(h->create_tz, 17);
}

// The representation `rep` stands for (this host's when it is not given)
// with the other byte order; false when it names no byte order.
bool other_byte_order(const uint8_t *rep, uint8_t *other) {
  memcpy(other, data_rep_unset(rep) ? native_form() : rep, kDataRepBytes);
  uint8_t &order = other[kDataRepByteOrder];
  if (order != kDataRepBigEndian && order != kDataRepLittleEndian) return false;
  order = order == kDataRepBigEndian ? kDataRepLittleEndian : kDataRepBigEndian;
  return wzxncap_DEST_2_11(other) == 0;
}

void reverse_word(uint8_t *w) {
  uint8_t t = w[0];
  w[0] = w[3];
  w[3] = t;
  t = w[1];
  w[1] = w[2];
  w[2] = t;
}

}  // namespace

extern "C" {

const uint32_t WC_UHB_map[40] = {
    kFieldMapStart,
    0x07400008,                                          // reserved0
    0x07400001, 0x07400001, 0x07400001, 0x07400001,      // capability
    0x07400010,                                          // file_guid
    0x07400018, 0x07400018,                              // data_rep_old, data_rep
    0x07400008,                                          // reserved76
    0x06400008,                                          // magic
    0x06400020, 0x06400020,                              // mem_name, spare_text
    0x06400008,                                          // mem_type
    0x05000001, 0x05000001, 0x05000001, 0x05000001,      // the four datetimes
    0x1B000001, 0x1B000001,                              // header_length, page_size
    0x01000001,                                          // page_count
    0x1B400001, 0x1B400001,                              // hdr_flags, hdr_flags2
    0x06400008,                                          // release
    0x06400010, 0x06400010, 0x06400010, 0x06400010,      // host_text
    0x07400004, 0x07400004, 0x07400004, 0x07400004,      // salt, pw_word
    0x1B000001, 0x1B000001,                              // attr_word1, attr_word2
    0x06400008,                                          // enc_marker
    0x1B400001, 0x1B400001,                              // attr_word3, attr_word4
    0x07400008,                                          // create_time_raw
    kFieldMapEnd,
    0,
};

wcuhb *old_header(wcuhb *header) {
  auto *h = reinterpret_cast<uint8_t *>(header);
  uint8_t old[kOldHeaderBytes];
  memcpy(old, h, sizeof old);
  memset(h, 0, sizeof old);
  struct Move {
    int from, length, to;
  };
  static const Move kMoves[] = {
      {2, 16, 12},   {18, 24, 52},   {42, 8, 76},   {74, 8, 84},   {82, 32, 92},   {114, 32, 124}, {146, 8, 156},
      {160, 32, 168}, {192, 8, 200}, {200, 8, 208}, {208, 8, 216}, {216, 8, 224}, {224, 64, 232}, {288, 16, 296},
      {304, 8, 312}, {312, 8, 320},  {320, 8, 328},
  };
  for (const Move &m : kMoves) memcpy(h + m.to, old + m.from, static_cast<size_t>(m.length));
  // Hosts of the other byte order stored the four password words reversed.
  if (memcmp(header->host_text, "WIN", 3) == 0 || memcmp(header->host_text, "OS2", 3) == 0) {
    reverse_word(header->salt);
    for (int i = 0; i < 3; ++i) reverse_word(header->pw_word + 4 * i);
  }
  return header;
}

int32_t vc_convert_uhb(wcuhb *header, const uint8_t *from, const uint8_t *to) {
  if (!header || !from || !to) return RC_LIB_HEADER_SHORT;
  if (data_rep_unset(from) || data_rep_unset(to) || !data_reps_differ(from, to, WC_UHB_mask)) return 0;
  alignas(8) uint8_t work[kWcuhbBytes];
  if (!convert_header(header, work, from, to)) return RC_LIB_HEADER_SHORT;
  memcpy(header, work, sizeof work);
  return 0;
}

int32_t vc_read_uhb(VC_PDI *pdi, HC_FCB *file, void *buffer, int32_t length, int32_t type) {
  if (!pdi || !pdi->device_vector || !pdi->device_vector->read_uhb || !buffer) return RC_NOT_AVAILABLE;
  if (type != kHeaderTypeV7) return pdi->device_vector->read_uhb(file, buffer, length);
  if (length != kWcuhbBytes) return RC_INVALID_VALUE;
  auto *h = static_cast<wcuhb *>(buffer);
  uint8_t wanted[kDataRepBytes];
  memcpy(wanted, h->data_rep, sizeof wanted);
  if (int32_t rc = pdi->device_vector->read_uhb(file, buffer, length)) return rc;
  if (!is_magic(h)) old_header(h);
  if (wanted[0] != 0) memcpy(h->data_rep, wanted, sizeof wanted);
  alignas(8) uint8_t stored[kWcuhbBytes];
  memcpy(stored, h, sizeof stored);
  const int32_t differs = wzxv829_DEST_2_12(h->data_rep_old, h->data_rep, 0, 0);
  int32_t raw_at = 0, raw_bytes = 0;
  if (!stored_create_time(h->data_rep, &raw_at, &raw_bytes)) return RC_LIB_REP_NOT_SUPPORTED;
  if (differs && data_reps_differ(h->data_rep, native_form(), WC_UHB_mask) && !data_rep_unset(h->data_rep)) {
    alignas(8) uint8_t work[kWcuhbBytes];
    uint8_t from[kDataRepBytes];
    memcpy(from, h->data_rep, sizeof from);
    if (!convert_header(h, work, from, native_form())) return RC_LIB_HEADER_SHORT;
    memcpy(h, work, sizeof work);
  }
  // A header written without a representation (or read under a wrong one)
  // on a host of the other byte order: its numbers make no sense as they
  // were read, and do in the other byte order. It is read in that order and
  // keeps it, so that an update writes it back the way it was written.
  uint8_t other[kDataRepBytes];
  if (!numbers_fit(h) && other_byte_order(reinterpret_cast<const wcuhb *>(stored)->data_rep, other)) {
    alignas(8) uint8_t work[kWcuhbBytes];
    int32_t other_at = 0, other_bytes = 0;
    if (stored_create_time(other, &other_at, &other_bytes) && convert_header(stored, work, other, native_form()) &&
        numbers_fit(reinterpret_cast<const wcuhb *>(work))) {
      memcpy(h, work, sizeof work);
      memcpy(h->data_rep, other, sizeof other);
      raw_at = other_at;
      raw_bytes = other_bytes;
    }
  }
  uint8_t raw[8] = {};
  memcpy(raw, stored + raw_at, static_cast<size_t>(raw_bytes));
  memcpy(h->create_time_raw, raw, sizeof raw);
  // Byte 20 carries nothing the converter reads; a representation of 24
  // blanks keeps it, or it would stop being "not given" and the next write
  // would try to convert into it.
  if (!data_rep_unset(h->data_rep)) h->data_rep[20] = 0;
  if (wzxncap_DEST_2_11(h->data_rep) || h->capability[1] || h->capability[3]) return RC_LIB_REP_NOT_SUPPORTED;
  return 0;
}

int32_t vc_write_uhb(VC_PDI *pdi, HC_FCB *file, void *header, int32_t length, int32_t type) {
  if (!pdi || !pdi->device_vector || !pdi->device_vector->write_uhb || !header) return RC_NOT_AVAILABLE;
  if (type != kHeaderTypeV7) return pdi->device_vector->write_uhb(file, header, length);
  if (length != kWcuhbBytes) return RC_INVALID_VALUE;
  auto *h = static_cast<wcuhb *>(header);
  if (h->data_rep_old[0] == 0) wzxv928_DEST_2_13(h->data_rep, h->data_rep_old, 0, 0);
  if (!data_reps_differ(h->data_rep, native_form(), WC_UHB_mask)) {
    const int32_t rc = pdi->device_vector->write_uhb(file, header, length);
    memcpy(h->create_time_raw, &h->create_time, sizeof h->create_time_raw);
    return rc;
  }
  alignas(8) uint8_t work[kWcuhbBytes];
  memcpy(work, h, sizeof work);
  int32_t raw_at = 0, raw_bytes = 0;
  if (!data_rep_unset(h->data_rep)) {
    if (!stored_create_time(h->data_rep, &raw_at, &raw_bytes) || !convert_header(h, work, native_form(), h->data_rep))
      return RC_LIB_HEADER_SHORT;
  } else if (!stored_create_time(native_form(), &raw_at, &raw_bytes)) {
    return RC_LIB_HEADER_SHORT;
  }
  const int32_t rc = pdi->device_vector->write_uhb(file, work, length);
  memset(h->create_time_raw, 0, sizeof h->create_time_raw);
  memcpy(h->create_time_raw, work + raw_at, static_cast<size_t>(raw_bytes));
  return rc;
}

int32_t vc_check_uhb(const wcuhb *h) {
  if (!h || memcmp(h->magic, kMagicAscii, 8) != 0) return RC_LIB_HEADER_SHORT;
  if (h->page_size > 0x7FFFE000) return RC_NOMEM;
  if (h->page_size < 1024 || h->header_length < kWcuhbBytes || h->page_count < 0) return RC_LIB_HEADER_SHORT;
  return 0;
}

}  // extern "C"
