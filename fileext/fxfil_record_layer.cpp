// The record layer of an open file: the choice of routines by record
// format, its open (buffers, carriage-control strings, then the host open),
// close and flush, and the writers. Buffered writers collect bytes in the
// 8,192-byte buffer and write it out whenever it fills; unbuffered writers
// make one host write per call. A byte-order mark goes out only where the
// file begins.
#include <cstring>

#include "fxfil_internal.h"
#include "fxfil_records.h"

using namespace zyn::fileext;

namespace {

bool caller_buffers(const FxfilFile *f) { return f->flags & FXFIL_OPEN_CALLER_BUFFERS; }

// Bytes after the record length that a reader must hold to see a CR LF
// that ends a record of exactly the record length.
uint64_t line_end_room(const FxfilFile *f) {
  const uint64_t pair = f->in_cc[0].length + f->in_cc[2].length;
  return pair > f->line_end_max ? pair : f->line_end_max;
}

// Whether the mark goes out before data written at this offset; the first
// write settles the question for good.
bool mark_due(FxfilFile *f, int64_t offset) {
  const bool due = f->bom_pending && f->bom_length && !(f->flags & FXFIL_OPEN_NO_BOM) && offset == 0;
  f->bom_pending = 0;
  return due;
}

// Places bytes in the buffer, writing it out as it fills.
TKStatus put(FxfilFile *f, const void *data, uint64_t length) {
  if (length < f->held) {
    memcpy(f->buffer + f->at, data, length);
    f->at += length;
    f->held -= length;
    f->note_counter += static_cast<int64_t>(length);
    return TK_OK;
  }
  return sk_buf_write(f, data, length);
}

// Converts a whole record into the transcoding buffer. A record whose
// conversion does not fit there is longer than the record length.
TKStatus transcode_record(FxfilFile *f, TranscodePipeline *tp, const void *data, uint64_t length, uint64_t *out) {
  *out = 0;
  if (length == 0) return TK_OK;
  TKStatus rc = tp->transcode(tp, data, length, f->transcode_buffer, f->transcode_size, out, 0);
  if (rc == NLS_E_TARGET_FULL) return FXFIL_E_RECORD_LONG;
  return converted(rc) ? TK_OK : rc;
}

// Converts stream data a piece at a time (a piece of at most the record
// length always fits the transcoding buffer), handing each converted piece
// to `sink`. A character split between calls is carried to the next.
template <typename Sink>
TKStatus transcode_stream(FxfilFile *f, const uint8_t *data, uint64_t length, Sink sink) {
  TranscodePipeline *tp = f->outbound;
  const uint64_t piece = f->record_length > 0 ? static_cast<uint64_t>(f->record_length) : 1;
  for (uint64_t done = 0; done < length;) {
    const uint64_t n = length - done < piece ? length - done : piece;
    uint64_t written = 0;
    TKStatus rc = tp->stream ? tp->stream(tp, data + done, n, f->transcode_buffer, f->transcode_size, &written,
                                          &f->outbound_state, 0)
                             : tp->transcode(tp, data + done, n, f->transcode_buffer, f->transcode_size, &written, 0);
    if (!converted(rc)) return rc;
    if (written) {
      rc = sink(f, f->transcode_buffer, written);
      if (rc != TK_OK) return rc;
    }
    done += n;
  }
  return TK_OK;
}

bool bad_data(const void *data, int64_t length) { return length < 0 || (length > 0 && !data); }

}  // namespace

