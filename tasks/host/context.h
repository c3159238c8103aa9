// Switching between task contexts on the supervisor thread: the host's
// part of context mode. The saved state lives in the TCB; every switch
// tells AddressSanitizer (in an instrumented build) which stack is in use; the
// register swap itself is one small primitive per target, chosen by the
// build (context_<target>.cpp). The switch is inline: the dispatcher runs
// it on every hand-over, and without the sanitizer it is the bare swap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

extern "C" {
// Present only when the sanitizer runtime is linked in.
void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom, size_t size) __attribute__((weak));
void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old, size_t *size_old)
    __attribute__((weak));
// The per-target register swap: saves the running registers in `save` and
// loads `load` (areas of kHostRegisterBytes, see below).
void zyn_context_swap(void *save, void *load);
}

namespace zyn::tasks {

// Whether this build is instrumented by AddressSanitizer. The whole tree
// is built with one set of flags, so only an instrumented library meets an
// instrumented program, and an uninstrumented switch needs no test of the
// sanitizer's entry points at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFiberSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFiberSanitizer = true;
#else
constexpr bool kFiberSanitizer = false;
#endif
#else
constexpr bool kFiberSanitizer = false;
#endif

// The per-target primitive. Registers of a suspended context live in an
// area of kHostRegisterBytes at the start of the TCB's saved-context area.
constexpr size_t kHostRegisterBytes = 976;

struct SavedContext {
  alignas(16) uint8_t registers[kHostRegisterBytes];
  void (*entry)(TCB *);      // the task's first routine, until it starts
  void *fake_stack;          // sanitizer's record of the suspended stack
  const void *stack_bottom;  // the stack as the sanitizer knows it
  size_t stack_size;
};
static_assert(sizeof(SavedContext) <= kSavedContextBytes);

inline SavedContext *saved_context(TCB *t) { return reinterpret_cast<SavedContext *>(t->saved_context); }

// Prepares the task's saved context so that the first switch to it calls
// entry(tcb) on the task's own stack (stack_base, stack_size).
void context_prepare(TCB *tcb, void (*entry)(TCB *));
// Resumes `to` abandoning the running context (sanitizer told already).
[[noreturn]] void context_jump(TCB *to);

// Saves the running context in `from` (null: the context is abandoned) and
// resumes `to`; returns when `from` is resumed.
inline void context_switch(TCB *from, TCB *to) {
  SavedContext *target = saved_context(to);
  if (kFiberSanitizer && __sanitizer_start_switch_fiber) {
    bool abandoned = !from || from->state == TASK_ZOMBIE;
    __sanitizer_start_switch_fiber(abandoned ? nullptr : &saved_context(from)->fake_stack, target->stack_bottom,
                                   target->stack_size);
  }
  if (!from) context_jump(to);
  zyn_context_swap(saved_context(from)->registers, target->registers);
  if (kFiberSanitizer && __sanitizer_finish_switch_fiber) {
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(saved_context(from)->fake_stack, &bottom, &size);
  }
}
// Called first on a new context: completes the switch that started it.
void context_started(TCB *tcb, TCB *from);

// The host registers of a suspended task (kHostRegisterBytes).
const void *context_registers(const TCB *tcb);

// The rest of the per-target primitive.
// Makes `registers` start start(argument) on the stack [low, low + size).
void host_context_make(void *registers, char *low, uint64_t size, void (*start)(void *), void *argument);
// Loads `load`; does not return.
[[noreturn]] void host_context_jump(void *load);

}  // namespace zyn::tasks
