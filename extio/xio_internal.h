// What the logical-name, cursor and member files of external I/O share:
// the REB's block, the list of names with its index, the cursor nodes and
// the storage of an entry.
#pragma once
#include "extio_hostbag.h"
#include "extio_members.h"
#include "extio_names.h"

namespace zyn::extio {

// The REB's block; made on demand (from the REB's pool, waiting for storage
// when none is at hand) when `make`. Null when there is none.
XioAnchor *anchor_of(REB *reb, bool make);
// The kernel REB, where names taken from the environment are assigned.
REB *kernel_reb();

// The name `name` (8 bytes, upper case) in the REB's own list, or null.
LogicalName *own_name(REB *reb, const char *name);
// Links an entry at the head of the REB's list (its name must not be there
// yet) and unlinks one; both keep the index.
void link_name(XioAnchor *a, LogicalName *e);
void unlink_name(XioAnchor *a, LogicalName *e);
// Frees an unlinked entry: its path list, copies and, when it owns one of a
// freeable kind, its bag.
void free_name(LogicalName *e);
// Frees the REB's index (the REB's release).
void drop_index(XioAnchor *a, REB *reb);

// Cursor nodes share the list of names.
bool is_cursor(const LogicalName *e);
// Cursors standing on `e` (directly after it) move on to the next newer
// name, or climb to an ancestor's list when `e` is the newest.
void move_cursors_off(LogicalName *e);
// Takes a cursor out of its list and appends it to the first ancestor (by
// parent links, from `from`) whose list holds a name; with none it stays
// unlinked with a null REB.
void cursor_climb(CursorNode *c, REB *from);
// Unlinks a node from whatever list holds it (cursors and names alike).
void unlink_node(LogicalName *e);

// Unlinks a node (name or cursor) from the REB's list, index untouched.
void list_unlink(XioAnchor *a, LogicalName *node);
// The extension of a file type into `out` (room in *length, its length
// out): the table's, with its flags, or the type itself without trailing
// blanks when the table does not know it; none for a missing type. 0, or 22
// when it does not fit.
int32_t file_type_extension(const char *type, char *out, int32_t *length, int32_t *flags);
// Substitutes the 8-byte name and answers `code`.
int32_t name_not_assigned(const char *name, int32_t code);
// Substitutes a text as two values, its length (4 bytes) then the text (a
// null text or a negative length as empty), and answers `code`.
int32_t with_length_and_text(int32_t code, const char *text, int32_t length);
// Substitutes a path (its bytes only) and answers `code`.
int32_t with_path(int32_t code, const char *path, int32_t length);
// The routine in slot `slot` of the message and output vector, or null
// before the vector exists or while the slot is empty.
void *message_slot(int slot);

// FCB cells as wxopen makes them: a zero-filled cell; its buffers by open
// mode (0 or 0x80000803); its release (buffers, carriage-control strings,
// the cell; the path list is the caller's); its link into the REB's open
// files.
FCB *vx_fcb_new();
int32_t vx_fcb_buffers(FCB *f);
void vx_fcb_release(FCB *f);
void vx_fcb_link(XioAnchor *a, FCB *f);
// The FCB's attributes from the merged ones and the statement bag; its
// carriage-control strings (0 or 0x80001013); its record length in
// characters and in bytes of the request's encoding; and, open for
// output, append or update, the print line still pending written and the
// file flushed (the flush's result).
void vx_fcb_fill(FCB *f, const XioAttributes &attr, HostBag *statement);
int32_t vx_fcb_encode_cc(FCB *f);
void vx_fcb_lrecl(FCB *f, const XioOpenRequest *request);
int32_t vx_fcb_finish_output(FCB *f);
// At close: frees the statement bag (unless shared or the name's own) and
// the information cache.
void vx_fcb_drop_statement(FCB *f);

// True for an open directory (DCB).
bool is_dcb(const DirectoryBlock *d);

// Upper-cases 8 bytes through the session's case table.
void upper8(char *out, const char *in);

}  // namespace zyn::extio
