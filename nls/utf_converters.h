// The built-in conversion routines of lxloc: plain and unit copies, byte
// swaps and the converters between the Unicode encoding forms. Each pair is
// a transcode routine and its stream form (the same name + "_internal");
// InitTP installs a pair in a pipeline. UTF-16 and UTF-32 are read and
// written big-endian unless the pipeline's stage A says that its source or
// target is swapped; the "swap_" routines are those for a swapped source.
#pragma once
#include "nls.h"

#define NLS_ROUTINE_PAIR(name)                                                                            \
  TKStatus name(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written, \
                uint32_t options);                                                                        \
  TKStatus name##_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,          \
                           uint64_t *written, TranscodeStreamState *state, uint32_t options);

NLS_ROUTINE_PAIR(copy)
NLS_ROUTINE_PAIR(swap2)
NLS_ROUTINE_PAIR(swap4)
NLS_ROUTINE_PAIR(utf8_utf16)
NLS_ROUTINE_PAIR(utf8_utf32)
NLS_ROUTINE_PAIR(utf16_utf8)
NLS_ROUTINE_PAIR(utf16_utf32)
NLS_ROUTINE_PAIR(utf32_utf8)
NLS_ROUTINE_PAIR(utf32_utf16)
NLS_ROUTINE_PAIR(utfe_utf16)
NLS_ROUTINE_PAIR(utfe_utf32)
NLS_ROUTINE_PAIR(utf16_utfe)
NLS_ROUTINE_PAIR(utf32_utfe)
NLS_ROUTINE_PAIR(utfe_utf8)
NLS_ROUTINE_PAIR(utf8_utfe)
NLS_ROUTINE_PAIR(swap_utf16_utf8)
NLS_ROUTINE_PAIR(swap_utf16_utf32)
NLS_ROUTINE_PAIR(swap_utf16_utfe)
NLS_ROUTINE_PAIR(swap_utf32_utf8)
NLS_ROUTINE_PAIR(swap_utf32_utf16)
NLS_ROUTINE_PAIR(swap_utf32_utfe)

#undef NLS_ROUTINE_PAIR

// Stream routines paired with `copy` when no conversion is needed: whole
// UTF-16 / UTF-32 units (a final high surrogate or partial unit is carried
// with a state), and UTF-8 / UTF-EBCDIC passed through a decoder, so that
// the output is always well formed.
TKStatus copy2_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                        uint64_t *written, TranscodeStreamState *state, uint32_t options);
TKStatus copy4_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                        uint64_t *written, TranscodeStreamState *state, uint32_t options);
TKStatus copy_utf8_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                            uint64_t *written, TranscodeStreamState *state, uint32_t options);
TKStatus copy_utfe_internal(TranscodePipeline *tp, const void *src, uint64_t n, void *tgt, uint64_t cap,
                            uint64_t *written, TranscodeStreamState *state, uint32_t options);

// Whether kernel text (host-order char32_t) is UTF-32 little-endian here.
constexpr bool kKernelTextSwapped = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
