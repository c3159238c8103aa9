// The converters of the transcoding module (destination 21) and what they
// share: the argument form of the Unicode converters, and the temporary
// copy of a source that overlaps its target.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rc.h"

extern "C" {

// What wztxgmsc answers of an encoding: its Windows terms.
struct WindowsTerms {
  int64_t language, code_page, character_set;
};

// What wztxtyp answers of an id.
struct EncodingType {
  int32_t id, klass, flags;
};

// (direction, source, length, target, in/out target length, out needed
// length): direction 0 from big-endian UCS-2, 1 back to it; any other
// direction answers 0 and changes nothing.
int32_t vztxutf(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                int32_t *needed);                                       // slots 3 and 23
int32_t vztxucs(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                int32_t *needed);                                       // slot 22
int32_t vztxute(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                int32_t *needed);                                       // slot 21
// (transcoder, source, length, target, room, 0): the multi-byte pairs.
int32_t vztxcvt(void *transcoder, const void *source, int64_t length, void *target, int64_t *room,
                int64_t reserved);                                      // slot 14
// (transcoder, source, length, target, room): the ISO-2022 forms and their
// 8-bit partners, Japanese, Korean, traditional and simplified Chinese.
int32_t vztxcvj(void *transcoder, const void *source, int64_t length, void *target, int64_t *room);  // slot 15
int32_t vztxcvk(void *transcoder, const void *source, int64_t length, void *target, int64_t *room);  // slot 16
int32_t vztxcvy(void *transcoder, const void *source, int64_t length, void *target, int64_t *room);  // slot 17
int32_t vztxcvz(void *transcoder, const void *source, int64_t length, void *target, int64_t *room);  // slot 18
// Encoding ids and names (encoding_ids.cpp, encoding_names.cpp).
int32_t wztxc2wc(int32_t id, int32_t *code_page);                                     // slot 5
int32_t wztxcei(int32_t kind, const char *name, int32_t length, int32_t *id);          // slot 6
int32_t wztxcnm(int32_t id, int32_t kind, char *buffer, int32_t *length);              // slot 7
int32_t wztxgcei(int32_t *id);                                                         // slot 8
int32_t wztxtyp(int32_t id, EncodingType *type);                                       // slot 10
int32_t wztxxref(int32_t given_kind, const char *name, int32_t length, int32_t wanted_kind, const char **out,
                 int32_t *out_length);                                                 // slot 13
int32_t wztxc2ug(int32_t id, int32_t *family);                                         // slot 24
int32_t wztxc2db(int32_t id, int32_t vocabulary, char *buffer);                        // slot 25
int32_t wztxdkm(int32_t kind, int32_t id, char *buffer, int32_t *length);              // slot 27
void wzstup2(uint8_t *bytes, int32_t n);
// Locale and platform facts (locale_facts.cpp). A locale id of -2 is the
// session's for the date style and print units.
int32_t wztxlocl(void *, int32_t *locale, int32_t *second, char *host_short, char *settings);  // slot 4
int32_t wztxw2c(int32_t key, int32_t column, int32_t *id);                                    // slot 11
int32_t wztxw2s4(int32_t key, int32_t column, char *buffer);                                  // slot 12
int32_t wztxl2e(int32_t locale, int32_t kind, int32_t index, const char **names);             // slot 19
int32_t wztxl2c(int32_t locale, int32_t kind, int32_t *id);                                   // slot 20
int32_t wztxdsty(int32_t locale, char *buffer);                                               // slot 26
int32_t wztxprtu(int32_t locale, char *buffer);                                               // slot 28
int32_t wztxgln(int32_t number, int32_t kind, char *buffer, int32_t *length);                 // slot 29
int32_t wztxgmsc(void *, int32_t id, WindowsTerms *terms);                                    // slot 9
int32_t vztxterm(void);                                                 // slot 1
int32_t zynxlat(void *, void *);

}  // extern "C"

namespace zyn::xlat {

constexpr int32_t kToEncoding = 0;    // from UCS-2
constexpr int32_t kToUcs2 = 1;

// A source the converter can read while it writes the target: the source
// itself, or a copy in the supervisor's general pool when the two overlap.
class StableSource {
 public:
  StableSource(const void *source, uint64_t length, const void *target, uint64_t room);
  ~StableSource();
  StableSource(const StableSource &) = delete;
  StableSource &operator=(const StableSource &) = delete;
  // Null when a copy was needed and no storage was to be had.
  const uint8_t *bytes() const { return bytes_; }

