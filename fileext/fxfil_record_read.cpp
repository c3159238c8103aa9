// The record readers of an open file. Variable records end at a line end
// in the file's encoding (a CR before it is dropped); a line longer than the
// record length comes in pieces. Binary and stream data come in pieces of at
// most the record length. Delivered data points into the file's buffers.
// A byte-order mark is skipped only where the file begins, so a record that
// starts with the mark's bytes elsewhere keeps them; in UTF-16 and UTF-32
// files a line end is looked for only on code-unit boundaries.
#include <cstring>

#include "fxfil_internal.h"
#include "fxfil_records.h"

using namespace zyn::fileext;

namespace {

TKStatus nothing(void **data, int64_t *length, TKStatus rc) {
  *data = nullptr;
  *length = 0;
  return rc;
}

// Reads until `wanted` bytes are held or the file ends; the held bytes move
// to the buffer's start first.
TKStatus fill(FxfilFile *f, uint64_t wanted) {
  if (f->held >= wanted || f->end_of_file) return TK_OK;
  if (f->at) {
    memmove(f->buffer, f->buffer + f->at, f->held);
    f->at = 0;
  }
  while (f->held < wanted) {
    uint64_t room = f->allocated - f->held;
    if (room > FXFIL_IO_BUFFER) room = FXFIL_IO_BUFFER;
    int64_t got = 0;
    TKStatus rc = f->host_read(f, f->buffer + f->held, static_cast<int64_t>(room), &got, nullptr);
    if (rc == FXFIL_E_END) {
      f->end_of_file = 1;
      f->held += static_cast<uint64_t>(got);
      break;
    }
    if (rc != TK_OK && rc != FXFIL_E_RECORD_LONG) return rc;
    f->held += static_cast<uint64_t>(got);
  }
  return TK_OK;
}

// Skips the mark in held bytes that begin the file.
void skip_mark(FxfilFile *f) {
  if (!f->bom_length || f->note_counter != 0 || f->held < f->bom_length) return;
  if (memcmp(f->buffer + f->at, f->bom, f->bom_length) != 0) return;
  f->at += f->bom_length;
  f->held -= f->bom_length;
  f->note_counter += f->bom_length;
}

bool at(const uint8_t *p, const FxfilCCString &s) { return s.length && memcmp(p, s.bytes, s.length) == 0; }

// Where the record in (p, held) ends. *record is its length and *consumed
// the bytes it uses with its line end; false when no line end lies within
// the record length.
bool find_line_end(const FxfilFile *f, const uint8_t *p, uint64_t held, uint64_t lrecl, uint64_t *record,
                   uint64_t *consumed) {
  const FxfilCCString &lf = f->in_cc[0], &cr = f->in_cc[2];
  if (!lf.length) return false;
  uint64_t pos = UINT64_MAX;
  if (lf.length == 1 && f->unit == 1) {
    const uint64_t scan = held < lrecl + 1 ? held : lrecl + 1;
    const void *hit = memchr(p, lf.bytes[0], scan);
    if (hit) pos = static_cast<uint64_t>(static_cast<const uint8_t *>(hit) - p);
  } else {
    for (uint64_t q = 0; q <= lrecl && q + lf.length <= held; q += f->unit)
      if (at(p + q, lf)) {
        pos = q;
        break;
      }
  }
  if (pos != UINT64_MAX) {
    *record = pos >= cr.length && at(p + pos - cr.length, cr) ? pos - cr.length : pos;
    *consumed = pos + lf.length;
    return true;
  }
  if (held >= lrecl + cr.length + lf.length && at(p + lrecl, cr) && at(p + lrecl + cr.length, lf)) {
    *record = lrecl;
    *consumed = lrecl + cr.length + lf.length;
    return true;
  }
  return false;
}

// The row of a multi-byte file encoding without shift states (Shift_JIS,
// EUC, GBK and the like), or null.
const EncodingInfo *multibyte_row(const FxfilFile *f) {
  const EncodingInfo *row = nullptr;
  if (!f->nls || !f->file_encoding ||
      f->nls->NLSGetEncodingProperties(f->nls, static_cast<int32_t>(f->file_encoding), &row) != TK_OK || !row)
    return nullptr;
  return row->kind == NLS_KIND_MBCS ? row : nullptr;
}

bool is_lead(const EncodingInfo &row, uint8_t byte) {
  for (int i = 0; i < 8; i += 2)
    if (row.dbcs.lead[i] && byte >= row.dbcs.lead[i] && byte <= row.dbcs.lead[i + 1]) return true;
  return false;
}

// Bytes of the character that starts at p (n > 0 bytes held from it): a
// lead byte starts two; in EUC single shift 3 starts three, and single
// shift 2 four where shift 3 is no lead (EUC-TW); where a character may
// take four bytes, a lead followed by a digit starts four (GB18030). Any
// other byte is a character of its own.
uint64_t multibyte_length(const EncodingInfo &row, const uint8_t *p, uint64_t n) {
  constexpr uint32_t kEuc = 2;
  constexpr uint8_t kSingleShift2 = 0x8E, kSingleShift3 = 0x8F;
  if (!is_lead(row, p[0])) return 1;
  if (row.dbcs.method == kEuc && p[0] == kSingleShift3) return 3;
  if (row.dbcs.method == kEuc && p[0] == kSingleShift2) return is_lead(row, kSingleShift3) || row.max_bytes < 4 ? 2 : 4;
  if (row.max_bytes >= 4 && n > 1 && p[1] >= '0' && p[1] <= '9') return 4;
  return 2;
}

// The longest piece of a line that does not split a character: whole code
// units, in UTF-8 no character cut after its first byte, and in the
// multi-byte encodings whole characters counted from the piece's start
// (always a character's start). A first character longer than the piece
// is cut all the same, so that the line moves on.
uint64_t piece_length(const FxfilFile *f, const uint8_t *p, uint64_t n, uint64_t held) {
  if (f->unit > 1) {
    const uint64_t whole = n - n % f->unit;
    return whole ? whole : (held < f->unit ? held : f->unit);
  }
  if (n >= held) return n;
  if (f->file_encoding == NLS_CEI_UTF8) {
    uint64_t cut = n;
    for (int back = 0; back < 3 && cut > 0 && (p[cut] & 0xC0) == 0x80; ++back) --cut;
    if (cut > 0) return cut;
  } else if (const EncodingInfo *row = multibyte_row(f)) {
    uint64_t at = 0;
    for (;;) {
      const uint64_t next = at + multibyte_length(*row, p + at, held - at);
      if (next > n) break;
      at = next;
    }
    if (at > 0) return at;
  }
  return n;
}

// Converts a delivered record into the transcoding buffer.
TKStatus deliver(FxfilFile *f, const uint8_t *bytes, uint64_t n, void **data, int64_t *length) {
  if (n == 0) return nothing(data, length, TK_OK);
  TranscodePipeline *tp = f->inbound;
  if (!tp) {
    *data = const_cast<uint8_t *>(bytes);
    *length = static_cast<int64_t>(n);
    return TK_OK;
  }
  uint64_t written = 0;
  TKStatus rc = tp->transcode(tp, bytes, n, f->transcode_buffer, f->transcode_size, &written, 0);
  if (!converted(rc)) return nothing(data, length, rc);
  *data = f->transcode_buffer;
  *length = static_cast<int64_t>(written);
  return TK_OK;
}

// The same for stream data, carrying a character split between pieces.
TKStatus deliver_stream(FxfilFile *f, const uint8_t *bytes, uint64_t n, void *target, uint64_t capacity,
                        void **data, int64_t *length) {
  TranscodePipeline *tp = f->inbound;
  if (!tp || n == 0) {
    *data = const_cast<uint8_t *>(bytes);
    *length = static_cast<int64_t>(n);
    return TK_OK;
  }
  uint64_t written = 0;
  TKStatus rc = tp->stream ? tp->stream(tp, bytes, n, target, capacity, &written, &f->inbound_state, 0)
                           : tp->transcode(tp, bytes, n, target, capacity, &written, 0);
  if (!converted(rc)) return nothing(data, length, rc);
  *data = target;
  *length = static_cast<int64_t>(written);
  return TK_OK;
}

// Splits a record off the bytes read; the code for what was found.
TKStatus split_record(FxfilFile *f, const uint8_t *p, uint64_t held, bool all_of_file, uint64_t *record,
                      uint64_t *consumed) {
  const uint64_t lrecl = static_cast<uint64_t>(f->record_length);
  if (find_line_end(f, p, held, lrecl, record, consumed)) return TK_OK;
  const uint64_t n = piece_length(f, p, held < lrecl ? held : lrecl, held);
  *record = n;
  *consumed = n;
  return n == held && all_of_file ? TK_OK : FXFIL_E_RECORD_LONG;
}

uint64_t wanted_for_record(const FxfilFile *f) {
  return static_cast<uint64_t>(f->record_length) + f->in_cc[0].length + f->in_cc[2].length;
}

// The delivery of a binary or stream piece from the buffer.
TKStatus buffered_piece(FxfilFile *f, int64_t *length, bool stream) {
  if (*length < 0) return TK_E_INVALID;
  if (*length > f->record_length) return FXFIL_E_REQUEST_LONG;
  if (f->end_of_file && f->held == 0) return FXFIL_E_END;
  const uint64_t wanted = static_cast<uint64_t>(*length) + (stream && f->note_counter == 0 ? f->bom_length : 0);
  TKStatus rc = fill(f, wanted);
  if (rc != TK_OK) return rc;
  if (f->held == 0 && f->end_of_file) return FXFIL_E_END;
  return TK_OK;
}

}  // namespace

