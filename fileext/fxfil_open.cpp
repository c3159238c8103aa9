// Opening and closing host files: the option checks in their order, the
// file's encodings and byte-order mark, the choice of record routines, the
// record layer's open (which ends in the host open and its lock), the
// transcoding pipelines with the one buffer sized for the longest record,
// and the close that undoes all of it. A failed open leaves nothing
// allocated and no lock held.
#include <stdio.h>

#include <cstring>

#include "fxfil_internal.h"
#include "fxfil_records.h"

using namespace zyn::fileext;

namespace {

// Pool names of open files: "fxfil<n>".
uint64_t g_file_pools = 0;

// Record lengths past this cannot size the buffers without overflowing.
constexpr int64_t kLongestRecord = (INT64_MAX - 2 * FXFIL_IO_BUFFER) / 16;

// The bytes array has room for the longest mark, and length says how many of them count.
struct Mark {
  uint32_t encoding;
  uint8_t length;
  uint8_t bytes[4];
};
constexpr Mark kMarks[] = {
    {NLS_CEI_UTF8, 3, {0xEF, 0xBB, 0xBF, 0}},   {NLS_CEI_UCS2BE, 2, {0xFE, 0xFF, 0, 0}},
    {NLS_CEI_UCS2LE, 2, {0xFF, 0xFE, 0, 0}},    {NLS_CEI_UCS4BE, 4, {0x00, 0x00, 0xFE, 0xFF}},
    {NLS_CEI_UCS4LE, 4, {0xFF, 0xFE, 0x00, 0x00}},
};

// Selects by encoding number, not by matching bytes, so it does not matter that the UCS-2 and
// UCS-4 little-endian marks both begin FF FE. An encoding without an entry gets no mark.
// bom_pending stays set until the first write decides whether the mark goes out.
void set_mark(FxfilFile *f) {
  for (const Mark &m : kMarks) {
    if (m.encoding != f->file_encoding) continue;
    memcpy(f->bom, m.bytes, sizeof f->bom);
    f->bom_length = m.length;
    f->bom_pending = 1;
    return;
  }
  f->bom_length = 0;
  f->bom_pending = 0;
}

// Used for sizing buffers, so an encoding without properties is taken as four bytes per character,
// and a recorded maximum of zero counts as one.
uint32_t max_bytes(NLSExtension *nls, uint32_t encoding) {
  const EncodingInfo *row = nullptr;
  if (nls->NLSGetEncodingProperties(nls, static_cast<int32_t>(encoding), &row) != TK_OK || !row) return 4;
  return row->max_bytes ? row->max_bytes : 1;
}

// Width in bytes of one code unit: 2 for UTF-16 kinds, 4 for UTF-32 kinds, and 1 for the rest,
// including encodings without properties.
uint32_t unit_of(NLSExtension *nls, uint32_t encoding) {
  const EncodingInfo *row = nullptr;
  if (nls->NLSGetEncodingProperties(nls, static_cast<int32_t>(encoding), &row) != TK_OK || !row) return 1;
  if (row->kind == NLS_KIND_UTF16) return 2;
  if (row->kind == NLS_KIND_UTF32) return 4;
  return 1;
}

// Works at any stage of the open, as parts not yet made are null in the zero-filled object. It
// must run before the pool is released, since the buffers belong to it.
void release_parts(FxfilFile *f) {
  destroy_pipeline(&f->inbound);
  destroy_pipeline(&f->outbound);
  fx_free(f->pool, f->transcode_buffer);
  f->transcode_buffer = nullptr;
  fx_free(f->pool, f->path_copy);
  f->path_copy = nullptr;
  if (f->open_mutex) f->open_mutex->release(f->open_mutex);
  f->open_mutex = nullptr;
}

void release_file(FxfilFile *f) {
  // Both pointers are copied out first because f lives in the pool and is gone after the last
  // release.
  TKPool *pool = f->pool, *pool2 = f->pool2;
  release_parts(f);
  if (pool2 && pool2 != pool) pool2->release(pool2);
  pool->release(pool);
}

// Step 5 of the open: the options in their order.
TKStatus check_options(FxfilFile *f, const FxfilOpenOptions *o) {
  if (o->mode > FXFIL_MODE_UPDATE) return FXFIL_E_MODE;
  f->mode = o->mode;
  if (o->buffered > 1) return FXFIL_E_BUFFERED;
  // Update mode is forced to unbuffered, whatever the caller asked for.
  f->buffered = o->mode == FXFIL_MODE_UPDATE ? 0 : o->buffered;
  // Later code casts the length to unsigned, so a negative one must stop here. Both ends of the
  // range report TK_E_NOMEM.
  if (o->record_length < 0 || o->record_length > kLongestRecord) return TK_E_NOMEM;
  f->record_length = o->record_length;
  if (o->record_format > FXFIL_RECFM_STREAM) return FXFIL_E_RECORD_FORMAT;
  f->record_format = o->record_format;
  if (o->keep > 1) return FXFIL_E_KEEP;
  f->keep = o->keep;
  if (o->disposition > FXFIL_DISP_COOPERATIVE) return FXFIL_E_DISPOSITION;
  f->disposition = o->disposition;
  // A variable record of no bytes would never move the reader on.
  if (o->record_length == 0 && is_variable(o->record_format)) return FXFIL_E_OPTIONS;
  return TK_OK;
}

// Step 10: pipelines between the two encodings and the transcoding buffer.
TKStatus set_up_transcoding(FxfilFile *f, TKJournal *jnl) {
  if (f->record_format == FXFIL_RECFM_BINARY) return TK_OK;
  if (!needs_transcoding(f->nls, f->file_encoding, f->session_encoding)) return TK_OK;
  const uint64_t lrecl = static_cast<uint64_t>(f->record_length);
  uint64_t size = 0;
  if (f->mode == FXFIL_MODE_INPUT || f->mode == FXFIL_MODE_UPDATE) {
    f->inbound = make_pipeline(f->nls, f->file_encoding, f->session_encoding, jnl);
    if (!f->inbound) return FXFIL_E_FAILED;
    size = lrecl * max_bytes(f->nls, f->session_encoding) + f->line_end_max;
  }
  if (f->mode != FXFIL_MODE_INPUT) {
    f->outbound = make_pipeline(f->nls, f->session_encoding, f->file_encoding, jnl);
    if (!f->outbound) return FXFIL_E_FAILED;
    const uint64_t out = lrecl * max_bytes(f->nls, f->file_encoding) + f->line_end_max;
    if (out > size) size = out;
  }
  // With caller buffers a stream file has no record buffer, so this buffer is also made large
  // enough for a record still in the file's encoding.
  if (f->mode == FXFIL_MODE_INPUT && (f->flags & FXFIL_OPEN_CALLER_BUFFERS) && f->inbound) {
    const uint64_t in = lrecl * max_bytes(f->nls, f->file_encoding) + f->line_end_max;
    if (in > size) size = in;
  }
  if (size == 0) return TK_OK;
  f->transcode_buffer = static_cast<uint8_t *>(fx_alloc(f->pool, size));
  if (!f->transcode_buffer) return TK_E_NOMEM;
  f->transcode_size = size;
  return TK_OK;
}

}  // namespace

