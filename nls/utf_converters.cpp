// The built-in conversion routines: copies, unit swaps and every converter
// between UTF-8, UTF-16, UTF-32 and UTF-EBCDIC, each run in the shared
// stream frame with the strict codecs of nls_unicode_forms.h.
#include "utf_converters.h"

#include "nls_stream_frame.h"
#include "nls_unicode_forms.h"

using namespace zyn::nls;

namespace {

TKPool *converter_pool_of(TranscodePipeline *tp) { return tp && tp->nls ? tp->nls->pool : nullptr; }
bool source_le(const TranscodePipeline *tp) { return tp->stage_a.source_swapped != 0; }
bool target_le(const TranscodePipeline *tp) { return tp->stage_a.target_swapped != 0; }

template <class Dec, class Enc>
TKStatus run(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
             TranscodeStreamState *st, Unfinished unfinished = Unfinished::kReplace, Dec dec = {}) {
  Conversion<Dec, Enc> c{dec, {}, unfinished};
  return c.stream(src, n, tgt, cap, written, st, converter_pool_of(tp));
}

// The encoder's byte order follows the pipeline's target-swapped flag.
template <class Dec, template <bool> class Enc>
TKStatus to_target(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                   TranscodeStreamState *st) {
  return target_le(tp) ? run<Dec, Enc<true>>(tp, src, n, tgt, cap, written, st)
                       : run<Dec, Enc<false>>(tp, src, n, tgt, cap, written, st);
}

// A UTF-16 / UTF-32 unit as it stands, for copies and swaps. With `hold`,
// a final high surrogate waits for its partner (copies with a state).
template <bool LE, unsigned Bytes>
struct RawUnitDecoder {
  static constexpr unsigned kUnit = Bytes;
  static constexpr bool kAsciiBytes = false;
  static constexpr bool kRawUnits = true;
  bool hold = false;
  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &) const {
    if (avail < Bytes) return 0;
    cp = Bytes == 2 ? load16<LE>(p) : load32<LE>(p);
    if (Bytes == 2 && hold && cp >= 0xD800 && cp <= 0xDBFF && avail < 4) return 0;
    return Bytes;
  }
};

template <bool LE, unsigned Bytes>
struct RawUnitEncoder {
  static constexpr unsigned kUnit = Bytes;
  static constexpr unsigned kAsciiWidth = 0;
  static void put_ascii(uint8_t *, uint8_t) {}
  unsigned encode(char32_t cp, uint8_t *out, size_t room, bool &) const {
    if (room < Bytes) return 0;
    if (Bytes == 2)
      store16<LE>(out, cp);
    else
      store32<LE>(out, cp);
    return Bytes;
  }
};

// Copies whole units in the source's byte order.
template <unsigned Bytes>
TKStatus copy_units(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                    TranscodeStreamState *st) {
  bool le = source_le(tp);
  bool hold = st != nullptr;
  return le ? run<RawUnitDecoder<true, Bytes>, RawUnitEncoder<true, Bytes>>(tp, src, n, tgt, cap, written, st,
                                                                           Unfinished::kRefuse, {hold})
            : run<RawUnitDecoder<false, Bytes>, RawUnitEncoder<false, Bytes>>(tp, src, n, tgt, cap, written, st,
                                                                             Unfinished::kRefuse, {hold});
}

// UTF-16's byte swap reads whole characters as every other UTF path does:
// a lone surrogate is one U+FFFD, never passed on to the other byte order.
// A high surrogate that ends the input waits for its partner in a stream
// and is replaced without one; a partial unit is carried in a stream and
// refused without one.
template <template <bool> class Dec, bool LE>
struct SwapDecoder : Dec<LE> {
  bool hold = false;
  unsigned decode(const uint8_t *p, size_t avail, char32_t &cp, bool &bad) const {
    if (Dec<LE>::kUnit == 2 && !hold && avail >= 2 && avail < 4) {
      const uint32_t u = load16<LE>(p);
      if (u >= 0xD800 && u <= 0xDBFF) {
        cp = kReplacement, bad = true;
        return 2;
      }
    }
    return Dec<LE>::decode(p, avail, cp, bad);
  }
};

template <unsigned Bytes>
TKStatus raw_swap(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                  TranscodeStreamState *st) {
  return run<RawUnitDecoder<false, Bytes>, RawUnitEncoder<true, Bytes>>(tp, src, n, tgt, cap, written, st,
                                                                       Unfinished::kRefuse);
}

template <template <bool> class Dec, template <bool> class Enc>
TKStatus swap_units(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written,
                    TranscodeStreamState *st) {
  const bool hold = st != nullptr;
  return source_le(tp) ? run<SwapDecoder<Dec, true>, Enc<false>>(tp, src, n, tgt, cap, written, st,
                                                                  Unfinished::kRefuse, {{}, hold})
                       : run<SwapDecoder<Dec, false>, Enc<true>>(tp, src, n, tgt, cap, written, st,
                                                                  Unfinished::kRefuse, {{}, hold});
}

}  // namespace

