// The stream frame every conversion routine of lxloc and of the transcoder
// extensions runs in: the caller's stream state (consumed count, carried
// partial character, substitution flag), overlapping buffers, and the
// statuses a conversion answers. A conversion is a decoder and an encoder
// (nls_unicode_forms.h, or a code page's); the frame calls them one
// character at a time, with a fast path for runs of ASCII where both sides
// allow it.
//
// Outcomes, in this order of precedence:
//   target full                         NLS_E_TARGET_FULL (0x803FE807), the
//                                       consumed count stops before the
//                                       first character not written;
//   input ends inside a character       with a state: the rest is carried,
//                                       NLS_S_CARRIED (0x803FE814); without
//                                       one the routine's policy decides;
//   a character was replaced            NLS_S_SUBSTITUTED (0x803FE808);
//   otherwise                           0.
// The consumed count covers only the bytes of the call's own source: carried
// bytes from the previous call are not counted again.
//
// A stateful encoder (one with finish(out, room)) is brought back to its
// initial state at the end of every call: the bytes that do it always fit,
// since the encoder keeps room for them behind every character it writes.
#pragma once
#include <concepts>
#include <cstring>

#include "nls.h"
#include "nls_unicode_forms.h"

namespace zyn::nls {

// Work areas up to this size live on the stack; larger ones come from the
// extension's pool.
constexpr size_t kStackWorkArea = 2048;

// What a conversion does when the input ends inside a character and there
// is no state to carry it in.
enum class Unfinished {
  kReplace,  // write one replacement character: NLS_S_SUBSTITUTED
  kRefuse,   // write nothing more: NLS_E_TARGET_FULL (copy and swap routines)
};

// A block of scratch memory: on the stack when small, else from a pool.
class WorkArea {
 public:
  WorkArea(TKPool *pool, size_t size) : pool_(pool) {
    if (size <= kStackWorkArea) {
      data_ = stack_;
    } else if (pool_) {
      data_ = static_cast<uint8_t *>(pool_->allocate(pool_, size, 0));
    }
  }
  ~WorkArea() {
    if (data_ && data_ != stack_) pool_->free(pool_, data_, 0);
  }
  WorkArea(const WorkArea &) = delete;
  WorkArea &operator=(const WorkArea &) = delete;
  uint8_t *data() const { return data_; }

 private:
  TKPool *pool_;
  uint8_t *data_ = nullptr;
  alignas(8) uint8_t stack_[kStackWorkArea];
};

inline bool overlaps(const void *a, size_t na, const void *b, size_t nb) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + nb && pb < pa + na;
}

// Whether an encoder has a state to close at the end of a call.
template <class Enc>
concept StatefulEncoder = requires(const Enc &e, uint8_t *out) { e.finish(out, size_t(0)); };

// Whether a decoder hands on units as they stand (copies and byte swaps):
// any value it answers is a character to write.
template <class Dec>
concept RawUnits = Dec::kRawUnits;

// A decoder that reads 64 bytes at once (decode_block(in, emit): each
// character to emit, the bytes taken, 0 when it cannot and what it emitted
// stands for nothing): the loop hands it every stretch of 65 bytes or more
// while the output has room for 64 characters of any form.
struct IgnoreCharacter {
  void operator()(char32_t) const {}
};
template <class Dec>
concept BlockDecoder = requires(const Dec &d, const uint8_t *in) {
  { d.decode_block(in, IgnoreCharacter{}) } -> std::convertible_to<size_t>;
};
constexpr size_t kBlockBytes = 64;
constexpr size_t kBlockRoom = kBlockBytes * 8;  // the longest encoded character (and a state's end) is below 8 bytes

template <class Dec, class Enc>
struct Conversion {
  Dec dec;
  Enc enc;
  Unfinished unfinished = Unfinished::kReplace;
  // A stage routine of the multi-byte transcoder leaves the carry to its
  // caller: it neither takes a carried character from the state nor stores
  // one, and on an unfinished character it reports the bytes of the whole
  // characters it converted with NLS_S_CARRIED.
  bool stage = false;

  enum class Stop { kEnd, kLimit, kIncomplete, kFull };

