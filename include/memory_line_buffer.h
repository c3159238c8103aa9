// The output line buffer: reports of the memory manager (and the memory and
// image reports built on them) format one line at a time and hand it to a
// sink that writes to a descriptor, a socket-services connection or the log.
// The buffer lives on the caller's stack; nothing here allocates.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

struct VmLineBuffer;

// A sink gets every line without its new-line byte.
using vm_line_sink_fn = void (*)(VmLineBuffer *buffer, const char *line, int32_t length);

constexpr int32_t kLineBufferText = 1024;
// The longest line a report may format; longer ones are cut here.
constexpr int32_t kLineBufferLine = 1000;

// Invariant: 0 <= length < kLineBufferText. `handle` is a descriptor, a
// connection handle or the log owner (a REB), as the sink expects.
struct VmLineBuffer {
  int64_t handle;
  int32_t length;        // bytes waiting in `text`
  int32_t error;         // descriptor sink: errno of the first failed write, 0 while all were written
  vm_line_sink_fn sink;
  char text[kLineBufferText];
};
static_assert(offsetof(VmLineBuffer, length) == 8 && offsetof(VmLineBuffer, sink) == 16 &&
              offsetof(VmLineBuffer, text) == 24 && sizeof(VmLineBuffer) == 1048);

// The word of the per-process extension block that anchors the socket
// services' block; while it is empty no connection can exist, and the
// socket sink drops what it would send.
constexpr int kExtensionWordSocketServices = 5;

// The sinks. buffwrite and wqswrite keep lines until the text area is
// nearly full; logger writes each line to the log of the REB in `handle`.
void buffwrite(VmLineBuffer *buffer, const char *line, int32_t length);
void wqswrite(VmLineBuffer *buffer, const char *line, int32_t length);
void logger(VmLineBuffer *buffer, const char *line, int32_t length);

void buffinit(VmLineBuffer *buffer, int64_t handle, vm_line_sink_fn sink);
// Formats one line (cut at kLineBufferLine bytes) and hands it to the sink.
void bprintf(VmLineBuffer *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes what waits: buffdone to the descriptor, wqsdone to the connection.
// buffdone answers 0 when every line reached the descriptor, else the errno
// of the first write that failed (ENOSPC for a write that took nothing);
// once a write failed, nothing more is written, since the text is
// incomplete anyway.
int32_t buffdone(VmLineBuffer *buffer);
void wqsdone(VmLineBuffer *buffer);
// Formats one line and writes it as one record of an open external file;
// answers the write's code.
int32_t xprintf(void *file, const char *format, ...) __attribute__((format(printf, 2, 3)));

}  // extern "C"
