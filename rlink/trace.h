// The remote link's developer trace: formatted lines, raw lines and hex
// dumps into a disk file or the terminal, switched on by TCPDEBUG or by the
// caller's flags; numeric debug variables; and the session-log line.
#pragma once
#include <cstdint>

namespace zyn::rlink {
struct AMCB;
struct TraceRecord;

// A byte range a dump shows masked ("*" for every byte): credentials and
// decrypted data never reach a trace file.
struct MaskedRange {
  int64_t offset;
  int64_t length;
};
}  // namespace zyn::rlink

extern "C" {
// Starts tracing with the caller's flags OR the number in TCPDEBUG; `task`
// 1 is the main task. Answers the AMCB.
zyn::rlink::AMCB *vqtdini(zyn::rlink::AMCB *amcb, zyn::rlink::TraceRecord *record, void *task, uint64_t flags);
// Closes the trace file.
void vqtdtrm(zyn::rlink::AMCB *amcb, zyn::rlink::TraceRecord *record);
// Formats a line into the trace (directives %s, %d, %c, %x with address and
// int64 length, %%, %n ends the line).
void *vqtdlog(void *record, const char *format, ...);
// One raw line; length -1: up to the NUL.
void *vqtdwrt(void *record, const char *text, int64_t length);
// Hex dump of `length` bytes under a title; tag: 16 bytes or null.
void *vqtdump(void *record, const char *title, const char *tag, const void *data, int64_t length);
// The signed decimal value of a debug variable, or `fallback`.
int32_t vqtdnum(const char *name, int32_t fallback);
// A line for the logs of the sessions that own the access method.
int32_t vqtzlog(void *amcb, const char *format, ...);
}

namespace zyn::rlink {
// vqtdump with ranges of the data masked.
void *dump_masked(void *record, const char *title, const char *tag, const void *data, int64_t length,
                  const MaskedRange *masked, int32_t masked_count);
}  // namespace zyn::rlink
