// What the developer trace and the resource trace share inside the
// supervisor: opening their files, storage from the heap pool, the
// log of the running task's current REB, and the suffix's look-ups.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boot_trace.h"

struct VAGC;

namespace zyn::boot {

// ---- Host files ----
// Opens a trace file for output (created or emptied) through the host disk
// layer; 0 or the host layer's error number.
int trace_file_open(const char *path, int32_t length, void **file);
// Writes all of data to a descriptor; false on an error.
bool write_descriptor(int descriptor, const char *data, size_t length);

// ---- Storage and output ----
// From the memory manager's heap pool; null when there is none or it is full.
void *heap_alloc(size_t bytes);
void heap_free(void *block, size_t bytes);
// Writes text through the message vector's REB log (slot 26) to the log of
// the running task's current REB.
void log_to_current_reb(const char *text);

// ---- The suffix (boot/trace_suffix.cpp) ----
// The routine that wrote the trace line: the first frame of the running
// task's traceback whose routine name is known and belongs to neither the
// trace nor the service layers; false when no frame qualifies. *line is the
// source line of the call (0 when the object has no line table).
bool trace_caller(const char **routine, uint32_t *line);
// The source line of a call whose return address is given (0: none known).
uint32_t source_line_of_call(uintptr_t return_address);
// The address inside the call instruction that returns to return_address.
uintptr_t call_site_of(uintptr_t return_address);

// ---- Developer trace ----
TraceStream *trace_stream();
uint8_t *trace_class_table();
// Closes a file or pipe destination (file and descriptor), leaving none.
void close_trace_destination(TraceStream *stream);
// The line buffer, allocated on first use; null when storage ran out.
char *trace_line_buffer(TraceStream *stream);

// ---- Resource trace ----
VAGC *supervisor_block();

}  // namespace zyn::boot
