// The 7-bit ISO-2022 forms and their 8-bit partners (slots 15 to 18):
// Japanese (ISO-2022-JP with EUC-JP and Shift_JIS), Korean (ISO-2022-KR with
// EUC-KR), traditional Chinese (ISO-2022-CN with CNS 11643 planes 1 and 2,
// EUC-TW; plane 2 through G2 and the single shift ESC N)
// and simplified Chinese (ISO-2022-CN with GB 2312, EUC-CN). The double-byte
// sets share their rows and cells with the 8-bit forms, so each converter
// only moves shift states and high bits (and, for Shift_JIS, the row
// arithmetic). No state survives a call: every conversion starts in
// single-byte mode and an encoder that ends inside a run closes it.
//
// What the routines share: a character that cannot be carried (half-width
// katakana, the supplementary sets, a pair outside the 94 x 94 square)
// becomes the transcoder's substitution character with the warning
// 0x00002025; output is written a whole character (or shift sequence) at a
// time, and the first one that does not fit ends the conversion with
// 0x80002011 and the bytes written so far; a source that ends inside an
// escape sequence or a pair, an escape sequence not accepted, or a byte
// with the high bit set in 7-bit text answers 0x80002006.
#include <cstring>

#include "rc_common.h"
#include "rc_util.h"
#include "util_transcoding.h"
#include "xlat_converters.h"

using zyn::xlat::StableSource;

namespace {

constexpr int32_t kEucTw = 119, kEucCn = 125, kEucJp = 134, kShiftJis = 138, kEucKr = 140;
constexpr int32_t kJis = 167, kIsoKr = 168, kIsoCnGb = 169, kIsoCnCns = 172;
constexpr uint8_t kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F;
constexpr uint8_t kEnterJis[3] = {kEsc, '$', 'B'};
constexpr uint8_t kLeaveJis[3] = {kEsc, '(', 'B'};

bool graphic(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool euc_byte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Output written a piece at a time: a piece that does not fit whole is not
// written, and marks the output short.
class Output {
 public:
  Output(void *target, int64_t room) : out_(static_cast<uint8_t *>(target)), room_(static_cast<uint64_t>(room)) {}
  bool put(const uint8_t *b, uint64_t n) {
    if (room_ - used_ < n) return false;
    memcpy(out_ + used_, b, n);
    used_ += n;
    return true;
  }
  bool put1(uint8_t a) { return put(&a, 1); }
  bool put2(uint8_t a, uint8_t b) {
    const uint8_t p[2] = {a, b};
    return put(p, 2);
  }
  uint64_t used() const { return used_; }

 private:
  uint8_t *out_;
  uint64_t room_;
  uint64_t used_ = 0;
};

// The substitution character as the bytes of a target: one byte below
// 0x100, else its two bytes, high first.
struct Substitute {
  uint8_t bytes[2];
  int length;
};
Substitute substitute_of(const Transcoder *t) {
  const auto s = static_cast<uint32_t>(t->substitution);
  if (s <= 0xFF) return {{static_cast<uint8_t>(s), 0}, 1};
  return {{static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s)}, 2};
}

// ---------------------------------------------------------------------------
// ISO-2022 to 8-bit.

enum class Mode { kSingle, kDouble, kSubstitute };

enum class Family { kJapanese, kKorean, kChinese };

// The 8-bit form of a row-and-cell pair of the 94 x 94 square.
using PairOut = void (*)(uint8_t j1, uint8_t j2, uint8_t out[2]);
void euc_pair(uint8_t j1, uint8_t j2, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(j1 | 0x80);
  out[1] = static_cast<uint8_t>(j2 | 0x80);
}
void shift_jis_pair(uint8_t j1, uint8_t j2, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
  out[1] = static_cast<uint8_t>(j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E));
}

struct Decoder {
  Family family;
  uint8_t own_set;  // the final byte of the Chinese converter's own set ('G' or 'A')
  PairOut pair;
};

