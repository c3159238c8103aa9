// Conversions between kernel text and the Latin-1 native form every path
// takes on its way to the operating system, through the instance's two
// pipelines. A character Latin-1 lacks is a failure, never a substitution:
// a substituted path names another file.
#include <cerrno>
#include <cstring>

#include "fxfil_internal.h"

namespace zyn::fileext {

// On success `out` is zero-terminated and `*bytes` leaves the terminator out; on failure `*bytes`
// stays 0, and `out` may hold partial, unterminated text.
TKStatus to_native(const FxfilExtension *fx, const char32_t *text, int64_t length, char *out, uint64_t capacity,
                   uint64_t *bytes) {
  *bytes = 0;
  if (length < 0 || capacity == 0) return FXFIL_E_FAILED;
  if (length == 0) {
    out[0] = 0;
    return TK_OK;
  }
  // One byte is kept for the terminator: a capacity of 8 takes 7 characters and refuses 8.
  if (static_cast<uint64_t>(length) >= capacity) return FXFIL_E_FAILED;
  TranscodePipeline *tp = fx->to_latin1;
  uint64_t written = 0;
  // Only a plain TK_OK passes, so a conversion that reports substitutions fails here; Latin-1
  // gives one byte per character, so any other count is refused too.
  if (tp->transcode(tp, text, static_cast<uint64_t>(length) * 4, out, capacity - 1, &written, 0) != TK_OK ||
      written != static_cast<uint64_t>(length))
    return FXFIL_E_FAILED;
  out[written] = 0;
  *bytes = written;
  return TK_OK;
}

// Unlike to_native, this adds no terminator, so callers must go by `*chars`; `capacity` counts
// characters, not bytes.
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

namespace zyn::fileext {

// `out` must have room for FXFIL_PATH_MAX bytes, the terminator included.
TKStatus native_path(FxfilExtension *fx, const char32_t *path, int64_t length, char *out) {
  char32_t *expanded = nullptr;
  int64_t n = 0;
  TKStatus rc = bkfxfexpand_path(fx, path, length, &expanded, &n);
  if (rc != TK_OK) return rc;
  uint64_t bytes = 0;
  rc = to_native(fx, expanded, n, out, FXFIL_PATH_MAX, &bytes);
  // Freed before the status is looked at, so a failed conversion doesn't leak the expanded path.
  bkfxfexpand_path_free(fx->pool, expanded);
  return rc == TK_OK ? TK_OK : FXFIL_E_FAILED;
}

const ErrnoStatus kOpendirErrors[] = {{ENOENT, FXFIL_E_NOTFOUND}, {ENOTDIR, FXFIL_E_NOTFOUND},
                                      {EACCES, FXFIL_E_ACCESS},   {ENAMETOOLONG, FXFIL_E_PATH_LONG},
                                      {0, 0}};

// "/usr" and "lib" need 4 + 1 + 3 + 1 = 9 bytes; a result that is too long returns false with
// `out` untouched.
bool join(const char *dir, const char *name, char *out) {
  const size_t d = strlen(dir), n = strlen(name);
  // An empty `dir` also gets the slash, giving "/name".
  const size_t slash = d > 0 && dir[d - 1] == '/' ? 0 : 1;
  if (d + slash + n + 1 > FXFIL_PATH_MAX) return false;
  memcpy(out, dir, d);
  if (slash) out[d] = '/';
  memcpy(out + d + slash, name, n + 1);
  return true;
}

// The table must end with a zero error number, which stops the search; the first match wins.
TKStatus map_errno(int error_number, const ErrnoStatus *table, TKStatus otherwise) {
  for (; table->error_number; ++table)
    if (table->error_number == error_number) return table->status;
  return otherwise;
}

}  // namespace zyn::fileext
