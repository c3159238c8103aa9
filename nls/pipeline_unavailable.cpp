// Routines of a pipeline whose set-up failed. They answer that no
// transcoder is available, so that a caller never takes unconverted bytes
// for converted text.
#include <cstring>

#include "nls_internal.h"

namespace {

TKStatus unavailable(TranscodePipeline *, const void *, uint64_t, void *, uint64_t, uint64_t *written, uint32_t) {
  if (written) *written = 0;
  return NLS_E_NO_TRANSCODER;
}

TKStatus unavailable_stream(TranscodePipeline *, const void *, uint64_t, void *, uint64_t, uint64_t *written,
                            TranscodeStreamState *state, uint32_t) {
  if (written) *written = 0;
  if (state) state->consumed = 0;
  return NLS_E_NO_TRANSCODER;
}

}  // namespace

void nls_mark_unavailable(TranscodePipeline *tp) {
  tp->transcode = unavailable;
  tp->stream = unavailable_stream;
}
