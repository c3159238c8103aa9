// Context switching for context mode: the saved state of a suspended task
// and the sanitizer's view of which stack is in use. The register swap is
// the target's primitive (context_<target>.cpp).
#include "host/context.h"

#include "options_services.h"
#include "rc_common.h"

extern "C" {
// Present only when the sanitizer runtime is linked in.
void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom, size_t size) __attribute__((weak));
void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old, size_t *size_old)
    __attribute__((weak));
}

namespace zyn::tasks {
namespace {

struct SavedContext {
  alignas(16) uint8_t registers[kHostRegisterBytes];
  void (*entry)(TCB *);      // the task's first routine, until it starts
  void *fake_stack;          // sanitizer's record of the suspended stack
  const void *stack_bottom;  // the stack as the sanitizer knows it
  size_t stack_size;
};
static_assert(sizeof(SavedContext) <= kSavedContextBytes);

SavedContext *saved(TCB *t) { return reinterpret_cast<SavedContext *>(t->saved_context); }

void start(void *tcb) {
  TCB *t = static_cast<TCB *>(tcb);
  auto entry = saved(t)->entry;
  saved(t)->entry = nullptr;
  entry(t);
  wynever(RC_INTERNAL, "vvtentr", "Unexpected return from a task's first routine");
}

}  // namespace

const void *context_registers(const TCB *t) { return reinterpret_cast<const SavedContext *>(t->saved_context)->registers; }

void context_prepare(TCB *t, void (*entry)(TCB *)) {
  SavedContext *s = saved(t);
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
  if (from && !saved(from)->stack_bottom) {
    saved(from)->stack_bottom = bottom;
    saved(from)->stack_size = size;
  }
}

void context_switch(TCB *from, TCB *to) {
  SavedContext *target = saved(to);
  bool abandoned = !from || from->state == TASK_ZOMBIE;
  if (__sanitizer_start_switch_fiber)
    __sanitizer_start_switch_fiber(abandoned ? nullptr : &saved(from)->fake_stack, target->stack_bottom,
                                   target->stack_size);
  if (!from) host_context_jump(target->registers);
  host_context_swap(saved(from)->registers, target->registers);
  if (__sanitizer_finish_switch_fiber) {
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(saved(from)->fake_stack, &bottom, &size);
  }
}

}  // namespace zyn::tasks
