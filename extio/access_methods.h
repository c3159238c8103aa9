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

}  // extern "C"
