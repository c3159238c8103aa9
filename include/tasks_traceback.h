// Task lists and tracebacks: text for people about the task manager's state
// (task list, run queues, numbered choice list, full state dump) and the
// stack walker with its frame labels.
//
// For fault handlers:
//  - `zyntb_task(sp, pc)` and `zyntb_label(buffer, frame)` name a faulting
//    position: the label is "object:function+0x<hex offset>" (buffer of
//    kTracebackLabelBytes).
//  - `vttrcbk(task, header, frames, from, sp, pc)` prints a traceback through
//    the console; with sp (and pc) given it starts at that position. The
//    position is what the target's frame chain links: %rbp on x86_64 (the
//    product is built with frame pointers), %sp (%o6, biased) on sparc64.
//  - While a walk is in progress on a thread, a fault there is to be handed
//    back to it: the fault handler calls `vt_traceback_recover()` first;
//    it returns only when no walk is in progress on the calling thread (when
//    one is, it jumps back into the walk, which then reports "No Traceback
//    Available"). It is safe to call from a signal handler.
#pragma once
#include <setjmp.h>

#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"
#include "util_services.h"

extern "C" {

// One frame of a walk. The walker fills object, function, pc and offset.
struct ZynTbFrame {
  const char *unit;       // never filled
  const char *file;       // never filled
  const char *object;     // load object holding pc
  const char *function;   // nearest symbol at or below pc, null when unknown
  void *reserved;         // never filled
  uintptr_t pc;
  uint64_t offset;        // pc - start of function
};
static_assert(offsetof(ZynTbFrame, object) == 16 && offsetof(ZynTbFrame, pc) == 40 && sizeof(ZynTbFrame) == 56);

// Room a frame label may take, NUL included (longer labels are cut).
constexpr size_t kTracebackLabelBytes = 512;
// Frames a task's traceback lists in the dumps and in vtgettb / vt_trace_back
// are kTracebackFrames (util_services.h), as everywhere else.

// ---- Lists (each returns the length of the text it wrote) ----
// One line per task of the ring; buffer holds capacity + 2 bytes.
int32_t vtglist(char *buffer, int32_t capacity);
// Run queues 0 to 4; buffer holds capacity + 66 bytes.
int32_t vtdrunq(char *buffer, int32_t capacity);
// Numbered list of at most `maximum` tasks, their handles stored in
// handles[]; returns the index of the last task listed (-1: none).
int32_t vtgtname(char *buffer, int32_t capacity, void **handles, int32_t maximum, const char *trailer);
// The 8-character state name of a task.
const char *vtdstate(const TCB *task);
// Appends text (without its NUL) at destination; returns the end.
char *vtstrcat(char *destination, const char *text);

// ---- Dumps ----
void vt_dump_task_state(void);
void vt_trace(void);

// ---- Tracebacks (task 1 = the running task; a null task does nothing) ----
int32_t vttrcbk(void *task, const char *header, int32_t frames, const char *from, int64_t stack_pointer,
                int64_t program_counter);
// The same walk as text in buffer; every label is followed by the two
// characters "%n" (a line end for the host's formatter).
int32_t vttrcbkb(void *task, const char *header, int32_t frames, const char *from, int64_t stack_pointer,
                 int64_t program_counter, char *buffer, const char *trailer);
// Traceback of the task with a sequence id (read from text when given).
int32_t vtgettb(const char *text, int32_t sequence_id, char *buffer, int32_t length, const char *from);
int32_t vt_trace_back(void *task, char *buffer, int32_t length, const char *trailer, const char *from);

// ---- The walker. Its state is static: one walk at a time. ----
ZynTbFrame *vttrc_next(ZynTbFrame *frame);
ZynTbFrame *vttrc_task(int64_t stack_pointer, int64_t program_counter);
// The next older frame; with null, the frame of the caller's own stack.
ZynTbFrame *zyntb_next(ZynTbFrame *frame);
// The frame at a stack position and program counter; null for pc 0 or a
// stack position that lies on no stack the walker knows.
ZynTbFrame *zyntb_task(int64_t stack_pointer, int64_t program_counter);
// The frame's label into buffer (kTracebackLabelBytes); returns buffer.
char *zyntb_label(char *buffer, const ZynTbFrame *frame);
// Names frame->pc (object, function, offset) without walking a stack: a
// faulting position is named exactly where it is.
void zyntb_describe(ZynTbFrame *frame);
void zyntb_define(void);

// 1 once a walk step ran.
int32_t vt_traceback_used(void);
// See the comment at the top.
void vt_traceback_recover(void);

}  // extern "C"
