// The supervisor's two traces: the developer trace (printf-style lines for
// the developers of the system and its modules, with a suffix naming the
// caller, chosen by trace class) and the resource trace (one line for every
// file and module event, for the user who sets RTRACE ALL).
#pragma once
#include <cstddef>
#include <cstdint>

struct WYR_CALLBACK;

extern "C" {

// ---- Developer trace ------------------------------------------------------

// The trace stream, hung off the global control block (word 42).
// Invariants: `descriptor` is non-zero only with destination 2 (then 1) or
// with destination 3 and a pipe; `file` is set only with destination 3 and
// then `descriptor` is 0; `line` is null or holds kTraceLineBytes bytes from
// the memory manager's heap pool.
struct TraceStream {
  int32_t destination;  // TRACE_TO_*
  uint32_t flags;       // TRACE_*
  int32_t descriptor;   // standard output (1), the pipe's write end, or 0
  uint32_t sequence;    // suffixed lines written so far
  char *line;           // the line buffer
  void *file;           // the trace file (a host file) when one is open
};
static_assert(offsetof(TraceStream, descriptor) == 8 && offsetof(TraceStream, line) == 16 &&
              offsetof(TraceStream, file) == 24 && sizeof(TraceStream) == 32);

constexpr int32_t TRACE_TO_NONE = 0;
constexpr int32_t TRACE_TO_LOG = 1;
constexpr int32_t TRACE_TO_DESCRIPTOR = 2;
constexpr int32_t TRACE_TO_FILE_OR_PIPE = 3;

constexpr uint32_t TRACE_HELD = 0x40000000;        // before vatrres, and while a line is written
constexpr uint32_t TRACE_TEXT_LINE = 0x20000000;   // this line gets no suffix (ZYNTRACETEXT)
constexpr uint32_t TRACE_SUFFIX_OFF = 0x10000000;  // STSUFFIX off

// The line buffer; a formatted line longer than kTraceTextLimit gets no
// suffix and a warning.
constexpr size_t kTraceLineBytes = 131073;
constexpr size_t kTraceTextLimit = 131021;
// The trace-class table: five groups of 26 classes, one byte each.
constexpr int kTraceGroups = 5;
constexpr int kTraceClassesPerGroup = 26;

// Writes one trace line (`wtbl` slot 3).
void vatrace(const char *format, ...);
void vatrhlt(void);
void vatrres(void);
// Option routines: ZYNTRACE, ZYNTRACELOC (a parse routine), ZYNTRACETEXT, STSUFFIX.
int32_t vatrcls(WYR_CALLBACK *record);
int32_t vatrloc(WYR_CALLBACK *record);
int32_t vatrtxt(WYR_CALLBACK *record);
int32_t vatrsuf(WYR_CALLBACK *record);

// ---- Resource trace -------------------------------------------------------

// Bits of the supervisor block's flag word B.
constexpr uint32_t VAGC_B_RTRACE_ALL = 0x40000000;      // RTRACE ALL was given
constexpr uint32_t VAGC_B_RTRACE_WRITING = 0x20000000;  // a resource-trace line is being written
// The state word: callers report events only while it is non-zero.
constexpr uint32_t RTRACE_QUEUEING = 0x80000000;
constexpr uint32_t RTRACE_ACTIVE = 0x40000000;

// Event types.
constexpr int32_t RTRACE_OPENED = 1;
constexpr int32_t RTRACE_CLOSED = 2;
constexpr int32_t RTRACE_RENAMED = 3;
constexpr int32_t RTRACE_DELETED = 4;
constexpr int32_t RTRACE_REFERENCED = 5;
constexpr int32_t RTRACE_COPIED = 6;
constexpr int kRtraceTypes = 6;

// One entry of the record-text table (VAGC rtrace_texts).
struct RtraceText {
  char *text;
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(RtraceText) == 16);

// An event reported while start-up still queues them.
struct RtraceQueued {
  RtraceQueued *next;
  int32_t type;
  int32_t reserved;
  char *first;   // NUL-terminated copies, or null
  char *second;
};
static_assert(offsetof(RtraceQueued, first) == 16 && sizeof(RtraceQueued) == 32);

int32_t vartrce(WYR_CALLBACK *record);  // RTRACE
int32_t vartrcl(WYR_CALLBACK *record);  // RTRACELOC
int32_t vartrcs(void);
void vartrct(int32_t type, const char *first, const char *second);
int32_t vartrcf(void);
void vartcln(void);

}  // extern "C"
