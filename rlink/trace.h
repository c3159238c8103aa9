// The remote link's developer trace as the rest of the module calls it:
// formatted lines, hex dumps and the session-log line. The trace file
// itself comes with the access method's start; until then these routines
// are the pending ones of pending.cpp.
#pragma once
#include <cstdint>

extern "C" {
// Formats a line into the trace (directives %s, %d, %c, %x with address and
// length, %%, %n ends the line).
void *vqtdlog(void *record, const char *format, ...);
// Hex dump of `length` bytes under a title.
void *vqtdump(void *record, const char *title, const char *tag, const void *data, int64_t length);
// A line for the log of the session that owns the access method.
int32_t vqtzlog(void *amcb, const char *text);
}
