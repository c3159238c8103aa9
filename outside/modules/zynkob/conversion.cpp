// Conversion along a field map. Both ends are laid out from the map with
// their own alignment; every field is checked to lie inside its buffer
// before a byte moves, so a map or a length that does not fit is refused
// with nothing written.
#include "conversion.h"

#include <cstring>

#include "ebcdic_1047.h"
#include "rc_common.h"

namespace zynkob {
namespace {

constexpr int kMaxFields = 256;
constexpr int64_t kMaxRecord = 1 << 20;

struct Layout {
  bool big_endian;
  bool ebcdic;
  int alignment;
  int int_size, long_size, double_size;
};

// The layout of a representation this converter handles (an unset one is
// this host's); false for any other.
bool layout_of(const uint8_t *rep, Layout &out) {
  const DataRep native = native_data_rep();
  if (!rep || data_rep_unset(rep)) rep = native.bytes;
  if (rep[0] != kDataRepBytes) return false;
  if (rep[kDataRepByteOrder] != kDataRepBigEndian && rep[kDataRepByteOrder] != kDataRepLittleEndian) return false;
  if (rep[kDataRepCharset] != kDataRepAscii && rep[kDataRepCharset] != kDataRepEbcdic) return false;
  if (rep[kDataRepFloat] != kDataRepIeee || rep[9] != 4 || rep[11] != 8 || rep[17] != 8) return false;
  if (rep[kDataRepAlignment] > 3) return false;
  out = Layout{rep[kDataRepByteOrder] == kDataRepBigEndian, rep[kDataRepCharset] == kDataRepEbcdic,
               1 << rep[kDataRepAlignment], rep[9], rep[11], rep[17]};
  return true;
}

struct Field {
  uint8_t type;
  int element;
  int count;
  int64_t from, to;
};

struct Plan {
  Layout from, to;
  Field fields[kMaxFields];
  int n = 0;
  int64_t from_end = 0, to_end = 0;
};

int element_size(uint8_t type, const Layout &l) {
  switch (type) {
    case kFieldBytes:
    case kFieldText: return 1;
    case kFieldFloat8: return l.double_size;
    case kFieldInt32: return l.int_size;
    case kFieldInt64: return l.long_size;
    default: return 0;
  }
}

int64_t aligned(int64_t offset, int element, const Layout &l) {
  const int64_t a = element < l.alignment ? element : l.alignment;
  return (offset + a - 1) / a * a;
}

bool length_only(const WzxConvertBlock *b) { return (b->mode & kConvertLengthOnly) != 0; }

int32_t plan(const WzxConvertBlock *b, Plan &p) {
  if (!b || !b->map || (b->mode & ~kConvertLengthOnly) != kConvertMode) return RC_INVALID_VALUE;
  const bool measuring = length_only(b);
  if (!measuring && (!b->source || !b->target)) return RC_INVALID_VALUE;
  if (b->source_length < 0 || b->source_length > kMaxRecord ||
      (!measuring && (b->target_length < 0 || b->target_length > kMaxRecord)))
    return RC_INVALID_VALUE;
  if (!layout_of(b->from_rep, p.from) || !layout_of(b->to_rep, p.to)) return RC_NOT_AVAILABLE;
  if (b->map[0] != kFieldMapStart) return RC_INVALID_VALUE;
  int64_t from = 0, to = 0;
  for (int i = 1;; ++i) {
    const uint32_t word = b->map[i];
    if (word == kFieldMapEnd) break;
    if (p.n == kMaxFields) return RC_INVALID_VALUE;
    Field &f = p.fields[p.n++];
    f.type = static_cast<uint8_t>(word >> 24);
    f.count = static_cast<int>(word & 0xFFFF);
    f.element = element_size(f.type, p.from);
    if (f.element == 0 || f.element != element_size(f.type, p.to)) return RC_INVALID_VALUE;
    f.from = aligned(from, f.element, p.from);
    f.to = aligned(to, f.element, p.to);
    // An array of the length given: as many whole elements as the rest of
    // the source holds.
    if ((word & 0xFFFF) == kFieldCountRest)
      f.count = f.from < b->source_length ? static_cast<int>((b->source_length - f.from) / f.element) : 0;
    from = f.from + int64_t{f.element} * f.count;
    to = f.to + int64_t{f.element} * f.count;
    if (from > b->source_length || (!measuring && to > b->target_length)) return RC_INVALID_VALUE;
  }
  p.from_end = from;
  p.to_end = to;
  return 0;
}

void move_field(const Plan &p, const Field &f, const uint8_t *src, uint8_t *dst) {
  const int64_t bytes = int64_t{f.element} * f.count;
  const uint8_t *s = src + f.from;
  uint8_t *d = dst + f.to;
  if (f.type == kFieldText && p.from.ebcdic != p.to.ebcdic) {
    const uint8_t *table = p.from.ebcdic ? kEbcdic1047ToLatin1 : kLatin1ToEbcdic1047;
    for (int64_t i = 0; i < bytes; ++i) d[i] = table[s[i]];
  } else if (f.type != kFieldBytes && f.type != kFieldText && p.from.big_endian != p.to.big_endian) {
    for (int64_t e = 0; e < bytes; e += f.element)
      for (int k = 0; k < f.element; ++k) d[e + k] = s[e + f.element - 1 - k];
  } else {
    memcpy(d, s, static_cast<size_t>(bytes));
  }
}

}  // namespace

int32_t wzxopen(WzxConvertBlock *block) {
  Plan p;
  return plan(block, p);
}

int32_t wzxexec(WzxConvertBlock *block) {
  Plan p;
  if (int32_t rc = plan(block, p)) return rc;
  if (length_only(block)) {
    block->converted_length = p.to_end + (block->source_length - p.from_end);
    return 0;
  }
  const auto *src = static_cast<const uint8_t *>(block->source);
  auto *dst = static_cast<uint8_t *>(block->target);
  memset(dst, 0, static_cast<size_t>(block->target_length));
  for (int i = 0; i < p.n; ++i) move_field(p, p.fields[i], src, dst);
  // What follows the mapped fields is carried over as it is.
  const int64_t rest_from = block->source_length - p.from_end, rest_to = block->target_length - p.to_end;
  const int64_t rest = rest_from < rest_to ? rest_from : rest_to;
  if (rest > 0) memcpy(dst + p.to_end, src + p.from_end, static_cast<size_t>(rest));
  block->converted_length = p.to_end + (rest > 0 ? rest : 0);
  return 0;
}

int32_t wzxclos(WzxConvertBlock *) { return 0; }

int32_t wzxinqt(const uint8_t *rep, int32_t type, int32_t *length, int32_t *alignment) {
  if (!length || !alignment || type != kTypeCodeFloat8) return RC_INVALID_VALUE;
  const DataRep native = native_data_rep();
  if (!rep || data_rep_unset(rep)) rep = native.bytes;
  *length = rep[17];
  *alignment = rep[kDataRepAlignment] < 16 ? 1 << rep[kDataRepAlignment] : 0;
  return 0;
}

int32_t wzxncap(const uint8_t *rep) {
  Layout l{};
  return rep && !data_rep_unset(rep) && !layout_of(rep, l) ? 1 : 0;
}

// The older form of the representation is the same 24 bytes; a header that
// gives only the older one is read in it. The remote link's short exchange
// vector carries two descriptors in 48 older bytes: the third argument then
// names the second descriptor (nonzero), which follows the first.
int32_t wzxv829(uint8_t *old_rep, uint8_t *rep, int64_t second, int64_t) {
  if (second != 0) {
    if (!old_rep || !rep) return -1;
    memcpy(rep, old_rep, kDataRepBytes);
    memcpy(reinterpret_cast<uint8_t *>(second), old_rep + kDataRepBytes, kDataRepBytes);
    return 0;
  }
  if (!rep) return 0;
  if (old_rep && data_rep_unset(rep) && !data_rep_unset(old_rep)) memcpy(rep, old_rep, kDataRepBytes);
  const DataRep native = native_data_rep();
  return !data_rep_unset(rep) && data_reps_differ(rep, native.bytes, WC_UHB_mask) ? 1 : 0;
}

int32_t wzxv928(const uint8_t *rep, uint8_t *old_rep, int64_t second, int64_t) {
  if (!rep || !old_rep) return second != 0 ? -1 : 0;
  memcpy(old_rep, rep, kDataRepBytes);
  if (second != 0) memcpy(old_rep + kDataRepBytes, reinterpret_cast<const uint8_t *>(second), kDataRepBytes);
  return 0;
}

}  // namespace zynkob