extern "C" {

// Builds the object in its own pool, checks the options, installs the routines, opens the host
// file and last sets up transcoding. A null status pointer returns null before anything is done.
FxfilFile *fxfilopen(FxfilExtension *fx, const char32_t *path, int64_t length, const void *options, void *,
                     TKJournal *jnl, const char32_t *tag, TKStatus *status) {
  if (!status) return nullptr;
  *status = TK_OK;
  // These arguments give null while the status remains TK_OK, so a caller must test the pointer as
  // well.
  if (!path || length <= 0 || !options) return nullptr;
  if (length > FXFIL_PATH_MAX) return *status = FXFIL_E_PATH_LONG, nullptr;
  if (!fx) return *status = FXFIL_E_NO_OBJECT, nullptr;
  const auto *o = static_cast<const FxfilOpenOptions *>(options);

  TKPool *pool = fx_numbered_pool(fx, jnl, "fxfil", &g_file_pools);
  if (!pool) return *status = TK_E_NOMEM, nullptr;
  *status = FXFIL_E_UNSUPPORTED;

  // Zero-filling lets release_file run from any later failure point.
  auto *f = static_cast<FxfilFile *>(fx_alloc(pool, sizeof(FxfilFile)));
  if (!f) {
    pool->release(pool);
    return *status = TK_E_NOMEM, nullptr;
  }
  f->pool = pool;
  f->pool2 = pool;
  f->tag = TK_TAG;
  if (tag) {
    int64_t n = 0;
    while (tag[n] && n < FXFIL_PATH_MAX) ++n;
    // The extra character stays zero from the allocation and ends the copy; path_copy below relies
    // on the same.
    f->tag_text = static_cast<char32_t *>(fx_alloc(pool, static_cast<uint64_t>(n + 1) * sizeof(char32_t)));
    if (!f->tag_text) return release_file(f), *status = TK_E_NOMEM, nullptr;
    memcpy(f->tag_text, tag, static_cast<size_t>(n) * sizeof(char32_t));
  }
  f->close = fxfilclose;
  f->path_copy = static_cast<char32_t *>(fx_alloc(pool, static_cast<uint64_t>(length + 1) * sizeof(char32_t)));
  if (!f->path_copy) return release_file(f), *status = TK_E_NOMEM, nullptr;

  f->owner = fx;
  f->journal = o->journal;
  TKMutexAttr mattr;
  memset(&mattr, 0, sizeof mattr);
  f->open_mutex = fx->handle->create_mutex(fx->handle, &mattr, jnl, "FXFIL Open lock");
  if (!f->open_mutex) return release_file(f), *status = FXFIL_E_FAILED, nullptr;
  memcpy(f->path_copy, path, static_cast<size_t>(length) * sizeof(char32_t));
  f->path_length = length;

  TKStatus rc = check_options(f, o);
  if (rc != TK_OK) return release_file(f), *status = rc, nullptr;

  f->to_latin1 = fx->to_latin1;
  f->from_latin1 = fx->from_latin1;
  if (f->record_format == FXFIL_RECFM_BINARY) {
    f->file_encoding = 0;
    f->session_encoding = 0;
  } else {
    // Zero means unspecified. With neither encoding given, a variable file is Latin-1 with a
    // UCS4BE session, while a stream file is Latin-1 on both sides.
    f->file_encoding = o->file_encoding ? o->file_encoding : NLS_CEI_LATIN1;
    f->session_encoding = o->session_encoding        ? o->session_encoding
                          : f->record_format == FXFIL_RECFM_STREAM ? NLS_CEI_LATIN1
                                                                    : NLS_CEI_UCS4BE;
  }
  f->nls = fx->nls;
  int32_t terminator_length = o->terminator_length;
  // Clamped to between 0 and FXFIL_TERMINATOR_CHARS, as it becomes the size of the copy below.
  if (terminator_length > FXFIL_TERMINATOR_CHARS) terminator_length = FXFIL_TERMINATOR_CHARS;
  if (terminator_length < 0) terminator_length = 0;
  memcpy(f->terminator, o->terminator, static_cast<size_t>(terminator_length) * sizeof(char32_t));
  f->terminator_length = terminator_length;
  f->flags = o->flags;
  // Needs file_encoding already set, and must precede layer_open, which adds bom_length to the
  // size of an unbuffered file's buffer.
  set_mark(f);
  f->unit = f->file_encoding ? unit_of(f->nls, f->file_encoding) : 1;

  // Fills in the routine pointers, layer_open among them, so it has to come first.
  rc = bkfxfvec(f);
  if (rc == TK_OK) rc = f->layer_open(f);
  // release_file is enough here, since skfxf_open calls skfxf_close itself when it fails.
  if (rc != TK_OK) return release_file(f), *status = rc, nullptr;

  f->path = f->path_copy;
  f->attachjnl = fxfilattachjnl;

  rc = set_up_transcoding(f, jnl);
  if (rc != TK_OK) {
    // The host file is open by now, so undoing takes the full close and not just release_file.
    fxfilclose(f);
    return *status = rc, nullptr;
  }
  *status = TK_OK;
  return f;
}

// Flushes, closes, then frees the object whatever the first two returned, so f must not be used
// again even after an error. A flush error takes precedence over a close error.
TKStatus fxfilclose(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  TKStatus flushed = TK_OK;
  if (f->mode != FXFIL_MODE_INPUT && f->layer_flush) flushed = f->layer_flush(f);
  // Without a layer close, the host close is called directly.
  TKStatus closed = f->layer_close ? f->layer_close(f) : bkfxf_close(f);
  release_file(f);
  return flushed != TK_OK ? flushed : closed;
}

}  // extern "C"
