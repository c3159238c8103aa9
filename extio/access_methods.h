// The access methods of pipes, System/370 variable records and terminals:
// the routines their rows of the access-method vector hold, and the host
// routines they stand on.
#pragma once
#include <cstdint>

#include "extio_files.h"

extern "C" {

// Pipes: a shell command read or fed as a file of records (V, P, N, F).
int32_t vx_pipe_open(FCB *fcb, const char *command, int32_t length);
int32_t vx_pipe_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_pipe_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_pipe_note(FCB *fcb, XioPosition *out);
int32_t vx_pipe_point(FCB *fcb, const XioPosition *position);
int32_t vx_pipe_flush(FCB *fcb);
int32_t vx_pipe_close(FCB *fcb);
// The temporary file that captures an output pipe's command output, and its
// end: the text into the log under a heading, the file deleted.
int32_t vx_pipe_redirectopen(HostFileHandle **file, void *unused);
int32_t vx_pipe_redirectclose(HostFileHandle *file, FCB *fcb);
// The return code of a failed start of a pipe's command (the command as
// substitution values where the code names it).
int32_t vx_pipe_open_code(int32_t host, const char *command, int32_t length);
// Starts the command for a handle (an FCB, or a standalone handle):
// 0, 12 or an errno. An output file takes the command's output.
int32_t hhx_pipe_open(HostFileHandle *handle, const char *command, int32_t length, uint32_t open_mode,
                      HostFileHandle *output);
// Installs the pipe routines in the FCB's slots.
void vx_pipe_slots(FCB *fcb);

// System/370 variable records over a disk file or a pipe.
int32_t vx_s370_open(FCB *fcb, const char *path, int32_t length);
int32_t vx_s370_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_s370_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_s370_flush(FCB *fcb);
int32_t vx_s370_close(FCB *fcb);

// Tapes: a tape device read or written in blocks of BLKSIZE (V, P, N, F;
// never update, note or point).
int32_t vx_tape_open(FCB *fcb, const char *path, int32_t length);
int32_t vx_tape_read(FCB *fcb, char **record, int64_t *length, char *cc);
int32_t vx_tape_write(FCB *fcb, const char *data, int64_t length, int32_t action);
int32_t vx_tape_flush(FCB *fcb);
int32_t vx_tape_close(FCB *fcb);
// Appends bytes to the block as a record write does; *count is what was
// taken (all of it, or what fitted before a failed block write).
int32_t vx_tape_buffer_write(FCB *fcb, const char *data, int64_t length, int64_t *count);
// The return code of a host value of hx_tape_open, with the substitution
// values of the name where the code takes them.
int32_t vx_tape_open_code(int32_t host, const char *path, int32_t length);
// Installs the tape routines in the FCB's slots.
void vx_tape_slots(FCB *fcb);

// Host tapes. The open chooses the descriptor's access and the FCB's
// BLKSIZE by the mode, fills the FCB's host handle and adds
// kHxTapeOpened to the caller's flags word: 0, ENOMEM, -1 for a mode of no
// one access kind, RC_NOT_AVAILABLE for update, or the open's errno. The
// rest answer 0 or an errno value; a read gives 0 bytes at a tape mark or
// at the end of the data.
constexpr uint32_t kHxTapeOpened = 0x8;
int32_t hx_tape_open(FCB *fcb, const char *name, int32_t length, uint32_t mode, uint32_t *flags);
int32_t hx_tape_read(FCB *fcb, void *buffer, int64_t size, int64_t *count);
int32_t hx_tape_write(FCB *fcb, const void *data, int64_t length);
int32_t hx_tape_close(FCB *fcb);
// After a read of 0 bytes: whether it found the end of the recorded data
// rather than a tape mark, so that the file read was never ended (its
// writer was cut off). False when the device cannot say.
bool hx_tape_data_ended_unmarked(FCB *fcb);
// Ends the written state of the device without a tape mark (it spaces to
// the end of the data, where the head is after a write), so that its close
// leaves the data unmarked: 0 or the errno.
int32_t hx_tape_leave_unmarked(FCB *fcb);
// Kept for callers that position a tape at its end themselves: does nothing.
int32_t hx_goto_end_of_tape(void);

}  // extern "C"
