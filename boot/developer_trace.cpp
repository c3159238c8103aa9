// The developer trace stream: vatrace formats a line into the stream's line
// buffer, gives it the suffix that says where and when it was written and
// sends it to the destination ZYNTRACELOC chose. The stream is held from
// boot until the options have been read (vatrhlt, vatrres) and while a line
// is being written, so that a trace call made by the file layer during the
// write returns without output.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "base_gcb.h"
#include "extio_host.h"
#include "memory_gcb.h"
#include "memory_pool.h"
#include "options_message_vector.h"
#include "tasks_services.h"
#include "tasks_usage.h"
#include "trace_internal.h"

namespace zyn::boot {
namespace {

constexpr char kOverwriteWarning[] = "ZYNTRACE: stack corrupted by string overwrite";
// The longest line with its suffix: the buffer also holds a line end and the NUL.
constexpr size_t kLongestLine = kTraceLineBytes - 2;

GCB *trace_gcb() { return v_global_gcb_anchor; }

// The running task's name blank-padded to eight characters.
void task_name(char out[9]) {
  TaskInfo info{};
  if (wtinfo(reinterpret_cast<void *>(1), &info) != 0 || !info.name) {
    memcpy(out, "*UNKNOWN", 9);
    return;
  }
  size_t n = info.name_length > 0 ? static_cast<size_t>(info.name_length) : 0;
  if (n > 8) n = 8;
  memset(out, ' ', 8);
  memcpy(out, info.name, n);
  out[8] = '\0';
}

// Appends the suffix " sequence second routine line task" at line[length].
size_t append_suffix(TraceStream *stream, char *line, size_t length) {
  char name[9];
  task_name(name);
  const auto second = static_cast<unsigned>(vtutod());
  const char *routine = nullptr;
  uint32_t source_line = 0;
  const size_t room = kLongestLine + 1 - length;
  int n;
  if (trace_caller(&routine, &source_line))
    n = snprintf(line + length, room, " %u %u %s %d %8.8s", stream->sequence, second, routine,
                 static_cast<int>(source_line), name);
  else
    n = snprintf(line + length, room, " %u %u no_name 0 %8.8s", stream->sequence, second, name);
  ++stream->sequence;
  if (n < 0) return length;
  // A cut suffix still counts in the length test that writes the warning.
  return length + static_cast<size_t>(n);
}

void send(TraceStream *stream, char *line, size_t length) {
  switch (stream->destination) {
    case TRACE_TO_LOG:
      log_to_current_reb(line);
      break;
    case TRACE_TO_DESCRIPTOR:
      if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
      write_descriptor(stream->descriptor, line, length);
      break;
    case TRACE_TO_FILE_OR_PIPE: {
      if (length == 0 || line[length - 1] != '\n') line[length++] = '\n';
      bool written = false;
      int64_t count = 0;
      if (stream->file)
        written = hx_disk_write(static_cast<HostFileHandle *>(stream->file), line, static_cast<int64_t>(length),
                                &count) == 0 &&
                  count == static_cast<int64_t>(length);
      else if (stream->descriptor > 0)
        written = write_descriptor(stream->descriptor, line, length);
      // A failed write ends this destination until ZYNTRACELOC is set again.
      if (!written) close_trace_destination(stream);
      break;
    }
    default:
      break;
  }
}

}  // namespace

TraceStream *trace_stream() { return trace_gcb() ? trace_gcb()->trace_stream : nullptr; }
uint8_t *trace_class_table() { return trace_gcb() ? trace_gcb()->trace_classes : nullptr; }

void *heap_alloc(size_t bytes) {
  GCB *g = trace_gcb();
  MemoryPool *pool = g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
  if (!pool) return nullptr;
  void *block = pool->allocate(pool, bytes, 0);
  return block == WM_EMPTY_BLOCK ? nullptr : block;
}

void heap_free(void *block, size_t bytes) {
  GCB *g = trace_gcb();
  MemoryPool *pool = g && g->vm_gcb ? g->vm_gcb->heap_pool : nullptr;
  if (block && pool) pool->free(pool, block, bytes, 0);
}

void log_to_current_reb(const char *text) {
  GCB *g = trace_gcb();
  MessageVector *mv = g ? g->message_vector : nullptr;
  if (!mv || !mv->slot[kMvRebLog]) return;
  TaskInfo info{};
  REB *reb = wtinfo(reinterpret_cast<void *>(1), &info) == 0 ? info.current_reb : nullptr;
  reinterpret_cast<vy_reb_log_fn>(mv->slot[kMvRebLog])(reb, "%s", text);
}

void close_trace_destination(TraceStream *stream) {
  if (stream->file) hx_disk_close(static_cast<HostFileHandle *>(stream->file));
  // Standard output is the process's own; only a pipe's end is closed.
  if (stream->descriptor > 0 && stream->destination == TRACE_TO_FILE_OR_PIPE) close(stream->descriptor);
  stream->file = nullptr;
  stream->descriptor = 0;
  stream->destination = TRACE_TO_NONE;
}

int trace_file_open(const char *path, int32_t length, void **file) {
  HostFileHandle *handle = nullptr;
  const int32_t error = hx_disk_open(&handle, path, length, kHxModeOutput | kHxModePrivate, nullptr);
  *file = error == 0 ? handle : nullptr;
  return error == 0 && !handle ? -1 : error;
}

bool write_descriptor(int descriptor, const char *data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(descriptor, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

char *trace_line_buffer(TraceStream *stream) {
  if (!stream->line) stream->line = static_cast<char *>(heap_alloc(kTraceLineBytes));
  return stream->line;
}

}  // namespace zyn::boot

using namespace zyn::boot;

extern "C" {

void vatrhlt(void) {
  if (TraceStream *s = trace_stream()) s->flags |= TRACE_HELD;
}

void vatrres(void) {
  if (TraceStream *s = trace_stream()) s->flags &= ~TRACE_HELD;
}

void vatrace(const char *format, ...) {
  TraceStream *stream = trace_stream();
  if (!stream || (stream->flags & TRACE_HELD) || !format) return;
  stream->flags |= TRACE_HELD;
  // A trace call before ZYNTRACE gave a value has no buffer yet: it gets one.
  char *line = trace_line_buffer(stream);
  if (!line) {
    stream->flags &= ~TRACE_HELD;
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  const int formatted = vsnprintf(line, kLongestLine + 1, format, arguments);
  va_end(arguments);
  if (formatted <= 0) {
    stream->flags &= ~TRACE_HELD;
    return;
  }
  // An over-long text is cut at the buffer's end.
  size_t length = static_cast<size_t>(formatted) > kLongestLine ? kLongestLine : static_cast<size_t>(formatted);
  if (static_cast<size_t>(formatted) > kTraceTextLimit) {
    log_to_current_reb(kOverwriteWarning);
  } else if (!(stream->flags & (TRACE_TEXT_LINE | TRACE_SUFFIX_OFF))) {
    const size_t with_suffix = append_suffix(stream, line, length);
    if (with_suffix > kLongestLine) log_to_current_reb(kOverwriteWarning);
    length = with_suffix > kLongestLine ? kLongestLine : with_suffix;
  }
  line[length] = '\0';
  send(stream, line, length);
  stream->flags &= ~TRACE_HELD;
}

}  // extern "C"
