// The standard compression scheme for Unicode (SCSU) for the host
// transcoder's UCS-2 pivot (slot 22). Both directions start every call
// from the standard initial windows (dynamic window 1 at U+00C0), so no
// state survives between calls and other SCSU coders read this data.
#include <cstring>

#include "rc_common.h"
#include "rc_util.h"
#include "xlat_converters.h"

using zyn::xlat::BoundedOutput;

namespace {

constexpr uint16_t kStatic[8] = {0x0000, 0x0080, 0x0100, 0x0300, 0x2000, 0x2080, 0x2100, 0x3000};
constexpr uint16_t kInitialDynamic[8] = {0x0080, 0x00C0, 0x0400, 0x0600, 0x0900, 0x3040, 0x30A0, 0xFF00};
constexpr uint16_t kFixed[7] = {0x00C0, 0x0250, 0x0370, 0x0530, 0x3040, 0x30A0, 0xFF60};  // window bytes F9-FF

// Tags of single-byte mode.
constexpr uint8_t kSQ0 = 0x01, kSDX = 0x0B, kSQU = 0x0E, kSCU = 0x0F, kSC0 = 0x10, kSD0 = 0x18;
// Tags of Unicode mode.
constexpr uint8_t kUC0 = 0xE0, kUD0 = 0xE8, kUQU = 0xF0, kUDX = 0xF1, kUReserved = 0xF2;
constexpr int kRedefined = 3;  // the compressor redefines only dynamic window 3

bool in_window(uint16_t x, uint16_t start) { return x >= start && x - start < 0x80; }
bool compressible(uint16_t x) { return x < 0x3400 || x > 0xE000; }
bool has_window(uint16_t x) { return x < 0x3400 || x >= 0xE000; }
bool high_surrogate(uint16_t x) { return x >= 0xD800 && x <= 0xDBFF; }
bool low_surrogate(uint16_t x) { return x >= 0xDC00 && x <= 0xDFFF; }

// The window byte that defines a window holding x (x has a window).
uint8_t window_byte(uint16_t x) {
  for (int i = 6; i >= 1; --i)
    if (in_window(x, kFixed[i])) return static_cast<uint8_t>(0xF9 + i);
  return static_cast<uint8_t>(x < 0x3400 ? x >> 7 : (x - 0xAC00) >> 7);
}

// The window start a window byte stands for; false for a reserved byte.
bool window_start(uint8_t b, uint16_t *start) {
  if (b >= 0x01 && b <= 0x67) {
    *start = static_cast<uint16_t>(b * 0x80);
  } else if (b >= 0x68 && b <= 0xA7) {
    *start = static_cast<uint16_t>(b * 0x80 + 0xAC00);
  } else if (b >= 0xF9) {
    *start = kFixed[b - 0xF9];
  } else {
    return false;
  }
  return true;
}

class Compressor {
 public:
  Compressor(const uint8_t *s, uint64_t units, BoundedOutput &out) : s_(s), units_(units), out_(out) {
    memcpy(windows_, kInitialDynamic, sizeof windows_);
  }

  rc_t run() {
    uint64_t i = 0;
    while (i < units_) {
      const uint16_t x = unit(i);
      if (unicode_mode_) {
        if (compressible(x) && i + 1 < units_ && compressible(unit(i + 1))) {
          leave_unicode_mode(x);
        } else {
          // A surrogate pair passes whole; a lone surrogate is invalid.
          if (low_surrogate(x) || (high_surrogate(x) && (i + 1 >= units_ || !low_surrogate(unit(i + 1)))))
            return WZ_INVALID_CHARACTER;
          if (x >> 8 >= kUC0 && x >> 8 <= kUReserved) byte(kUQU);
          pair(x);
          ++i;
          if (high_surrogate(x)) pair(unit(i++));
          continue;
        }
      }
      rc_t rc = single_byte(i);
      if (rc != 0) return rc;
    }
    return 0;
  }