// Reads the escape sequence at s[0] (an ESC); `left` bytes remain. Answers
// its length, or 0 when it is not accepted or cut off by the end. `mode`,
// `g1_foreign` and `g2_plane2` follow what it designates.
uint64_t escape(const Decoder &d, const uint8_t *s, uint64_t left, Mode *mode, bool *g1_foreign, bool *g2_plane2) {
  if (left < 3) return 0;
  if (d.family == Family::kJapanese) {
    if (s[1] == '(' && (s[2] == 'B' || s[2] == 'J')) {
      *mode = Mode::kSingle;
      return 3;
    }
    if (s[1] == '$' && (s[2] == 'B' || s[2] == '@')) {
      *mode = Mode::kDouble;
      return 3;
    }
    return 0;
  }
  if (s[1] != '$') return 0;
  if (d.family == Family::kKorean) return left >= 4 && s[2] == ')' && s[3] == 'C' ? 4 : 0;
  if (left < 4) return 0;
  if (s[2] == ')') {
    // A designation of G1 takes effect at once, without waiting for SO.
    if (s[3] != 'A' && s[3] != 'G' && s[3] != 'H') return 0;
    *g1_foreign = s[3] != d.own_set;
    *mode = *g1_foreign ? Mode::kSubstitute : Mode::kDouble;
    return 4;
  }
  if (s[2] == '*' && s[3] == 'H') {  // CNS 11643 plane 2 to G2, read through the single shift
    *g2_plane2 = true;
    return 4;
  }
  if (s[2] == '*' || s[2] == '+') {  // other G2 and G3 sets: no place for them here
    *mode = Mode::kSubstitute;
    return 4;
  }
  return 0;
}

