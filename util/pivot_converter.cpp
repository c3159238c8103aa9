// The UCS-2 pivot converter: every input is turned into big-endian UCS-2 and
// from there into the target; and the work areas and overlap-safe copy that
// the encoding services share.
#include <cstring>

#include "base_pool_calls.h"
#include "transcoding_internal.h"

namespace zyn::util {
namespace {

// Windows 1252 bytes 0x80 to 0x9F; an unassigned position maps to itself.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Slots of the transcoding module's Unicode converters.
constexpr int32_t kSlotUtfEbcdic = 21;
constexpr int32_t kSlotScsu = 22;
constexpr int32_t kSlotUtf8 = 23;
// Direction argument of module_unicode: stage 1 passes kDecode to obtain UCS-2, stage 2 passes
// kEncode to leave it.
constexpr int32_t kDecode = 1;
constexpr int32_t kEncode = 0;

// Zero means that the encoding has no Unicode slot. Both stages use the result as a condition, so
// zero must not become a real slot number.
int32_t unicode_slot(int32_t e) {
  return e == kEncUtf8 ? kSlotUtf8 : e == kEncUtfEbcdic ? kSlotUtfEbcdic : e == kEncScsu ? kSlotScsu : 0;
}

// Codes after which the UCS-2 in the work area still goes on to stage 2; any other code ends the
// conversion.
bool continues(int32_t rc) {
  return rc == 0 || rc == WZ_SUBSTITUTED || rc == WZ_INVALID_CHARACTER || rc == WZ_TARGET_TOO_SMALL;
}

// Needed lengths are reported in 32-bit fields, so a larger count is capped at INT32_MAX instead
// of wrapping.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); }

// Stage 1: `source` into big-endian UCS-2 at `ucs` (room 2n); *q the bytes.
// A converter's answer the conversion goes on after (a substitution, a bad
// character) goes to *carried: it is the result unless stage 2 has its own.
int32_t to_ucs2(Transcoder *t, const uint8_t *in, int64_t n, uint8_t *ucs, int64_t *q, int64_t *room,
                int32_t *carried) {
  const TxNeighbours &nb = tx_neighbours();
  const int32_t from = t->from;
  const EncodingDescriptor &d = descriptor(from);
  if (const int32_t slot = unicode_slot(from)) {
    if (!nb.module_unicode) return RC_NOT_AVAILABLE;
    *q = 2 * n;
    int32_t needed = 0;
    // *q goes in as the room of `ucs`, 2n bytes; the value it holds afterwards is the byte count
    // stage 2 reads.
    const int32_t rc = nb.module_unicode(slot, kDecode, in, n, ucs, q, &needed);
    if (!continues(rc)) return rc;
    *carried = rc;
    return 0;
  }
  switch (from) {
    case kEncUcs2Be:
      // The mask drops an odd trailing byte: n = 5 copies 4 bytes, because half a unit cannot be
      // converted.
      memcpy(ucs, in, static_cast<size_t>(n & ~int64_t{1}));
      *q = n & ~int64_t{1};
      return 0;
    case kEncUcs2Le:
      for (int64_t i = 0; i + 1 < n; i += 2) ucs[i] = in[i + 1], ucs[i + 1] = in[i];
      *q = n & ~int64_t{1};
      return 0;
    case kEncUcs4Be:
    case kEncUcs4Le: {
      const bool big = from == kEncUcs4Be;
      *q = 0;
      for (int64_t i = 0; i + 3 < n; i += 4) {
        const uint8_t *u = in + i;
        // The two high-order bytes must be zero, since a value above 0xFFFF does not fit one UCS-2
        // unit; otherwise the whole conversion stops. Little-endian 41 00 00 00 passes and becomes
        // 00 41. One to three bytes left over at the end are ignored.
        if (big ? (u[0] | u[1]) : (u[2] | u[3])) {
          *room = 0;
          return WZ_NO_TABLES;
        }
        ucs[(*q)++] = big ? u[2] : u[1];
        ucs[(*q)++] = big ? u[3] : u[0];
      }
      return 0;
    }
    case kEncAscii:
    case kEncLatin1:
      for (int64_t i = 0; i < n; ++i) ucs[2 * i] = 0, ucs[2 * i + 1] = in[i];
      *q = 2 * n;
      return 0;
    case kEncWlatin1:
      for (int64_t i = 0; i < n; ++i) {
        // Only 0x80 to 0x9F differ from Latin-1. Byte 0x80 becomes 0x20AC and is stored as 20 AC;
        // 0xE9 stays 0x00E9.
        const uint16_t cp = in[i] >= 0x80 && in[i] <= 0x9F ? kWindows1252High[in[i] - 0x80] : in[i];
        ucs[2 * i] = static_cast<uint8_t>(cp >> 8), ucs[2 * i + 1] = static_cast<uint8_t>(cp);
      }
      *q = 2 * n;
      return 0;
    default:
      break;
  }
  if (d.klass != kClassSingle) {
    if (!nb.module_convert) return RC_NOT_AVAILABLE;
    // The module gets a copy aimed at UCS-2, so the caller's transcoder keeps its real target for
    // stage 2.
    Transcoder copy = *t;
    copy.to = kEncUcs2Be;
    *q = 2 * n;
    const int32_t rc = nb.module_convert(&copy, in, n, ucs, q);
    if (!continues(rc)) return rc;
    *carried = rc;
    return 0;
  }
  const uint8_t *to = kUnicodePages[from].to;
  if (!to) {
    *room = 0;
    return WZ_NO_TABLES;
  }
  // The page holds two bytes for one source byte, high byte first: 0x41 takes entries 0x82 and
  // 0x83.
  for (int64_t i = 0; i < n; ++i) ucs[2 * i] = to[2 * in[i]], ucs[2 * i + 1] = to[2 * in[i] + 1];
  *q = 2 * n;
  return 0;
}

// Stage 2 for one-byte targets: `lookup` gives the byte of a unit or -1.
template <typename Lookup>
int32_t to_bytes(Transcoder *t, const uint8_t *ucs, int64_t q, uint8_t *out, int64_t *room, Lookup lookup) {
  const int64_t need = q / 2;
  // One output byte per unit, cut to the room; a negative room counts as zero. With q = 10 and a
  // room of 3, three bytes are written, *room stays 3 and t->length becomes 5.
  const int64_t units = *room < need ? (*room < 0 ? 0 : *room) : need;
  bool substituted = false;
  for (int64_t i = 0; i < units; ++i) {
    const int b = lookup(static_cast<uint16_t>(ucs[2 * i] << 8 | ucs[2 * i + 1]));
    if (b < 0) substituted = true;
    out[i] = static_cast<uint8_t>(b < 0 ? t->substitution : b);
  }
  *room = units;
  // A short target outranks a substitution: the caller learns the needed length, and a
  // substitution already made is not reported.
  if (units < need) {
    t->length = clamp32(need);
    return WZ_TARGET_TOO_SMALL;
  }
  return substituted ? WZ_SUBSTITUTED : 0;
}

int32_t from_ucs2(Transcoder *t, const uint8_t *ucs, int64_t q, void *target, int64_t *room) {
  const TxNeighbours &nb = tx_neighbours();
  const int32_t to = t->to;
  uint8_t *out = static_cast<uint8_t *>(target);
  if (const int32_t slot = unicode_slot(to)) {
    if (!nb.module_unicode) return RC_NOT_AVAILABLE;
    int32_t needed = 0;
    const int32_t rc = nb.module_unicode(slot, kEncode, ucs, q, out, room, &needed);
    if (rc == WZ_TARGET_TOO_SMALL) t->length = needed;
    return rc;
  }
  switch (to) {
    case kEncUcs2Be:
    case kEncUcs2Le: {
      const int64_t n = *room < q ? (*room < 0 ? 0 : *room) : q;
      // For little-endian output, i ^ 1 swaps neighbours: byte 0 comes from ucs[1] and byte 1 from
      // ucs[0].
      for (int64_t i = 0; i < n; ++i) out[i] = to == kEncUcs2Be ? ucs[i] : ucs[i ^ 1];
      *room = n;
      if (n < q) {
        t->length = clamp32(q);
        return WZ_TARGET_TOO_SMALL;
      }
      return 0;
    }
    case kEncUcs4Be:
    case kEncUcs4Le: {
      const bool big = to == kEncUcs4Be;
      const int64_t need = 2 * q;
      int64_t units = q / 2;
      // Only whole 4-byte units are written: a room of 10 gives 2 units, and *room becomes 8.
      if (*room < need) units = (*room < 0 ? 0 : *room) / 4;
      for (int64_t i = 0; i < units; ++i) {
        uint8_t *o = out + 4 * i;
        const uint8_t hi = ucs[2 * i], lo = ucs[2 * i + 1];
        if (big) o[0] = 0, o[1] = 0, o[2] = hi, o[3] = lo;
        else o[0] = lo, o[1] = hi, o[2] = 0, o[3] = 0;
      }
      *room = 4 * units;
      if (*room < need) {
        t->length = clamp32(need);
        return WZ_TARGET_TOO_SMALL;
      }
      return 0;
    }
    case kEncAscii:
    case kEncLatin1:
      return to_bytes(t, ucs, q, out, room, [](uint16_t u) { return u >> 8 ? -1 : static_cast<int>(u); });
    case kEncWlatin1:
      // The inverse of kWindows1252High: 0x20AC is found at index 0 and gives 0x80. A unit that is
      // itself between 0x80 and 0x9F is kept only where the table maps the position to itself, so
      // 0x0081 gives 0x81 but 0x0080 has no byte.
      return to_bytes(t, ucs, q, out, room, [](uint16_t u) {
        if (u >> 8) {
          for (int i = 0; i < 32; ++i)
            if (kWindows1252High[i] == u) return 0x80 + i;
          return -1;
        }
        if (u >= 0x80 && u <= 0x9F) return kWindows1252High[u - 0x80] == u ? static_cast<int>(u) : -1;
        return static_cast<int>(u);
      });
    default:
      break;
  }
  const EncodingDescriptor &d = descriptor(to);
  if (d.klass != kClassSingle) {
    if (!nb.module_convert) return RC_NOT_AVAILABLE;
    Transcoder copy = *t;
    copy.from = kEncUcs2Be;
    const int32_t rc = nb.module_convert(&copy, ucs, q, out, room);
    if (rc == WZ_TARGET_TOO_SMALL) t->length = copy.length;
    return rc;
  }
  // Reverse pages are chosen by the unit's high byte and indexed by its low byte; a null page
  // means that none of its units has a byte.
  const uint8_t *const *pages = kUnicodePages[to].from;
  if (!pages) {
    *room = 0;
    return WZ_NO_TABLES;
  }
  return to_bytes(t, ucs, q, out, room, [pages](uint16_t u) {
    // Zero in a page means "no mapping", so the real NUL has to be answered before the lookup or
    // it would be substituted.
    if (u == 0) return 0;
    const uint8_t *page = pages[u >> 8];
    const uint8_t b = page ? page[u & 0xFF] : 0;
    return b ? static_cast<int>(b) : -1;
  });
}

}  // namespace

// Small requests use the built-in buffer and need no pool. data() is null when no pool is found or
// the allocation fails, so callers test it before use.
WorkArea::WorkArea(void *owner, int64_t bytes) {
  if (bytes <= kStackWorkBytes) {
    data_ = stack_;
    return;
  }
  const TxNeighbours &n = tx_neighbours();
  pool_ = n.owner_pool ? n.owner_pool(owner) : nullptr;
  if (!pool_) return;
  // The size is kept because free_to needs it again in the destructor.
  bytes_ = static_cast<uint64_t>(bytes);
  data_ = static_cast<uint8_t *>(allocate_from(pool_, bytes_, 0));
}

WorkArea::~WorkArea() {
  if (pool_ && data_) free_to(pool_, data_, bytes_, 0);
}

// Addresses are compared as integers because the ranges may belong to different objects. Touching
// ranges, such as 100 to 109 and 110 to 119, do not overlap, and neither does an empty one.
bool overlaps(const void *a, int64_t a_length, const void *b, int64_t b_length) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return a_length > 0 && b_length > 0 && pa < pb + static_cast<uintptr_t>(b_length) &&
         pb < pa + static_cast<uintptr_t>(a_length);
}

