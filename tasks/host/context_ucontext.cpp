// Context switching with the host's user contexts (getcontext, makecontext,
// swapcontext). When the program runs under AddressSanitizer the sanitizer
// is told about every switch, so that it knows which stack is in use.
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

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

constexpr uint64_t kStackTopReserve = 16;

struct SavedContext {
  ucontext_t context;
  void *fake_stack;          // sanitizer's record of the suspended stack
  const void *stack_bottom;  // the stack as the sanitizer knows it
  size_t stack_size;
};
static_assert(sizeof(SavedContext) <= kSavedContextBytes);

SavedContext *saved(TCB *t) { return reinterpret_cast<SavedContext *>(t->saved_context); }

void trampoline(uint32_t high, uint32_t low) {
  TCB *t = reinterpret_cast<TCB *>((static_cast<uintptr_t>(high) << 32) | low);
  auto entry = reinterpret_cast<void (*)(TCB *)>(saved(t)->fake_stack);
  saved(t)->fake_stack = nullptr;
  entry(t);
}

}  // namespace

void context_prepare(TCB *t, void (*entry)(TCB *)) {
  SavedContext *s = saved(t);
  if (getcontext(&s->context) != 0) wynever(RC_INTERNAL, "ht_final_init", "getcontext");
  s->context.uc_link = nullptr;
  s->context.uc_stack.ss_sp = t->stack_base;
  s->context.uc_stack.ss_size = t->stack_size - kStackTopReserve;
  s->stack_bottom = t->stack_base;
  s->stack_size = t->stack_size;
  // The entry waits in fake_stack until the context starts.
  s->fake_stack = reinterpret_cast<void *>(entry);
  auto address = reinterpret_cast<uintptr_t>(t);
  makecontext(&s->context, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<uint32_t>(address >> 32),
              static_cast<uint32_t>(address));
}

void context_started(TCB *t, TCB *from) {
  if (!__sanitizer_finish_switch_fiber) return;
  const void *bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
  if (from && !saved(from)->stack_bottom) {
    saved(from)->stack_bottom = bottom;
    saved(from)->stack_size = size;
  }
  (void)t;
}

void context_switch(TCB *from, TCB *to) {
  SavedContext *target = saved(to);
  if (__sanitizer_start_switch_fiber) {
    void **fake = from && from->state != TASK_ZOMBIE ? &saved(from)->fake_stack : nullptr;
    __sanitizer_start_switch_fiber(fake, target->stack_bottom, target->stack_size);
  }
  if (!from) {
    setcontext(&target->context);
    wynever(RC_INTERNAL, "htdisp_next_task", "setcontext");
  }
  if (swapcontext(&saved(from)->context, &target->context) != 0)
    wynever(RC_INTERNAL, "htdisp_next_task", "swapcontext");
  if (__sanitizer_finish_switch_fiber) {
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(saved(from)->fake_stack, &bottom, &size);
  }
}

}  // namespace zyn::tasks