rc_t decode(const Decoder &d, const Transcoder *t, const uint8_t *s, uint64_t n, Output &out, bool *substituted) {
  const Substitute sub = substitute_of(t);
  Mode mode = Mode::kSingle;
  bool g1_foreign = false, g2_plane2 = false;
  uint64_t i = 0;
  while (i < n) {
    const uint8_t b = s[i];
    if (b == kEsc && d.family == Family::kChinese && n - i >= 2 && s[i + 1] == 'N') {
      // The single shift: one character of plane 2, EUC-TW's 8E A2 code; a
      // form without a place for it (EUC-CN) takes one substitution.
      if (!g2_plane2 || n - i < 4 || !graphic(s[i + 2]) || !graphic(s[i + 3])) return WZ_INVALID_CHARACTER;
      const uint8_t code[4] = {0x8E, 0xA2, static_cast<uint8_t>(s[i + 2] | 0x80), static_cast<uint8_t>(s[i + 3] | 0x80)};
      const bool carried = d.own_set == 'G';
      if (!(carried ? out.put(code, 4) : out.put(sub.bytes, static_cast<uint64_t>(sub.length))))
        return WZ_TARGET_TOO_SMALL;
      *substituted |= !carried;
      i += 4;
      continue;
    }
    if (b == kEsc) {
      const uint64_t k = escape(d, s + i, n - i, &mode, &g1_foreign, &g2_plane2);
      if (k == 0) return WZ_INVALID_CHARACTER;
      i += k;
      continue;
    }
    if (b == kSo) {
      mode = g1_foreign ? Mode::kSubstitute : Mode::kDouble;
      ++i;
      continue;
    }
    if (b == kSi) {
      mode = Mode::kSingle;
      ++i;
      continue;
    }
    if (b >= 0x80) return WZ_INVALID_CHARACTER;  // 7-bit text
    if (mode == Mode::kSingle || b < 0x21) {
      // Controls and blanks pass in every mode, so lines end as they began;
      // a line end ends the designation of G2.
      if (b == 0x0A) g2_plane2 = false;
      if (!out.put1(b)) return WZ_TARGET_TOO_SMALL;
      ++i;
      continue;
    }
    if (n - i < 2) return WZ_INVALID_CHARACTER;  // the source ends inside a pair
    const uint8_t b2 = s[i + 1];
    if (mode == Mode::kDouble && graphic(b) && graphic(b2)) {
      uint8_t p[2];
      d.pair(b, b2, p);
      if (!out.put(p, 2)) return WZ_TARGET_TOO_SMALL;
      i += 2;
      continue;
    }
    // A pair of a set this converter cannot carry, or a lead byte whose
    // trail is no cell: one substitution character for it.
    if (!out.put(sub.bytes, static_cast<uint64_t>(sub.length))) return WZ_TARGET_TOO_SMALL;
    *substituted = true;
    i += b2 >= 0x21 && b2 < 0x80 ? 2 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// 8-bit to ISO-2022.

// One character of the 8-bit source: a single byte, a pair of the square
// (7-bit row and cell), or one with no place in the ISO-2022 form.
struct Character {
  enum Kind { kSingle, kPair, kPlane2, kNoPlace, kCut } kind;
  uint8_t a, b;
  uint64_t length;
};

Character euc_character(int32_t from, const uint8_t *s, uint64_t left) {
  const uint8_t b = s[0];
  if (b < 0x80) return {Character::kSingle, b, 0, 1};
  if (euc_byte(b)) {
    if (left < 2) return {Character::kCut, 0, 0, 1};
    if (euc_byte(s[1])) return {Character::kPair, static_cast<uint8_t>(b & 0x7F), static_cast<uint8_t>(s[1] & 0x7F), 2};
    return {Character::kNoPlace, 0, 0, 1};
  }
  // Single shifts: EUC-JP's half-width katakana (2 bytes) and supplementary
  // set (3), EUC-TW's planes (4; plane 1 is the two-byte set itself).
  uint64_t k = 1;
  if (b == 0x8E) k = from == kEucJp ? 2 : from == kEucTw ? 4 : 1;
  if (b == 0x8F && from == kEucJp) k = 3;
  if (left < k) return {Character::kCut, 0, 0, 1};
  for (uint64_t j = 1; j < k; ++j)
    if (s[j] < 0xA1) return {Character::kNoPlace, 0, 0, 1};
  if (k == 4 && (s[1] == 0xA1 || s[1] == 0xA2) && euc_byte(s[2]) && euc_byte(s[3]))
    return {s[1] == 0xA1 ? Character::kPair : Character::kPlane2, static_cast<uint8_t>(s[2] & 0x7F),
            static_cast<uint8_t>(s[3] & 0x7F), 4};
  return {Character::kNoPlace, 0, 0, k};
}

Character shift_jis_character(const uint8_t *s, uint64_t left) {
  const uint8_t s1 = s[0];
  if (s1 < 0x80) return {Character::kSingle, s1, 0, 1};
  if (s1 >= 0xA1 && s1 <= 0xDF) return {Character::kNoPlace, 0, 0, 1};  // half-width katakana
  if (left < 2) return {Character::kCut, 0, 0, 1};
  const uint8_t s2 = s[1];
  if (s2 < 0x40 || s2 == 0x7F || s2 > 0xFC) return {Character::kNoPlace, 0, 0, 1};
  const int j1 = ((s1 - (s1 < 0xA0 ? 0x70 : 0xB0)) << 1) - (s2 < 0x9F ? 1 : 0);
  const int j2 = s2 - (s2 < 0x9F ? (s2 > 0x7F ? 0x20 : 0x1F) : 0x7E);
  if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return {Character::kNoPlace, 0, 0, 2};
  return {Character::kPair, static_cast<uint8_t>(j1), static_cast<uint8_t>(j2), 2};
}

struct Encoder {
  const uint8_t *enter;  // written on entering a double-byte run
  uint64_t enter_length;
  const uint8_t *leave;  // and on leaving it
  uint64_t leave_length;
};

rc_t encode(const Encoder &e, int32_t from, const Transcoder *t, const uint8_t *s, uint64_t n, Output &out,
            bool *substituted) {
  const Substitute sub = substitute_of(t);
  bool run = false, g2_plane2 = false;
  rc_t rc = 0;
  uint64_t i = 0;
  while (i < n && rc == 0) {
    Character c = from == kShiftJis ? shift_jis_character(s + i, n - i) : euc_character(from, s + i, n - i);
    if (c.kind == Character::kCut) {
      rc = WZ_INVALID_CHARACTER;
      break;
    }
    if (c.kind == Character::kPlane2) {
      // CNS 11643 plane 2 goes through G2: designated once a line, each
      // character behind the single shift, which leaves a run in G1 open.
      uint8_t piece[8] = {kEsc, '$', '*', 'H'};
      uint64_t k = g2_plane2 ? 0 : 4;
      piece[k++] = kEsc, piece[k++] = 'N', piece[k++] = c.a, piece[k++] = c.b;
      if (!out.put(piece, k)) {
        rc = WZ_TARGET_TOO_SMALL;
        break;
      }
      g2_plane2 = true;
      i += c.length;
      continue;
    }
    if (c.kind == Character::kNoPlace) {
      *substituted = true;
      if (sub.length == 1) {
        c.kind = Character::kSingle;
        c.a = sub.bytes[0];
      } else {
        c.kind = Character::kPair;
        c.a = static_cast<uint8_t>(sub.bytes[0] & 0x7F);
        c.b = static_cast<uint8_t>(sub.bytes[1] & 0x7F);
      }
    }
    if (c.kind == Character::kSingle) {
      if (run && !out.put(e.leave, e.leave_length)) {
        rc = WZ_TARGET_TOO_SMALL;
        break;
      }
      run = false;
      if (!out.put1(c.a)) rc = WZ_TARGET_TOO_SMALL;
      if (c.a == 0x0A) g2_plane2 = false;
    } else {
      if (!run && !out.put(e.enter, e.enter_length)) {
        rc = WZ_TARGET_TOO_SMALL;
        break;
      }
      run = true;
      if (!out.put2(c.a, c.b)) rc = WZ_TARGET_TOO_SMALL;
    }
    if (rc == 0) i += c.length;
  }
  // A run still open is closed when the sequence fits.
  if (run && !out.put(e.leave, e.leave_length) && rc == 0) rc = WZ_TARGET_TOO_SMALL;
  return rc;
}

// ---------------------------------------------------------------------------

bool bad_arguments(const void *transcoder, int64_t length, const int64_t *room) {
  return !transcoder || !room || length < 0 || *room < 0;
}

// Runs one conversion of a pair the routine accepts: the target length is
// set to 0 first and to the bytes written at the end.
template <class Convert>
int32_t run(const Transcoder *t, const void *source, int64_t length, void *target, int64_t *room, Convert convert) {
  const int64_t capacity = *room;
  *room = 0;
  if (length == 0) return 0;
  StableSource in(source, static_cast<uint64_t>(length), target, static_cast<uint64_t>(capacity));
  if (!in.bytes()) return RC_NOMEM;
  Output out(target, capacity);
  bool substituted = false;
  const rc_t rc = convert(in.bytes(), static_cast<uint64_t>(length), out, &substituted);
  *room = static_cast<int64_t>(out.used());
  return rc != 0 ? rc : substituted ? WZ_SUBSTITUTED : 0;
}

int32_t chinese(Transcoder *t, const void *source, int64_t length, void *target, int64_t *room, int32_t iso,
                int32_t euc, uint8_t set) {
  if (bad_arguments(t, length, room)) return WZ_INVALID_CHARACTER;
  const uint8_t enter[5] = {kEsc, '$', ')', set, kSo};
  if (t->from == iso && t->to == euc) {
    const Decoder d{Family::kChinese, set, euc_pair};
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return decode(d, t, s, n, out, sub); });
  }
  if (t->from == euc && t->to == iso) {
    const Encoder e{enter, 5, &kSi, 1};
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return encode(e, euc, t, s, n, out, sub); });
  }
  return WZ_NO_TABLES;
}

}  // namespace