 private:
  uint16_t unit(uint64_t i) const { return static_cast<uint16_t>(s_[2 * i] << 8 | s_[2 * i + 1]); }
  void byte(uint8_t b) { out_.put(&b, 1); }
  void pair(uint16_t x) {
    byte(static_cast<uint8_t>(x >> 8));
    byte(static_cast<uint8_t>(x));
  }
  int dynamic_window_of(uint16_t x) const {
    for (int n = 0; n < 8; ++n)
      if (in_window(x, windows_[n])) return n;
    return -1;
  }
  void redefine_window_3(uint16_t x, uint8_t tag) {
    const uint8_t b = window_byte(x);
    uint16_t start = 0;
    window_start(b, &start);
    windows_[kRedefined] = start;
    active_ = kRedefined;
    byte(tag);
    byte(b);
  }
  void leave_unicode_mode(uint16_t x) {
    unicode_mode_ = false;
    const int n = dynamic_window_of(x);
    if (x < 0x80) {
      active_ = 0;
      byte(kUC0);
    } else if (n >= 0) {
      active_ = n;
      byte(static_cast<uint8_t>(kUC0 + n));
    } else {
      redefine_window_3(x, static_cast<uint8_t>(kUD0 + kRedefined));
    }
  }

  // Compresses the unit at i in single-byte mode and moves i past it.
  rc_t single_byte(uint64_t &i) {
    const uint16_t x = unit(i);
    if (x == 0x09 || x == 0x0A || x == 0x0D || (x >= 0x20 && x <= 0x7F)) {
      byte(static_cast<uint8_t>(x));
    } else if (in_window(x, windows_[active_])) {
      byte(static_cast<uint8_t>(0x80 + (x - windows_[active_])));
    } else if (int n = static_window_of(x); n >= 0) {
      byte(static_cast<uint8_t>(kSQ0 + n));
      byte(static_cast<uint8_t>(x - kStatic[n]));
    } else if (int d = dynamic_window_of(x); d >= 0) {
      const bool stay = i + 1 < units_ && in_window(unit(i + 1), windows_[d]);
      if (stay) active_ = d;
      byte(static_cast<uint8_t>(stay ? kSC0 + d : kSQ0 + d));
      byte(static_cast<uint8_t>(0x80 + (x - windows_[d])));
    } else if (high_surrogate(x) || low_surrogate(x)) {
      if (!high_surrogate(x) || i + 1 >= units_ || !low_surrogate(unit(i + 1))) return WZ_INVALID_CHARACTER;
      byte(kSQU);
      pair(x);
      byte(kSQU);
      pair(unit(i + 1));
      ++i;
    } else if (has_window(x)) {
      redefine_window_3(x, static_cast<uint8_t>(kSD0 + kRedefined));
      byte(static_cast<uint8_t>(0x80 + (x - windows_[kRedefined])));
    } else if (i + 2 < units_ && compressible(unit(i + 1)) && compressible(unit(i + 2))) {
      byte(kSQU);
      pair(x);
    } else {
      byte(kSCU);
      pair(x);
      unicode_mode_ = true;
    }
    ++i;
    return 0;
  }
  static int static_window_of(uint16_t x) {
    for (int n = 0; n < 8; ++n)
      if (in_window(x, kStatic[n])) return n;
    return -1;
  }

