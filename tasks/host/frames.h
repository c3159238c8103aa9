// The target's view of a call stack for the traceback walker: where a
// frame keeps the link to its caller's frame and its return address, how
// to find the walker's own frame, and where a suspended task's registers
// leave its newest frame. One implementation per target (frames_<target>.cpp,
// chosen by the build); the saved-context part lives with the target's
// register swap (context_<target>.cpp).
//
// A frame position is what the target's chain links: the frame pointer on
// x86_64, the (biased) stack pointer on sparc64.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_tcb.h"

namespace zyn::tasks {

// A stack as the walker accepts it: reads stay inside [low, high).
struct StackRange {
  uintptr_t low;
  uintptr_t high;
  bool holds(uintptr_t address, size_t bytes) const {
    return address >= low && address <= high && high - address >= bytes;
  }
};

// Writes every register window still held in the processor to its stack.
void host_frames_flush();
// The frame position of the routine that called this one.
uintptr_t host_frame_of_caller();
// Reads the caller links of `frame` when they lie in `range` and are
// aligned: the caller's frame position and the return address into it.
bool host_frame_links(uintptr_t frame, const StackRange &range, uintptr_t *caller, uintptr_t *return_address);
// What to subtract from a return address to land inside the call that
// made it (the address the loader is asked about).
uintptr_t host_return_address_bias();

// The newest frame of a task suspended by the register swap: its frame
// position and program counter. False when the task holds no saved state
// (thread mode, never switched) or the saved state points outside `range`.
bool host_context_frame(const TCB *task, const StackRange &range, uintptr_t *frame, uintptr_t *pc);

// The same for the host's user contexts: the frame a saved ucontext_t
// resumes.
bool host_ucontext_frame(const void *context, uintptr_t *frame, uintptr_t *pc);

}  // namespace zyn::tasks