  // Converts in[0, len) into [out, out_end) until the input is used up
  // (kEnd), at least `limit` bytes are used (kLimit), the input ends inside
  // a character (kIncomplete) or the next character does not fit (kFull).
  // `used` counts the bytes of whole characters converted.
  Stop run(const uint8_t *in, size_t len, size_t limit, uint8_t *&out_ref, uint8_t *out_end, size_t &used,
           bool &substituted_ref) const {
    // Local copies: the bytes written could alias the members and the
    // caller's words as far as the compiler knows, which would reload and
    // store them for every character.
    const Dec dec = this->dec;
    const Enc enc = this->enc;
    uint8_t *out = out_ref;
    bool substituted = false;
    const Stop stop = run_locally(dec, enc, in, len, limit, out, out_end, used, substituted);
    out_ref = out;
    substituted_ref |= substituted;
    return stop;
  }

  [[gnu::always_inline]] static Stop run_locally(const Dec &dec, const Enc &enc, const uint8_t *in, size_t len,
                                                 size_t limit, uint8_t *&out, uint8_t *out_end, size_t &used,
                                                 bool &substituted) {
    size_t i = 0;
    [[maybe_unused]] size_t no_block_before = 0;  // after a block it could not take: the next one
    while (i < len && i < limit) {
      if constexpr (BlockDecoder<Dec>) {
        while (i >= no_block_before && len - i > kBlockBytes && limit - i > kBlockBytes &&
               size_t(out_end - out) >= kBlockRoom) {
          uint8_t *const block_out = out;
          bool block_substituted = false;
          // The room checked above holds every character of the block: the
          // encoder is told so, and its own checks fold away.
          const size_t took = dec.decode_block(in + i, [&](char32_t cp) {
            bool bad = false;
            out += enc.encode(cp, out, kBlockRoom, bad);
            block_substituted |= bad;
          });
          if (took == 0) {
            out = block_out;
            no_block_before = i + kBlockBytes;
            break;
          }
          substituted |= block_substituted;
          i += took;
        }
        if (i >= len || i >= limit) break;
      }
      if constexpr (Dec::kAsciiBytes && Enc::kAsciiWidth > 0) {
        // Runs of ASCII: 8 bytes at a time while they and their output
        // fit, then byte by byte.
        while (len - i >= 8 && size_t(out_end - out) >= 8 * Enc::kAsciiWidth && i < limit) {
          uint64_t chunk;
          memcpy(&chunk, in + i, 8);
          if (chunk & 0x8080808080808080ull) break;
          for (int k = 0; k < 8; ++k) Enc::put_ascii(out + k * Enc::kAsciiWidth, in[i + k]);
          out += 8 * Enc::kAsciiWidth;
          i += 8;
        }
        while (i < len && i < limit && in[i] < 0x80 && size_t(out_end - out) >= Enc::kAsciiWidth) {
          Enc::put_ascii(out, in[i]);
          out += Enc::kAsciiWidth;
          ++i;
        }
        if (i >= len || i >= limit) break;
      }
      char32_t cp;
      bool bad = false;
      unsigned u = dec.decode(in + i, len - i, cp, bad);
      if (u == 0) {
        used = i;
        return Stop::kIncomplete;
      }
      // A decoder of raw units passes every 32-bit value on, the one that
      // means "no character" for a stateful form included.
      if constexpr (!RawUnits<Dec>) {
        if (cp == kNoCharacter) {
          i += u;
          continue;
        }
      }
      unsigned w = enc.encode(cp, out, size_t(out_end - out), bad);
      if (w == 0) {
        used = i;
        return Stop::kFull;
      }
      out += w;
      i += u;
      substituted |= bad;
    }
    used = i;
    return i >= len ? Stop::kEnd : Stop::kLimit;
  }

