// The routines an open file's slots hold and the carriage-control helpers
// the record formats share: reached through the FCB, not through wtbl.
#pragma once
#include <cstdint>

#include "extio_files.h"

extern "C" {

// Carriage control: 45 outbound strings (style x 9 + action) and 15
// inbound terminators (style x 3), the style of a line-end kind (-1 for
// none), the strings of an open file made in its encoding (which 1
// inbound, 2 outbound) and freed, the string an action writes, the action
// of a control byte, and the encoding keywords.
extern const XioString vx_cc_table[45];
extern const XioString vx_inbound_cc[15];
int32_t vx_line_style(int32_t line_end);
int32_t vx_encode_cc(FCB *fcb, int32_t which, int32_t line_end, int32_t count);
void vx_free_cc(FCB *fcb);
int32_t vx_convert_cc2os(FCB *fcb, int32_t action, const char **out, int32_t *length);
int32_t vx_convert_os2cc(int32_t byte);
int32_t vx_convert_encoding(const char *keyword, int32_t length);

// Buffered record formats and their fast-path twins.
int32_t vx_read_var(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_read_prmod(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_read_bin(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_read_fixed(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_fpread_var(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_fpread_prmod(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_fpread_bin(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_fpread_fixed(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_write_var(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_write_prmod(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_write_bin(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_write_fixed(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_fpwrite_var(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_fpwrite_prmod(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_fpwrite_bin(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_fpwrite_fixed(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_buf_write(FCB *fcb, const char *data, int64_t length);
int32_t vx_buf_read_trunc(FCB *fcb);
int32_t vx_note(FCB *fcb, XioPosition *out);
int32_t vx_fpnote(FCB *fcb, XioPosition *out);
int32_t vx_point(FCB *fcb, const XioPosition *position);
int32_t vx_fppoint(FCB *fcb, const XioPosition *position);
int32_t vx_flush(FCB *fcb);
int32_t vx_close(FCB *fcb);

// The dummy device: reads end the file, everything else does nothing.
int32_t vx_dummy_open(FCB *fcb, const char *path, int32_t length);
int32_t vx_dummy_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_dummy_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_dummy_flush(FCB *fcb);
int32_t vx_dummy_close(FCB *fcb);

// Operations a device does not support: always 0x8000080B.
int32_t vxnosup(void);
// Fills the slots by device and record format: 0 or an error.
int32_t hxiovec(FCB *fcb);

// File types and extensions: 20 rows ending with a null type; flag 1
// lower-cases member names, flag 2 refuses the type for relative names.
struct XioFileType {
  const char *type;       // 8 characters, blank padded
  const char *extension;
  int32_t length;
  int32_t flags;
};
static_assert(sizeof(XioFileType) == 24);
extern const XioFileType hxexttbl[20];
// Type to extension (capacity in *length): 0, -1 not in the table, 22 too
// small; a null or empty type gives length 0.
int32_t vx_ftype_to_ext(const char *type, char *extension, int32_t *length, int32_t *flags);
// Extension to type: 0, 8193 (the extension itself as the type), -1.
int32_t vx_ext_to_ftype(const char *extension, int32_t length, char *type);
// Expands the wildcards of the FCB's name into a new path list of the
// FCB's pool: 0 or an error, the FCB's list unchanged on failure.
int32_t vx_match_wildpaths(FCB *fcb);

// The disk access method: the open of every disk file, and the direct
// record routines of files without a block buffer.
int32_t vx_disk_open(FCB *fcb, const char *path, int32_t length);
int32_t vx_disk_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_disk_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_disk_note(FCB *fcb, XioPosition *out);
int32_t vx_disk_point(FCB *fcb, const XioPosition *position);
int32_t vx_disk_flush(FCB *fcb);
int32_t vx_disk_close(FCB *fcb);
// Opens the next file of the concatenation: RC_XIO_NEXT_FILE, 2049 after
// the last file, or the open's error.
int32_t vx_handle_concatenation(FCB *fcb);
// Skips the rest of an over-long print line of an unbuffered file.
int32_t vx_disk_read_trunc(FCB *fcb);
// The return code of a host open result (substituting the path where the
// code names the file).
int32_t vx_openwrcode(int32_t host, const char *path, int32_t length);
// Print records, with a block buffer or without one (`base` is the block
// buffer or `inrec`; the FCB's buffer offset and count say what is
// unconsumed there): which terminator starts at `p` (0 new line, 1 new
// page, 2 carriage return, -1 none); consuming the terminator `t` at the
// start of the unconsumed bytes, which sets the next record's carriage
// control (a carriage return and new line of a CRLF file go together); the
// record at the start of the unconsumed bytes, whose carriage control goes
// to `cc`: 0, or 4105 when no terminator came within LRECL (the rest of the
// line is then to be skipped).
int vx_print_terminator_at(const FCB *fcb, const char *p, int64_t avail);
// The carriage control of the record after terminator `t` (0, 1 or 2).
int vx_print_action_after(int t);
void vx_take_print_terminator(FCB *fcb, const char *base, int t);
int32_t vx_print_record(FCB *fcb, char *base, char **record, int64_t *length, char *cc);
// A failed host write as a return code: no space names the file.
int32_t vx_host_write_error(FCB *fcb, int32_t error);
// Writes all of `length` bytes through the FCB's host slot: a short write
// goes on with the rest, a write of nothing is an error, so no line or
// block loses its tail. 0 or the return code of the failure.
int32_t vx_host_write_all(FCB *fcb, const char *data, int64_t length);
// The same, with the host errno of a failure in *error (EIO for a write of
// nothing).
int32_t vx_host_write_counted(FCB *fcb, const char *data, int64_t length, int32_t *error);

// The byte-order mark of an encoding (20, 24 to 27; 19 only in a
// double-byte session): its length, 0 when it has none.
int32_t vx_bom_of(int32_t encoding, uint8_t mark[4]);

}  // extern "C"

// Passes over `n` bytes of the block buffer: taken from what is buffered and
// counted in the file's position.
inline void vx_consume(FCB *f, int64_t n) {
  f->buf_pos += n;
  f->buf_avail -= n;
  f->position += n;
}