extern "C" {

int32_t vztxcvj(void *transcoder, const void *source, int64_t length, void *target, int64_t *room) {
  auto *t = static_cast<Transcoder *>(transcoder);
  if (bad_arguments(t, length, room)) return WZ_INVALID_CHARACTER;
  if (t->from == kJis && (t->to == kEucJp || t->to == kShiftJis)) {
    const Decoder d{Family::kJapanese, 0, t->to == kEucJp ? euc_pair : shift_jis_pair};
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return decode(d, t, s, n, out, sub); });
  }
  if ((t->from == kEucJp || t->from == kShiftJis) && t->to == kJis) {
    const Encoder e{kEnterJis, 3, kLeaveJis, 3};
    const int32_t from = t->from;
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return encode(e, from, t, s, n, out, sub); });
  }
  return WZ_NO_TABLES;
}

int32_t vztxcvk(void *transcoder, const void *source, int64_t length, void *target, int64_t *room) {
  auto *t = static_cast<Transcoder *>(transcoder);
  if (bad_arguments(t, length, room)) return WZ_INVALID_CHARACTER;
  if (t->from == kIsoKr && t->to == kEucKr) {
    const Decoder d{Family::kKorean, 0, euc_pair};
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return decode(d, t, s, n, out, sub); });
  }
  if (t->from == kEucKr && t->to == kIsoKr) {
    const Encoder e{&kSo, 1, &kSi, 1};
    return run(t, source, length, target, room,
               [&](const uint8_t *s, uint64_t n, Output &out, bool *sub) { return encode(e, kEucKr, t, s, n, out, sub); });
  }
  return WZ_NO_TABLES;
}

int32_t vztxcvy(void *transcoder, const void *source, int64_t length, void *target, int64_t *room) {
  return chinese(static_cast<Transcoder *>(transcoder), source, length, target, room, kIsoCnCns, kEucTw, 'G');
}

int32_t vztxcvz(void *transcoder, const void *source, int64_t length, void *target, int64_t *room) {
  return chinese(static_cast<Transcoder *>(transcoder), source, length, target, room, kIsoCnGb, kEucCn, 'A');
}

}  // extern "C"