  // One call of a stream routine: the frame around run().
  TKStatus stream(const void *src_v, uint64_t n, void *tgt_v, uint64_t cap, uint64_t *written,
                  TranscodeStreamState *st, TKPool *pool) const {
    if (written) *written = 0;
    if (st) {
      st->consumed = 0;
      st->status &= ~NLS_STREAM_SUBSTITUTED;
    }
    if (n == 0) return TK_OK;
    if (cap < Enc::kUnit) return NLS_E_TARGET_FULL;

    const uint8_t *src = static_cast<const uint8_t *>(src_v);
    uint8_t *const tgt = static_cast<uint8_t *>(tgt_v);
    uint8_t *out = tgt;
    uint8_t *const out_end = tgt + cap;
    bool substituted = false;
    TKStatus rc = TK_OK;
    uint64_t consumed = 0;

    // A source that the output could overwrite is read from a copy.
    WorkArea copy(pool, overlaps(src, n, tgt, cap) ? n : 0);
    if (overlaps(src, n, tgt, cap)) {
      if (!copy.data()) return TK_E_NOMEM;
      memcpy(copy.data(), src, n);
      src = copy.data();
    }

    size_t pos = 0;  // bytes of src used
    size_t k = (st && st->carry_pending && !stage) ? size_t(st->carry_length) : 0;
    if (k > sizeof st->carry) k = sizeof st->carry;
    if (k > 0) {
      // Finish the carried character from the carry and the start of the
      // new source, then go on in the source itself.
      uint8_t joined[sizeof st->carry + 16];
      size_t extra = n < 16 ? size_t(n) : 16;
      memcpy(joined, st->carry, k);
      memcpy(joined + k, src, extra);
      size_t used = 0;
      Stop s = run(joined, k + extra, k, out, out_end, used, substituted);
      if (s == Stop::kFull && used < k) {
        // The carried character did not fit: keep what is left of it.
        memmove(st->carry, st->carry + used, k - used);
        st->carry_length = k - used;
        return finish(NLS_E_TARGET_FULL, 0, tgt, out - tgt, cap, written, st, substituted);
      }
      if (s == Stop::kIncomplete) {
        // Everything given so far is still one unfinished character.
        size_t rest = k + extra - used;
        memmove(st->carry, joined + used, rest);
        st->carry_length = rest;
        st->carry_pending = 1;
        return finish(NLS_S_CARRIED, n, tgt, out - tgt, cap, written, st, substituted);
      }
      st->carry_pending = 0;
      st->carry_length = 0;
      pos = used - k;
      if (s == Stop::kFull) return finish(NLS_E_TARGET_FULL, pos, tgt, out - tgt, cap, written, st, substituted);
    }

    size_t used = 0;
    Stop s = run(src + pos, size_t(n) - pos, SIZE_MAX, out, out_end, used, substituted);
    pos += used;
    consumed = pos;
    if (s == Stop::kFull) {
      rc = NLS_E_TARGET_FULL;
    } else if (s == Stop::kIncomplete) {
      size_t rest = size_t(n) - pos;
      if (st && stage) {
        rc = NLS_S_CARRIED;
      } else if (st) {
        memcpy(st->carry, src + pos, rest);
        st->carry_length = rest;
        st->carry_pending = 1;
        consumed = n;
        rc = NLS_S_CARRIED;
      } else if (unfinished == Unfinished::kRefuse) {
        rc = NLS_E_TARGET_FULL;
      } else {
        bool bad = true;
        unsigned w = enc.encode(kReplacement, out, size_t(out_end - out), bad);
        if (w == 0) {
          rc = NLS_E_TARGET_FULL;
        } else {
          out += w;
          substituted = true;
          consumed = n;
        }
      }
    }
    return finish(rc, consumed, tgt, out - tgt, cap, written, st, substituted);
  }

 private:
  // The end of a call: a stateful encoder's closing bytes after the `out`
  // bytes written into the target of `cap` bytes, then the counts.
  TKStatus finish(TKStatus rc, uint64_t consumed, uint8_t *tgt, uint64_t out, uint64_t cap, uint64_t *written,
                  TranscodeStreamState *st, bool substituted) const {
    uint64_t out_bytes = out;
    if constexpr (StatefulEncoder<Enc>) out_bytes += enc.finish(tgt + out, size_t(cap - out));
    if (written) *written = out_bytes;
    if (st) {
      st->consumed = consumed;
      if (substituted) st->status |= NLS_STREAM_SUBSTITUTED;
    }
    if (rc == TK_OK && substituted) rc = NLS_S_SUBSTITUTED;
    return rc;
  }
};

}  // namespace zyn::nls