extern "C" {

TKStatus skfxf_read_var(FxfilFile *f, void **data, int64_t *length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (!data || !length) return TK_E_INVALID;
  if (f->mode != FXFIL_MODE_INPUT) return nothing(data, length, FXFIL_E_UNSUPPORTED);
  if (f->end_of_file && f->held == 0) return nothing(data, length, FXFIL_E_END);
  TKStatus rc = fill(f, wanted_for_record(f));
  if (rc != TK_OK) return nothing(data, length, rc);
  if (f->held == 0) return nothing(data, length, FXFIL_E_END);
  skip_mark(f);
  uint64_t record = 0, consumed = 0;
  const uint8_t *p = f->buffer + f->at;
  TKStatus found = split_record(f, p, f->held, f->end_of_file, &record, &consumed);
  f->at += consumed;
  f->held -= consumed;
  f->note_counter += static_cast<int64_t>(consumed);
  rc = deliver(f, p, record, data, length);
  return rc != TK_OK ? rc : found;
}

TKStatus skfxf_read_rvar(FxfilFile *f, void **data, int64_t *length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (!data || !length) return TK_E_INVALID;
  const uint64_t wanted = wanted_for_record(f);
  int64_t got = 0;
  TKStatus rc = f->host_read(f, f->buffer, static_cast<int64_t>(wanted), &got, nullptr);
  if (rc != TK_OK && rc != FXFIL_E_RECORD_LONG) return nothing(data, length, rc);
  const uint8_t *p = f->buffer;
  uint64_t held = static_cast<uint64_t>(got), skipped = 0;
  if (f->bom_length && f->note_counter == 0 && held >= f->bom_length && memcmp(p, f->bom, f->bom_length) == 0) {
    p += f->bom_length;
    held -= f->bom_length;
    skipped = f->bom_length;
  }
  uint64_t record = 0, consumed = 0;
  // A read shorter than asked for reached the end of the file.
  TKStatus found = split_record(f, p, held, static_cast<uint64_t>(got) < wanted, &record, &consumed);
  consumed += skipped;
  f->note_counter += static_cast<int64_t>(consumed);
  if (consumed < static_cast<uint64_t>(got)) {
    int64_t back = static_cast<int64_t>(consumed) - got;
    rc = f->host_point(f, &back, FXFIL_POINT_RELATIVE);
    if (rc != TK_OK) return nothing(data, length, rc);
  }
  rc = deliver(f, p, record, data, length);
  return rc != TK_OK ? rc : found;
}

TKStatus skfxf_read_bin(FxfilFile *f, void **data, int64_t *length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (!data || !length) return TK_E_INVALID;
  if (f->mode != FXFIL_MODE_INPUT) return nothing(data, length, FXFIL_E_UNSUPPORTED);
  TKStatus rc = buffered_piece(f, length, false);
  if (rc != TK_OK) return nothing(data, length, rc);
  const uint64_t n = f->held < static_cast<uint64_t>(*length) ? f->held : static_cast<uint64_t>(*length);
  *data = f->buffer + f->at;
  *length = static_cast<int64_t>(n);
  f->at += n;
  f->held -= n;
  f->note_counter += static_cast<int64_t>(n);
  return TK_OK;
}

TKStatus skfxf_read_stream(FxfilFile *f, void **data, int64_t *length, void *, int64_t *) {
  if (!f || !f->buffer) return FXFIL_E_NO_OBJECT;
  if (!data || !length) return TK_E_INVALID;
  if (f->mode != FXFIL_MODE_INPUT) return nothing(data, length, FXFIL_E_UNSUPPORTED);
  TKStatus rc = buffered_piece(f, length, true);
  if (rc != TK_OK) return nothing(data, length, rc);
  skip_mark(f);
  const uint64_t n = f->held < static_cast<uint64_t>(*length) ? f->held : static_cast<uint64_t>(*length);
  const uint8_t *p = f->buffer + f->at;
  f->at += n;
  f->held -= n;
  f->note_counter += static_cast<int64_t>(n);
  return deliver_stream(f, p, n, f->transcode_buffer, f->transcode_size, data, length);
}

TKStatus skfxf_read_rbin(FxfilFile *f, void **data, int64_t *length, void *, int64_t *offset) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (!data || !length || *length < 0) return TK_E_INVALID;
  void *target;
  if (f->flags & FXFIL_OPEN_CALLER_BUFFERS) {
    target = *data;
    if (!target) return nothing(data, length, FXFIL_E_FAILED);
  } else {
    if (*length > f->record_length) return nothing(data, length, FXFIL_E_REQUEST_LONG);
    target = f->buffer;
  }
  int64_t got = 0;
  TKStatus rc = f->host_read(f, target, *length, &got, offset);
  if (rc != TK_OK && rc != FXFIL_E_RECORD_LONG) return nothing(data, length, rc);
  if (!offset) f->note_counter += got;
  *data = target;
  *length = got;
  return rc;
}

