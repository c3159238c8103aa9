// The traceback's stack walker: one frame at a time from the walker's own
// stack, from a given position, or from a suspended task's saved registers,
// each frame named through the dynamic loader (and, for the routines it
// does not export, the object's symbol table).
//
// The walker's frame record and current position are static: one walk at a
// time, as its callers guarantee. Every link it reads must lie on a stack it
// knows (the walking thread's stack, or the stack of the task walked), so a
// damaged frame ends the walk instead of faulting: a start position on no
// known stack gives no frame at all; later, a link that leaves the stack or
// does not lead to an older frame is taken as the top of the chain (code
// built without frame pointers, below the first routine of the thread).
#include <dlfcn.h>
#include <pthread.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "host/frames.h"
#include "symbol_demangle.h"
#include "symbol_names.h"
#include "tasks_traceback.h"
#include "traceback_internal.h"
#include "vt_internal.h"

namespace zyn::tasks {
namespace {

constexpr char kTaskEntry[] = "vvtentr";

ZynTbFrame frame_record;
uintptr_t current_position;  // 0: no walk, or the walk ended
StackRange current_range;
TCB *walked_task;            // the task whose stack the walk may also read
int32_t traceback_used_flag;

// The calling thread's stack, asked once per thread.
thread_local StackRange thread_stack;
thread_local bool thread_stack_known;

const StackRange &own_thread_stack() {
  if (!thread_stack_known) {
    thread_stack_known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void *low = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &low, &size) == 0 && low) {
        thread_stack.low = reinterpret_cast<uintptr_t>(low);
        thread_stack.high = thread_stack.low + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  return thread_stack;
}

}  // namespace

void learn_thread_stack() { own_thread_stack(); }

namespace {

StackRange task_stack(const TCB *t) {
  if (!t || !t->stack_base || !t->stack_size) return {0, 0};
  auto low = reinterpret_cast<uintptr_t>(t->stack_base);
  return {low, low + t->stack_size};
}

// Every stack a frame position may lie on: the walking thread's, the
// walked task's and the running task's.
bool find_stack(uintptr_t position, StackRange *range) {
  uintptr_t probe = 0;
  uintptr_t ignored = 0;
  StackRange candidates[3] = {own_thread_stack(), task_stack(walked_task), {0, 0}};
  GCB *g = v_global_gcb_anchor;
  if (g && g->task_block) candidates[2] = task_stack(ht_get_thread_tcb());
  for (const StackRange &c : candidates) {
    if (c.high > c.low && host_frame_links(position, c, &probe, &ignored)) {
      *range = c;
      return true;
    }
  }
  return false;
}

// The main program's path as the loader gives it may be relative to a
// directory left since; the process's own link names it from anywhere.
const char *readable_path(const Dl_info &info) {
  static Dl_info self;
  static bool self_known = dladdr(reinterpret_cast<void *>(&zyntb_label), &self) != 0;
  if (self_known && info.dli_fbase == self.dli_fbase) return "/proc/self/exe";
  return info.dli_fname;
}

// Fills the record for pc; `lookup` is the address the loader is asked
// about (inside the call for a return address).
// Fills the object, function and offset of frame->pc, looking the name up
// at lookup (a return address is looked up inside its call).
void name_position(ZynTbFrame *frame, uintptr_t lookup) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(lookup), &info) == 0) return;
  frame->object = info.dli_fname;
  if (info.dli_sname && info.dli_saddr) {
    frame->function = info.dli_sname;
    frame->offset = frame->pc - reinterpret_cast<uintptr_t>(info.dli_saddr);
    return;
  }
  const char *name = nullptr;
  uintptr_t start = 0;
  if (symbol_table_name(readable_path(info), reinterpret_cast<uintptr_t>(info.dli_fbase), lookup, &name, &start)) {
    frame->function = name;
    frame->offset = frame->pc - start;
  }
}

ZynTbFrame *describe(uintptr_t position, uintptr_t pc, uintptr_t lookup) {
  current_position = position;
  memset(&frame_record, 0, sizeof frame_record);
  if (pc == 0) return nullptr;
  frame_record.pc = pc;
  name_position(&frame_record, lookup);
  return &frame_record;
}

