// UTF-8 and UTF-EBCDIC for the host transcoder's UCS-2 pivot: UTF-8 both
// ways (slots 3 and 23), a surrogate pair of the UCS-2 side being the 4-byte
// form of its character, and the UTF-EBCDIC entry (slot 21), which is part
// of the interface but converts nothing. A lone surrogate, a UTF-8 form of a
// surrogate and 0xFFFE/0xFFFF are invalid data.
#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::BoundedOutput;
using zyn::xlat::StableSource;

namespace {

// Negative lengths are refused before any byte is touched.
bool bad_lengths(int64_t length, const int64_t *room) { return length < 0 || !room || *room < 0; }

bool utf8_high_surrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool utf8_low_surrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

rc_t from_ucs2(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  if (n % 2) return WZ_INVALID_CHARACTER;
  auto unit = [s](uint64_t i) { return static_cast<uint16_t>(s[i] << 8 | s[i + 1]); };
  for (uint64_t i = 0; i < n; i += 2) {
    const uint16_t u = unit(i);
    if (u >= 0xFFFE || utf8_low_surrogate(u)) return WZ_INVALID_CHARACTER;
    uint8_t b[4];
    if (utf8_high_surrogate(u)) {
      if (n - i < 4 || !utf8_low_surrogate(unit(i + 2))) return WZ_INVALID_CHARACTER;
      const uint32_t c = 0x10000u + ((static_cast<uint32_t>(u - 0xD800) << 10) | (unit(i + 2) - 0xDC00u));
      b[0] = static_cast<uint8_t>(0xF0 | c >> 18);
      b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out.put(b, 4);
      i += 2;
    } else if (u < 0x80) {
      b[0] = static_cast<uint8_t>(u);
      out.put(b, 1);
    } else if (u < 0x800) {
      b[0] = static_cast<uint8_t>(0xC0 | u >> 6);
      b[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      out.put(b, 2);
    } else {
      b[0] = static_cast<uint8_t>(0xE0 | u >> 12);
      b[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
      out.put(b, 3);
    }
  }
  return 0;
}

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

rc_t to_ucs2(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  uint64_t i = 0;
  while (i < n) {
    const uint8_t lead = s[i];
    uint16_t u;
    if (lead < 0x80) {
      u = lead;
      i += 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (n - i < 2 || !continuation(s[i + 1])) return WZ_INVALID_CHARACTER;
      u = static_cast<uint16_t>((lead & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // 0xE0 needs a second byte of 0xA0 or more (below is an overlong
      // form); 0xED one below 0xA0 (above are the surrogates' forms).
      if (n - i < 3 || !continuation(s[i + 1]) || !continuation(s[i + 2]) || (lead == 0xE0 && s[i + 1] < 0xA0) ||
          (lead == 0xED && s[i + 1] >= 0xA0))
        return WZ_INVALID_CHARACTER;
      u = static_cast<uint16_t>((lead & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // Four bytes: U+10000 to U+10FFFF, a surrogate pair on the UCS-2 side.
      if (n - i < 4 || !continuation(s[i + 1]) || !continuation(s[i + 2]) || !continuation(s[i + 3]) ||
          (lead == 0xF0 && s[i + 1] < 0x90) || (lead == 0xF4 && s[i + 1] >= 0x90))
        return WZ_INVALID_CHARACTER;
      const uint32_t c = static_cast<uint32_t>(lead & 0x07) << 18 | static_cast<uint32_t>(s[i + 1] & 0x3F) << 12 |
                         static_cast<uint32_t>(s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3Fu);
      const uint16_t hi = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
      const uint16_t lo = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      const uint8_t pair[4] = {static_cast<uint8_t>(hi >> 8), static_cast<uint8_t>(hi), static_cast<uint8_t>(lo >> 8),
                               static_cast<uint8_t>(lo)};
      out.put(pair, 4);  // both units or neither
      i += 4;
      continue;
    } else {
      return WZ_INVALID_CHARACTER;  // stray continuation, overlong 0xC0/0xC1, beyond U+10FFFF
    }
    out.put_unit(u);
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t vztxutf(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                int32_t *needed) {
  if (direction != zyn::xlat::kToEncoding && direction != zyn::xlat::kToUcs2) return 0;
  if (bad_lengths(length, room)) return WZ_INVALID_CHARACTER;
  if (length == 0) {
    *room = 0;
    return 0;
  }
  if (direction == zyn::xlat::kToEncoding && length % 2) {
    *room = 0;  // nothing written
    return WZ_INVALID_CHARACTER;
  }
  StableSource in(source, static_cast<uint64_t>(length), target, static_cast<uint64_t>(*room));
  if (!in.bytes()) return RC_NOMEM;
  BoundedOutput out(static_cast<uint8_t *>(target), static_cast<uint64_t>(*room));
  rc_t rc = direction == zyn::xlat::kToEncoding ? from_ucs2(in.bytes(), static_cast<uint64_t>(length), out)
                                                : to_ucs2(in.bytes(), static_cast<uint64_t>(length), out);
  if (rc == 0) return zyn::xlat::finish(out, room, needed, 0);
  // A stop or an invalid character ends the conversion with the bytes
  // written so far as the target length.
  *room = static_cast<int64_t>(out.written());
  return rc;
}

int32_t vztxute(int32_t direction, const void *, int64_t length, void *, int64_t *, int32_t *) {
  if (direction == zyn::xlat::kToEncoding && length % 2) return WZ_INVALID_CHARACTER;
  if (direction == zyn::xlat::kToEncoding || direction == zyn::xlat::kToUcs2) return WZ_NO_TABLES;
  return 0;
}

}  // extern "C"