extern "C" {

TKStatus bkfxfvec(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  const bool buffered = f->buffered;
  switch (f->record_format) {
    case FXFIL_RECFM_VARIABLE:
    case FXFIL_RECFM_VARIABLE2:
      f->layer_read = buffered ? skfxf_read_var : skfxf_read_rvar;
      f->layer_write = buffered ? skfxf_write_var : skfxf_write_rvar;
      break;
    case FXFIL_RECFM_BINARY:
      f->layer_read = buffered && !caller_buffers(f) ? skfxf_read_bin : skfxf_read_rbin;
      f->layer_write = buffered && !caller_buffers(f) ? skfxf_write_bin : skfxf_write_rbin;
      break;
    case FXFIL_RECFM_STREAM:
      f->layer_read = buffered && !caller_buffers(f) ? skfxf_read_stream : skfxf_read_rstream;
      f->layer_write = buffered && !caller_buffers(f) ? skfxf_write_stream : skfxf_write_rstream;
      break;
    default: return FXFIL_E_RECORD_FORMAT;
  }
  f->layer_flush = buffered ? skfxf_flush : bkfxf_flush;
  f->layer_open = skfxf_open;
  f->layer_close = skfxf_close;
  f->host_open = bkfxf_open;
  f->host_close = bkfxf_close;
  f->host_read = bkfxf_read;
  f->host_write = bkfxf_write;
  f->host_flush = bkfxf_flush;
  f->host_point = bkfxf_point;
  f->host_note = bkfxf_note;
  f->read = f->layer_read;
  f->write = f->layer_write;
  f->flush = f->layer_flush;
  f->note = bkfxf_note;
  f->point = bkfxf_point;
  f->position2record = fxfilposition2record;
  f->record2position = fxfilrecord2position;
  f->position2byte = bkfxfposition2byte;
  f->byte2position = bkfxfbyte2position;
  f->truncate = bkfxftruncate;
  f->attachjnl = fxfilattachjnl;
  return TK_OK;
}

TKStatus skfxf_open(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  f->buffer_size = FXFIL_IO_BUFFER;
  f->held = 0;
  f->at = 0;
  f->end_of_file = 0;
  f->cc_style = 1;
  const bool no_buffer =
      (f->record_format == FXFIL_RECFM_BINARY || f->record_format == FXFIL_RECFM_STREAM) && caller_buffers(f);
  if (!no_buffer) {
    if (caller_buffers(f)) return FXFIL_E_OPTIONS;
    TKStatus rc = TK_OK;
    // Binary data has no encoding and no line ends.
    const bool lines = f->record_format != FXFIL_RECFM_BINARY;
    if (lines && (f->mode == FXFIL_MODE_INPUT || f->mode == FXFIL_MODE_UPDATE)) rc = setupCCTable(f, 0, f->cc_style);
    if (lines && rc == TK_OK && f->mode != FXFIL_MODE_INPUT) rc = setupCCTable(f, 1, f->cc_style);
    if (rc != TK_OK) {
      skfxf_close(f);
      return rc;
    }
    const uint64_t lrecl = static_cast<uint64_t>(f->record_length);
    uint64_t size;
    if (!f->buffered)
      size = lrecl + line_end_room(f) + f->bom_length;
    else if (f->mode == FXFIL_MODE_INPUT)
      size = FXFIL_IO_BUFFER + lrecl + line_end_room(f);
    else
      size = FXFIL_IO_BUFFER;
    f->buffer = static_cast<uint8_t *>(fx_alloc(f->pool, size));
    if (!f->buffer) {
      skfxf_close(f);
      return TK_E_NOMEM;
    }
    f->allocated = size;
    if (f->mode == FXFIL_MODE_INPUT) {
      f->held = 0;
    } else {
      f->at = 0;
      f->held = size;
    }
  }
  f->note_counter = 0;
  TKStatus rc = f->host_open(f);
  if (rc != TK_OK) skfxf_close(f);
  return rc;
}

TKStatus skfxf_close(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (f->host) {
    TKStatus rc = f->host_close(f);
    if (rc != TK_OK) return rc;
  }
  fx_free(f->pool, f->buffer);
  f->buffer = nullptr;
  for (FxfilCCString &s : f->in_cc) {
    fx_free(f->pool, s.bytes);
    s = {};
  }
  for (FxfilCCString &s : f->out_cc) {
    fx_free(f->pool, s.bytes);
    s = {};
  }
  return TK_OK;
}

TKStatus skfxf_flush(FxfilFile *f) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (f->mode != FXFIL_MODE_INPUT && f->buffered && f->buffer && f->at > 0) {
    TKStatus written = f->host_write(f, f->buffer, static_cast<int64_t>(f->at), nullptr, nullptr);
    f->at = 0;
    f->held = f->allocated;
    TKStatus flushed = f->host_flush(f);
    return written != TK_OK ? written : flushed;
  }
  return f->host_flush(f);
}

TKStatus sk_buf_write(FxfilFile *f, const void *data, uint64_t length) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  const auto *p = static_cast<const uint8_t *>(data);
  while (length > 0 || f->held == 0) {
    const uint64_t n = length < f->held ? length : f->held;
    memcpy(f->buffer + f->at, p, n);
    f->at += n;
    f->held -= n;
    f->note_counter += static_cast<int64_t>(n);
    p += n;
    length -= n;
    if (f->held == 0) {
      TKStatus rc = f->host_write(f, f->buffer, static_cast<int64_t>(f->at), nullptr, nullptr);
      if (rc != TK_OK) return rc;
      f->at = 0;
      f->held = f->allocated;
    }
  }
  return TK_OK;
}

