// The header block of a tape member: the THDR fields, the older layouts
// read on input (32-bit numbers, and 32-bit volume numbers in the current
// places), byte swapping for tapes of the other byte order, and the range
// checks that keep a damaged block from being taken as a header.
#include <cstring>

#include "libio_services.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {

// Largest volume, file and page numbers a header may carry: the control
// block keeps volumes and files in 32 bits, and a page count this large
// could never be reached on any set of volumes.
constexpr int64_t kMaxVolume = INT32_MAX, kMaxFile = INT32_MAX, kMaxPages = int64_t{1} << 48;

// The 32-bit layout's places.
constexpr size_t kOldVolume = 16, kOldFile = 20, kOldNameLen = 24, kOldName = 26, kOldType = 58, kOldExt = 66,
                 kOldHost = 74, kOldPages = 116;

uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }
uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }

int64_t raw64(const uint8_t *b, size_t at, bool swap) {
  uint64_t v;
  memcpy(&v, b + at, 8);
  return static_cast<int64_t>(swap ? swap64(v) : v);
}

int32_t raw32(const uint8_t *b, size_t at, bool swap) {
  uint32_t v;
  memcpy(&v, b + at, 4);
  return static_cast<int32_t>(swap ? swap32(v) : v);
}

uint16_t raw16(const uint8_t *b, size_t at, bool swap) {
  uint16_t v;
  memcpy(&v, b + at, 2);
  return swap ? swap16(v) : v;
}

bool blank_bytes(const uint8_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (b[i] != ' ') return false;
  return true;
}

enum class ThdrLayout { Current, Old32, Volume32 };

// An end-of-library header has no type to tell its layout by: in the
// 32-bit layout its name length 0 is followed by a blank name at 26,
// where the current layout keeps the high bytes of a file number.
ThdrLayout thdr_layout_of(const uint8_t *b) {
  const bool type_at_66 = member_type_index(b + kThdrType) >= 0;
  const bool type_at_74 = member_type_index(b + 74) >= 0;
  if (type_at_66) return ThdrLayout::Current;
  if (type_at_74) return ThdrLayout::Volume32;
  if (thdr_kind_is(b, "EOL") && !blank_bytes(b + kOldName, 8)) return ThdrLayout::Current;
  return ThdrLayout::Old32;
}

}  // namespace

int64_t thdr_get64(const uint8_t *thdr, size_t offset) { return raw64(thdr, offset, false); }
uint32_t thdr_get32(const uint8_t *thdr, size_t offset) { return static_cast<uint32_t>(raw32(thdr, offset, false)); }

void thdr_put64(uint8_t *thdr, size_t offset, int64_t value) { memcpy(thdr + offset, &value, 8); }
void thdr_put32(uint8_t *thdr, size_t offset, uint32_t value) { memcpy(thdr + offset, &value, 4); }

int32_t thdr_name_len(const uint8_t *thdr) { return raw16(thdr, kThdrNameLen, false); }

void thdr_put_text(uint8_t *thdr, size_t offset, size_t room, const char *text, size_t length) {
  if (!text) length = 0;
  if (length > room) length = room;
  if (length) memcpy(thdr + offset, text, length);
  memset(thdr + offset + length, ' ', room - length);
}

bool thdr_kind_is(const uint8_t *thdr, const char *kind3) { return memcmp(thdr + kThdrKind, kind3, 3) == 0; }

bool thdr_starts_member(const uint8_t *thdr) { return thdr_kind_is(thdr, "SOL") || thdr_kind_is(thdr, "SOM"); }

bool thdr_same_member(const uint8_t *a, const uint8_t *b) {
  const int32_t n = thdr_name_len(a);
  return n == thdr_name_len(b) && memcmp(a + kThdrName, b + kThdrName, static_cast<size_t>(n)) == 0 &&
         memcmp(a + kThdrType, b + kThdrType, 8) == 0;
}

int32_t member_type_index(const uint8_t *eight) { return vc_memtype_to_idx(reinterpret_cast<const char *>(eight)); }

bool normalise_thdr(uint8_t *block, size_t size) {
  if (size < kThdrBytes || memcmp(block, "THDR", 4) != 0) return false;
  const bool header = thdr_starts_member(block) || thdr_kind_is(block, "COM") || thdr_kind_is(block, "EOL");
  if (!header) return false;
  const uint32_t order = static_cast<uint32_t>(raw32(block, kThdrOrder, false));
  if (order != 1 && swap32(order) != 1) return false;
  const bool swap = order != 1;
  uint8_t out[kThdrBytes];
  memcpy(out, block, kThdrBytes);
  int64_t volume, file, pages;
  uint16_t name_len;
  switch (thdr_layout_of(block)) {
    case ThdrLayout::Old32:
      volume = raw32(block, kOldVolume, swap);
      file = raw32(block, kOldFile, swap);
      pages = raw32(block, kOldPages, swap);
      name_len = raw16(block, kOldNameLen, swap);
      memset(out + kThdrNameLen, ' ', kThdrBytes - kThdrNameLen);
      memcpy(out + kThdrName, block + kOldName, kThdrNameBytes);
      memcpy(out + kThdrType, block + kOldType, 8);
      memcpy(out + kThdrExt, block + kOldExt, 8);
      memcpy(out + kThdrHost, block + kOldHost, kThdrHostBytes);
      break;
    case ThdrLayout::Volume32:
      volume = static_cast<int32_t>(static_cast<uint32_t>(raw64(block, kThdrVolume, swap)));
      file = static_cast<int32_t>(static_cast<uint32_t>(raw64(block, kThdrFile, swap)));
      pages = raw64(block, kThdrPages, swap);
      name_len = raw16(block, kThdrNameLen, swap);
      // This layout keeps the extension at 66 and the type at 74.
      memcpy(out + kThdrType, block + kThdrExt, 8);
      memcpy(out + kThdrExt, block + kThdrType, 8);
      break;
    default:
      volume = raw64(block, kThdrVolume, swap);
      file = raw64(block, kThdrFile, swap);
      pages = raw64(block, kThdrPages, swap);
      name_len = raw16(block, kThdrNameLen, swap);
      break;
  }
  thdr_put32(out, kThdrOrder, 1);
  thdr_put32(out, kThdrFlags, static_cast<uint32_t>(raw32(block, kThdrFlags, swap)));
  thdr_put64(out, kThdrVolume, volume);
  thdr_put64(out, kThdrFile, file);
  thdr_put64(out, kThdrPages, pages);
  memcpy(out + kThdrNameLen, &name_len, 2);
  if (volume < 1 || volume > kMaxVolume || file < 0 || file > kMaxFile || pages < 0 || pages > kMaxPages ||
      name_len > kThdrNameBytes)
    return false;
  if (!thdr_kind_is(out, "EOL") && (name_len == 0 || member_type_index(out + kThdrType) < 0)) return false;
  memcpy(block, out, kThdrBytes);
  return true;
}

int32_t hc_606_test(const uint8_t *v6_header) {
  return memcmp(v6_header + 8, "6.07.03 ", 8) < 0 && v6_header[104] == 0 ? 1 : 0;
}

bool tape_is_v6(const HC_TPCB *t) {
  const int32_t engine = t && t->pdi ? t->pdi->engine : -1;
  return engine >= 0 && engine < kLibEngines && hc_header_type[engine] == 2;
}

}  // namespace zyn::libio
