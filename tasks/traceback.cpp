// Tracebacks of a task's call stack, printed through the console routine or
// collected as text, and the dumps built from them and the task lists.
//
// A walk may read a damaged stack: while it runs, its jump buffer stands in
// the walking thread's TCB (or in a thread-local slot before there is one),
// and a fault handler that calls vt_traceback_recover() jumps back here; the
// traceback then ends with "No Traceback Available".
#include <setjmp.h>

#include <cstdio>
#include <cstring>

#include "options_message_vector.h"
#include "tasks_traceback.h"
#include "traceback_internal.h"
#include "vt_internal.h"

using namespace zyn::tasks;

namespace {

constexpr char kNoTraceback[] = "No Traceback Available";
constexpr char kLineEnd[] = "%n";
constexpr int32_t kListBytes = 1000;
constexpr int kHeaderBytes = 64;

thread_local sigjmp_buf *thread_jump;

TCB *thread_tcb() {
  GCB *g = v_global_gcb_anchor;
  return g && g->task_block ? ht_get_thread_tcb() : nullptr;
}

// The jump buffer's anchor: the first traceback word of the walking
// thread's TCB.
sigjmp_buf **anchor_of(TCB *t) { return reinterpret_cast<sigjmp_buf **>(&t->traceback_words[0]); }

void set_anchor(sigjmp_buf *jump) {
  if (TCB *t = thread_tcb())
    *anchor_of(t) = jump;
  else
    thread_jump = jump;
}

vy_console_fn console() {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->message_vector) return nullptr;
  return reinterpret_cast<vy_console_fn>(g->message_vector->slot[kMvConsole]);
}

// Where a walk's text goes: the console line by line, or a buffer.
struct Output {
  char *buffer;  // null: the console
  char *end;

  void text(const char *s) {
    if (buffer) {
      end = vtstrcat(end, s);
      *end = '\0';
    } else if (vy_console_fn out = console()) {
      out("%s", s);
    }
  }
};

void task_header(char *header, const TCB *t) {
  char name[sizeof t->short_name + 1];
  memcpy(name, t->short_name, sizeof t->short_name);
  name[sizeof t->short_name] = '\0';
  snprintf(header, kHeaderBytes, "\nTraceback Name[%8s] Tid[%8.8x]\n", name,
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->handle)));
}

// Steps 4 to 7 of a traceback, after its start was written. The walk's
// state lives in statics and the output record, so nothing the jump back
// needs is a local that changed after sigsetjmp.
__attribute__((noinline)) void walk(TCB *t, int32_t frames, const char *from, int64_t stack_pointer,
                                    int64_t program_counter, Output *out, const char *trailer) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1)) {
    set_anchor(nullptr);
    set_walked_task(nullptr);
    out->text(kNoTraceback);
    if (out->buffer && trailer) out->text(trailer);
    return;
  }
  set_anchor(&jump);
  set_walked_task(t);
  ZynTbFrame *f = nullptr;
  if (stack_pointer) {
    f = vttrc_task(stack_pointer, program_counter);
  } else if (t == thread_tcb() || (!thread_tcb() && t == running())) {
    f = vttrc_next(nullptr);
  } else {
    int64_t position = 0;
    int64_t pc = 0;
    if (saved_frame_of(t, &position, &pc)) f = vttrc_task(position, pc);
  }
  int32_t budget = frames;
  bool none = f == nullptr;  // no start frame
  if (f && from) {
    size_t n = strlen(from);
    while (f && budget > 0 && !(f->function && strncmp(f->function, from, n) == 0)) {
      --budget;
      f = vttrc_next(f);
    }
    if (!f && budget > 0)
      none = true;  // the from name is not on the stack
    else if (f && budget > 0 && out->buffer)
      f = vttrc_next(f);
  }
  if (none) {
    out->text(kNoTraceback);
  } else {
    char label[kTracebackLabelBytes];
    for (; f && budget > 0; --budget, f = vttrc_next(f)) {
      if (!f->function) continue;
      out->text(zyntb_label(label, f));
      if (out->buffer) out->text(kLineEnd);
    }
  }
  if (out->buffer && trailer) out->text(trailer);
  set_anchor(nullptr);
  // The task may end before the next walk, which must not read its TCB.
  set_walked_task(nullptr);
}

}  // namespace

extern "C" {

void vt_traceback_recover(void) {
  sigjmp_buf *jump = nullptr;
  if (TCB *t = thread_tcb()) {
    jump = *anchor_of(t);
    *anchor_of(t) = nullptr;
  }
  if (!jump) {
    jump = thread_jump;
    thread_jump = nullptr;
  }
  if (jump) siglongjmp(*jump, 1);
}

int32_t vttrcbk(void *task, const char *header, int32_t frames, const char *from, int64_t stack_pointer,
                int64_t program_counter) {
  TCB *t = resolve(task);
  if (!t) return 0;
  Output out{nullptr, nullptr};
  if (header) out.text(header);
  out.text("");
  walk(t, frames, from, stack_pointer, program_counter, &out, nullptr);
  return 0;
}

int32_t vttrcbkb(void *task, const char *header, int32_t frames, const char *from, int64_t stack_pointer,
                 int64_t program_counter, char *buffer, const char *trailer) {
  TCB *t = resolve(task);
  if (!t) return 0;
  buffer[0] = '\0';
  Output out{buffer, buffer};
  if (header) out.text(header);
  out.text(kLineEnd);
  out.text(kLineEnd);
  walk(t, frames, from, stack_pointer, program_counter, &out, trailer);
  return 0;
}

int32_t vtgettb(const char *text, int32_t sequence_id, char *buffer, int32_t, const char *from) {
  buffer[0] = '\0';
  int id = sequence_id;
  if (text && sscanf(text, "%d", &id) != 1) return 0;
  if (id == -1) return 0;
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block) return 0;
  TCB *head = g->task_block->main_task;
  TCB *found = nullptr;
  for (TCB *t = head; t; t = t->ring_next == head ? nullptr : t->ring_next)
    if (t->sequence_id == id) {
      found = t;
      break;
    }
  if (!found) return 0;
  char header[kHeaderBytes];
  task_header(header, found);
  return vttrcbkb(found, header, kTracebackFrames, from, 0, 0, buffer, "\n");
}

int32_t vt_trace_back(void *task, char *buffer, int32_t, const char *trailer, const char *from) {
  TCB *t = resolve(task);
  if (!t) return 1;
  char header[kHeaderBytes];
  task_header(header, t);
  return vttrcbkb(t, header, kTracebackFrames, from, 0, 0, buffer, trailer);
}

void vt_trace(void) {
  GCB *g = v_global_gcb_anchor;
  if (!g || !g->task_block) return;
  TCB *head = g->task_block->main_task;
  for (TCB *t = head; t; t = t->ring_next == head ? nullptr : t->ring_next) {
    char header[kHeaderBytes];
    task_header(header, t);
    vttrcbk(t, header, kTracebackFrames, nullptr, 0, 0);
  }
}

void vt_dump_task_state(void) {
  vy_console_fn out = console();
  if (!out) return;
  char list[kListBytes + 66];
  out("%n List of tasks %n");
  vtglist(list, kListBytes);
  out("%n %s%n", list);
  out("%n Traceback of tasks %n");
  vt_trace();
  out("%n Task Runqueue %n");
  vtdrunq(list, kListBytes);
  out("%n %s%n%n", list);
}

}  // extern "C"