 private:
  const uint8_t *bytes_ = nullptr;
  void *copy_ = nullptr;
  uint64_t length_ = 0;
};

// Counts the output a converter would write and writes what fits: once a
// piece does not fit, nothing more is written, but the count goes on.
class BoundedOutput {
 public:
  BoundedOutput(uint8_t *target, uint64_t room) : target_(target), room_(room) {}
  // Writes the n bytes only when all of them fit and nothing was cut before.
  void put(const uint8_t *bytes, uint64_t n) {
    if (!cut_ && count_ <= room_ && room_ - count_ >= n) {
      for (uint64_t i = 0; i < n; ++i) target_[count_ + i] = bytes[i];
      written_ = count_ + n;
    } else {
      cut_ = true;
    }
    count_ += n;
  }
  void put_unit(uint16_t u) {
    const uint8_t b[2] = {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
    put(b, 2);
  }
  // A character as UCS-2: one unit, or a surrogate pair written whole or
  // not at all.
  void put_char(uint32_t c) {
    if (c < 0x10000) return put_unit(static_cast<uint16_t>(c));
    const uint16_t hi = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
    const uint16_t lo = static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    const uint8_t pair[4] = {static_cast<uint8_t>(hi >> 8), static_cast<uint8_t>(hi), static_cast<uint8_t>(lo >> 8),
                             static_cast<uint8_t>(lo)};
    put(pair, 4);
  }
  bool cut() const { return cut_; }
  uint64_t count() const { return count_; }
  uint64_t written() const { return written_; }

 private:
  uint8_t *target_;
  uint64_t room_;
  uint64_t count_ = 0;
  uint64_t written_ = 0;
  bool cut_ = false;
};

// The multi-byte conversion of a double-byte session through the string
// services of destination 4 (their encoding codes, slot 80, and converter,
// slot 14). False, with nothing done, when the session is not double-byte
// or the services are not loaded or lack either routine: the ordinary route
// serves then. True with the result in *rc otherwise; on a short room *room
// is what was kept and *needed the whole output's length.
bool double_byte_route(int32_t from, int32_t to, const void *source, int64_t length, void *target, int64_t *room,
                       int32_t *needed, rc_t *rc);

// Ends a conversion the common way: a cut output reports the full length in
// `needed` (and leaves the room word alone) with the target-too-small code.
rc_t finish(const BoundedOutput &out, int64_t *room, int32_t *needed, rc_t result);

// The character at unit offset i of big-endian UCS-2 text of n bytes (n
// even), a surrogate pair read as one character: the bytes it takes (2 or
// 4), or 0 for a lone surrogate or 0xFFFE/0xFFFF, which are invalid data.
inline unsigned ucs2_char(const uint8_t *s, uint64_t n, uint64_t i, uint32_t &c) {
  auto unit = [s](uint64_t at) { return static_cast<uint32_t>(s[at] << 8 | s[at + 1]); };
  const uint32_t u = unit(i);
  if (u >= 0xFFFE || (u >= 0xDC00 && u <= 0xDFFF)) return 0;
  if (u < 0xD800 || u > 0xDBFF) {
    c = u;
    return 2;
  }
  if (n - i < 4) return 0;
  const uint32_t lo = unit(i + 2);
  if (lo < 0xDC00 || lo > 0xDFFF) return 0;
  c = 0x10000u + ((u - 0xD800) << 10 | (lo - 0xDC00));
  return 4;
}

// One direction of a Unicode converter over a whole, stable source.
using UnicodePass = rc_t (*)(const uint8_t *source, uint64_t length, BoundedOutput &out);

// The common frame of the UTF-8, UTF-EBCDIC and SCSU routines: another
// direction answers 0 and changes nothing; negative lengths and an odd UCS-2
// length are invalid; an empty source gives length 0; an overlapping source
// is read from a temporary copy; a pass that stops on bad data leaves the
// bytes written so far as the target length. `clear_target` zeroes the
// target's room before a decoding pass.
rc_t run_unicode_converter(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                           int32_t *needed, UnicodePass encode, UnicodePass decode, bool clear_target = false);

}  // namespace zyn::xlat