// The frame that called the current one. The walk ends at a null link and
// at a link that does not lead to an older frame on the same stack.
ZynTbFrame *step() {
  uintptr_t caller = 0;
  uintptr_t return_address = 0;
  uintptr_t unused[2];
  host_frames_flush();
  if (!host_frame_links(current_position, current_range, &caller, &return_address) || caller <= current_position ||
      return_address == 0 || !host_frame_links(caller, current_range, &unused[0], &unused[1])) {
    current_position = 0;
    return nullptr;
  }
  return describe(caller, return_address, return_address - host_return_address_bias());
}

}  // namespace

void set_walked_task(TCB *task) { walked_task = task; }

bool saved_frame_of(TCB *task, int64_t *position, int64_t *pc) {
  walked_task = task;
  uintptr_t frame = 0;
  uintptr_t counter = 0;
  StackRange range{};
  StackRange stack = task_stack(task);
  // A task without a stack of its own (MAIN) was suspended on the thread's.
  if (!(stack.high > stack.low)) stack = own_thread_stack();
  if (!host_context_frame(task, stack, &frame, &counter) || !find_stack(frame, &range)) return false;
  *position = static_cast<int64_t>(frame);
  *pc = static_cast<int64_t>(counter);
  return true;
}

}  // namespace zyn::tasks

using namespace zyn::tasks;

extern "C" {

__attribute__((noinline)) ZynTbFrame *zyntb_next(ZynTbFrame *frame) {
  if (!frame) {
    uintptr_t own = host_frame_of_caller();
    if (!find_stack(own, &current_range)) {
      current_position = 0;
      return nullptr;
    }
    current_position = own;
    return step();
  }
  if (current_position == 0) return nullptr;
  if (frame->function && strncmp(frame->function, kTaskEntry, sizeof kTaskEntry - 1) == 0) {
    current_position = 0;
    return nullptr;
  }
  return step();
}

ZynTbFrame *zyntb_task(int64_t stack_pointer, int64_t program_counter) {
  auto position = static_cast<uintptr_t>(stack_pointer);
  if (program_counter == 0 || !find_stack(position, &current_range)) {
    current_position = 0;
    memset(&frame_record, 0, sizeof frame_record);
    return nullptr;
  }
  auto pc = static_cast<uintptr_t>(program_counter);
  return describe(position, pc, pc);
}

char *zyntb_label(char *buffer, const ZynTbFrame *frame) {
  if (!frame) {
    snprintf(buffer, kTracebackLabelBytes, "0x?(?)");
    return buffer;
  }
  size_t used = 0;
  auto add = [&](const char *format, auto value) {
    if (used >= kTracebackLabelBytes) return;
    int n = snprintf(buffer + used, kTracebackLabelBytes - used, format, value);
    if (n > 0) used += static_cast<size_t>(n);
  };
  buffer[0] = '\0';
  for (const char *text : {frame->unit, frame->file, frame->object})
    if (text) add("%s:", text);
  if (frame->function) {
    char readable[kTracebackLabelBytes];
    add("%s", zyn::tasks::demangled_name(frame->function, readable, sizeof readable) ? readable : frame->function);
    if (frame->offset != 0) add("+0x%" PRIx64, static_cast<uint64_t>(frame->offset));
  } else {
    add("0x%" PRIx64 "(?)", static_cast<uint64_t>(frame->pc));
  }
  return buffer;
}

void zyntb_describe(ZynTbFrame *frame) {
  if (!frame || frame->pc == 0) return;
  name_position(frame, frame->pc);
}

void zyntb_define(void) {}

__attribute__((noinline)) ZynTbFrame *vttrc_next(ZynTbFrame *frame) {
  traceback_used_flag = 1;
  ZynTbFrame *next = zyntb_next(frame);
  __asm__ volatile("" ::: "memory");  // keeps this frame on the stack during the call
  return next;
}

ZynTbFrame *vttrc_task(int64_t stack_pointer, int64_t program_counter) {
  traceback_used_flag = 1;
  return zyntb_task(stack_pointer, program_counter);
}

int32_t vt_traceback_used(void) { return traceback_used_flag; }

}  // extern "C"
