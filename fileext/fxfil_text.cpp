// Conversions between kernel text and the Latin-1 native form every path
// takes on its way to the operating system, through the instance's two
// pipelines. A character Latin-1 lacks is a failure, never a substitution:
// a substituted path names another file.
#include <cstring>

#include "fxfil_internal.h"

namespace zyn::fileext {

TKStatus to_native(const FxfilExtension *fx, const char32_t *text, int64_t length, char *out, uint64_t capacity,
                   uint64_t *bytes) {
  *bytes = 0;
  if (length < 0 || capacity == 0) return FXFIL_E_FAILED;
  if (length == 0) {
    out[0] = 0;
    return TK_OK;
  }
  if (static_cast<uint64_t>(length) >= capacity) return FXFIL_E_FAILED;
  TranscodePipeline *tp = fx->to_latin1;
  uint64_t written = 0;
  if (tp->transcode(tp, text, static_cast<uint64_t>(length) * 4, out, capacity - 1, &written, 0) != TK_OK ||
      written != static_cast<uint64_t>(length))
    return FXFIL_E_FAILED;
  out[written] = 0;
  *bytes = written;
  return TK_OK;
}

TKStatus to_kernel(const FxfilExtension *fx, const char *text, uint64_t bytes, char32_t *out, uint64_t capacity,
                   uint64_t *chars) {
  *chars = 0;
  if (bytes == 0) return TK_OK;
  if (bytes > capacity) return FXFIL_E_FAILED;
  TranscodePipeline *tp = fx->from_latin1;
  uint64_t written = 0;
  if (tp->transcode(tp, text, bytes, out, capacity * 4, &written, 0) != TK_OK || written != bytes * 4)
    return FXFIL_E_FAILED;
  *chars = written / 4;
  return TK_OK;
}

}  // namespace zyn::fileext