  const uint8_t *s_;
  uint64_t units_;
  BoundedOutput &out_;
  uint16_t windows_[8];
  int active_ = 0;
  bool unicode_mode_ = false;
};

// Decompression. A window defined with SDX or UDX lies beyond U+FFFF; its
// characters come out as surrogate pairs, as the compressor's quoted pairs
// do. The reserved tags (0x0C, 0xF2), the reserved window bytes, a tag
// cut off by the end of the source and a lone surrogate end the decoding
// with the invalid-data code and the units written so far.
void put_character(BoundedOutput &out, uint32_t c) {
  if (c < 0x10000) {
    out.put_unit(static_cast<uint16_t>(c));
    return;
  }
  c -= 0x10000;
  out.put_unit(static_cast<uint16_t>(0xD800 + (c >> 10)));
  out.put_unit(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
}

rc_t decompress(const uint8_t *s, uint64_t n, BoundedOutput &out) {
  uint32_t windows[8];
  for (int w = 0; w < 8; ++w) windows[w] = kInitialDynamic[w];
  int active = 0;
  bool unicode_mode = false;
  uint64_t i = 0;
  // A unit given as it is (a quote, or Unicode mode) may be a surrogate: a
  // high one is held until the next character, which must be its low
  // partner; a lone surrogate is invalid, as in the compressor and in UTF-8.
  uint16_t held = 0;
  auto unit = [&](uint16_t u) {
    if (held) {
      if (!low_surrogate(u)) return false;
      out.put_unit(held);
      out.put_unit(u);
      held = 0;
    } else if (high_surrogate(u)) {
      held = u;
    } else if (low_surrogate(u)) {
      return false;
    } else {
      out.put_unit(u);
    }
    return true;
  };
  auto need = [&](uint64_t k) { return n - i > k; };  // the tag at i has k bytes after it
  // SDX and UDX: window number in the top 3 bits, offset in the other 13.
  auto define_extended = [&]() {
    const int w = s[i + 1] >> 5;
    windows[w] = 0x10000u + ((static_cast<uint32_t>(s[i + 1] & 0x1F) << 8 | s[i + 2]) << 7);
    active = w;
  };
  while (i < n) {
    const uint8_t b = s[i];
    if (unicode_mode) {
      if (b >= kUC0 && b < kUD0) {
        active = b - kUC0;
        unicode_mode = false;
        i += 1;
      } else if (b >= kUD0 && b < kUQU) {
        uint16_t start = 0;
        if (!need(1) || !window_start(s[i + 1], &start)) return WZ_INVALID_CHARACTER;
        active = b - kUD0;
        windows[active] = start;
        unicode_mode = false;
        i += 2;
      } else if (b == kUQU) {
        if (!need(2) || !unit(static_cast<uint16_t>(s[i + 1] << 8 | s[i + 2]))) return WZ_INVALID_CHARACTER;
        i += 3;
      } else if (b == kUDX) {
        if (!need(2)) return WZ_INVALID_CHARACTER;
        define_extended();
        unicode_mode = false;
        i += 3;
      } else if (b == kUReserved) {
        return WZ_INVALID_CHARACTER;
      } else {
        if (!need(1) || !unit(static_cast<uint16_t>(b << 8 | s[i + 1]))) return WZ_INVALID_CHARACTER;
        i += 2;
      }
      continue;
    }
    const bool character = b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || b >= 0x20 ||
                           (b >= kSQ0 && b < kSQ0 + 8);
    if (held && character) return WZ_INVALID_CHARACTER;
    if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7F)) {
      out.put_unit(b);
      i += 1;
    } else if (b >= 0x80) {
      put_character(out, windows[active] + (b - 0x80));
      i += 1;
    } else if (b >= kSQ0 && b < kSQ0 + 8) {
      if (!need(1)) return WZ_INVALID_CHARACTER;
      const int w = b - kSQ0;
      const uint8_t c = s[i + 1];
      put_character(out, c < 0x80 ? kStatic[w] + c : windows[w] + (c - 0x80));
      i += 2;
    } else if (b >= kSC0 && b < kSC0 + 8) {
      active = b - kSC0;
      i += 1;
    } else if (b >= kSD0 && b < kSD0 + 8) {
      uint16_t start = 0;
      if (!need(1) || !window_start(s[i + 1], &start)) return WZ_INVALID_CHARACTER;
      active = b - kSD0;
      windows[active] = start;
      i += 2;
    } else if (b == kSDX) {
      if (!need(2)) return WZ_INVALID_CHARACTER;
      define_extended();
      i += 3;
    } else if (b == kSQU) {
      if (!need(2) || !unit(static_cast<uint16_t>(s[i + 1] << 8 | s[i + 2]))) return WZ_INVALID_CHARACTER;
      i += 3;
    } else if (b == kSCU) {
      unicode_mode = true;
      i += 1;
    } else {
      return WZ_INVALID_CHARACTER;  // the reserved tag 0x0C
    }
  }
  return held ? WZ_INVALID_CHARACTER : 0;
}

rc_t compress(const uint8_t *s, uint64_t n, BoundedOutput &out) { return Compressor(s, n / 2, out).run(); }

}  // namespace

extern "C" int32_t vztxucs(int32_t direction, const void *source, int64_t length, void *target, int64_t *room,
                           int32_t *needed) {
  return zyn::xlat::run_unicode_converter(direction, source, length, target, room, needed, compress, decompress,
                                          true);
}
