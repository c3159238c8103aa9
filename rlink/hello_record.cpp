/*
 * Translates the greeting records between memory and wire bytes and holds the helpers that the
 * exchange steps share. A received hello passes through get_hello and then hello_recognised; an
 * answer gets its identity from build_identity and leaves through put_hello. An exchange vector
 * goes through get_xvec, whose bound on the exponents lets alignment_mask turn them into a mask.
 * Nothing is kept here between calls: callers own the buffers and must provide room for the whole
 * record.
 */
#include "hello_record.h"

#include <cstring>

#include "boot_images.h"
#include "libio_datarep.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kIdentityField = 8;
constexpr int32_t kWhoField = 16;
constexpr int32_t kReleaseOffset = 40;
constexpr int32_t kXvecFirstRep = 8;
constexpr int32_t kXvecSecondRep = 64;
constexpr int32_t kShortFormBytes = 48;
// Counted from the start of the wire record: the descriptor begins at 8, and 8 + 20 = 28.
constexpr int32_t kShortAlignmentSource = 28;  // byte 20 of the first descriptor in the short form
constexpr int32_t kRepAlignmentMarker = 20;
constexpr int64_t kScramblerDestination = 428;

// Clears the whole field first, so a short or absent text leaves zeros behind it. A text that
// fills the field has no terminating NUL, so readers must go by the field width.
void copy_text(uint8_t *field, int32_t room, const char *text, int64_t length) {
  memset(field, 0, static_cast<size_t>(room));
  if (!text || length <= 0) return;
  memcpy(field, text, static_cast<size_t>(length < room ? length : room));
}

