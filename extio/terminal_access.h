// The terminal access method: the open of TERMINAL and GTERM names, the
// readers and writers of a terminal descriptor and of standard input and
// output without a terminal, and the host routines beside them.
#pragma once
#include <cstdint>

#include "extio_files.h"

extern "C" {

int32_t hx_terminal_open(FCB *fcb, const char *name, int32_t length);
int32_t vx_terminal_open(FCB *fcb, const char *name, int32_t length);  // not called by the system
// On the FCB's descriptor: one byte at a time, waiting as a task.
int32_t hx_terminal2_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t hx_terminal2_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t hx_terminal2_close(FCB *fcb);
// Without a terminal: standard input through the display layer's wait,
// standard output.
int32_t vx_terminal_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_terminal_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_terminal_note(FCB *fcb, XioPosition *out);
int32_t vx_terminal_point(FCB *fcb, const XioPosition *position);
int32_t vx_terminal_flush(FCB *fcb);
int32_t vx_terminal_close(FCB *fcb);
int32_t hx_terminal_close(FCB *fcb);
// Standard input through vuread: 0 full, 4098 short, 4097 nothing, or an
// errno; a trailing new line is not counted.
int32_t hx_terminal_read(char *buffer, int64_t size, int64_t *count);
// Standard output, again after EINTR (outside the scheduler under ASYNCIO).
int32_t hx_terminal_write(const char *data, int64_t length);
// The process terminal's name and length.
int32_t hx_get_terminal(const char **name, int32_t *length);
// Waits for input on the handle's descriptor as a task, then reads.
int32_t hx_noblock_read(HostFileHandle *handle, void *buffer, int64_t size, int64_t *count);
int32_t hx_terminal_clear(void);

}  // extern "C"

namespace zyn::extio {

// Writes one record of a V file through `write` (0 or an errno): a print
// file's carriage control first, then the record, then (not P) the line
// end; 0x8000101A when a write fails (nothing more is written), 0x8000080B
// for another format.
using TerminalWriteFn = int32_t (*)(FCB *fcb, const char *data, int64_t length);
int32_t terminal_record(FCB *fcb, const char *data, int64_t length, int32_t action, TerminalWriteFn write);

}  // namespace zyn::extio
