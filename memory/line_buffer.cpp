// The output line buffer and its three sinks (see memory_line_buffer.h).
// Lines are formatted with a bounded formatter into a work area of the
// caller's frame, so an over-long line is cut, never written past a buffer.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory_line_buffer.h"
#include "memory_snapshots.h"
#include "base_message_vector.h"
#include "rc_common.h"
#include "util_services.h"
#include "util_whole_writes.h"
#include "vm_internal.h"

extern "C" {
// Slot 25 of the socket-services vector (destination 443): (connection,
// bytes, length, 0) -> 0, or non-zero when the send failed.
int32_t wqssend_DEST_443_25(int64_t connection, const void *bytes, int64_t length, int64_t reserved);
}

namespace zyn::memory {
namespace {

constexpr uint32_t kTransportTable = 0;  // transcoding table of the socket transport

// Appends the line with every "%%" reduced to "%" and a new-line byte;
// `flush` writes the waiting text first when the line would not fit.
void append(VmLineBuffer *b, const char *line, int32_t length, void (*flush)(VmLineBuffer *)) {
  if (length < 0) length = 0;
  if (length > kLineBufferText - 2) length = kLineBufferText - 2;
  if (b->length < 0 || b->length >= kLineBufferText) b->length = 0;
  if (b->length + length >= kLineBufferText - 1) flush(b);
  char *out = b->text + b->length;
  for (int32_t i = 0; i < length; ++i) {
    *out++ = line[i];
    if (line[i] == '%' && i + 1 < length && line[i + 1] == '%') ++i;
  }
  *out++ = '\n';
  b->length = static_cast<int32_t>(out - b->text);
}

void flush_descriptor(VmLineBuffer *b) {
  if (b->length > 0 && b->error == 0)
    b->error = zyn::util::write_whole(static_cast<int>(b->handle), b->text, static_cast<size_t>(b->length));
  b->length = 0;
}

bool socket_services_started() {
  const GCB *g = v_global_gcb_anchor;
  return g && g->extension_block && g->extension_block->word[kExtensionWordSocketServices];
}

void flush_connection(VmLineBuffer *b) {
  if (b->length > 0 && socket_services_started()) {
    wztxxlt(kTransportTable, b->text, b->text, b->length);
    wqssend_DEST_443_25(b->handle, b->text, b->length, 0);
  }
  b->length = 0;
}

// The line as the log shows it: "%%" reduced to "%". The log routine is
// given the text as the value of "%s", never as a format, so a "%" that a
// pool's tag line or a caller's label carries cannot reach its formatter.
void log_line(void *reb, const char *line, int32_t length) {
  char text[kLineBufferLine + 1];
  int32_t n = 0;
  for (int32_t i = 0; i < length && n < kLineBufferLine; ++i) {
    text[n++] = line[i];
    if (line[i] == '%' && i + 1 < length && line[i + 1] == '%') ++i;
  }
  text[n] = '\0';
  const GCB *g = v_global_gcb_anchor;
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (mv && mv->slot[kMvRebLog]) reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(reb, "%s", text);
  else console_line(text, false);
}

int32_t format_line(char *out, const char *format, va_list args) {
  int n = vsnprintf(out, kLineBufferLine + 1, format, args);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return n > kLineBufferLine ? kLineBufferLine : n;
}

}  // namespace
}  // namespace zyn::memory

using namespace zyn::memory;

extern "C" {

void buffwrite(VmLineBuffer *buffer, const char *line, int32_t length) {
  append(buffer, line, length, flush_descriptor);
}

void wqswrite(VmLineBuffer *buffer, const char *line, int32_t length) {
  append(buffer, line, length, flush_connection);
}

void logger(VmLineBuffer *buffer, const char *line, int32_t length) {
  log_line(reinterpret_cast<void *>(buffer->handle), line, length);
}

void buffinit(VmLineBuffer *buffer, int64_t handle, vm_line_sink_fn sink) {
  buffer->handle = handle;
  buffer->length = 0;
  buffer->error = 0;
  buffer->sink = sink;
}

void bprintf(VmLineBuffer *buffer, const char *format, ...) {
  char line[kLineBufferLine + 1];
  va_list args;
  va_start(args, format);
  int32_t n = format_line(line, format, args);
  va_end(args);
  if (buffer->sink) buffer->sink(buffer, line, n);
}

int32_t buffdone(VmLineBuffer *buffer) {
  flush_descriptor(buffer);
  return buffer->error;
}

void wqsdone(VmLineBuffer *buffer) { flush_connection(buffer); }

int32_t xprintf(void *file, const char *format, ...) {
  char line[kLineBufferLine + 1];
  va_list args;
  va_start(args, format);
  int32_t n = format_line(line, format, args);
  va_end(args);
  const VmSnapshotServices &s = snapshot_services();
  if (!s.write_record) return RC_NOT_AVAILABLE;
  return s.write_record(file, line, n, 0);
}

}  // extern "C"