TKStatus skfxf_write_var(FxfilFile *f, const void *data, int64_t length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (f->mode == FXFIL_MODE_INPUT) return FXFIL_E_UNSUPPORTED;
  if (bad_data(data, length)) return TK_E_INVALID;
  TKStatus rc;
  if (mark_due(f, f->note_counter) && (rc = put(f, f->bom, f->bom_length)) != TK_OK) return rc;
  uint64_t n = static_cast<uint64_t>(length);
  if (f->outbound) {
    rc = transcode_record(f, f->outbound, data, n, &n);
    if (rc != TK_OK) return rc;
    data = f->transcode_buffer;
  }
  if (n && (rc = put(f, data, n)) != TK_OK) return rc;
  return put(f, f->out_cc[0].bytes, f->out_cc[0].length);
}

TKStatus skfxf_write_rvar(FxfilFile *f, const void *data, int64_t length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (bad_data(data, length)) return TK_E_INVALID;
  uint64_t n = static_cast<uint64_t>(length);
  uint8_t *record = f->buffer;
  if (f->outbound) {
    TKStatus rc = transcode_record(f, f->outbound, data, n, &n);
    if (rc != TK_OK) return rc;
    record = f->transcode_buffer;
  }
  // The buffers hold one record of the record length and its line end:
  // a longer record is refused whole rather than written past them.
  if (n > static_cast<uint64_t>(f->record_length)) return FXFIL_E_RECORD_LONG;
  if (!f->outbound && n) memcpy(record, data, n);
  memcpy(record + n, f->out_cc[0].bytes, f->out_cc[0].length);
  n += f->out_cc[0].length;
  int64_t written = 0;
  if (mark_due(f, f->note_counter)) {
    TKStatus rc = f->host_write(f, f->bom, f->bom_length, &written, nullptr);
    f->note_counter += written;
    if (rc != TK_OK) return rc;
  }
  TKStatus rc = f->host_write(f, record, static_cast<int64_t>(n), &written, nullptr);
  f->note_counter += written;
  return rc;
}

TKStatus skfxf_write_bin(FxfilFile *f, const void *data, int64_t length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (f->mode == FXFIL_MODE_INPUT) return FXFIL_E_UNSUPPORTED;
  if (bad_data(data, length)) return TK_E_INVALID;
  return length ? put(f, data, static_cast<uint64_t>(length)) : TK_OK;
}

TKStatus skfxf_write_rbin(FxfilFile *f, const void *data, int64_t length, void *, int64_t *offset) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (bad_data(data, length)) return TK_E_INVALID;
  int64_t written = 0;
  TKStatus rc = f->host_write(f, data, length, &written, offset);
  if (!offset) f->note_counter += written;
  return rc;
}

TKStatus skfxf_write_stream(FxfilFile *f, const void *data, int64_t length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (f->mode == FXFIL_MODE_INPUT) return FXFIL_E_UNSUPPORTED;
  if (bad_data(data, length)) return TK_E_INVALID;
  TKStatus rc;
  if (mark_due(f, f->note_counter) && (rc = put(f, f->bom, f->bom_length)) != TK_OK) return rc;
  const auto *p = static_cast<const uint8_t *>(data);
  if (!f->outbound) return length ? put(f, p, static_cast<uint64_t>(length)) : TK_OK;
  return transcode_stream(f, p, static_cast<uint64_t>(length),
                          [](FxfilFile *file, const uint8_t *bytes, uint64_t n) { return put(file, bytes, n); });
}

TKStatus skfxf_write_rstream(FxfilFile *f, const void *data, int64_t length, void *, int64_t *offset) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (bad_data(data, length)) return TK_E_INVALID;
  TKStatus rc;
  int64_t written = 0;
  if (!(f->flags & FXFIL_OPEN_NO_BOM) && f->bom_length) {
    if (!offset && mark_due(f, f->note_counter)) {
      rc = f->host_write(f, f->bom, f->bom_length, &written, nullptr);
      f->note_counter += written;
      if (rc != TK_OK) return rc;
    } else if (offset && *offset == 0) {
      // Data at the start of the file comes after the mark.
      rc = f->host_write(f, f->bom, f->bom_length, &written, offset);
      if (rc != TK_OK) return rc;
    }
  }
  f->bom_pending = 0;
  auto host = [offset](FxfilFile *file, const uint8_t *bytes, uint64_t n) {
    int64_t done = 0;
    TKStatus r = file->host_write(file, bytes, static_cast<int64_t>(n), &done, offset);
    if (!offset) file->note_counter += done;
    return r;
  };
  const auto *p = static_cast<const uint8_t *>(data);
  if (!f->outbound) return host(f, p, static_cast<uint64_t>(length));
  return transcode_stream(f, p, static_cast<uint64_t>(length), host);
}

}  // extern "C"