// Each transcode routine is its stream routine without a state.
#define NLS_TRANSCODE(name)                                                                                    \
  TKStatus name(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written, \
                uint32_t options) {                                                                            \
    return name##_internal(tp, src, n, tgt, cap, written, nullptr, options & 0xFFFF);                          \
  }
#define NLS_STREAM(name)                                                                                    \
  TKStatus name##_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,      \
                           uint64_t *written, TranscodeStreamState *st, uint32_t)

// Plain byte copy: min(source, capacity) bytes; NLS_E_TARGET_FULL when the
// source did not fit.
NLS_STREAM(copy) {
  uint64_t m = n < cap ? n : cap;
  if (m) memmove(tgt, src, m);
  if (written) *written = m;
  if (st) {
    st->consumed = m;
    st->status &= ~NLS_STREAM_SUBSTITUTED;
  }
  return m < n ? NLS_E_TARGET_FULL : TK_OK;
}
NLS_TRANSCODE(copy)

TKStatus copy2_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                        uint64_t *written, TranscodeStreamState *st, uint32_t) {
  return copy_units<2>(tp, src, n, tgt, cap, written, st);
}
TKStatus copy4_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                        uint64_t *written, TranscodeStreamState *st, uint32_t) {
  return copy_units<4>(tp, src, n, tgt, cap, written, st);
}
TKStatus copy_utf8_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                            uint64_t *written, TranscodeStreamState *st, uint32_t) {
  return run<Utf8Decoder, Utf8Encoder>(tp, src, n, tgt, cap, written, st);
}
TKStatus copy_utfe_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                            uint64_t *written, TranscodeStreamState *st, uint32_t) {
  return run<UtfeDecoder, UtfeEncoder>(tp, src, n, tgt, cap, written, st);
}

NLS_STREAM(swap2) { return swap_units<Utf16Decoder, Utf16Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap2)
// UTF-32's swap passes units as they stand: kernel text and UTF-32BE share
// id 26, and a client may read and write through one pipeline between them
// (fxfil's code-conversion table does), so the swap cannot know which side's
// order to read a unit in. Its units are checked where they are decoded.
NLS_STREAM(swap4) { return raw_swap<4>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap4)

NLS_STREAM(utf8_utf16) { return to_target<Utf8Decoder, Utf16Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf8_utf16)
NLS_STREAM(utf8_utf32) { return to_target<Utf8Decoder, Utf32Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf8_utf32)
NLS_STREAM(utfe_utf16) { return to_target<UtfeDecoder, Utf16Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utfe_utf16)
NLS_STREAM(utfe_utf32) { return to_target<UtfeDecoder, Utf32Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utfe_utf32)
NLS_STREAM(utfe_utf8) { return run<UtfeDecoder, Utf8Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utfe_utf8)
NLS_STREAM(utf8_utfe) { return run<Utf8Decoder, UtfeEncoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf8_utfe)

NLS_STREAM(utf16_utf8) { return run<Utf16Decoder<false>, Utf8Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf16_utf8)
NLS_STREAM(utf16_utfe) { return run<Utf16Decoder<false>, UtfeEncoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf16_utfe)
NLS_STREAM(utf16_utf32) { return to_target<Utf16Decoder<false>, Utf32Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf16_utf32)
NLS_STREAM(utf32_utf8) { return run<Utf32Decoder<false>, Utf8Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf32_utf8)
NLS_STREAM(utf32_utfe) { return run<Utf32Decoder<false>, UtfeEncoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf32_utfe)
NLS_STREAM(utf32_utf16) { return to_target<Utf32Decoder<false>, Utf16Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(utf32_utf16)

NLS_STREAM(swap_utf16_utf8) { return run<Utf16Decoder<true>, Utf8Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap_utf16_utf8)
NLS_STREAM(swap_utf16_utfe) { return run<Utf16Decoder<true>, UtfeEncoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap_utf16_utfe)
NLS_STREAM(swap_utf16_utf32) {
  return to_target<Utf16Decoder<true>, Utf32Encoder>(tp, src, n, tgt, cap, written, st);
}
NLS_TRANSCODE(swap_utf16_utf32)
NLS_STREAM(swap_utf32_utf8) { return run<Utf32Decoder<true>, Utf8Encoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap_utf32_utf8)
NLS_STREAM(swap_utf32_utfe) { return run<Utf32Decoder<true>, UtfeEncoder>(tp, src, n, tgt, cap, written, st); }
NLS_TRANSCODE(swap_utf32_utfe)
NLS_STREAM(swap_utf32_utf16) {
  return to_target<Utf32Decoder<true>, Utf16Encoder>(tp, src, n, tgt, cap, written, st);
}
NLS_TRANSCODE(swap_utf32_utf16)
