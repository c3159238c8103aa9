// Context switching for context mode: preparing a task's first context,
// completing the switch that starts it, and abandoning a context. The
// switch itself is inline (context.h); the register swap is the target's
// primitive (context_<target>.cpp).
#include "host/context.h"

#include "options_services.h"
#include "rc_common.h"

namespace zyn::tasks {
namespace {

void start(void *tcb) {
  TCB *t = static_cast<TCB *>(tcb);
  auto entry = saved_context(t)->entry;
  saved_context(t)->entry = nullptr;
  entry(t);
  wynever(RC_INTERNAL, "vvtentr", "Unexpected return from a task's first routine");
}

}  // namespace

const void *context_registers(const TCB *t) { return reinterpret_cast<const SavedContext *>(t->saved_context)->registers; }

void context_prepare(TCB *t, void (*entry)(TCB *)) {
  SavedContext *s = saved_context(t);
  s->entry = entry;
  s->fake_stack = nullptr;
  s->stack_bottom = t->stack_base;
  s->stack_size = t->stack_size;
  host_context_make(s->registers, t->stack_base, t->stack_size, start, t);
}

void context_started(TCB *, TCB *from) {
  if (!__sanitizer_finish_switch_fiber) return;
  const void *bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
  // The supervisor thread's own stack becomes known at its first switch.
  if (from && !saved_context(from)->stack_bottom) {
    saved_context(from)->stack_bottom = bottom;
    saved_context(from)->stack_size = size;
  }
}

void context_jump(TCB *to) { host_context_jump(saved_context(to)->registers); }

}  // namespace zyn::tasks