TKStatus skfxf_read_rstream(FxfilFile *f, void **data, int64_t *length, void *, int64_t *offset) {
  if (!f) return FXFIL_E_NO_OBJECT;
  if (!data || !length || *length < 0) return TK_E_INVALID;
  const bool callers = f->flags & FXFIL_OPEN_CALLER_BUFFERS;
  uint8_t *target;
  uint64_t want;
  if (!callers) {
    if (*length > f->record_length) return nothing(data, length, FXFIL_E_REQUEST_LONG);
    target = f->buffer;
    want = static_cast<uint64_t>(*length);
  } else {
    if (!*data) return nothing(data, length, FXFIL_E_FAILED);
    if (f->inbound) {
      // Read no more than is sure to fit the caller's buffer once converted.
      const EncodingInfo *row = nullptr;
      uint64_t grow = 4;
      if (f->nls->NLSGetEncodingProperties(f->nls, static_cast<int32_t>(f->session_encoding), &row) == TK_OK && row &&
          row->max_bytes)
        grow = row->max_bytes;
      want = static_cast<uint64_t>(*length) / grow;
      if (want > static_cast<uint64_t>(f->record_length)) want = static_cast<uint64_t>(f->record_length);
      if (want == 0 && *length > 0) return nothing(data, length, FXFIL_E_BUFFER_SHORT);
      target = f->transcode_buffer;
    } else {
      target = static_cast<uint8_t *>(*data);
      want = static_cast<uint64_t>(*length);
    }
  }
  int64_t at = offset ? *offset : f->note_counter;
  TKStatus rc;
  if (at == 0 && f->bom_length) {
    // A mark where the file begins is passed over, however little is asked for.
    uint8_t peek[4];
    int64_t n = 0, where = 0;
    rc = f->host_read(f, peek, f->bom_length, &n, offset ? &where : nullptr);
    if (rc != TK_OK && rc != FXFIL_E_END) return nothing(data, length, rc);
    if (n == static_cast<int64_t>(f->bom_length) && memcmp(peek, f->bom, f->bom_length) == 0) {
      at = n;
      if (!offset) f->note_counter += n;
    } else if (!offset && n > 0) {
      int64_t back = -n;
      rc = f->host_point(f, &back, FXFIL_POINT_RELATIVE);
      if (rc != TK_OK) return nothing(data, length, rc);
    }
  }
  int64_t got = 0;
  rc = f->host_read(f, target, static_cast<int64_t>(want), &got, offset ? &at : nullptr);
  if (rc != TK_OK && rc != FXFIL_E_RECORD_LONG) return nothing(data, length, rc);
  if (!offset) f->note_counter += got;
  if (!f->inbound) {
    *data = target;
    *length = got;
    return TK_OK;
  }
  void *out = callers ? *data : f->transcode_buffer;
  const uint64_t capacity = callers ? static_cast<uint64_t>(*length) : f->transcode_size;
  return deliver_stream(f, target, static_cast<uint64_t>(got), out, capacity, data, length);
}

}  // extern "C"
