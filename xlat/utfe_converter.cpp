// UTF-EBCDIC for the host transcoder's UCS-2 pivot, both ways (slot 21).
// A character is written as its I8 sequence, each I8 byte then mapped to its
// EBCDIC byte; the byte tables and the strict codecs are the ones lxloc
// uses (the Unicode forms library), so both read and write the same bytes.
// The UCS-2 side follows the UTF-8 converter: a surrogate pair is one
// character (a 4- or 5-byte sequence), a lone surrogate and 0xFFFE/0xFFFF
// are invalid data. Back to UCS-2, a stray trailing byte, a byte that leads
// nothing, a sequence cut short or by the end, an overlong form and the form
// of a surrogate are invalid data.
#include "nls_unicode_forms.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::BoundedOutput;

namespace {

rc_t utfe_from_ucs2(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  const zyn::nls::UtfeEncoder encoder;
  uint32_t c;
  bool replaced = false;
  for (uint64_t i = 0; i < n;) {
    const unsigned used = zyn::xlat::ucs2_char(s, n, i, c);
    if (!used) return WZ_INVALID_CHARACTER;
    i += used;
    uint8_t b[5];
    out.put(b, encoder.encode(c, b, sizeof b, replaced));
  }
  return 0;
}

rc_t utfe_to_ucs2(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  const zyn::nls::UtfeDecoder decoder;
  for (uint64_t i = 0; i < n;) {
    char32_t c;
    bool bad = false;
    const unsigned used = decoder.decode(s + i, n - i, c, bad);
    if (!used || bad) return WZ_INVALID_CHARACTER;  // 0: cut off by the end
    out.put_char(c);
    i += used;
  }
  return 0;
}

}  // namespace

extern "C" int32_t vztxute(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                           int32_t *needed) {
  return zyn::xlat::run_unicode_converter(direction, source, length, target, room, needed, utfe_from_ucs2, utfe_to_ucs2);
}
