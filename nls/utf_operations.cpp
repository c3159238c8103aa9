// The twelve UTF operations of the instance: each runs the stream routine
// of one prebuilt pipeline, with the caller's stream state or none.
#include "nls_internal.h"

namespace {

// Picks one of the instance's prebuilt pipelines by index and hands back the status of its stream
// routine unchanged. Both functions the macro below generates for a conversion end here, differing
// only in the state pointer.
TKStatus run(NLSExtension *nls, NLSPrebuilt which, const void *src, uint64_t n, void *tgt, uint64_t cap,
             uint64_t *written, TranscodeStreamState *state) {
  // Must precede the indexing of nls->prebuilt; on this path *written is left untouched.
  if (!nls) return TK_E_NOOBJECT;
  TranscodePipeline *tp = &nls->prebuilt[which];
  return tp->stream(tp, src, n, tgt, cap, written, state, 0);
}

}  // namespace

extern "C" {

// The pasted suffix names the second function, so NLSUtf16ToUtf8 also yields NLSUtf16ToUtf8Stream.
#define NLS_UTF_OPERATION(name, which)                                                                       \
  TKStatus name(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap, uint64_t *written) { \
    return run(nls, which, src, n, tgt, cap, written, nullptr);                                              \
  }                                                                                                          \
  TKStatus name##Stream(NLSExtension *nls, const void *src, uint64_t n, void *tgt, uint64_t cap,              \
                        uint64_t *written, TranscodeStreamState *state) {                                    \
    return run(nls, which, src, n, tgt, cap, written, state);                                                \
  }

// Name and index must agree in direction: the compiler would accept a mismatched pair, and the
// function would run the wrong conversion.
NLS_UTF_OPERATION(NLSUtf16ToUtf32, NLS_TP_UTF16_UTF32)
NLS_UTF_OPERATION(NLSUtf32ToUtf16, NLS_TP_UTF32_UTF16)
NLS_UTF_OPERATION(NLSUtf16ToUtf8, NLS_TP_UTF16_UTF8)
NLS_UTF_OPERATION(NLSUtf8ToUtf16, NLS_TP_UTF8_UTF16)
NLS_UTF_OPERATION(NLSUtf16ToUtfe, NLS_TP_UTF16_UTFE)
NLS_UTF_OPERATION(NLSUtfeToUtf16, NLS_TP_UTFE_UTF16)

#undef NLS_UTF_OPERATION

}  // extern "C"
