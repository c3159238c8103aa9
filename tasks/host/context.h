// Switching between task contexts on the supervisor thread: the host's
// part of context mode. context.cpp keeps the saved state in the TCB and
// tells AddressSanitizer (when it is linked in) about every switch; the
// register swap itself is one small primitive per target, chosen by the
// build (context_<target>.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

namespace zyn::tasks {

// Prepares the task's saved context so that the first switch to it calls
// entry(tcb) on the task's own stack (stack_base, stack_size).
void context_prepare(TCB *tcb, void (*entry)(TCB *));
// Saves the running context in `from` (null: the context is abandoned) and
// resumes `to`; returns when `from` is resumed.
void context_switch(TCB *from, TCB *to);
// Called first on a new context: completes the switch that started it.
void context_started(TCB *tcb, TCB *from);

// The host registers of a suspended task (kHostRegisterBytes).
const void *context_registers(const TCB *tcb);

// The per-target primitive. Registers of a suspended context live in an
// area of kHostRegisterBytes at the start of the TCB's saved-context area.
constexpr size_t kHostRegisterBytes = 976;
// Makes `registers` start start(argument) on the stack [low, low + size).
void host_context_make(void *registers, char *low, uint64_t size, void (*start)(void *), void *argument);
// Saves the running registers in `save` and loads `load`.
void host_context_swap(void *save, void *load);
// Loads `load`; does not return.
[[noreturn]] void host_context_jump(void *load);

}  // namespace zyn::tasks