int32_t copy_bytes(void *owner, const void *source, int64_t length, void *target, int64_t *room, int32_t *needed) {
  const int64_t fits = *room < 0 ? 0 : (*room < length ? *room : length);
  if (source != target && fits > 0) {
    // Only the `fits` bytes that really move are tested. memcpy is undefined on overlapping
    // ranges, so these go through the work area; if that cannot be had, target and *room are left
    // as they were.
    if (overlaps(source, fits, target, fits)) {
      WorkArea copy(owner, fits);
      if (!copy.data()) return RC_NOMEM;
      memcpy(copy.data(), source, static_cast<size_t>(fits));
      memcpy(target, copy.data(), static_cast<size_t>(fits));
    } else {
      memcpy(target, source, static_cast<size_t>(fits));
    }
  }
  *room = fits;
  if (fits < length) {
    if (needed) *needed = clamp32(length);
    return WZ_TARGET_TOO_SMALL;
  }
  return 0;
}

}  // namespace zyn::util

using namespace zyn::util;

extern "C" int32_t vztxtr(Transcoder *t, const void *source, int64_t n, void *target, int64_t *room) {
  if (!t || !room || n < 0) return WZ_INVALID_WIDTH;
  if (!valid_encoding(t->from) || !valid_encoding(t->to)) {
    *room = 0;
    return WZ_NO_TABLES;
  }
  // Equal encodings skip the pivot: the bytes are copied unchecked, so malformed input passes
  // through as it is.
  if (t->from == t->to) return copy_bytes(t->owner, source, n, target, room, &t->length);
  // Guards the product 2 * n below against signed overflow.
  if (n > INT64_MAX / 2) return RC_NOMEM;
  WorkArea ucs(t->owner, 2 * n);
  if (!ucs.data()) return RC_NOMEM;
  const uint8_t *in = static_cast<const uint8_t *>(source);
  int64_t q = 0;
  // The source may be the target: stage 1 reads it all before stage 2 writes.
  int32_t carried = 0;
  const int32_t rc = to_ucs2(t, in, n, ucs.data(), &q, room, &carried);
  if (rc != 0) {
    *room = 0;  // nothing was written
    return rc;
  }
  const int32_t written = from_ucs2(t, ucs.data(), q, target, room);
  // Stage 2's own code wins. A substitution made in stage 1 is reported only when stage 2 answers
  // 0.
  return written != 0 ? written : carried;
}
