// UTF-8 for the host transcoder's UCS-2 pivot, both ways (slots 3 and 23),
// a surrogate pair of the UCS-2 side being the 4-byte form of its
// character. A lone surrogate, a UTF-8 form of a surrogate and 0xFFFE/0xFFFF
// are invalid data.
#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::BoundedOutput;

namespace {

rc_t from_ucs2(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  uint32_t c;
  for (uint64_t i = 0; i < n;) {
    const unsigned used = zyn::xlat::ucs2_char(s, n, i, c);
    if (!used) return WZ_INVALID_CHARACTER;
    i += used;
    uint8_t b[4];
    if (c < 0x80) {
      b[0] = static_cast<uint8_t>(c);
      out.put(b, 1);
    } else if (c < 0x800) {
      b[0] = static_cast<uint8_t>(0xC0 | c >> 6);
      b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out.put(b, 2);
    } else if (c < 0x10000) {
      b[0] = static_cast<uint8_t>(0xE0 | c >> 12);
      b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out.put(b, 3);
    } else {
      b[0] = static_cast<uint8_t>(0xF0 | c >> 18);
      b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      out.put(b, 4);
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
      out.put_char(c);  // both units or neither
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

extern "C" int32_t vztxutf(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                           int32_t *needed) {
  return zyn::xlat::run_unicode_converter(direction, source, length, target, room, needed, from_ucs2, to_ucs2);
}