// The exponent of a descriptor: byte 22 when the descriptor is long enough
// to hold it (length 0 stands for 24).
uint8_t exponent_of(const DataRepBytes &rep) {
  // The length byte decides whether byte 22 counts: a length of 22 gives exponent 0, while 23 or
  // more, or 0 read as 24, gives the stored byte.
  const int32_t length = rep.bytes[0] == 0 ? kDataRepBytes : rep.bytes[0];
  return length > kDataRepAlignment ? rep.bytes[kDataRepAlignment] : 0;
}

}  // namespace

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t get_be32(const uint8_t *p) {
  // The casts to unsigned matter: a plain byte would promote to int, and 0x80 or more shifted by
  // 24 would reach its sign bit.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The offsets leave no gaps: the last field starts at 168 and its 16 bytes end at 184. put_hello
// and get_hello must change together.
void put_hello(const LinkHello &h, uint8_t *w) {
  put_be32(w + 0, h.magic);
  memcpy(w + 4, h.tag, 8);
  put_be32(w + 12, h.version);
  put_be32(w + 16, h.header_length);
  put_be32(w + kHelloStatusOffset, h.status);
  put_be32(w + 24, h.max_message);
  memcpy(w + 28, h.identity.bytes, sizeof h.identity.bytes);
  put_be32(w + 84, h.client_flags);
  put_be32(w + 88, h.server_flags);
  memcpy(w + kHelloCredentialOffset, h.credentials, kCredentialBytes);
  put_be32(w + 128, h.address_family);
  put_be32(w + 132, h.address_length);
  put_be32(w + 136, h.listen_port);
  memcpy(w + 140, h.address, sizeof h.address);
  memcpy(w + 160, h.correlator, kCorrelatorBytes);
  memcpy(w + 168, h.tail, sizeof h.tail);
}

// Only converts; lengths and flags come out as the partner sent them. The caller has to bound
// them, as hello_step does with address_length.
void get_hello(const uint8_t *w, LinkHello *h) {
  h->magic = get_be32(w + 0);
  memcpy(h->tag, w + 4, 8);
  h->version = get_be32(w + 12);
  h->header_length = get_be32(w + 16);
  h->status = get_be32(w + kHelloStatusOffset);
  h->max_message = get_be32(w + 24);
  memcpy(h->identity.bytes, w + 28, sizeof h->identity.bytes);
  h->client_flags = get_be32(w + 84);
  h->server_flags = get_be32(w + 88);
  memcpy(h->credentials, w + kHelloCredentialOffset, kCredentialBytes);
  h->address_family = get_be32(w + 128);
  h->address_length = get_be32(w + 132);
  h->listen_port = get_be32(w + 136);
  memcpy(h->address, w + 140, sizeof h->address);
  memcpy(h->correlator, w + 160, kCorrelatorBytes);
  memcpy(h->tail, w + 168, sizeof h->tail);
}

void blank_hello(LinkHello *h) {
  // The blanks also fill the integers, which then read 0x20202020, so the caller must set each
  // number it relies on.
  memset(h, ' ', sizeof *h);
  memset(h->credentials, 0, sizeof h->credentials);
}

bool hello_recognised(const LinkHello &h) {
  return h.magic == kHelloMagic && memcmp(h.tag, kHelloTag, sizeof kHelloTag) == 0 && h.version == kHelloVersion;
}

void build_identity(HostIdentity *identity, const HostInfoVector &info, const char *who, int64_t who_length) {
  uint8_t *b = identity->bytes;
  copy_text(b, kIdentityField, info.os_name, info.os_name_length);
  copy_text(b + 8, kIdentityField, info.platform, info.platform_length);
  copy_text(b + 16, kIdentityField, info.os_release, info.os_release_length);
  // A length of 0 with a text names a NUL-terminated text.
  if (who && who_length == 0) who_length = static_cast<int64_t>(strnlen(who, kWhoField));
  copy_text(b + 24, kWhoField, who, who_length);
  copy_text(b + kReleaseOffset, kWhoField, info.short_release,
            static_cast<int64_t>(strnlen(info.short_release, sizeof info.short_release)));
}

int32_t partner_release(const HostIdentity &identity) {
  const uint8_t first = identity.bytes[kReleaseOffset];
  // A first character '7' gives 700; a zeroed or blank field gives -1.
  return first >= '6' && first <= '9' ? (first - '0') * 100 : -1;
}

int32_t put_xvec(const ExchangeVector &x, uint8_t *w) {
  // Any length other than the short one takes the long path and clears 120 bytes, so the buffer
  // needs that room.
  memset(w, 0, static_cast<size_t>(x.length == kXvecShort ? kXvecShort : kXvecLong));
  put_be32(w, x.magic);
  put_be32(w + 4, x.length);
  if (x.length != kXvecShort) {
    memcpy(w + kXvecFirstRep, x.reps[0].bytes, kDataRepBytes);
    memcpy(w + kXvecSecondRep, x.reps[1].bytes, kDataRepBytes);
    return 0;
  }
  // The service takes this descriptor as an integer address, so it gets a local copy and the
  // caller's const vector stays out of its reach.
  uint8_t second[kDataRepBytes];
  memcpy(second, x.reps[1].bytes, kDataRepBytes);
  return wzxv928_DEST_2_13(x.reps[0].bytes, w + kXvecFirstRep, reinterpret_cast<int64_t>(second), 0) < 0 ? -1 : 0;
}

bool get_xvec(const uint8_t *w, int64_t received, ExchangeVector *x) {
  // Nothing is read before 56 bytes are known to be there. The announced length must then equal
  // the received count, so a long vector has its 120 bytes.
  if (received < kXvecShort) return false;
  x->magic = get_be32(w);
  x->length = get_be32(w + 4);
  if (x->magic != kHelloMagic || (x->length != kXvecLong && x->length != kXvecShort) || x->length != received)
    return false;
  if (x->length == kXvecLong) {
    memcpy(x->reps[0].bytes, w + kXvecFirstRep, kDataRepBytes);
    memcpy(x->reps[1].bytes, w + kXvecSecondRep, kDataRepBytes);
  } else {
    // The 48 bytes after the 8-byte head are all that remains of a 56-byte short form.
    uint8_t older[kShortFormBytes];
    memcpy(older, w + kXvecFirstRep, sizeof older);
    memset(x->reps, 0, sizeof x->reps);
    wzxv829_DEST_2_12(older, x->reps[0].bytes, reinterpret_cast<int64_t>(x->reps[1].bytes), 0);
    // Set after the conversion, so the byte from the wire is the one that stays.
    x->reps[0].bytes[kRepAlignmentMarker] = w[kShortAlignmentSource];
  }
  // On false the vector may already be partly filled, so callers must use it only after true.
  return exponent_of(x->reps[0]) <= kMaxAlignmentExponent && exponent_of(x->reps[1]) <= kMaxAlignmentExponent;
}

int32_t scramble(const uint8_t *in, int32_t in_length, int32_t direction, uint8_t *out, int32_t room) {
  const auto key1 = static_cast<uint32_t>(vqtdnum("TCPSCRKEY1", static_cast<int32_t>(kScrambleKey1)));
  const auto key2 = static_cast<uint32_t>(vqtdnum("TCPSCRKEY2", static_cast<int32_t>(kScrambleKey2)));
  // Destination 428 names the scrambler module, bound here on first use
  // (binding the same name again answers 0 at once).
  if (wiinstl(kScramblerDestination, "ZSCODE  ", 0) != 0) return -1;
  // Goes in as the room and comes back as the count; a count outside 0 to room becomes -1, so
  // callers can use the result as a length.
  int32_t produced = room;
  if (zscode_DEST_428_4(key1, key2, in, in_length, direction, out, &produced) != 0) return -1;
  return produced >= 0 && produced <= room ? produced : -1;
}

bool same_bytes(const uint8_t *a, const uint8_t *b, int64_t length) {
  uint8_t differ = 0;
  // Differences are gathered with no early exit. A length of 0 compares equal, so callers check
  // the length first, as challenge_step does.
  for (int64_t i = 0; i < length; i++) differ |= static_cast<uint8_t>(a[i] ^ b[i]);
  return differ == 0;
}

uint64_t alignment_mask(const DataRepBytes &local, const DataRepBytes &peer) {
  const uint8_t a = exponent_of(local), b = exponent_of(peer);
  const uint8_t k = a > b ? a : b;
  // Exponents 3 and 4 give k = 4 and mask 15. The upper bound also covers the local descriptor,
  // which get_xvec does not check.
  if (k == 0 || k > kMaxAlignmentExponent) return 0;
  return (uint64_t{1} << k) - 1;
}

namespace {
constexpr uint64_t kTraceFrames = 8;
}  // namespace

void dump_hello(const SocketElement *e, const char *title, const uint8_t *wire) {
  if (!(e->trace_flags & kTraceFrames)) return;
  // Hides wire bytes 92 to 127, where the credentials may stand in clear text.
  const MaskedRange credentials{kHelloCredentialOffset, kCredentialBytes};
  dump_masked(e->trace_record, title, nullptr, wire, kHelloBytes, &credentials, 1);
}

void dump_xvec(const SocketElement *e, const char *title, const uint8_t *wire, int64_t length) {
  if (e->trace_flags & kTraceFrames) vqtdump(e->trace_record, title, nullptr, wire, length);
}

}  // namespace zyn::rlink
